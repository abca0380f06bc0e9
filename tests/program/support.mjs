// Shared helpers of the program tests: a fresh home for each program, WebKitWebDriver sessions with the real
// binary, calls through the page's bridge, and the X window as xwininfo sees it.

import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));

export const programPath = path.resolve(process.env.VELMORA_PROGRAM ?? path.join(here, '../../build/velmora'));
export const windowTitle = 'فيلمورا | Velmora';
export const pageUri = 'velmora://app/index.html';
export const applicationId = 'com.velmora.app';

const execFileAsync = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs a tool to completion and returns its standard output; rejects on a non-zero exit.
export async function run(command, args) {
    const { stdout } = await execFileAsync(command, args, { encoding: 'utf8' });
    return stdout;
}

// Polls `probe` until it returns a value other than undefined/false, or fails after `timeoutMs`.
export async function waitFor(probe, { timeoutMs = 15000, intervalMs = 100, what = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
        try {
            last = await probe();
            if (last !== undefined && last !== false)
                return last;
        } catch (error) {
            last = error;
        }
        if (Date.now() > deadline)
            throw new Error(`gave up waiting for ${what}; last seen: ${last}`);
        await sleep(intervalMs);
    }
}

// The settings record in its declared key order: the defaults, with dry run on and keep-awake off so that
// nothing a test starts could reach the machine's power state.
export function settingsRecord(overrides = {}) {
    return {
        notifications: true,
        hotkeys: true,
        application_startup: false,
        save_timer_type: true,
        run_minimized: false,
        hide_on_close: true,
        prevent_sleep: false,
        hibernation_instead_of_sleep: false,
        forced_shutdown: false,
        remove_developer_icon: false,
        decrease_volume_gradually: false,
        volume_decrease_interval_min: 5,
        volume_decrease_percentage: 2,
        volume_decrease_min_level: 5,
        always_on_top: false,
        language: 'ar',
        theme: 'system',
        dry_run: true,
        sync_with_task_scheduler: false,
        restore_timer_on_startup: true,
        last_timer_seconds: 3600,
        last_action: 'shutdown',
        last_timer_mode: 'countdown',
        ...overrides,
    };
}

// A temporary home: the program's configuration, data and cache folders all point inside it, and
// settings.json is written there first.
export function makeHome(settings = settingsRecord()) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-program-'));
    const env = {
        ...process.env,
        XDG_CONFIG_HOME: path.join(root, 'config'),
        XDG_DATA_HOME: path.join(root, 'data'),
        XDG_CACHE_HOME: path.join(root, 'cache'),
    };
    const appDir = path.join(env.XDG_CONFIG_HOME, 'velmora');
    fs.mkdirSync(appDir, { recursive: true });
    fs.writeFileSync(path.join(appDir, 'settings.json'), JSON.stringify(settings, null, 2));
    return {
        root,
        env,
        settingsPath: path.join(appDir, 'settings.json'),
        // Retried: a web process that is still closing may write one last file while the folder goes.
        remove: () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 }),
    };
}

async function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// The real program under WebKitWebDriver, with its own driver and home. The driver hands its environment
// and its standard output to the program, so the program sees the temporary folders and `output()` holds
// what it printed. `env`, given the temporary home's root, returns variables to add to or replace in the
// program's environment (for example a PATH that puts a stand-in tool first). `home`, from makeHome, starts
// the program again over the files of an earlier one; the caller then removes it.
export async function startProgram({ settings, env, home: sharedHome } = {}) {
    const home = sharedHome ?? makeHome(settings);
    const removeHome = () => {
        if (!sharedHome)
            home.remove();
    };
    if (env)
        Object.assign(home.env, env(home.root));
    const port = await freePort();
    const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
        env: home.env,
        stdio: ['ignore', 'pipe', 'inherit'],
    });
    let printed = '';
    driverProcess.stdout.setEncoding('utf8');
    driverProcess.stdout.on('data', (chunk) => {
        printed += chunk;
    });
    const stopDriverProcess = () => {
        if (driverProcess.exitCode === null)
            driverProcess.kill();
    };
    try {
        const server = `http://127.0.0.1:${port}`;
        await waitFor(async () => (await fetch(`${server}/status`)).ok, { what: 'WebKitWebDriver' });
        const driver = await new Builder()
            .usingServer(server)
            .withCapabilities({
                browserName: 'velmora',
                'webkitgtk:browserOptions': { binary: programPath, args: ['--automation'] },
            })
            .build();
        return {
            driver,
            home,
            driverPid: driverProcess.pid,
            output: () => printed,
            async stop() {
                await driver.quit().catch(() => {});
                stopDriverProcess();
                removeHome();
            },
        };
    } catch (error) {
        stopDriverProcess();
        removeHome();
        throw error;
    }
}

