// Moments as the page states them: the timer's action moment ("today", "tomorrow" or another day, at a local
// time) and a task's next run, both in the page's language. Pure functions of their inputs and "now".

// English only for exactly "en"; Arabic otherwise, with Western digits as everywhere else on the page.
export const localeFor = (language) => (language === 'en' ? 'en-US' : 'ar-u-nu-latn');

const dayStart = (date) => new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();

// Which day `moment` falls on as seen from `now`, in local time.
export function dayOf(moment, now) {
    const days = Math.round((dayStart(moment) - dayStart(now)) / 86_400_000);
    if (days === 0)
        return 'today';
    return days === 1 ? 'tomorrow' : 'other';
}

export function timeText(moment, language) {
    return new Intl.DateTimeFormat(localeFor(language), { hour: 'numeric', minute: '2-digit' }).format(moment);
}

export function dateText(moment, language) {
    return new Intl.DateTimeFormat(localeFor(language), { weekday: 'short', day: 'numeric', month: 'short' }).format(
        moment,
    );
}

// The action moment of a timer whose target is `targetTimestamp` (RFC 3339), or null when it has none or
// it cannot be read: { day, time, date } with the texts in `language`.
export function actionMoment(targetTimestamp, now, language) {
    if (typeof targetTimestamp !== 'string')
        return null;
    const moment = new Date(targetTimestamp);
    if (Number.isNaN(moment.getTime()))
        return null;
    return { day: dayOf(moment, now), time: timeText(moment, language), date: dateText(moment, language) };
}

// systemd's form of a timer's next elapse, "Mon 2026-12-14 23:00:00 UTC" or with the user manager's zone
// abbreviation. A UTC moment is that instant; any other abbreviation names the local zone of the machine,
// which is the page's too, so the wall time is read as local.
const systemdMoment = /^[A-Z][a-z]{2} (\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?: ([+-]?[A-Za-z0-9]+))?$/;

function readNextRun(text) {
    const match = systemdMoment.exec(text.trim());
    if (!match)
        return null;
    const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
    const zone = match[7];
    const moment =
        zone === 'UTC' || zone === 'GMT'
            ? new Date(Date.UTC(year, month - 1, day, hour, minute, second))
            : new Date(year, month - 1, day, hour, minute, second);
    return Number.isNaN(moment.getTime()) ? null : moment;
}

// A task's next run as a local date and time in `language`, or the scheduler's own text when the page
// cannot read it (the Windows scheduler's localised forms, "N/A").
export function nextRunText(text, now, language) {
    if (typeof text !== 'string')
        return '';
    const moment = readNextRun(text);
    if (!moment)
        return text;
    // Today's runs name their time only; any other day's name their date too.
    const date = dayOf(moment, now) === 'today' ? '' : `${dateText(moment, language)} `;
    return `${date}${timeText(moment, language)}`;
}
