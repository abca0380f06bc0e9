// The keyboard rules of the page that need no document: which part of the page a Space press belongs to,
// and where the arrow, Home and End keys move inside a menu.

// Input types that take typed text; every other input type is a control that Space activates or changes.
const textInputTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'time',
    'datetime-local', 'month', 'week']);

// Roles whose elements act on Space, as a button does.
const activatingRoles = new Set(['button', 'tab', 'checkbox', 'switch', 'radio', 'menuitem', 'menuitemradio',
    'menuitemcheckbox', 'option', 'link']);

const activatingTags = new Set(['button', 'select', 'summary', 'a']);

// Where a Space press on the focused element goes, given as { tag, type, role, editable } (tag in any case,
// null for no focused element): "text" for a box that takes typed text, "control" for a button, tab, check
// item or other control that acts on Space by itself, "hotkey" for everything else, the page body and
// non-interactive elements included, where Space pauses and resumes the timer.
export function spaceTarget(focused) {
    if (!focused)
        return 'hotkey';
    const tag = String(focused.tag ?? '').toLowerCase();
    const type = String(focused.type ?? 'text').toLowerCase();
    if (focused.editable || tag === 'textarea' || (tag === 'input' && textInputTypes.has(type)))
        return 'text';
    if (tag === 'input' || activatingTags.has(tag) || activatingRoles.has(String(focused.role ?? '').toLowerCase()))
        return 'control';
    return 'hotkey';
}

// The index an arrow, Home or End key moves to among `count` items from `current` (-1 when none has focus):
// the arrows step, around the ends when `wrap` (a menu) or stopping there (a list), Home and End go to the
// ends. Null for a key that does not move.
export function indexAfterKey(key, current, count, { wrap }) {
    if (count <= 0)
        return null;
    switch (key) {
    case 'ArrowDown':
        if (current < 0)
            return 0;
        return wrap ? (current + 1) % count : Math.min(current + 1, count - 1);
    case 'ArrowUp':
        if (current < 0)
            return count - 1;
        return wrap ? (current - 1 + count) % count : Math.max(current - 1, 0);
    case 'Home':
        return 0;
    case 'End':
        return count - 1;
    default:
        return null;
    }
}

// A menu's keys, which wrap around.
export function menuIndexAfter(key, current, count) {
    return indexAfterKey(key, current, count, { wrap: true });
}

// The accessible name of a digit display: a count reads "10 minutes", a clock position reads "hour 02".
// `word` is the unit's word in the page's language; English words are stored in capitals for the label
// under the digits and are named in lower case.
export function digitName(unit, value, word) {
    const spoken = word.toLowerCase();
    if (unit === 'hour' || unit === 'minute')
        return `${spoken} ${value}`;
    const number = Number(value);
    return `${Number.isFinite(number) ? number : value} ${spoken}`;
}
