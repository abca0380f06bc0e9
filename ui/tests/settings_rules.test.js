import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { explanationText, numberFieldValue, withSetting } from '../logic/settings_rules.js';

describe('number fields', () => {
    // What a person may leave in a field while typing, and what must be stored for it.
    const cases = [
        ['volume_decrease_percentage', '0', 1],
        ['volume_decrease_percentage', '75', 50],
        ['volume_decrease_percentage', '', 1],
        ['volume_decrease_percentage', '50', 50],
        ['volume_decrease_interval_min', '', 1],
        ['volume_decrease_interval_min', '0', 1],
        ['volume_decrease_interval_min', '60', 60],
        ['volume_decrease_interval_min', '61', 60],
        ['volume_decrease_interval_min', '007', 7],
        ['volume_decrease_min_level', '0', 0],
        ['volume_decrease_min_level', '', 0],
        ['volume_decrease_min_level', '150', 100],
        ['volume_decrease_min_level', '100', 100],
        // Only the digits of the text count, read together as one number.
        ['volume_decrease_min_level', '-5', 5],
        ['volume_decrease_min_level', '1e2', 12],
        ['volume_decrease_interval_min', '2.5', 25],
        ['volume_decrease_percentage', 'abc', 1],
        ['volume_decrease_percentage', '99999999999999999999999', 50],
        ['volume_decrease_interval_min', '٣', 1],
    ];
    for (const [key, text, stored] of cases) {
        it(`${key} "${text}" stores ${stored}`, () => {
            assert.equal(numberFieldValue(key, text), stored);
        });
    }

    it('refuses a key that has no number field', () => {
        assert.throws(() => numberFieldValue('language', '5'), RangeError);
    });
});

describe('audio explanation', () => {
    const english =
        'The volume will decrease every {interval} minutes. by {percentage}% until it reaches {min}% of the overall volume';
    const arabic =
        'سيتم خفض مستوى الصوت كل {interval} دقائق بنسبة {percentage}% حتى يصل إلى {min}% من الصوت الإجمالي';

    it('writes the three values in English', () => {
        const settings = { volume_decrease_interval_min: 5, volume_decrease_percentage: 2, volume_decrease_min_level: 5 };
        assert.equal(
            explanationText(english, settings),
            'The volume will decrease every 5 minutes. by 2% until it reaches 5% of the overall volume',
        );
    });

    it('writes each value in its own place in Arabic, zero included', () => {
        const settings = { volume_decrease_interval_min: 60, volume_decrease_percentage: 13, volume_decrease_min_level: 0 };
        assert.equal(
            explanationText(arabic, settings),
            'سيتم خفض مستوى الصوت كل 60 دقائق بنسبة 13% حتى يصل إلى 0% من الصوت الإجمالي',
        );
    });

    it('replaces a marker every time it occurs and leaves other braces alone', () => {
        const settings = { volume_decrease_interval_min: 3, volume_decrease_percentage: 4, volume_decrease_min_level: 9 };
        assert.equal(explanationText('{min}/{min} {other}', settings), '9/9 {other}');
    });
});

describe('withSetting', () => {
    it('replaces one key, keeps the key order and leaves the original record alone', () => {
        const before = Object.freeze({ notifications: true, hotkeys: true, language: 'ar' });
        const after = withSetting(before, 'hotkeys', false);
        assert.deepEqual(Object.keys(after), ['notifications', 'hotkeys', 'language']);
        assert.equal(after.hotkeys, false);
        assert.equal(before.hotkeys, true);
    });
});
