// The command line: a launch with a timer option starts the program in its tray or hands the operation to
// the running instance, which answers through the launch's output and exit code.

import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
    endBackgroundProgram,
    applicationId,
    launch,
    makeHome,
    nameHasOwner,
    nameOwnerPid,
    processes,
    programPath,
    settingsRecord,
    sleep,
    waitFor,
    xWindow,
} from './support.mjs';

// A launch that is expected to end: its exit code and what it printed.
async function velmora(env, ...args) {
    const started = launch(env, args);
    const timeout = setTimeout(() => started.child.kill(), 30000);
    const { code, signal } = await started.exited;
    clearTimeout(timeout);
    return { code, signal, ...started.output() };
}

describe('without a running instance', () => {
    let home;
    before(() => {
        home = makeHome(settingsRecord({ language: 'en' }));
    });
    after(() => home.remove());

    test('--status says so and ends with code 3, starting nothing', async () => {
        const result = await velmora(home.env, '--status');
        assert.deepEqual(result, { code: 3, signal: null, out: '', err: 'Velmora is not running\n' });
        // The program would own the name within its first moments.
        assert.equal(await nameHasOwner(applicationId), false);
    });

    test('--version and --help answer without starting the program', async () => {
        const version = await velmora(home.env, '--version');
        assert.equal(version.code, 0);
        assert.match(version.out, /^Velmora \d+\.\d+\.\d+\n$/);

        const help = await velmora(home.env, '--help');
        assert.equal(help.code, 0);
        for (const option of ['--in=DURATION', '--at=HH:MM', '--idle=DURATION', '--action=ACTION', '--postpone',
            '--pause', '--resume', '--cancel', '--status', '--json', '--version', 'Examples:', 'Exit codes:'])
            assert.ok(help.out.includes(option), `help names ${option}`);
        assert.ok(!help.out.includes('--automation'), 'the test option stays out of the help');
        assert.equal(await nameHasOwner(applicationId), false);
    });

    test('the options that change a timer find none: code 3, and nothing starts', async () => {
        for (const args of [['--cancel'], ['--pause'], ['--resume'], ['--postpone', '10m']]) {
            const result = await velmora(home.env, ...args);
            assert.deepEqual(result, { code: 3, signal: null, out: '', err: 'Velmora is not running\n' },
                args.join(' '));
        }
        assert.equal(await nameHasOwner(applicationId), false);
        assert.deepEqual(processes().filter((p) => p.name === 'velmora'), []);
        assert.equal(fs.existsSync(path.join(home.env.XDG_CONFIG_HOME, 'velmora', 'active_schedule.json')), false);
    });

    test('wrong options end with code 2 before anything starts', async () => {
        const cases = [
            [['--in', 'soon'], "--in: invalid duration 'soon'"],
            [['--in', '0'], "--in: invalid duration '0': it must be longer than zero"],
            [['--at', '25:00'], "--at: invalid clock time '25:00'"],
            [['--in', '5m', '--action', 'nap'], "unknown action 'nap'"],
            [['--in', '5m', '--cancel'], '--in and --cancel cannot be combined'],
            [['--frobnicate'], 'Unknown option --frobnicate'],
            [['some-file'], "unexpected argument 'some-file'"],
        ];
        for (const [args, text] of cases) {
            const result = await velmora(home.env, ...args);
            assert.equal(result.code, 2, args.join(' '));
            assert.equal(result.out, '');
            assert.ok(result.err.startsWith(`velmora: ${text}`), `${args.join(' ')}: ${result.err}`);
        }
        assert.equal(await nameHasOwner(applicationId), false);
    });
});

// The session id of a process (the sixth field of its stat line).
function sessionOf(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[3]);
}

