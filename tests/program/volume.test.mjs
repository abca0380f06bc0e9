// Gradual volume lowering in the real program, against a sound server of the test's own: during an idle timer
// in dry run the default sink steps down at 60 s of idleness, and the timer still completes at its threshold.
// A volume change through the sound server is no one's input; a volume-down key press was, set the idle time
// back to 0 at every step, and so kept such a timer from ever completing.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { soundServerMissing, startSoundServer, volumeNorm } from './sound_server.mjs';
import { invoke, run, settingsRecord, startProgram, waitFor } from './support.mjs';

const percentOf = (volume) => Math.round((volume * 100) / volumeNorm);

describe('gradual lowering during an idle timer', { skip: soundServerMissing() ?? false }, () => {
    let server;
    let program;
    before(async () => {
        server = await startSoundServer();
        program = await startProgram({
            settings: settingsRecord({
                language: 'en',
                dry_run: true,
                decrease_volume_gradually: true,
                volume_decrease_interval_min: 1,
                volume_decrease_percentage: 10,
                volume_decrease_min_level: 5,
            }),
            env: () => ({ PULSE_SERVER: server.address }),
        });
    });
    after(async () => {
        await program?.stop();
        await server?.stop();
    });

    test('lowers the sink once at 60 idle seconds and completes after 70 without input', async (t) => {
        const { driver } = program;
        await server.setVolumes(62259, 62259);
        assert.equal((await invoke(driver, 'get_volume')).value, 95, 'the program reads the sink at 95 %');
        await driver.executeScript(`
            window.__seen = [];
            window.velmora.listen('timer-tick', (state) => window.__seen.push(['timer-tick', state]));
            window.velmora.listen('timer-finished', (name) => window.__seen.push(['timer-finished', name]));`);

        // The idle time counts from this motion, the last input of the test.
        await run('xdotool', ['mousemove', '1', '1', 'mousemove', '2', '2']);
        const startedAt = Date.now();
        const started = await invoke(driver, 'start_idle_timer', { seconds: 70, action: 'shutdown' });
        assert.equal(started.ok, true, `rejected with ${started.error}`);

        // The sink is sampled while the timer runs; each change is kept with the idle time of the last tick.
        const changes = [];
        let last = await server.volumes();
        const seen = await waitFor(
            async () => {
                const volumes = await server.volumes();
                const events = await driver.executeScript('return window.__seen;');
                if (volumes.join() !== last.join()) {
                    const ticks = events.filter(([name]) => name === 'timer-tick');
                    changes.push({ from: last, to: volumes, idle: ticks.at(-1)?.[1].current_idle_seconds });
                    last = volumes;
                }
                return events.some(([name]) => name === 'timer-finished') ? events : undefined;
            },
            { timeoutMs: 90000, intervalMs: 500, what: 'timer-finished' },
        );
        t.diagnostic(`timer-finished ${((Date.now() - startedAt) / 1000).toFixed(1)} s after the start`);
        t.diagnostic(`sink changes: ${JSON.stringify(changes)}`);

        assert.equal(changes.length, 1, JSON.stringify(changes));
        assert.deepEqual(changes[0].to.map(percentOf), [85, 85]);
        assert.ok(changes[0].idle >= 59 && changes[0].idle <= 61, `seen at ${changes[0].idle} idle seconds`);

        // The step was no input: the idle time only grew, up to the threshold.
        const idle = seen.filter(([name]) => name === 'timer-tick').map(([, state]) => state.current_idle_seconds);
        assert.ok(idle.every((seconds, at) => at === 0 || seconds >= idle[at - 1]), JSON.stringify(idle));
        assert.ok(idle.at(-1) >= 70, JSON.stringify(idle));
        assert.equal(seen.find(([name]) => name === 'timer-finished')[1], 'Shutdown');
        await waitFor(() => program.output().includes('[Dry Run] Successfully simulated action: Shutdown'), {
            what: 'the dry-run line on standard output',
        });
        assert.equal((await invoke(driver, 'get_volume')).value, 85);
    });
});
