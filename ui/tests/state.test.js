import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';

import { setState, state, subscribe } from '../state.js';

// Every listener a test adds, stopped after it.
const stops = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

// Subscribes a listener that records each call as { changed: [fields, sorted], seen: pick(state) }.
function record(fields, pick = () => null) {
    const calls = [];
    const listener = (current, changed) => calls.push({ changed: [...changed].sort(), seen: pick(current) });
    stops.push(subscribe(listener, fields));
    return calls;
}

const tick = (remaining) => ({ ...state.timer, status: 'running', remaining_seconds: remaining });

describe('a listener that follows some fields', () => {
    test('runs only when one of them got another value; one that follows everything runs after every change', () => {
        setState({ timer: tick(100), selectedAction: 'shutdown', screenOffLock: false });
        const timer = record(['timer']);
        const frame = record(['screenOffLock', 'tasksOpen']);
        const all = record(null);
        const shown = tick(99);
        const cases = [
            // [change, timer listener runs, frame listener runs]
            [{ timer: shown, selectedAction: 'shutdown' }, true, false],
            [{ screenOffLock: true }, false, true],
            [{ screenOffLock: true, selectedAction: 'shutdown' }, false, false],
            [{ timer: shown }, false, false],
            [{ tasksOpen: true }, false, true],
        ];
        for (const [change, timerRuns, frameRuns] of cases) {
            const before = [timer.length, frame.length, all.length];
            setState(change);
            assert.deepEqual(
                [timer.length - before[0], frame.length - before[1], all.length - before[2]],
                [timerRuns ? 1 : 0, frameRuns ? 1 : 0, 1],
                JSON.stringify(change),
            );
        }
        assert.deepEqual(timer[0].changed, ['timer']);
        // Opening one overlay closes the other, which was closed already: only the opened one changed.
        assert.deepEqual(frame.at(-1).changed, ['tasksOpen']);
        setState({ tasksOpen: false, screenOffLock: false });
    });

    test('hears of the theme when a settings or system change resolves it differently', () => {
        setState({ settings: { ...state.settings, theme: 'dark' }, systemPrefersDark: false });
        const theme = record(['resolvedTheme'], (current) => current.resolvedTheme);
        setState({ settings: { ...state.settings, theme: 'system' } });
        setState({ systemPrefersDark: false });
        setState({ systemPrefersDark: true });
        assert.deepEqual(theme, [
            { changed: ['resolvedTheme', 'settings'], seen: 'light' },
            { changed: ['resolvedTheme', 'systemPrefersDark'], seen: 'dark' },
        ]);
    });

    test('hears of a change another listener makes, in the next round and with the latest state', () => {
        // The follower is subscribed before and after the listener that makes the change, so it has run in
        // the first round once without the change and once with it already made.
        const early = record(['selectedMode'], (current) => current.selectedMode);
        stops.push(
            subscribe(() => {
                if (state.timer.mode !== state.selectedMode)
                    setState({ selectedMode: state.timer.mode });
            }, ['timer']),
        );
        const late = record(['selectedMode', 'timer'], (current) => current.selectedMode);
        setState({ selectedMode: 'countdown' });
        early.length = 0;
        late.length = 0;

        setState({ timer: { ...tick(50), mode: 'idle' } });
        assert.deepEqual(early, [{ changed: ['selectedMode'], seen: 'idle' }]);
        assert.deepEqual(late, [
            { changed: ['timer'], seen: 'idle' },
            { changed: ['selectedMode'], seen: 'idle' },
        ]);
    });
});

describe('the state', () => {
    test('refuses an unknown field to follow or to set, and a refused change changes nothing', () => {
        assert.throws(() => subscribe(() => {}, ['timer', 'clock']), TypeError);
        const all = record(null);
        const before = state.selectedAction;
        assert.throws(() => setState({ selectedAction: 'restart', clock: 1 }), TypeError);
        assert.throws(() => setState({ resolvedTheme: 'dark' }), TypeError);
        assert.equal(state.selectedAction, before);
        assert.equal(all.length, 0);
    });
});
