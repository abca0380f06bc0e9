// The tasks view's rules that need no document: the record the form sends, the form's defaults and its check,
// and the texts a task card shows.

import { daysFault, daysRepeat, daysText, hasDaysFault, storedDays } from './task_days.js';

export const taskActions = Object.freeze([
    'shutdown',
    'restart',
    'sleep',
    'hibernate',
    'lock',
    'sign_out',
    'turn_off_display',
]);

export const taskRepeats = Object.freeze(['daily', 'weekdays', daysRepeat, 'once']);

const pad2 = (number) => String(number).padStart(2, '0');

// The day a person reads on their own calendar at `now`, written YYYY-MM-DD. The local day is used, not the
// UTC day: the backend reads `target_date` as a local day, and shortly after local midnight east of UTC the
// UTC day is still yesterday, which would prefill a one-off task for a day that has already passed.
export function localDateText(now = new Date()) {
    return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

// The form's values each time the tasks view opens. `days` are the days chosen for repeat "days", in stored
// order; none at first.
export function initialForm(now = new Date()) {
    return { name: '', time: '23:00', date: localDateText(now), action: 'shutdown', repeat: 'daily', days: [] };
}

// A stored date as the date picker takes it, YYYY-MM-DD; day/month/year with slashes, which the backend also
// reads, is turned round. Null for anything else.
function pickerDate(date) {
    if (typeof date !== 'string')
        return null;
    if (/^\d{4}-\d\d-\d\d$/.test(date))
        return date;
    const slashed = /^(\d\d)\/(\d\d)\/(\d{4})$/.exec(date);
    return slashed ? `${slashed[3]}-${slashed[2]}-${slashed[1]}` : null;
}

// The form's values for editing `task`. Only what the form can show is taken: a date it cannot read and a
// repeat it does not offer become today's date and "once" (what the backend makes of an unknown repeat), and
// a list of days from the file keeps its known days, each once.
export function formFromTask(task, now = new Date()) {
    const date = pickerDate(task.target_date);
    return {
        name: String(task.title ?? ''),
        time: String(task.target_time ?? ''),
        date: date ?? localDateText(now),
        action: taskActions.includes(task.action) ? task.action : 'shutdown',
        repeat: taskRepeats.includes(task.repeat) ? task.repeat : 'once',
        days: task.repeat === daysRepeat ? storedDays(task.days) : [],
    };
}

// What keeps the form from sending its record, besides an empty name: 'noDay' when it repeats on chosen
// days and none is chosen; null when nothing does.
export function formFault(form) {
    return form.repeat === daysRepeat && storedDays(form.days).length === 0 ? 'noDay' : null;
}

// Whether the confirm button may act: a name with something other than white space, and no add under way.
export function canConfirm(name, adding = false) {
    return !adding && String(name ?? '').trim() !== '';
}

// The record the confirm button sends, keys in the stored order. `target_date` is present only for a
// one-off task and `days` (last, in stored order, Sunday first, whatever order the toggles show) only for
// one on chosen days, so neither a date nor days picked earlier travel with a task of another repeat. An
// edited task (`editing`) keeps its id, creation moment and switch.
export function buildTaskRecord(form, now = new Date(), editing = null) {
    const record = {
        id: editing ? editing.id : String(now.getTime()),
        title: String(form.name ?? '').trim(),
        action: form.action,
        target_time: form.time ?? '',
    };
    if (form.repeat === 'once')
        record.target_date = form.date ?? '';
    record.repeat = form.repeat;
    record.enabled = editing ? editing.enabled === true : true;
    record.windows_task_registered = false;
    record.created_at = editing ? editing.created_at : now.toISOString();
    if (form.repeat === daysRepeat)
        record.days = storedDays(form.days);
    return record;
}

// The repeat's text on a card: its name, or for a task on chosen days the days themselves (daysText), and
// `texts.days.fault` where its list cannot be used.
function repeatText(task, texts) {
    if (task.repeat === daysRepeat) {
        if (daysFault(task.days) !== null)
            return texts.days.fault;
        return daysText(task.days, texts.days.language, texts.days);
    }
    return texts.repeats?.[task.repeat] ?? task.repeat;
}

// The pieces of the card's second line: the time, the action's text, the repeat's text, for a one-off task
// with a date the date, and whether the task's days cannot be used (`fault`), which the card shows as a
// fault, never as a schedule. `texts` gives `actions` and `repeats` by name (an unknown name is shown as it
// is stored) and `days`: the days' `short` names, `everyDay`, `separator`, the page's `language` and the
// `fault` text.
export function scheduleParts(task, texts) {
    return {
        time: task.target_time,
        action: texts.actions?.[task.action] ?? task.action,
        repeat: repeatText(task, texts),
        date: task.repeat === 'once' && task.target_date ? task.target_date : null,
        fault: hasDaysFault(task),
    };
}

// The card's second line after its clock icon, for example "23:00 • SHUT DOWN • Once (2025-05-01)".
export function scheduleSummary(task, texts) {
    const parts = scheduleParts(task, texts);
    return `${parts.time} • ${parts.action} • ${parts.repeat}${parts.date ? ` (${parts.date})` : ''}`;
}

// The card's registration badge: green with the synced text, or red with the last registration error when
// there is one and the generic text otherwise. A task whose days cannot be used is never shown as
// registered, whatever the file says: its reason is in `last_error` once the backend has seen the list, and
// `texts.daysUnusable` says it before.
export function registrationBadge(task, texts) {
    if (hasDaysFault(task))
        return { kind: 'unsynced', text: task.last_error ? task.last_error : texts.daysUnusable };
    if (task.windows_task_registered === true)
        return { kind: 'synced', text: texts.synced };
    return { kind: 'unsynced', text: task.last_error ? task.last_error : texts.notSynced };
}

// The next run a card shows: none for a task whose days cannot be used, which never runs.
export function nextRunOf(task) {
    return task.next_run && !hasDaysFault(task) ? task.next_run : null;
}

// The list after one task changed: the task with the same id replaced in place, or, for `remove`, dropped.
export function replaceTask(tasks, changed) {
    return tasks.map((task) => (task.id === changed.id ? changed : task));
}

export function removeTask(tasks, id) {
    return tasks.filter((task) => task.id !== id);
}
