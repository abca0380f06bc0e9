import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { actionMoment, dayOf, nextRunText, timeText } from '../logic/moments.js';

// The tests pin the zone the page would run in.
process.env.TZ = 'Asia/Riyadh';

const at = (text) => new Date(text);

describe("the timer's action moment", () => {
    const now = at('2026-12-14T21:59:30+03:00');

    test('says today, tomorrow or the day, with a local time in the page language', () => {
        const cases = [
            ['2026-12-14T23:00:00+03:00', 'en', { day: 'today', time: '11:00 PM' }],
            ['2026-12-14T20:00:00Z', 'en', { day: 'today', time: '11:00 PM' }],
            ['2026-12-14T21:30:00Z', 'en', { day: 'tomorrow', time: '12:30 AM' }],
            ['2026-12-15T07:05:00+03:00', 'ar', { day: 'tomorrow', time: '7:05 ص' }],
            ['2026-12-17T07:05:00+03:00', 'en', { day: 'other', time: '7:05 AM' }],
        ];
        for (const [target, language, expected] of cases) {
            const moment = actionMoment(target, now, language);
            assert.deepEqual({ day: moment.day, time: moment.time }, expected, target);
        }
        assert.match(actionMoment('2026-12-17T07:05:00+03:00', now, 'en').date, /Thu.*Dec.*17/);
    });

    test('is nothing without a readable target', () => {
        for (const target of [null, undefined, '', 'soon', '25:00'])
            assert.equal(actionMoment(target, now, 'en'), null, String(target));
    });

    test('counts days by the local calendar, not by 24-hour spans', () => {
        assert.equal(dayOf(at('2026-12-15T00:01:00+03:00'), at('2026-12-14T23:59:00+03:00')), 'tomorrow');
        assert.equal(dayOf(at('2026-12-14T00:01:00+03:00'), at('2026-12-14T23:59:00+03:00')), 'today');
    });
});

describe("a task's next run", () => {
    const now = at('2026-12-14T10:00:00+03:00');

    test("reads systemd's form as a local moment: UTC is converted, another zone is the machine's own", () => {
        assert.equal(nextRunText('Mon 2026-12-14 20:00:00 UTC', now, 'en'), '11:00 PM');
        assert.equal(nextRunText('Mon 2026-12-14 23:00:00 +03', now, 'en'), '11:00 PM');
        assert.equal(nextRunText('Mon 2026-12-14 23:00:00', now, 'ar'), timeText(at('2026-12-14T23:00:00+03:00'), 'ar'));
        assert.match(nextRunText('Thu 2026-12-17 07:00:00 UTC', now, 'en'), /^Thu, Dec 17 10:00 AM$/);
        assert.equal(nextRunText('Tue 2026-12-15 07:00:00 UTC', now, 'en'), 'Tue, Dec 15 10:00 AM');
    });

    test("keeps the scheduler's own text when it cannot be read", () => {
        for (const text of ['N/A', '12/14/2026 11:00:00 PM', 'n/a', ''])
            assert.equal(nextRunText(text, now, 'en'), text);
        assert.equal(nextRunText(undefined, now, 'en'), '');
    });
});
