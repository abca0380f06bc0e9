// What a running timer costs while the window is visible, measured from outside: the real program is started
// as a user starts it (no WebDriver) over a saved countdown that it takes up at once, and the processor time
// of the program and of its web process is read from /proc over a window of wall time. Each run reports the
// share of one core that each process used; --no-timer measures the same window with no timer running.
//
// Run under a private X server and bus, as the program tests are (add WEBKIT_DISABLE_COMPOSITING_MODE=1 for
// the tests' way of drawing):
//   cd tests/program && VELMORA_PROGRAM=<build>/velmora NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x800x24" \
//       dbus-run-session -- node measure_tick.mjs [--runs 3] [--seconds 30] [--settle 5] [--no-timer]

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { makeHome, programPath, settingsRecord, sleep, waitFor, xWindow } from './support.mjs';

const { values: options } = parseArgs({
    options: {
        runs: { type: 'string', default: '3' },
        seconds: { type: 'string', default: '30' },
        settle: { type: 'string', default: '5' },
        'no-timer': { type: 'boolean', default: false },
    },
});
const runs = Number(options.runs);
const windowMs = Number(options.seconds) * 1000;
const settleMs = Number(options.settle) * 1000;
// The kernel counts processor time in clock ticks of 1/100 s on every Linux build this runs on.
const ticksPerSecond = 100;

// A countdown that ends two hours from now, as the program saves it.
function saveCountdown(home) {
    const end = new Date(Date.now() + 2 * 3600 * 1000);
    const schedule = {
        mode: 'countdown',
        action: 'shutdown',
        target_time_str: null,
        target_timestamp: end.toISOString().replace(/\.\d{3}Z$/, 'Z'),
        initial_seconds: 7200,
        is_daily: false,
        created_at: null,
    };
    const schedulePath = path.join(path.dirname(home.settingsPath), 'active_schedule.json');
    fs.writeFileSync(schedulePath, JSON.stringify(schedule, null, 2));
}

// /proc/<pid>/stat: the name and, after it, the parent, user time and system time.
function processStat(pid) {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const fields = text.slice(close + 2).split(' ');
    return { pid, name, parent: Number(fields[1]), cpuTicks: Number(fields[11]) + Number(fields[12]) };
}

function descendants(root) {
    const all = fs
        .readdirSync('/proc')
        .filter((entry) => /^\d+$/.test(entry))
        .map((entry) => {
            try {
                return processStat(Number(entry));
            } catch {
                return null;
            }
        })
        .filter(Boolean);
    const found = [];
    const parents = new Set([root]);
    for (let grew = true; grew; ) {
        grew = false;
        for (const candidate of all) {
            if (parents.has(candidate.parent) && !parents.has(candidate.pid)) {
                parents.add(candidate.pid);
                found.push(candidate);
                grew = true;
            }
        }
    }
    return found;
}

async function measureOnce(home) {
    fs.writeFileSync(home.settingsPath, JSON.stringify(settingsRecord({ restore_timer_on_startup: true }), null, 2));
    if (!options['no-timer'])
        saveCountdown(home);
    const child = spawn(programPath, [], { env: home.env, stdio: ['ignore', 'ignore', 'inherit'] });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    try {
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window' });
        // The kernel keeps the first 15 characters of a process name.
        const isWebProcess = (candidate) => candidate.name.startsWith('WebKitWebProces');
        const webProcess = await waitFor(() => descendants(child.pid).find(isWebProcess), { what: 'the web process' });
        await sleep(settleMs);
        const before = { program: processStat(child.pid), web: processStat(webProcess.pid), at: performance.now() };
        await sleep(windowMs);
        const after = { program: processStat(child.pid), web: processStat(webProcess.pid), at: performance.now() };
        const share = (key) =>
            (((after[key].cpuTicks - before[key].cpuTicks) / ticksPerSecond) * 1000 * 100) / (after.at - before.at);
        return { web: share('web'), program: share('program') };
    } finally {
        child.kill('SIGTERM');
        await exited;
        // The web processes end on their own once the program is gone.
        await sleep(1000);
    }
}

const home = makeHome();
const results = [];
for (let run = 0; run < runs; run += 1) {
    const result = await measureOnce(home);
    results.push(result);
    console.log(`run ${run + 1}: web process ${result.web.toFixed(2)} %, program ${result.program.toFixed(2)} %`);
}
home.remove();
const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const compositing = process.env.WEBKIT_DISABLE_COMPOSITING_MODE ?? '(unset)';
console.log(
    `${options['no-timer'] ? 'no timer' : 'countdown running'}, ${runs} runs of ${options.seconds} s, ` +
        `program ${programPath}, WEBKIT_DISABLE_COMPOSITING_MODE=${compositing}`,
);
const meanOf = (key) => mean(results.map((result) => result[key])).toFixed(2);
console.log(`mean: web process ${meanOf('web')} %, program ${meanOf('program')} %`);
