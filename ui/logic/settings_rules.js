// The settings view's rules that need no document: how a number field's text becomes a stored value, and the
// audio tab's explanation sentence.

// Each number field's bounds. `fallback` replaces an empty text or a zero, before the clamping, so a field
// can never be left empty and a zero interval or step (which would stop the volume decrease) is never stored.
export const numberFields = Object.freeze({
    volume_decrease_interval_min: Object.freeze({ fallback: 1, lowest: 1, highest: 60 }),
    volume_decrease_percentage: Object.freeze({ fallback: 1, lowest: 1, highest: 50 }),
    volume_decrease_min_level: Object.freeze({ fallback: 0, lowest: 0, highest: 100 }),
});

// The value a number field stores for whatever its text holds at the moment: only its digits count, read as
// one whole number, then bounded. Throws for a key that is not a number field.
export function numberFieldValue(key, text) {
    const rule = numberFields[key];
    if (!rule)
        throw new RangeError(`${key} is not a number field`);
    const digits = String(text ?? '').replace(/[^0-9]/g, '');
    // Digits beyond what a double holds exactly are past every highest value anyway.
    const number = digits === '' ? 0 : Number(digits);
    const value = number === 0 ? rule.fallback : number;
    return Math.min(rule.highest, Math.max(rule.lowest, value));
}

// The audio tab's explanation: the template's {interval}, {percentage} and {min} markers replaced by the
// record's values as plain decimal numbers. Every occurrence of a marker is replaced.
export function explanationText(template, settings) {
    const values = {
        interval: settings.volume_decrease_interval_min,
        percentage: settings.volume_decrease_percentage,
        min: settings.volume_decrease_min_level,
    };
    return String(template).replace(/\{(interval|percentage|min)\}/g, (_, name) => String(values[name]));
}

// The settings record with one key replaced, in the record's own key order; the input is left untouched.
export function withSetting(settings, key, value) {
    return { ...settings, [key]: value };
}
