// The tasks view's rules that need no document: the record the add form sends, the form's defaults, and the
// texts a task card shows.

export const taskActions = Object.freeze([
    'shutdown',
    'restart',
    'sleep',
    'hibernate',
    'lock',
    'sign_out',
    'turn_off_display',
]);

export const taskRepeats = Object.freeze(['daily', 'weekdays', 'once']);

const pad2 = (number) => String(number).padStart(2, '0');

// The day a person reads on their own calendar at `now`, written YYYY-MM-DD. The local day is used, not the
// UTC day: the backend reads `target_date` as a local day, and shortly after local midnight east of UTC the
// UTC day is still yesterday, which would prefill a one-off task for a day that has already passed.
export function localDateText(now = new Date()) {
    return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

// The form's values each time the tasks view opens.
export function initialForm(now = new Date()) {
    return { name: '', time: '23:00', date: localDateText(now), action: 'shutdown', repeat: 'daily' };
}

// Whether the confirm button may act: a name with something other than white space, and no add under way.
export function canConfirm(name, adding = false) {
    return !adding && String(name ?? '').trim() !== '';
}

// The record the confirm button sends, keys in the stored order. `target_date` is present only for a
// one-off task, so a date picked earlier for "once" never travels with a repeating task.
export function buildTaskRecord(form, now = new Date()) {
    const record = {
        id: String(now.getTime()),
        title: String(form.name ?? '').trim(),
        action: form.action,
        target_time: form.time ?? '',
    };
    if (form.repeat === 'once')
        record.target_date = form.date ?? '';
    record.repeat = form.repeat;
    record.enabled = true;
    record.windows_task_registered = false;
    record.created_at = now.toISOString();
    return record;
}

// The pieces of the card's second line: the time, the action's text, the repeat's text and, for a one-off
// task with a date, the date. `texts` gives `actions` and `repeats` by name; an unknown name is shown as it
// is stored.
export function scheduleParts(task, texts) {
    return {
        time: task.target_time,
        action: texts.actions?.[task.action] ?? task.action,
        repeat: texts.repeats?.[task.repeat] ?? task.repeat,
        date: task.repeat === 'once' && task.target_date ? task.target_date : null,
    };
}

// The card's second line after its clock icon, for example "23:00 • SHUT DOWN • Once (2025-05-01)".
export function scheduleSummary(task, texts) {
    const parts = scheduleParts(task, texts);
    return `${parts.time} • ${parts.action} • ${parts.repeat}${parts.date ? ` (${parts.date})` : ''}`;
}

// The card's registration badge: green with the synced text, or red with the last registration error when
// there is one and the generic text otherwise.
export function registrationBadge(task, texts) {
    if (task.windows_task_registered === true)
        return { kind: 'synced', text: texts.synced };
    return { kind: 'unsynced', text: task.last_error ? task.last_error : texts.notSynced };
}

// The list after one task changed: the task with the same id replaced in place, or, for `remove`, dropped.
export function replaceTask(tasks, changed) {
    return tasks.map((task) => (task.id === changed.id ? changed : task));
}

export function removeTask(tasks, id) {
    return tasks.filter((task) => task.id !== id);
}
