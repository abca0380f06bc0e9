// The main job end to end in dry run: a countdown started from the page ticks once a second, completes, is
// announced through the desktop's notification service, and its action is only simulated.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
    invoke,
    makeHome,
    processes,
    settingsRecord,
    sleep,
    startProgram,
    waitFor,
    watchNotifications,
} from './support.mjs';

describe('a dry-run countdown', () => {
    let program;
    let notifications;
    before(async () => {
        notifications = watchNotifications();
        program = await startProgram({ settings: settingsRecord({ language: 'en', dry_run: true }) });
    });
    after(async () => {
        notifications?.stop();
        await program?.stop();
    });

    test('ticks, completes, notifies and only simulates its action', async () => {
        const { driver } = program;
        await driver.executeScript(`
            window.__seen = [];
            window.velmora.listen('timer-tick', (state) => window.__seen.push(['timer-tick', state]));
            window.velmora.listen('timer-finished', (name) => window.__seen.push(['timer-finished', name]));`);

        const started = await invoke(driver, 'start_countdown', { seconds: 3, action: 'shutdown' });
        assert.equal(started.ok, true, `rejected with ${started.error}`);
        assert.equal(started.value.status, 'running');
        assert.equal(started.value.remaining_seconds, 3);
        const schedulePath = path.join(program.home.env.XDG_CONFIG_HOME, 'velmora', 'active_schedule.json');
        assert.ok(fs.existsSync(schedulePath), 'the started countdown is saved');

        const seen = await waitFor(
            async () => {
                const events = await driver.executeScript('return window.__seen;');
                return events.some(([name]) => name === 'timer-finished') ? events : undefined;
            },
            { timeoutMs: 15000, what: 'timer-finished' },
        );

        const ticks = seen.filter(([name]) => name === 'timer-tick').map(([, state]) => state);
        assert.ok(ticks.length >= 2, `ticks seen: ${JSON.stringify(ticks)}`);
        assert.ok(ticks.slice(0, -1).every((state) => state.status === 'running'));
        const finishedAt = seen.findIndex(([name]) => name === 'timer-finished');
        const lastTick = seen[finishedAt - 1];
        assert.deepEqual([lastTick[0], lastTick[1].status, lastTick[1].remaining_seconds], ['timer-tick', 'completed', 0]);
        assert.equal(seen[finishedAt][1], 'Shutdown');

        await waitFor(() => program.output().includes('[Dry Run] Successfully simulated action: Shutdown'), {
            what: 'the dry-run line on standard output',
        });
        assert.ok(!fs.existsSync(schedulePath), 'the completed countdown is no longer saved');

        await waitFor(() => notifications.text().includes('Timer completed! [Dry Run] Simulated: SHUT DOWN'), {
            what: 'the completion notification',
        });
        assert.match(notifications.text(), /Timer started: SHUT DOWN in 3 secs/);
        const state = await invoke(driver, 'get_timer_state');
        assert.equal(state.value.status, 'completed');
    });

    // A stopped process is what a suspended machine looks like to the program: no passes, then a wall clock
    // far ahead. The first pass after it goes on completes the countdown, and only that one.
    test('a program stopped past its countdown completes it once when it goes on', async () => {
        const { driver } = program;
        const pid = await waitFor(
            () => processes().find((p) => p.parent === program.driverPid && p.name === 'velmora')?.pid,
            { what: 'the program process' },
        );
        const line = '[Dry Run] Successfully simulated action: Lock';
        const started = await invoke(driver, 'start_countdown', { seconds: 2, action: 'lock' });
        assert.equal(started.ok, true, started.error);
        process.kill(pid, 'SIGSTOP');
        try {
            await sleep(5000);
            assert.ok(!program.output().includes(line), 'nothing happens while it is stopped');
        } finally {
            process.kill(pid, 'SIGCONT');
        }
        await waitFor(() => program.output().includes(line), { what: 'the completion after SIGCONT' });
        await sleep(3000);
        assert.equal(program.output().split(line).length - 1, 1, 'completed once');
        const state = await invoke(driver, 'get_timer_state');
        assert.equal(state.value.status, 'completed');
    });
});

// A restart takes up the timer as the user left it: a postponed countdown with its new end, a paused one
// not at all (the saved file has no paused state, and a paused timer must not come back running).
describe('a restart', () => {
    const home = makeHome(settingsRecord({ language: 'en', dry_run: true }));
    const schedulePath = path.join(home.env.XDG_CONFIG_HOME, 'velmora', 'active_schedule.json');
    after(() => home.remove());

    test('brings back a postponed countdown with its new end, and a paused one not at all', async () => {
        let program = await startProgram({ home });
        try {
            assert.equal((await invoke(program.driver, 'start_countdown', { seconds: 600, action: 'shutdown' })).ok, true);
            const postponed = await invoke(program.driver, 'postpone_timer', { extraSeconds: 1200 });
            assert.equal(postponed.ok, true, `rejected with ${postponed.error}`);
            assert.ok(postponed.value.remaining_seconds > 1790, JSON.stringify(postponed.value));
        } finally {
            await program.stop();
        }

        program = await startProgram({ home });
        try {
            const restored = (await invoke(program.driver, 'get_timer_state')).value;
            assert.equal(restored.status, 'running');
            assert.ok(restored.remaining_seconds > 1700 && restored.remaining_seconds <= 1800, JSON.stringify(restored));
            assert.equal((await invoke(program.driver, 'pause_timer')).value.status, 'paused');
            assert.equal((await invoke(program.driver, 'postpone_timer', { extraSeconds: 600 })).value.status, 'paused');
            assert.ok(!fs.existsSync(schedulePath), 'a paused timer is not saved');
        } finally {
            await program.stop();
        }

        program = await startProgram({ home });
        try {
            const state = (await invoke(program.driver, 'get_timer_state')).value;
            assert.equal(state.status, 'idle', JSON.stringify(state));
        } finally {
            await program.stop();
        }
    });
});
