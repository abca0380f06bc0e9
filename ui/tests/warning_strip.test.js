// The warning strip's seconds: hidden without a warning or a running timer, and following the timer's count
// once ticks come after the warning.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { warningSeconds } from '../views/warning_strip.js';

test('the strip shows while a warning is up and the timer runs, with the seconds the timer has left', () => {
    const running = (remaining) => ({ status: 'running', remaining_seconds: remaining });
    const cases = [
        [null, running(60), null],
        [60, running(60), 60],
        [60, running(42), 42],
        [60, running(0), 60],
        [60, { status: 'paused', remaining_seconds: 42 }, null],
        [60, { status: 'completed', remaining_seconds: 0 }, null],
        [60, { status: 'idle', remaining_seconds: 0 }, null],
    ];
    for (const [warning, timer, expected] of cases)
        assert.equal(warningSeconds(warning, timer), expected, JSON.stringify({ warning, timer }));
});
