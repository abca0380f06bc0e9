// The timer view's field rules without any DOM: what typing leaves in a digit box, the bounds of each unit,
// the 12-hour clock arithmetic, the specific-time preview and the quick minute additions. Field values are
// texts of digits, as the boxes hold them; numbers are whole seconds or minutes.

// Writes a number with at least two digits; a larger number keeps all its digits.
export function twoDigits(value) {
    return String(value).padStart(2, '0');
}

// The whole number a field text stands for, or `fallback` when it holds no digits.
export function fieldNumber(text, fallback = 0) {
    const value = Number.parseInt(String(text ?? ''), 10);
    return Number.isNaN(value) ? fallback : value;
}

// What a digit box keeps of typed input: its digits only, at most two of them.
export function typedDigits(input) {
    return String(input ?? '')
        .replace(/[^0-9]/g, '')
        .slice(0, 2);
}

// Bounds of every editable unit, and the value an empty box stands for when it is normalised or stepped.
export const unitRules = Object.freeze({
    hours: Object.freeze({ min: 0, max: 99, empty: 0, stepEmpty: 0 }),
    minutes: Object.freeze({ min: 0, max: 59, empty: 0, stepEmpty: 0 }),
    seconds: Object.freeze({ min: 0, max: 59, empty: 0, stepEmpty: 0 }),
    hour: Object.freeze({ min: 1, max: 12, empty: 12, stepEmpty: 1 }),
    minute: Object.freeze({ min: 0, max: 59, empty: 0, stepEmpty: 0 }),
});

const clamp = (value, min, max) => Math.min(max, Math.max(min, value));

// The value a box is left with when editing ends: the typed number within the unit's bounds, two digits.
export function normaliseField(unit, text) {
    const rule = unitRules[unit];
    return twoDigits(clamp(fieldNumber(text, rule.empty), rule.min, rule.max));
}

// One step up (+1) or down (−1) from the field's value, stopping at the unit's bounds without wrapping.
export function stepField(unit, text, delta) {
    const rule = unitRules[unit];
    return twoDigits(clamp(fieldNumber(text, rule.stepEmpty) + delta, rule.min, rule.max));
}

// The unit that editing moves on to once a box holds two digits; null where editing stays.
export function nextUnit(unit) {
    return { hours: 'minutes', minutes: 'seconds', hour: 'minute' }[unit] ?? null;
}

// Total seconds of hours, minutes and seconds fields; a field without digits counts as 0.
export function fieldsToSeconds({ hours, minutes, seconds }) {
    return fieldNumber(hours) * 3600 + fieldNumber(minutes) * 60 + fieldNumber(seconds);
}

// Hours, minutes and seconds fields of a number of seconds; the hours keep all their digits.
export function secondsToFields(total) {
    const value = Math.max(0, Math.floor(Number(total) || 0));
    return {
        hours: twoDigits(Math.floor(value / 3600)),
        minutes: twoDigits(Math.floor((value % 3600) / 60)),
        seconds: twoDigits(value % 60),
    };
}

// A number of seconds as HH:MM:SS, with as many hour digits as needed.
export function clockText(total) {
    const { hours, minutes, seconds } = secondsToFields(total);
    return `${hours}:${minutes}:${seconds}`;
}

// Minutes and seconds of an idle time, each two digits, joined by ":".
export function idleText(total) {
    const value = Math.max(0, Math.floor(Number(total) || 0));
    return `${twoDigits(Math.floor(value / 60))}:${twoDigits(value % 60)}`;
}

// The fields after adding `minutes` to their total; the hours field may grow beyond two digits.
export function addMinutesToFields(fields, minutes) {
    return secondsToFields(fieldsToSeconds(fields) + minutes * 60);
}

export function anyAboveZero({ hours, minutes, seconds }) {
    return fieldNumber(hours) > 0 || fieldNumber(minutes) > 0 || fieldNumber(seconds) > 0;
}

// Hour (0–23) and minute of a 12-hour time: 12 AM is hour 0 and 12 PM hour 12; an unparsable field counts as 0.
export function to24Hour({ hour, minute, period }) {
    let h = fieldNumber(hour);
    const m = fieldNumber(minute);
    if (period === 'PM' && h < 12)
        h += 12;
    if (period === 'AM' && h === 12)
        h = 0;
    return { h, m };
}

// The `targetTime` argument of start_specific_time: "HH:MM" on the 24-hour clock.
export function targetTimeText(fields) {
    const { h, m } = to24Hour(fields);
    return `${twoDigits(h)}:${twoDigits(m)}`;
}

// Moves a 12-hour time forward by `minutes`, around midnight when needed.
export function addMinutesTo12Hour(fields, minutes) {
    const { h, m } = to24Hour(fields);
    const day = 24 * 60;
    const total = (((h * 60 + m + minutes) % day) + day) % day;
    const h24 = Math.floor(total / 60);
    return {
        hour: twoDigits(h24 % 12 === 0 ? 12 : h24 % 12),
        minute: twoDigits(total % 60),
        period: h24 < 12 ? 'AM' : 'PM',
    };
}

// When the chosen time next comes after `now` (a Date): today, or tomorrow when today's moment is not later
// than now, and the whole seconds until then.
export function specificTimePreview(fields, now) {
    const { h, m } = to24Hour(fields);
    const target = new Date(now.getTime());
    target.setHours(h, m, 0, 0);
    let tomorrow = false;
    if (target.getTime() <= now.getTime()) {
        target.setDate(target.getDate() + 1);
        tomorrow = true;
    }
    return { tomorrow, remainingSeconds: Math.max(0, Math.floor((target.getTime() - now.getTime()) / 1000)) };
}
