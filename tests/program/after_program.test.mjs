// The timer that waits for a program, with real processes started here: a copy of sleep under a name of its
// own, which the test stops and kills. In the window, the program is listed and chosen, the timer waits
// while it runs (stopped or not), and once it has ended the last minute starts with its warning and ends in a
// simulated action. On the command line, --after finds the program by its name, and the refusals name why.
// Both groups run side by side, so the one real minute of the last countdown is waited for once.

import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startNotificationServer } from './notification_server.mjs';
import {
    endBackgroundProgram,
    applicationId,
    invoke,
    launch,
    makeHome,
    nameHasOwner,
    nameOwnerPid,
    processes,
    settingsRecord,
    sleep,
    startProgram,
    waitFor,
} from './support.mjs';

// Stand-in programs: sleep copied under names that nothing else on the machine goes by. The names are longer
// than the kernel's 15-character short name, so a list that took that short name would not match them.
const programs = (() => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-programs-'));
    const started = [];
    return {
        // A fresh name ("velmora-render-1a2b3c4d") with a copy of sleep under it.
        make(kind) {
            const name = `velmora-${kind}-${randomBytes(4).toString('hex')}`;
            fs.copyFileSync('/bin/sleep', path.join(folder, name));
            fs.chmodSync(path.join(folder, name), 0o755);
            return name;
        },
        // Runs the copy `name` (as a shell runs it, by its path) until it is killed; `ended` resolves when
        // it has ended and been reaped.
        run(name) {
            const child = spawn(path.join(folder, name), ['3600'], { stdio: 'ignore' });
            const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve(signal)));
            started.push(child);
            return { pid: child.pid, startTime: startTimeOf(child.pid), ended, kill: (signal) => child.kill(signal) };
        },
        remove() {
            for (const child of started)
                if (child.exitCode === null && child.signalCode === null)
                    child.kill('SIGKILL');
            fs.rmSync(folder, { recursive: true, force: true });
        },
    };
})();
after(() => programs.remove());

// Field 22 of /proc/PID/stat: when the process started, in clock ticks after boot.
function startTimeOf(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
}

// The id of a process that has ended and been reaped.
async function endedPid() {
    const child = spawn('/bin/true', [], { stdio: 'ignore' });
    await new Promise((resolve) => child.once('exit', resolve));
    return child.pid;
}

const stateKeys = ['status', 'mode', 'action', 'remaining_seconds', 'initial_seconds', 'target_timestamp',
    'human_readable_target', 'current_idle_seconds', 'program'];
const warningActions = ['postpone', 'Postpone 10 min', 'cancel', 'Cancel timer'];

