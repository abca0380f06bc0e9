import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { digitName, menuIndexAfter, spaceTarget } from '../logic/keyboard.js';

describe('where Space goes', () => {
    const cases = [
        // Nothing focused, or something that is no control: the pause hotkey.
        [null, 'hotkey'],
        [{ tag: 'BODY' }, 'hotkey'],
        [{ tag: 'SECTION', role: 'dialog' }, 'hotkey'],
        [{ tag: 'DIV' }, 'hotkey'],
        [{ tag: 'SPAN', role: 'tooltip' }, 'hotkey'],
        // Controls act on Space themselves, whatever their element.
        [{ tag: 'BUTTON' }, 'control'],
        [{ tag: 'button', role: 'tab' }, 'control'],
        [{ tag: 'BUTTON', role: 'checkbox' }, 'control'],
        [{ tag: 'BUTTON', role: 'menuitemradio' }, 'control'],
        [{ tag: 'DIV', role: 'button' }, 'control'],
        [{ tag: 'SPAN', role: 'Button' }, 'control'],
        [{ tag: 'DIV', role: 'switch' }, 'control'],
        [{ tag: 'SELECT' }, 'control'],
        [{ tag: 'INPUT', type: 'checkbox' }, 'control'],
        [{ tag: 'INPUT', type: 'range' }, 'control'],
        // Boxes that take text keep their spaces.
        [{ tag: 'INPUT', type: 'text' }, 'text'],
        [{ tag: 'INPUT' }, 'text'],
        [{ tag: 'INPUT', type: 'time' }, 'text'],
        [{ tag: 'INPUT', type: 'date' }, 'text'],
        [{ tag: 'TEXTAREA' }, 'text'],
        [{ tag: 'DIV', editable: true }, 'text'],
        [{ tag: 'DIV', role: 'button', editable: true }, 'text'],
    ];
    for (const [focused, target] of cases) {
        test(`${JSON.stringify(focused)} → ${target}`, () => {
            assert.equal(spaceTarget(focused), target);
        });
    }
});

test('menu keys step and wrap, Home and End go to the ends, other keys do not move', () => {
    for (const [key, current, count, next] of [
        ['ArrowDown', 0, 7, 1],
        ['ArrowDown', 6, 7, 0],
        ['ArrowUp', 0, 7, 6],
        ['ArrowUp', 3, 7, 2],
        ['ArrowDown', -1, 7, 0],
        ['ArrowUp', -1, 7, 6],
        ['Home', 4, 7, 0],
        ['End', 1, 7, 6],
        ['ArrowDown', 0, 1, 0],
        ['ArrowUp', 0, 1, 0],
        ['Enter', 2, 7, null],
        ['Tab', 2, 7, null],
        ['ArrowLeft', 2, 7, null],
        ['ArrowDown', -1, 0, null],
    ])
        assert.equal(menuIndexAfter(key, current, count), next, `${key} from ${current} of ${count}`);
});

test('digit displays read as counts, and as clock positions in specific-time mode', () => {
    for (const [unit, value, word, name] of [
        ['minutes', '10', 'دقائق', '10 دقائق'],
        ['minutes', '10', 'MINUTES', '10 minutes'],
        ['hours', '05', 'HOURS', '5 hours'],
        ['seconds', '00', 'ثوانٍ', '0 ثوانٍ'],
        ['hours', '100', 'HOURS', '100 hours'],
        ['hour', '02', 'HOUR', 'hour 02'],
        ['minute', '30', 'الدقيقة', 'الدقيقة 30'],
        // An emptied field reads as zero, as it is stored.
        ['minutes', '', 'MINUTES', '0 minutes'],
    ])
        assert.equal(digitName(unit, value, word), name, `${unit} ${value}`);
});