describe('a launch with a timer option', () => {
    let home;
    // The shell's view of the first launch, and the program it started.
    let shell;
    let program;
    before(async () => {
        home = makeHome(settingsRecord({ language: 'en', run_minimized: false, last_action: 'shutdown' }));
        // As a script calls it: the shell waits for the launch's output to end, so a program that kept the
        // launch's standard output open would hold the shell until `timeout` ends it (code 124).
        const child = spawn('timeout', ['20', 'sh', '-c',
            'line=$("$0" --in 30m --action sleep); code=$?; printf "%s|%s\\n" "$code" "$line"', programPath],
        { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        let err = '';
        child.stdout.setEncoding('utf8').on('data', (chunk) => { out += chunk; });
        child.stderr.setEncoding('utf8').on('data', (chunk) => { err += chunk; });
        const code = await new Promise((resolve) => child.once('close', (exitCode) => resolve(exitCode)));
        shell = { code, out, err, pid: child.pid };
        program = await nameOwnerPid(applicationId);
    });
    after(async () => {
        await endBackgroundProgram(program);
        home.remove();
    });

    test('returns with its line once the timer runs; the program goes on, detached, in its tray', async () => {
        assert.equal(shell.code, 0, `the shell ended with ${shell.code}: ${shell.err}`);
        assert.match(shell.out, /^0\|SLEEP in 30 mins, at \d\d:\d\d [AP]M\n$/);
        assert.equal(shell.err, '');
        assert.ok(program, 'a program owns the name');
        assert.notEqual(program, shell.pid);
        // A session of its own, so the caller's terminal neither holds nor ends it, and no stream of the
        // caller's.
        assert.equal(sessionOf(program), program);
        for (const fd of [0, 1, 2])
            assert.equal(fs.readlinkSync(`/proc/${program}/fd/${fd}`), '/dev/null', `descriptor ${fd}`);
        assert.deepEqual(processes().filter((p) => p.name === 'velmora' && p.state === 'Z'), [], 'no zombie');
        // Settings ask for a shown window, but a launch with an option keeps it in the tray.
        await sleep(1500);
        assert.equal((await xWindow())?.viewable ?? false, false);
        assert.equal(await nameOwnerPid(applicationId), program, 'the same program runs on');
    });

    test('a second launch with a timer option hands it over and starts no second program', async () => {
        const again = await velmora(home.env, '--in', '45m', '--action', 'sleep');
        assert.equal(again.code, 0, again.err);
        assert.match(again.out, /^SLEEP in 45 mins, at /);
        assert.equal(await nameOwnerPid(applicationId), program);
        assert.deepEqual(processes().filter((p) => p.name === 'velmora').map((p) => p.pid), [program]);
        const reset = await velmora(home.env, '--in', '30m', '--action', 'sleep');
        assert.equal(reset.code, 0, reset.err);
    });

    const state = async () => {
        const result = await velmora(home.env, '--status', '--json');
        assert.equal(result.code, 0, result.err);
        return JSON.parse(result.out);
    };

    test('--status prints one line and --status --json the state', async () => {
        const line = await velmora(home.env, '--status');
        assert.equal(line.code, 0);
        assert.match(line.out, /^SLEEP in (30 mins|29 mins, \d+ secs), at \d\d:\d\d [AP]M\n$/);
        assert.equal(line.err, '');

        const json = await state();
        assert.deepEqual(Object.keys(json), ['status', 'mode', 'action', 'remaining_seconds', 'initial_seconds',
            'target_timestamp', 'human_readable_target', 'current_idle_seconds']);
        assert.equal(json.status, 'running');
        assert.equal(json.mode, 'countdown');
        assert.equal(json.action, 'sleep');
        assert.equal(json.initial_seconds, 1800);
        assert.ok(json.remaining_seconds > 1700 && json.remaining_seconds <= 1800, `${json.remaining_seconds}`);
    });

    test('--postpone, --pause and --resume change the running timer', async () => {
        const before = await state();
        const postponed = await velmora(home.env, '--postpone', '10m');
        assert.equal(postponed.code, 0, postponed.err);
        assert.match(postponed.out, /^SLEEP in (40 mins|39 mins, \d+ secs), at /);
        const later = await state();
        assert.equal(later.initial_seconds, 2400);
        assert.ok(later.remaining_seconds > before.remaining_seconds + 500, `${later.remaining_seconds}`);

        const paused = await velmora(home.env, '--pause');
        assert.equal(paused.code, 0, paused.err);
        assert.match(paused.out, /^Paused \((40 mins|39 mins, \d+ secs) remaining until SLEEP\)\n$/);
        assert.equal((await state()).status, 'paused');

        const resumed = await velmora(home.env, '--resume');
        assert.equal(resumed.code, 0, resumed.err);
        assert.match(resumed.out, /^SLEEP in /);
        assert.equal((await state()).status, 'running');
    });

    test('a wrong option or a refused operation changes nothing', async () => {
        const before = await state();

        const wrong = await velmora(home.env, '--postpone', '10 minutes');
        assert.deepEqual(wrong, {
            code: 2,
            signal: null,
            out: '',
            err: "velmora: --postpone: invalid duration '10 minutes': expected seconds (90), units (90s, 45m, " +
                "1h30m) or H:MM:SS\nTry 'velmora --help' for the options.\n",
        });

        // An end beyond the range of a date is refused by the timer with its own text.
        const refused = await velmora(home.env, '--postpone', '18446744073709551615');
        assert.deepEqual(refused, {
            code: 1,
            signal: null,
            out: '',
            err: "The timer's end would lie beyond the supported date range\n",
        });

        const after = await state();
        assert.equal(after.status, before.status);
        assert.equal(after.initial_seconds, before.initial_seconds);
        assert.equal(after.target_timestamp, before.target_timestamp);
    });

    test('--cancel ends the timer; the program keeps running in its tray', async () => {
        const cancelled = await velmora(home.env, '--cancel');
        assert.deepEqual(cancelled, { code: 0, signal: null, out: 'No active timer\n', err: '' });
        assert.equal((await state()).status, 'idle');
        const line = await velmora(home.env, '--status');
        assert.equal(line.out, 'No active timer\n');
        assert.equal((await xWindow())?.viewable ?? false, false);
        assert.equal(await nameOwnerPid(applicationId), program);
    });

    test('a start without --action takes the stored last action, in the stored language', async () => {
        const settings = JSON.parse(fs.readFileSync(home.settingsPath, 'utf8'));
        fs.writeFileSync(home.settingsPath, JSON.stringify({ ...settings, language: 'ar' }, null, 2));
        const started = await velmora(home.env, '--in', '1:00:00');
        assert.equal(started.code, 0, started.err);
        const json = await state();
        assert.equal(json.action, settings.last_action);
        assert.equal(json.initial_seconds, 3600);
        const line = await velmora(home.env, '--status');
        assert.match(line.out, /^متبقي .* على .*، الساعة \d\d:\d\d [AP]M\n$/);
    });

    test('a plain launch still brings the window forward', async () => {
        const plain = await velmora(home.env);
        assert.equal(plain.code, 0);
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window to be viewable' });
    });
});
