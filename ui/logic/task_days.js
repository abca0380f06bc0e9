// The days of the week of a task that repeats on chosen days (repeat "days"): the stored names, the order
// each language shows them in, the check of a stored list and the text a task card shows for it.

export const daysRepeat = 'days';

// The stored names, in the order the page writes them: Sunday first, as the backend counts the week.
export const dayNames = Object.freeze(['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat']);

// The order in which each language shows the week, in the toggles and in a card's ranges. Arabic starts on
// Saturday, the first day of the week in most Arabic-speaking countries' calendars; that also keeps the
// common Sunday to Thursday working week one unbroken run. English starts on Monday, the international
// standard week (ISO 8601). As for the dictionaries, English only for exactly "en".
const weekOrders = Object.freeze({
    ar: Object.freeze(['sat', 'sun', 'mon', 'tue', 'wed', 'thu', 'fri']),
    en: Object.freeze(['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun']),
});

export function weekOrder(language) {
    return language === 'en' ? weekOrders.en : weekOrders.ar;
}

// Why a stored list of days cannot be used, the backend's rules: null for a sound list, else
// { fault: 'missing' } for no list at all (or something else than a list), { fault: 'empty' },
// { fault: 'unknown', day } for a name that is not one of the seven (or not a text), { fault: 'repeated', day }.
export function daysFault(days) {
    if (!Array.isArray(days))
        return { fault: 'missing' };
    if (days.length === 0)
        return { fault: 'empty' };
    const seen = new Set();
    for (const day of days) {
        if (typeof day !== 'string' || !dayNames.includes(day))
            return { fault: 'unknown', day };
        if (seen.has(day))
            return { fault: 'repeated', day };
        seen.add(day);
    }
    return null;
}

// Whether a task's days cannot be used: only a "days" task has days to check.
export function hasDaysFault(task) {
    return task?.repeat === daysRepeat && daysFault(task.days) !== null;
}

// The known days among `days` (any value: a list from the file may hold anything), each once, in stored
// order. What the form starts from when it edits a task, and what it sends.
export function storedDays(days) {
    const chosen = new Set(Array.isArray(days) ? days : []);
    return dayNames.filter((day) => chosen.has(day));
}

// `days` with `day` chosen or no longer chosen, in stored order.
export function toggleDay(days, day) {
    const chosen = storedDays(days);
    return chosen.includes(day) ? chosen.filter((other) => other !== day) : storedDays([...chosen, day]);
}

// A sound list as a card shows it, in the week order of `language`: a run of three or more days that follow
// each other in that order as a range ("Mon–Fri"), shorter runs day by day, joined by the language's list
// separator ("Mon–Wed, Fri", "Sat, Sun"); all seven as `texts.everyDay`. A run never wraps past the end of
// the week, so the order of the toggles and of the text is the same. `texts.short` gives the names by day.
export function daysText(days, language, texts) {
    const chosen = new Set(storedDays(days));
    if (chosen.size === dayNames.length)
        return texts.everyDay;
    const order = weekOrder(language);
    const runs = [];
    order.forEach((day, index) => {
        if (!chosen.has(day))
            return;
        if (index > 0 && chosen.has(order[index - 1]))
            runs.at(-1).push(day);
        else
            runs.push([day]);
    });
    const name = (day) => texts.short[day] ?? day;
    return runs
        .flatMap((run) => (run.length >= 3 ? [`${name(run[0])}–${name(run.at(-1))}`] : run.map(name)))
        .join(texts.separator);
}
