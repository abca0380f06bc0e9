// The rules of the timer that acts when a program ends, without any DOM: which of the user's running
// programs the filter keeps, what a row shows, which face the timer view shows for a timer state, and the
// texts that name the chosen program. Programs are as list_programs gives them: { pid, start_time, name,
// title }, title null where the program has no window title.

import { dictionaryFor, lookup } from '../i18n.js';
import { indexAfterKey } from './keyboard.js';

export const afterProgramMode = 'after_program';

// A program's identity in the list: its process id with its start time, so that a process that ended and
// gave its id to another is never taken for the one chosen.
export function programKey(program) {
    return `${program.pid}/${program.start_time}`;
}

const clean = (text) => (typeof text === 'string' ? text.trim() : '');

// What a row shows: the program's name, and its window title where it has one that says more than the name.
export function programRow(program) {
    const name = clean(program.name) || String(program.pid);
    const title = clean(program.title);
    return { key: programKey(program), name, title: title && title.toLowerCase() !== name.toLowerCase() ? title : null };
}

// The rows the filter keeps, in the list's own order: every word of the filter appears in the name or in the
// window title, in any case. An empty filter keeps every row.
export function filterPrograms(programs, filter) {
    const words = clean(filter).toLowerCase().split(/\s+/).filter(Boolean);
    return programs.map(programRow).filter((row) => {
        const text = `${row.name}\n${row.title ?? ''}`.toLowerCase();
        return words.every((word) => text.includes(word));
    });
}

// The chosen row's key while that row is shown, else null: a choice hidden by the filter is not started.
export function shownChoice(rows, chosenKey) {
    return rows.some((row) => row.key === chosenKey) ? chosenKey : null;
}

// What the list says instead of rows, or null when it shows rows: "loading" before the first answer,
// "failed" when the last request failed and there is no list to show, "empty" when no program runs, and
// "no-match" when the filter keeps none.
export function listNotice({ programs, failed }, rows) {
    if (programs === null)
        return failed ? 'failed' : 'loading';
    if (programs.length === 0)
        return 'empty';
    return rows.length === 0 ? 'no-match' : null;
}

// The index the arrow, Home and End keys move to among `count` rows from `current` (-1 when none has
// focus). The list does not wrap around. Null for any other key.
export function rowIndexAfter(key, current, count) {
    return indexAfterKey(key, current, count, { wrap: false });
}

const active = (timer) => timer.status === 'running' || timer.status === 'paused';

// Where a running or paused after-program timer is: "waiting" for its program to end, or "ended" and
// counting its last minute. Null for any other timer.
export function programPhase(timer) {
    if (!active(timer) || timer.mode !== afterProgramMode || !timer.program)
        return null;
    return timer.program.ended ? 'ended' : 'waiting';
}

// The mode the view shows: a running or paused timer's own when either it or the chosen mode is the
// after-program one (the list never stands for another mode's timer, and such a timer shows as itself),
// else the mode chosen in the mode bar.
export function shownMode(timer, selectedMode) {
    if (active(timer) && (timer.mode === afterProgramMode || selectedMode === afterProgramMode))
        return timer.mode;
    return selectedMode;
}

// What the timer area shows: "programs" (the list to choose from), "waiting" (the program it waits for) or
// "digits" (the fields, or a running timer's count, the last minute after the program ended among them).
export function timerFace(timer, selectedMode) {
    if (shownMode(timer, selectedMode) !== afterProgramMode)
        return 'digits';
    const phase = programPhase(timer);
    if (phase === 'waiting')
        return 'waiting';
    return phase === 'ended' ? 'digits' : 'programs';
}

// The action's name as the page shows it in `language`.
export function actionText(action, language) {
    return lookup(dictionaryFor(language), `actions.${action}`) ?? String(action).toUpperCase();
}

// A dictionary text of `language` cut into its literal texts and its {places}: { place, value } for each
// place, so that a view can set a program's name apart from the text around it.
export function textParts(language, key, values) {
    const template = lookup(dictionaryFor(language), key) ?? key;
    const parts = [];
    let at = 0;
    for (const match of template.matchAll(/\{(\w+)\}/g)) {
        if (!Object.hasOwn(values, match[1]))
            continue;
        if (match.index > at)
            parts.push(template.slice(at, match.index));
        parts.push({ place: match[1], value: String(values[match[1]]) });
        at = match.index + match[0].length;
    }
    if (at < template.length)
        parts.push(template.slice(at));
    return parts;
}

export const partsText = (parts) => parts.map((part) => (typeof part === 'string' ? part : part.value)).join('');

// While the timer waits: "SHUT DOWN when firefox ends", "إيقاف التشغيل عند انتهاء firefox".
export function waitingParts(action, name, language) {
    return textParts(language, 'afterProgram.waiting', { action: actionText(action, language), name });
}

// Once the program has ended: "firefox has ended", "انتهى البرنامج firefox".
export function endedParts(name, language) {
    return textParts(language, 'afterProgram.ended', { name });
}

// The name a timer's program goes by in its texts.
export function timerProgramName(timer) {
    return clean(timer.program?.name) || String(timer.program?.pid ?? '');
}
