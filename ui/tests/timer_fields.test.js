import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    addMinutesTo12Hour,
    addMinutesToFields,
    clockText,
    fieldsToSeconds,
    idleText,
    nextUnit,
    normaliseField,
    specificTimePreview,
    stepField,
    targetTimeText,
    typedDigits,
} from '../logic/timer_fields.js';

describe('typing into a digit box', () => {
    test('keeps digits only, at most two', () => {
        for (const [typed, kept] of [
            ['7a5', '75'],
            ['a', ''],
            ['123', '12'],
            [' 0 9', '09'],
            ['٣', ''],
        ])
            assert.equal(typedDigits(typed), kept, typed);
    });

    test('moves on from hours to minutes to seconds, and from hour to minute, but not beyond', () => {
        assert.equal(nextUnit('hours'), 'minutes');
        assert.equal(nextUnit('minutes'), 'seconds');
        assert.equal(nextUnit('seconds'), null);
        assert.equal(nextUnit('hour'), 'minute');
        assert.equal(nextUnit('minute'), null);
    });
});

describe('normalising a box when editing ends', () => {
    const cases = [
        ['hours', '', '00'],
        ['hours', '7', '07'],
        ['hours', '99', '99'],
        ['minutes', '75', '59'],
        ['seconds', '60', '59'],
        ['minutes', '5', '05'],
        ['hour', '', '12'],
        ['hour', '13', '12'],
        ['hour', '0', '01'],
        ['hour', '3', '03'],
        ['minute', '', '00'],
        ['minute', '99', '59'],
    ];
    for (const [unit, typed, normalised] of cases) {
        test(`${unit} "${typed}" becomes "${normalised}"`, () => assert.equal(normaliseField(unit, typed), normalised));
    }
});

describe('stepping with the arrows and the wheel', () => {
    const cases = [
        ['minutes', '59', 1, '59'],
        ['minutes', '00', -1, '00'],
        ['minutes', '', 1, '01'],
        ['hours', '98', 1, '99'],
        ['hours', '99', 1, '99'],
        ['seconds', '10', -1, '09'],
        ['hour', '12', 1, '12'],
        ['hour', '01', -1, '01'],
        ['hour', '', 1, '02'],
        ['hour', '', -1, '01'],
        ['minute', '59', 1, '59'],
    ];
    for (const [unit, from, delta, to] of cases) {
        test(`${unit} "${from}" ${delta > 0 ? 'up' : 'down'} gives "${to}"`, () =>
            assert.equal(stepField(unit, from, delta), to));
    }
});

describe('countdown totals and quick minutes', () => {
    test('sums the fields, counting unparsable ones as zero', () => {
        assert.equal(fieldsToSeconds({ hours: '01', minutes: '30', seconds: '05' }), 5405);
        assert.equal(fieldsToSeconds({ hours: '', minutes: 'x', seconds: '07' }), 7);
        assert.equal(fieldsToSeconds({ hours: '00', minutes: '00', seconds: '00' }), 0);
    });

    test('+10 on 99:55:00 gives three hour digits and 360300 seconds', () => {
        const fields = addMinutesToFields({ hours: '99', minutes: '55', seconds: '00' }, 10);
        assert.deepEqual(fields, { hours: '100', minutes: '05', seconds: '00' });
        assert.equal(fieldsToSeconds(fields), 100 * 3600 + 5 * 60);
    });

    test('adding carries seconds and minutes over', () => {
        assert.deepEqual(addMinutesToFields({ hours: '00', minutes: '59', seconds: '59' }, 60), {
            hours: '01',
            minutes: '59',
            seconds: '59',
        });
    });

    test('clock texts pad to two digits and keep longer hours', () => {
        assert.equal(clockText(0), '00:00:00');
        assert.equal(clockText(360300), '100:05:00');
        assert.equal(clockText(3725), '01:02:05');
        assert.equal(idleText(125), '02:05');
        assert.equal(idleText(null), '00:00');
    });
});

describe('the 12-hour clock', () => {
    test('start sends the 24-hour time', () => {
        for (const [hour, minute, period, sent] of [
            ['12', '05', 'AM', '00:05'],
            ['12', '00', 'AM', '00:00'],
            ['12', '05', 'PM', '12:05'],
            ['12', '30', 'PM', '12:30'],
            ['11', '30', 'PM', '23:30'],
            ['01', '00', 'AM', '01:00'],
            ['', '', 'AM', '00:00'],
        ])
            assert.equal(targetTimeText({ hour, minute, period }), sent, `${hour}:${minute} ${period}`);
    });

    test('quick minutes move the time forward across noon and midnight', () => {
        for (const [from, minutes, to] of [
            [['11', '30', 'AM'], 60, ['12', '30', 'PM']],
            [['12', '30', 'PM'], 60, ['01', '30', 'PM']],
            [['11', '30', 'PM'], 60, ['12', '30', 'AM']],
            [['12', '55', 'AM'], 10, ['01', '05', 'AM']],
            [['11', '50', 'PM'], 10, ['12', '00', 'AM']],
            [['02', '30', 'AM'], 20, ['02', '50', 'AM']],
        ]) {
            const [hour, minute, period] = from;
            assert.deepEqual(
                addMinutesTo12Hour({ hour, minute, period }, minutes),
                { hour: to[0], minute: to[1], period: to[2] },
                `${from.join(' ')} +${minutes}`,
            );
        }
    });
});

describe('the specific-time preview', () => {
    const now = new Date(2025, 5, 10, 14, 30, 20, 500);

    test('a later time today counts the whole seconds until it', () => {
        assert.deepEqual(specificTimePreview({ hour: '03', minute: '00', period: 'PM' }, now), {
            tomorrow: false,
            remainingSeconds: 29 * 60 + 39,
        });
    });

    test('the current minute and earlier times fall tomorrow', () => {
        const same = specificTimePreview({ hour: '02', minute: '30', period: 'PM' }, now);
        assert.equal(same.tomorrow, true);
        assert.equal(same.remainingSeconds, 24 * 3600 - 20 - 1);
        const earlier = specificTimePreview({ hour: '12', minute: '00', period: 'AM' }, now);
        assert.equal(earlier.tomorrow, true);
        assert.equal(earlier.remainingSeconds, (9 * 3600 + 29 * 60 + 39));
    });

    test('exactly now is tomorrow, not zero seconds away', () => {
        const exact = new Date(2025, 5, 10, 14, 30, 0, 0);
        assert.deepEqual(specificTimePreview({ hour: '02', minute: '30', period: 'PM' }, exact), {
            tomorrow: true,
            remainingSeconds: 24 * 3600,
        });
    });
});