// A stand-in for the user's service manager, first on the PATH of a program started with
// `env: quietServiceManager`: it accepts every change and answers every `show` with `show` (printf's form),
// by default a unit it does not know, so tasks never reach a real manager.
export function quietServiceManager(root, show = 'LoadState=not-found\\nUnitFileState=\\nNextElapseUSecRealtime=\\n') {
    const bin = path.join(root, 'bin');
    fs.mkdirSync(bin, { recursive: true });
    fs.writeFileSync(
        path.join(bin, 'systemctl'),
        `#!/bin/sh
case "$*" in
    *show*) printf '${show}' ;;
esac
exit 0
`,
        { mode: 0o755 },
    );
    return { PATH: `${bin}:${process.env.PATH}` };
}

// Whether a name on the session bus has an owner (the running instance holds the application id).
export async function nameHasOwner(name) {
    const reply = await run('gdbus', [
        'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.NameHasOwner', name,
    ]);
    return reply.trim() === '(true,)';
}

// The process id of the owner of a name on the session bus, or null when it has none.
export async function nameOwnerPid(name) {
    try {
        const reply = await run('gdbus', [
            'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
            '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name,
        ]);
        return Number(reply.match(/\(uint32 (\d+),\)/)[1]);
    } catch {
        return null;
    }
}

// Ends a program that a launch started in its tray (`pid`, or nothing when none was started), and waits until
// the application id is free again.
export async function endBackgroundProgram(pid) {
    if (!pid)
        return;
    try {
        process.kill(pid);
    } catch {
        // It has ended already.
    }
    await waitFor(async () => !(await nameHasOwner(applicationId)), { what: 'the program to end' });
}

// Starts the program as a person would, without --automation. `exited` resolves with its exit code and
// signal when it ends; `output()` holds what it printed so far.
export function launch(env, args = []) {
    const child = spawn(programPath, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
        out += chunk;
    });
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
        err += chunk;
    });
    const exited = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
    return { child, exited, output: () => ({ out, err }) };
}

// Calls a command through the page's bridge: { ok: true, value } or { ok: false, error } with the rejection
// value exactly as the page receives it.
export async function invoke(driver, command, args) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.velmora.invoke(arguments[0], arguments[1]).then(
             (value) => done({ ok: true, value, text: JSON.stringify(value) }),
             (error) => done({ ok: false, error, type: typeof error }));`,
        command,
        args,
    );
}

// The window "main" as the X server sees it, or null when no window has its title.
export async function xWindow() {
    let info;
    try {
        info = await run('xwininfo', ['-name', windowTitle]);
    } catch {
        return null;
    }
    const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return {
        id: info.match(/Window id: (0x[0-9a-f]+)/)[1],
        x: number('Absolute upper-left X'),
        y: number('Absolute upper-left Y'),
        width: number('Width'),
        height: number('Height'),
        viewable: /Map State: IsViewable/.test(info),
    };
}

// Waits until the window "main" is mapped and viewable, and returns it.
export async function viewableWindow() {
    return waitFor(
        async () => {
            const window = await xWindow();
            return window?.viewable ? window : undefined;
        },
        { what: 'the window to be viewable' },
    );
}

// How many X windows carry the window's title.
export async function countTitledWindows() {
    const tree = await run('xwininfo', ['-root', '-tree']);
    return tree.split('\n').filter((line) => line.includes(`"${windowTitle}"`)).length;
}

export async function screenSize() {
    const info = await run('xwininfo', ['-root']);
    return {
        width: Number(info.match(/Width:\s+(\d+)/)[1]),
        height: Number(info.match(/Height:\s+(\d+)/)[1]),
    };
}

// Records the desktop notifications sent on the session bus (the Notify calls that a notification daemon
// receives) until stopped.
export function watchNotifications() {
    const monitor = spawn('dbus-monitor', ['--session', "interface='org.freedesktop.Notifications',member='Notify'"], {
        stdio: ['ignore', 'pipe', 'ignore'],
    });
    let seen = '';
    monitor.stdout.setEncoding('utf8');
    monitor.stdout.on('data', (chunk) => {
        seen += chunk;
    });
    return {
        text: () => seen,
        stop: () => monitor.kill(),
    };
}

// Every process alive now, read from /proc: { pid, name, state, parent, group }. A process that ends while the
// list is read is left out.
export function processes() {
    const found = [];
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry))
            continue;
        let stat;
        try {
            stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        } catch {
            continue;
        }
        // The command name is in parentheses and may hold spaces; the fields after it are plain.
        const [state, parent, group] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        found.push({ pid: Number(entry), name, state, parent: Number(parent), group: Number(group) });
    }
    return found;
}