describe('a timer after a program', { concurrency: true }, () => {
    describe('in the window', { concurrency: 1 }, () => {
        let notifications;
        let program;
        let schedulePath;
        before(async () => {
            notifications = await startNotificationServer();
            program = await startProgram({
                settings: settingsRecord({ language: 'en', dry_run: true }),
                env: () => ({ DBUS_SESSION_BUS_ADDRESS: notifications.busAddress }),
            });
            schedulePath = path.join(program.home.env.XDG_CONFIG_HOME, 'velmora', 'active_schedule.json');
            await program.driver.executeScript(`
                window.__seen = [];
                for (const name of ['timer-tick', 'timer-warning', 'timer-finished'])
                    window.velmora.listen(name, (value) => window.__seen.push([name, value]));`);
        });
        after(async () => {
            await program?.stop();
            notifications?.stop();
        });

        const state = async () => (await invoke(program.driver, 'get_timer_state')).value;
        const seen = () => program.driver.executeScript('return window.__seen;');
        const clearSeen = () => program.driver.executeScript('window.__seen = [];');
        const warnings = () => notifications.server.notified.filter((call) => call.actions.length > 0);

        // Chooses `child` from the list as the page does, and checks the timer that waits for it.
        async function startAfter(child, name, action) {
            const listed = await invoke(program.driver, 'list_programs');
            assert.equal(listed.ok, true, listed.error);
            assert.deepEqual(listed.value.filter((entry) => entry.pid === child.pid),
                [{ pid: child.pid, start_time: child.startTime, name, title: null }]);
            const own = processes().find((p) => p.parent === program.driverPid && p.name === 'velmora').pid;
            assert.ok(!listed.value.some((entry) => entry.pid === own), 'the program does not list itself');

            const started = await invoke(program.driver, 'start_after_program',
                { pid: child.pid, startTime: child.startTime, action });
            assert.equal(started.ok, true, `rejected with ${started.error}`);
            assert.deepEqual(started.value, {
                status: 'running',
                mode: 'after_program',
                action,
                remaining_seconds: 60,
                initial_seconds: 60,
                target_timestamp: null,
                human_readable_target: `When ${name} ends`,
                current_idle_seconds: null,
                program: { pid: child.pid, start_time: child.startTime, name, title: null, ended: false },
            });
            const saved = JSON.parse(fs.readFileSync(schedulePath, 'utf8'));
            assert.equal(saved.mode, 'after_program');
            assert.deepEqual([saved.program.pid, saved.program.start_time], [child.pid, child.startTime]);
        }

        // Once the program has ended: the last minute counts down, is no longer saved, and warns at once, on
        // the desktop and in the page. Returns the desktop warning.
        async function lastMinute(action, earlier) {
            const counting = await waitFor(async () => {
                const current = await state();
                return current.program.ended ? current : undefined;
            }, { what: 'the end of the program to be seen' });
            assert.equal(counting.status, 'running');
            assert.ok(counting.remaining_seconds > 0 && counting.remaining_seconds <= 60, JSON.stringify(counting));
            assert.match(counting.human_readable_target, /^\d\d:\d\d [AP]M$/);
            assert.ok(!fs.existsSync(schedulePath), 'a program that has ended leaves nothing for a restart');

            const warning = await waitFor(() => warnings()[earlier], { what: 'the warning notification' });
            assert.equal(warning.body, `[Dry Run] Will simulate: ${action} in 60 secs`);
            assert.deepEqual(warning.actions, warningActions);
            assert.equal(warning.hints.urgency, 2);
            await waitFor(async () => (await seen()).some(([name, value]) => name === 'timer-warning' && value === 60),
                { what: 'timer-warning in the page' });
            return warning;
        }

        test('a stopped program is still running: the timer waits until it is killed', async () => {
            const name = programs.make('render');
            const child = programs.run(name);
            await startAfter(child, name, 'shutdown');
            await clearSeen();

            child.kill('SIGSTOP');
            await sleep(3000);
            const waiting = await state();
            assert.equal(waiting.program.ended, false, JSON.stringify(waiting));
            assert.equal(waiting.remaining_seconds, 60);
            const ticks = (await seen()).filter(([name]) => name === 'timer-tick').map(([, value]) => value);
            assert.ok(ticks.length > 0, 'the timer ticks while it waits');
            assert.ok(ticks.every((tick) => tick.remaining_seconds === 60 && !tick.program.ended),
                JSON.stringify(ticks));
            assert.ok(!(await seen()).some(([name]) => name === 'timer-warning'), 'no warning while waiting');
            assert.deepEqual(warnings(), []);

            child.kill('SIGKILL');
            const warning = await lastMinute('SHUT DOWN', 0);

            const cancelled = await invoke(program.driver, 'cancel_timer');
            assert.equal(cancelled.value.status, 'idle');
            await waitFor(() => notifications.server.closed.includes(warning.id), { what: 'the warning to be closed' });
        });

        test('a process that has ended, or an id that another process has taken since, is refused', async () => {
            const child = programs.run(programs.make('render'));
            // The id with a later start time is the same id used again by a later process.
            for (const [pid, startTime] of [[child.pid, child.startTime + 1], [await endedPid(), null]]) {
                const refused = await invoke(program.driver, 'start_after_program', { pid, startTime, action: 'lock' });
                assert.deepEqual([refused.ok, refused.error],
                    [false, `The chosen program (process ${pid}) is no longer running`]);
            }
            assert.equal((await state()).status, 'idle');
            child.kill('SIGKILL');
        });

        test('a program that ends is followed a minute later by the simulated action', async () => {
            const name = programs.make('render');
            const child = programs.run(name);
            await startAfter(child, name, 'restart');
            await clearSeen();
            const earlier = warnings().length;

            child.kill('SIGTERM');
            assert.equal(await child.ended, 'SIGTERM');
            await lastMinute('RESTART', earlier);

            const events = await waitFor(async () => {
                const all = await seen();
                return all.some(([name]) => name === 'timer-finished') ? all : undefined;
            }, { timeoutMs: 90000, intervalMs: 500, what: 'timer-finished' });
            assert.equal(events.find(([name]) => name === 'timer-finished')[1], 'Restart');
            assert.equal((await state()).status, 'completed');
            await waitFor(() => program.output().includes('[Dry Run] Successfully simulated action: Restart'),
                { what: 'the dry-run line on standard output' });
            await waitFor(() => notifications.server.notified.some(
                (call) => call.body === 'Timer completed! [Dry Run] Simulated: RESTART'),
            { what: 'the completion notification' });
        });
    });

    describe('on the command line', { concurrency: 1 }, () => {
        let home;
        let program;
        before(() => {
            home = makeHome(settingsRecord({ language: 'en', dry_run: true }));
        });
        after(async () => {
            await endBackgroundProgram(program);
            home.remove();
        });

        // A launch that is expected to end: its exit code and what it printed.
        async function velmora(...args) {
            const started = launch(home.env, args);
            const timeout = setTimeout(() => started.child.kill(), 30000);
            const { code, signal } = await started.exited;
            clearTimeout(timeout);
            return { code, signal, ...started.output() };
        }
        const state = async () => {
            const result = await velmora('--status', '--json');
            assert.equal(result.code, 0, result.err);
            return JSON.parse(result.out);
        };
        const setLanguage = (language) => {
            const settings = JSON.parse(fs.readFileSync(home.settingsPath, 'utf8'));
            fs.writeFileSync(home.settingsPath, JSON.stringify({ ...settings, language }, null, 2));
        };

        const awaited = programs.make('encode');

        test('a refused --after leaves no program behind when none ran before', async () => {
            const refused = await velmora('--after', 'no-such-program-here');
            assert.equal(refused.code, 1, refused.err);
            assert.equal(refused.err, "No program named 'no-such-program-here' is running\n");
            await waitFor(async () => !(await nameHasOwner(applicationId)),
                { what: 'the program started for the refused timer to end' });
            assert.equal((await velmora('--status')).code, 3);
        });

        test('--after NAME starts the program in its tray with a timer that waits for the one so named', async () => {
            const child = programs.run(awaited);
            // Case does not matter.
            const started = await velmora('--after', awaited.toUpperCase(), '--action', 'shutdown');
            assert.deepEqual(started, { code: 0, signal: null, out: `SHUT DOWN when ${awaited} ends\n`, err: '' });
            program = await nameOwnerPid(applicationId);
            assert.ok(program, 'a program owns the name');

            // In the order of get_timer_state's answer, with the program last.
            const json = await state();
            assert.deepEqual(Object.keys(json), stateKeys);
            assert.equal(json.mode, 'after_program');
            assert.deepEqual(json.program,
                { pid: child.pid, start_time: child.startTime, name: awaited, title: null, ended: false });
        });

        test('no program or several by the name, an ended process and a postponement: refused, in either language',
            async () => {
            const twins = programs.make('twin');
            const pids = [programs.run(twins).pid, programs.run(twins).pid].sort((a, b) => a - b);
            const nowhere = programs.make('nowhere');
            const gone = await endedPid();
            const cases = {
                en: {
                    status: `SHUT DOWN when ${awaited} ends\n`,
                    none: `No program named '${nowhere}' is running\n`,
                    several: `Several programs go by the name '${twins}'; choose one with --after-pid:\n`,
                    gone: `The chosen program (process ${gone}) is no longer running\n`,
                    postpone:
                        `The timer waits for ${awaited} to end; it can be postponed once the program has ended\n`,
                },
                ar: {
                    status: `إيقاف التشغيل عند انتهاء ${awaited}\n`,
                    none: `لا يعمل أي برنامج باسم '${nowhere}'\n`,
                    several: `عدة برامج تحمل الاسم '${twins}'؛ اختر أحدها بـ --after-pid:\n`,
                    gone: `البرنامج المختار (العملية ${gone}) لم يعد قيد التشغيل\n`,
                    postpone: `المؤقت ينتظر انتهاء ${awaited}؛ يمكن تأجيله بعد انتهاء البرنامج\n`,
                },
            };
            const waiting = await state();
            for (const [language, texts] of Object.entries(cases)) {
                setLanguage(language);
                assert.deepEqual(await velmora('--status'), { code: 0, signal: null, out: texts.status, err: '' });
                const list = pids.map((pid) => `  ${pid}  ${twins}\n`).join('');
                for (const [args, code, err] of [
                    [['--after', nowhere], 1, texts.none],
                    [['--after', twins, '--action', 'lock'], 2, texts.several + list],
                    [['--after-pid', String(gone)], 1, texts.gone],
                    [['--postpone', '10m'], 1, texts.postpone],
                ])
                    assert.deepEqual(await velmora(...args), { code, signal: null, out: '', err },
                        `${language}: ${args.join(' ')}`);
                assert.deepEqual(await state(), waiting, `${language}: the waiting timer is as it was`);
            }
            setLanguage('en');
        });

        test('--after-pid takes the process running with that id; once it ends the timer can be postponed', async () => {
            const other = programs.make('export');
            const next = programs.run(other);
            const started = await velmora('--after-pid', String(next.pid), '--action', 'sleep');
            assert.deepEqual(started, { code: 0, signal: null, out: `SLEEP when ${other} ends\n`, err: '' });
            assert.deepEqual((await state()).program,
                { pid: next.pid, start_time: next.startTime, name: other, title: null, ended: false });

            next.kill('SIGKILL');
            await waitFor(async () => (await state()).program.ended, { what: 'the end of the program to be seen' });
            const postponed = await velmora('--postpone', '10m');
            assert.equal(postponed.code, 0, postponed.err);
            assert.match(postponed.out, /^SLEEP in (11 mins|10 mins, \d+ secs), at \d\d:\d\d [AP]M\n$/);
            const cancelled = await velmora('--cancel');
            assert.deepEqual(cancelled, { code: 0, signal: null, out: 'No active timer\n', err: '' });
            assert.equal(await nameOwnerPid(applicationId), program, 'the same program runs on');
        });
    });
});
