// Load on the command channel: a burst of 1,000 commands from the page while a countdown runs, then minutes
// of churn (start, save, add, delete, cancel), with the program's and the web process's memory read before
// and after.
//
// VELMORA_CHURN_SECONDS (default 120) sets the length of the churn.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import {
    invoke,
    processes,
    quietServiceManager,
    settingsRecord,
    sleep,
    startProgram,
    waitFor,
} from '../support.mjs';

const churnSeconds = Number(process.env.VELMORA_CHURN_SECONDS ?? 120);

const task = (id) => ({
    id: `${id}`,
    title: `Load ${id}`,
    action: 'lock',
    target_time: '23:00',
    target_date: null,
    repeat: 'daily',
    enabled: true,
    windows_task_registered: false,
    created_at: '2026-12-14T10:00:00.000Z',
    next_run: null,
    last_error: null,
});

const residentMiB = (pid) => {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
};

describe('the command channel under load', () => {
    let program;
    let programPid;
    before(async () => {
        program = await startProgram({
            settings: settingsRecord({ save_timer_type: false }),
            env: quietServiceManager,
        });
        await program.driver.manage().setTimeouts({ script: 180000 });
        programPid = await waitFor(
            () => processes().find((p) => p.parent === program.driverPid && p.name === 'velmora')?.pid,
            { what: 'the program process' },
        );
    });
    after(async () => {
        await program?.stop();
    });

    test('1,000 commands at once are all answered while the ticks keep coming', async (t) => {
        const started = await invoke(program.driver, 'start_countdown', { seconds: 900, action: 'shutdown' });
        assert.equal(started.ok, true, started.error);
        const settings = settingsRecord({ save_timer_type: false });
        const outcome = await program.driver.executeAsyncScript(
            `const [settings, tasks, done] = arguments;
             const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
             (async () => {
                 const ticks = [];
                 const stop = window.velmora.listen('timer-tick', () => ticks.push(performance.now()));
                 await pause(2500);
                 const calls = [
                     () => window.velmora.invoke('get_timer_state'),
                     () => window.velmora.invoke('get_settings'),
                     () => window.velmora.invoke('get_tasks'),
                     () => window.velmora.invoke('save_settings', { newSettings: settings }),
                     (i) => window.velmora.invoke('add_or_update_task', { task: tasks[Math.floor(i / calls.length) % tasks.length] }),
                     () => window.velmora.invoke('get_screen_off_lock_state'),
                 ];
                 const burstStart = performance.now();
                 const results = await Promise.allSettled(
                     Array.from({ length: 1000 }, (_, i) => calls[i % calls.length](i)));
                 const burstEnd = performance.now();
                 await pause(2500);
                 stop();
                 let maxGap = 0;
                 for (let i = 1; i < ticks.length; ++i)
                     maxGap = Math.max(maxGap, ticks[i] - ticks[i - 1]);
                 done({
                     answered: results.length,
                     refused: results.filter((r) => r.status === 'rejected').map((r) => String(r.reason)).slice(0, 5),
                     burstMs: Math.round(burstEnd - burstStart),
                     ticks: ticks.length,
                     spanMs: Math.round(ticks.at(-1) - ticks[0]),
                     maxGap: Math.round(maxGap),
                 });
             })();`,
            settings,
            Array.from({ length: 20 }, (_, id) => task(id + 1)),
        );
        t.diagnostic(
            `1000 commands answered in ${outcome.burstMs} ms; ${outcome.ticks} ticks over ${outcome.spanMs} ms, ` +
                `longest gap ${outcome.maxGap} ms`,
        );
        assert.equal(outcome.answered, 1000);
        assert.deepEqual(outcome.refused, []);
        assert.ok(outcome.ticks >= 5, `${outcome.ticks} ticks`);
        assert.ok(outcome.maxGap <= 2000, `a gap of ${outcome.maxGap} ms between ticks`);
        const state = await invoke(program.driver, 'get_timer_state');
        assert.equal(JSON.parse(state.text).status, 'running');
        const tasks = await invoke(program.driver, 'get_tasks');
        assert.equal(JSON.parse(tasks.text).length, 20);
    });

    test('minutes of churn leave the memory where it settled', async (t) => {
        const webPid = () =>
            processes().find((p) => p.parent === programPid && p.name.startsWith('WebKitWebProces'))?.pid;
        const settings = settingsRecord({ save_timer_type: false });
        const churn = async (seconds) => {
            let commands = 0;
            const end = Date.now() + seconds * 1000;
            for (let round = 0; Date.now() < end; ++round) {
                const steps = [
                    ['start_countdown', { seconds: 600 + (round % 50), action: 'restart' }],
                    ['save_settings', { newSettings: { ...settings, last_timer_seconds: 60 + (round % 100) } }],
                    ['add_or_update_task', { task: task(100 + (round % 10)) }],
                    ['get_timer_state'],
                    ['delete_task', { id: `${100 + (round % 10)}` }],
                    ['cancel_timer'],
                ];
                for (const [name, args] of steps) {
                    const answer = await invoke(program.driver, name, args);
                    assert.equal(answer.ok, true, `${name}: ${answer.error}`);
                    ++commands;
                }
            }
            return commands;
        };
        // A first stretch lets caches and pools reach their working size; the rest must not add to it.
        const warmup = await churn(Math.min(30, churnSeconds / 4));
        const web = webPid();
        const before = { program: residentMiB(programPid), web: residentMiB(web) };
        const commands = await churn(churnSeconds);
        await sleep(2000);
        const afterChurn = { program: residentMiB(programPid), web: residentMiB(web) };
        const figure = (what) => `${what} ${before[what].toFixed(1)} -> ${afterChurn[what].toFixed(1)} MiB`;
        t.diagnostic(
            `${warmup} commands to warm up, then ${commands} in ${churnSeconds} s; resident memory: ` +
                `${figure('program')}, ${figure('web')} (web process)`,
        );
        // Growth that keeps on would show as tens of MiB over this many commands; allocator and garbage
        // collector noise stays within a few.
        assert.ok(afterChurn.program - before.program < 16, figure('program'));
        assert.ok(afterChurn.web - before.web < 32, figure('web'));
    });
});
