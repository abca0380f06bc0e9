// Headless Wayland sessions for the program tests: GNOME's compositor (mutter) with one virtual monitor, KDE
// Plasma's (KWin) with one virtual output, and weston as a compositor that offers neither mutter's D-Bus
// interfaces nor an idle protocol. Each session has
// its own D-Bus session bus (dbus-run-session around the compositor, so the bus lives exactly as long as the
// compositor) and its own XDG_RUNTIME_DIR, so nothing a test does can reach the caller's desktop: the
// programs started in it see only the session's Wayland socket and bus, never the caller's DISPLAY.
//
// Input comes from mutter's RemoteDesktop interface as evdev key codes and relative pointer motion; the
// compositor's view is read through IdleMonitor and DisplayConfig. Mutter 43 has no D-Bus view of client
// windows (that is gnome-shell's Introspect interface), so whether a window is mapped and focused is read from
// the client's side. In KWin's session both input and the compositor's view come through a Wayland client of
// the tests' own (kwin_client.cpp).

import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';

import dbus from 'dbus-next';

import { processes } from '../support.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Linux input event codes (linux/input-event-codes.h), as RemoteDesktop takes them.
export const evdev = Object.freeze({
    ESC: 1,
    ENTER: 28,
    LEFTSHIFT: 42,
    SPACE: 57,
    A: 30,
    B: 48,
    C: 46,
    BTN_LEFT: 0x110,
    BTN_RIGHT: 0x111,
});

// DisplayConfig's PowerSaveMode values.
export const powerSaveMode = Object.freeze({ on: 0, standby: 1, suspend: 2, off: 3, unknown: -1 });

const mutterNames = [
    'org.gnome.Mutter.DisplayConfig',
    'org.gnome.Mutter.IdleMonitor',
    'org.gnome.Mutter.RemoteDesktop',
];

// The processes of a process group that have not ended, by reading /proc: a process that has ended but is not
// yet reaped by its parent (a zombie) has released everything and does not count.
export function livingGroupMembers(pgid) {
    return processes()
        .filter((found) => found.group === pgid && found.state !== 'Z')
        .map((found) => found.pid);
}

// Sessions not yet stopped. Their processes end with the test process however it ends (see
// startInPrivateSession); their folders go when it exits.
const running = new Set();
process.once('exit', () => {
    for (const processes of running)
        fs.rmSync(processes.root, { recursive: true, force: true });
});

// Everything a session started: dbus-run-session in a process group of its own, with the bus daemon, the
// compositor (and its helper clients) and whatever the bus activated in that group; the runtime folder; and
// our own bus connection.
class SessionProcesses {
    constructor({ root, child, logOf }) {
        this.root = root;
        this.child = child;
        this.pgid = child.pid;
        this.logOf = logOf;
        this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
        this.bus = null;
    }

    // Closes the pipe that keeps the compositor running, so that it ends and dbus-run-session ends the bus
    // and exits; then ends whatever is still left in the group (services the bus started) and removes the
    // runtime folder. Returns once no process of the group is alive, so a test run leaves nothing behind.
    async stop() {
        this.child.ref();
        this.bus?.disconnect();
        this.bus = null;
        this.child.stdin.end();
        const signalGroup = (name) => {
            try {
                process.kill(-this.pgid, name);
            } catch {
                // Gone already.
            }
        };
        const groupEnded = async (timeoutMs) => {
            const deadline = Date.now() + timeoutMs;
            while (livingGroupMembers(this.pgid).length > 0) {
                if (Date.now() > deadline)
                    return false;
                await sleep(20);
            }
            return true;
        };
        const exited = await Promise.race([this.exited.then(() => true), sleep(5000).then(() => false)]);
        if (!exited || !(await groupEnded(0))) {
            signalGroup('SIGTERM');
            if (!(await groupEnded(5000))) {
                signalGroup('SIGKILL');
                await groupEnded(5000);
            }
        }
        await this.exited;
        fs.rmSync(this.root, { recursive: true, force: true });
        running.delete(this);
    }
}

// Starts `command` inside a new dbus-run-session in its own process group, with a private runtime folder
// (mode 0700) and private configuration folders, and returns once the session bus's address is known.
// `prepare(root)`, when given, runs first and may return the command to run instead of `command`.
async function startInPrivateSession({ label, command, args, prepare }) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), `velmora-${label}-`));
    command = prepare?.(root) ?? command;
    const runtimeDir = path.join(root, 'runtime');
    fs.mkdirSync(runtimeDir, { mode: 0o700 });
    fs.chmodSync(runtimeDir, 0o700);
    const env = {
        ...process.env,
        XDG_RUNTIME_DIR: runtimeDir,
        XDG_CONFIG_HOME: path.join(root, 'config'),
        XDG_DATA_HOME: path.join(root, 'data'),
        XDG_CACHE_HOME: path.join(root, 'cache'),
        // The compositor's settings come from GSettings' defaults, never from the caller's dconf database.
        GSETTINGS_BACKEND: 'memory',
        NO_AT_BRIDGE: '1',
    };
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY'])
        delete env[name];

    // The shell starts the compositor, prints the new bus's address on the first line, and ends the compositor
    // as soon as its standard input closes: when stop() closes it, or when the test process ends in any way,
    // even killed. It exits with the compositor, and dbus-run-session then ends the bus.
    const script = [
        'exec 3<&0',
        '"$@" </dev/null &',
        'compositor=$!',
        'printf "%s\\n" "$DBUS_SESSION_BUS_ADDRESS"',
        '{ read -r _ <&3; kill "$compositor"; } 2>/dev/null &',
        'watcher=$!',
        'wait "$compositor"',
        'status=$?',
        'kill "$watcher" 2>/dev/null',
        'exit "$status"',
    ].join('\n');
    const child = spawn('dbus-run-session', ['--', 'sh', '-c', script, 'sh', command, ...args], {
        env,
        stdio: ['pipe', 'pipe', 'pipe'],
        detached: true,
    });
    let log = '';
    const lines = readline.createInterface({ input: child.stdout });
    const address = new Promise((resolve, reject) => {
        lines.once('line', resolve);
        child.once('exit', (code, signal) =>
            reject(new Error(`${command} ended (${code ?? signal}) before its bus was up`)),
        );
    });
    lines.on('line', (line) => {
        log += `${line}\n`;
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
        log += chunk;
    });
    const processes = new SessionProcesses({ root, child, logOf: () => log });
    running.add(processes);
    try {
        processes.busAddress = await address;
    } catch (error) {
        await processes.stop();
        throw new Error(`${error.message}\n${log}`);
    }
    // A session left running by a failed hook must not keep the test process alive: it ends with the process.
    // stop() holds the process again while it waits.
    child.unref();
    for (const stream of [child.stdin, child.stdout, child.stderr])
        stream.unref();
    processes.runtimeDir = runtimeDir;
    return processes;
}

// Waits until `probe` holds, failing early when the compositor's session has ended.
async function waitForStart(processes, probe, what, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    let ended = false;
    processes.exited.then(() => {
        ended = true;
    });
    for (;;) {
        if (ended)
            throw new Error(`the compositor ended while waiting for ${what}:\n${processes.logOf()}`);
        if (await probe())
            return;
        if (Date.now() > deadline)
            throw new Error(`gave up waiting for ${what}:\n${processes.logOf()}`);
        await sleep(20);
    }
}

function connect(processes) {
    const bus = dbus.sessionBus({ busAddress: processes.busAddress });
    // A bus that goes away while the session stops must not end the test process.
    bus.on('error', () => {});
    processes.bus = bus;
    return bus;
}

// Waits until the compositor's Wayland socket exists and each of `required` has an owner on its bus.
async function waitForCompositor(processes, bus, waylandDisplay, required, what) {
    const socket = path.join(processes.runtimeDir, waylandDisplay);
    const names = (await bus.getProxyObject('org.freedesktop.DBus', '/org/freedesktop/DBus')).getInterface(
        'org.freedesktop.DBus',
    );
    await waitForStart(
        processes,
        async () => {
            if (!fs.existsSync(socket))
                return false;
            const owned = await names.ListNames();
            return required.every((name) => owned.includes(name));
        },
        what,
    );
}

// D-Bus values as plain JavaScript: variants unwrapped, 64-bit integers as numbers.
function plain(value) {
    if (value instanceof dbus.Variant)
        return plain(value.value);
    return typeof value === 'bigint' ? Number(value) : value;
}
const plainMap = (map) => Object.fromEntries(Object.entries(map).map(([key, value]) => [key, plain(value)]));

// DisplayConfig's GetCurrentState as plain objects: the serial, the monitors with their connector, vendor,
// product, serial, modes and properties, the logical monitors and the global properties.
function readCurrentState([serial, monitors, logicalMonitors, properties]) {
    const identity = ([connector, vendor, product, monitorSerial]) => ({
        connector,
        vendor,
        product,
        serial: monitorSerial,
    });
    return {
        serial: Number(serial),
        monitors: monitors.map(([monitorIdentity, modes, monitorProperties]) => ({
            ...identity(monitorIdentity),
            modes: modes.map(([id, width, height, refresh, preferredScale, , modeProperties]) => ({
                id,
                width,
                height,
                refresh,
                preferredScale,
                ...plainMap(modeProperties),
            })),
            properties: plainMap(monitorProperties),
        })),
        logicalMonitors: logicalMonitors.map(([x, y, scale, transform, primary, identities]) => ({
            x,
            y,
            scale,
            transform,
            primary,
            monitors: identities.map(identity),
        })),
        properties: plainMap(properties),
    };
}

// Input injected through one RemoteDesktop session. The session lives as long as this bus connection holds it.
//
// Mutter creates a session's virtual keyboard with its first key event, and a client window receives keyboard
// focus only once the seat has a keyboard: the first press of a new session reaches no window. open() spends
// that press on a Shift key and then waits briefly, so every key a test sends arrives; a window sees at most
// the Shift release. Closing the session removes its devices and with them the focus, so a test file keeps one
// session for all its tests.
export class RemoteInput {
    static async open(bus, { settleMs = 300 } = {}) {
        const service = 'org.gnome.Mutter.RemoteDesktop';
        const desktop = (await bus.getProxyObject(service, '/org/gnome/Mutter/RemoteDesktop')).getInterface(service);
        const sessionPath = await desktop.CreateSession();
        const session = (await bus.getProxyObject(service, sessionPath)).getInterface(`${service}.Session`);
        await session.Start();
        const input = new RemoteInput(session, sessionPath);
        await input.key(evdev.LEFTSHIFT);
        await input.move(1, 0);
        await input.move(-1, 0);
        await sleep(settleMs);
        return input;
    }

    constructor(session, sessionPath) {
        this.session = session;
        this.path = sessionPath;
    }

    press(code) {
        return this.session.NotifyKeyboardKeycode(code, true);
    }

    release(code) {
        return this.session.NotifyKeyboardKeycode(code, false);
    }

    // One press and release of each code in turn.
    async key(...codes) {
        for (const code of codes) {
            await this.press(code);
            await this.release(code);
        }
    }

    // Relative motion in logical pixels; mutter applies no acceleration to a virtual pointer and keeps it on
    // the monitors.
    move(dx, dy) {
        return this.session.NotifyPointerMotionRelative(dx, dy);
    }

    // Puts the pointer at (x, y) of the monitor at the origin: first into the top-left corner, where mutter
    // holds it, then out by the offset.
    async moveTo(x, y) {
        await this.move(-100000, -100000);
        await this.move(x, y);
    }

    button(code, pressed) {
        return this.session.NotifyPointerButton(code, pressed);
    }

    async click(code = evdev.BTN_LEFT) {
        await this.button(code, true);
        await this.button(code, false);
    }

    // Ends the session; mutter removes its virtual devices.
    async close() {
        await this.session.Stop().catch(() => {});
    }
}

// What the programs in a session need in their environment: the session's runtime folder, Wayland socket and
// bus, GTK held to Wayland, and no X display. Values of undefined remove the variable.
function programEnvironment({ runtimeDir, waylandDisplay, busAddress, desktop }) {
    return {
        XDG_RUNTIME_DIR: runtimeDir,
        WAYLAND_DISPLAY: waylandDisplay,
        DBUS_SESSION_BUS_ADDRESS: busAddress,
        GDK_BACKEND: 'wayland',
        XDG_SESSION_TYPE: 'wayland',
        XDG_CURRENT_DESKTOP: desktop,
        DISPLAY: undefined,
        XAUTHORITY: undefined,
        WAYLAND_SOCKET: undefined,
        NO_AT_BRIDGE: '1',
        // Mesa's shader cache would be written into the test's home by a web process that is still closing
        // after the driver has quit, racing the home's removal.
        MESA_SHADER_CACHE_DISABLE: 'true',
    };
}

// The caller's environment with a session's variables applied: the environment of a tool run in the session.
function withSessionEnvironment(variables) {
    const env = { ...process.env };
    for (const [name, value] of Object.entries(variables)) {
        if (value === undefined)
            delete env[name];
        else
            env[name] = value;
    }
    return env;
}

// Runs a tool inside the session to completion and returns its standard output; rejects on a non-zero exit.
async function runIn(variables, command, args) {
    const env = withSessionEnvironment(variables);
    const { stdout } = await promisify(execFile)(command, args, { encoding: 'utf8', env });
    return stdout;
}

// A headless GNOME session: mutter as a Wayland-only compositor with one virtual monitor of `width` ×
// `height`. Resolves once the Wayland socket exists and mutter owns DisplayConfig, IdleMonitor and
// RemoteDesktop on the session's bus.
export async function startGnomeSession({ width = 1280, height = 800 } = {}) {
    const startedAt = Date.now();
    const waylandDisplay = `velmora-mutter-${process.pid}`;
    const processes = await startInPrivateSession({
        label: 'mutter',
        command: 'mutter',
        args: [
            '--headless',
            '--wayland',
            '--no-x11',
            `--wayland-display=${waylandDisplay}`,
            '--virtual-monitor',
            `${width}x${height}`,
        ],
    });
    try {
        const bus = connect(processes);
        await waitForCompositor(processes, bus, waylandDisplay, mutterNames, "mutter's Wayland socket and D-Bus names");
        const idleMonitor = (
            await bus.getProxyObject('org.gnome.Mutter.IdleMonitor', '/org/gnome/Mutter/IdleMonitor/Core')
        ).getInterface('org.gnome.Mutter.IdleMonitor');
        const displayConfigObject = await bus.getProxyObject('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig');
        const displayConfig = displayConfigObject.getInterface('org.gnome.Mutter.DisplayConfig');
        const displayProperties = displayConfigObject.getInterface('org.freedesktop.DBus.Properties');
        const inputs = new Set();
        return {
            waylandDisplay,
            runtimeDir: processes.runtimeDir,
            busAddress: processes.busAddress,
            startupMs: Date.now() - startedAt,
            env: programEnvironment({ ...processes, waylandDisplay, desktop: 'GNOME' }),
            log: () => processes.logOf(),
            run(command, args) {
                return runIn(this.env, command, args);
            },
            bus,

            // Milliseconds since the last input the compositor saw, injected input included.
            async idleTimeMs() {
                return Number(await idleMonitor.GetIdletime());
            },
            async powerSaveMode() {
                return plain(await displayProperties.Get('org.gnome.Mutter.DisplayConfig', 'PowerSaveMode'));
            },
            async setPowerSaveMode(mode) {
                await displayProperties.Set('org.gnome.Mutter.DisplayConfig', 'PowerSaveMode', new dbus.Variant('i', mode));
            },
            async currentState() {
                return readCurrentState(await displayConfig.GetCurrentState());
            },
            // A RemoteDesktop session, closed with the session if the test does not close it first.
            async openInput(options) {
                const input = await RemoteInput.open(bus, options);
                inputs.add(input);
                return input;
            },
            async stop() {
                for (const input of inputs)
                    await input.close();
                await processes.stop();
            },
            pgid: processes.pgid,
        };
    } catch (error) {
        await processes.stop();
        throw error;
    }
}

// A headless weston session: a Wayland compositor with one output and no seat, no idle protocol and no
// D-Bus interface of its own. Resolves once the Wayland socket exists.
export async function startWestonSession({ width = 1280, height = 800 } = {}) {
    const startedAt = Date.now();
    const waylandDisplay = `velmora-weston-${process.pid}`;
    const processes = await startInPrivateSession({
        label: 'weston',
        command: 'weston',
        args: [
            '--backend=headless-backend.so',
            `--socket=${waylandDisplay}`,
            `--width=${width}`,
            `--height=${height}`,
            '--idle-time=0',
            '--no-config',
        ],
    });
    try {
        const socket = path.join(processes.runtimeDir, waylandDisplay);
        await waitForStart(processes, async () => fs.existsSync(socket), "weston's Wayland socket");
        return {
            waylandDisplay,
            runtimeDir: processes.runtimeDir,
            busAddress: processes.busAddress,
            startupMs: Date.now() - startedAt,
            env: programEnvironment({ ...processes, waylandDisplay, desktop: undefined }),
            log: () => processes.logOf(),
            run(command, args) {
                return runIn(this.env, command, args);
            },
            stop: () => processes.stop(),
            pgid: processes.pgid,
        };
    } catch (error) {
        await processes.stop();
        throw error;
    }
}

// The tests' KWin client (kwin_client.cpp), built with the program; its path comes from CMake.
export const kwinClientPath = process.env.VELMORA_KWIN_CLIENT;

// Input and the compositor's view through one kwin_client, which KWin authorises for its fake-input
// protocol by the desktop file that names it. Answers come in the order of the commands, after KWin has
// handled each one.
class KwinClient {
    static async start(env) {
        const child = spawn(kwinClientPath, [], { env: withSessionEnvironment(env), stdio: ['pipe', 'pipe', 'pipe'] });
        const client = new KwinClient(child);
        const ready = await client.next();
        if (ready !== 'ready')
            throw new Error(`the KWin client did not start: ${ready}${client.errors}`);
        return client;
    }

    constructor(child) {
        this.child = child;
        this.waiting = [];
        this.errors = '';
        readline.createInterface({ input: child.stdout }).on('line', (line) => this.waiting.shift()?.resolve(line));
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (chunk) => {
            this.errors += chunk;
        });
        child.once('exit', (code, signal) => {
            for (const { reject } of this.waiting.splice(0))
                reject(new Error(`the KWin client ended (${code ?? signal}): ${this.errors}`));
        });
        // A client left running must not keep the test process alive.
        child.unref();
        for (const stream of [child.stdin, child.stdout, child.stderr])
            stream.unref();
    }

    next() {
        return new Promise((resolve, reject) => this.waiting.push({ resolve, reject }));
    }

    async ask(command) {
        const answer = this.next();
        this.child.stdin.write(`${command}\n`);
        const line = await answer;
        if (line.startsWith('error '))
            throw new Error(`${command}: ${line.slice('error '.length)}`);
        return line;
    }

    async key(...codes) {
        for (const code of codes)
            await this.ask(`key ${code}`);
    }

    move(dx, dy) {
        return this.ask(`move ${dx} ${dy}`);
    }

    click(code = evdev.BTN_LEFT) {
        return this.ask(`button ${code}`);
    }

    // Maps a small window of the client's own that holds an idle inhibitor; uninhibit() removes both.
    inhibit() {
        return this.ask('inhibit');
    }

    uninhibit() {
        return this.ask('uninhibit');
    }

    // The names of the globals KWin announced to this client.
    async globals() {
        return (await this.ask('globals')).split(' ').slice(1);
    }

    // Each output's DPMS state as KWin describes it to a new org_kde_kwin_dpms: whether it can be switched
    // and its mode (kdeDpmsMode).
    async dpms() {
        return (await this.ask('dpms'))
            .split(' ')
            .slice(1)
            .map((output) => {
                const [supported, mode] = output.split(':').map(Number);
                return { supported: supported === 1, mode };
            });
    }

    async close() {
        this.child.stdin.end();
        if (this.child.exitCode === null && this.child.signalCode === null)
            await new Promise((resolve) => this.child.once('exit', resolve));
    }
}

// org_kde_kwin_dpms's modes.
export const kdeDpmsMode = Object.freeze({ on: 0, standby: 1, suspend: 2, off: 3 });

// A headless KDE Plasma session: KWin on its virtual backend with one output of `width` × `height`, no
// Xwayland, no screen locker, global shortcuts or activities. Resolves once KWin owns org.kde.KWin on the
// session's bus and its socket answers the tests' client.
export async function startKdeSession({ width = 1280, height = 800 } = {}) {
    const startedAt = Date.now();
    const waylandDisplay = `velmora-kwin-${process.pid}`;
    const processes = await startInPrivateSession({
        label: 'kwin',
        command: 'kwin_wayland',
        prepare(root) {
            // Debian gives kwin_wayland the file capability CAP_SYS_RESOURCE, and where that lies outside the
            // bounding set (in a container) the kernel refuses to run the file at all. A copy carries no
            // capabilities, and a headless KWin needs none. Its name stays kwin_wayland, since KWin's own Qt
            // platform plugin serves only a program of that name.
            const bin = path.join(root, 'bin');
            fs.mkdirSync(bin);
            const kwin = path.join(bin, 'kwin_wayland');
            fs.copyFileSync(process.env.VELMORA_KWIN_WAYLAND ?? '/usr/bin/kwin_wayland', kwin);
            fs.chmodSync(kwin, 0o755);
            // KWin hands its fake-input protocol only to a program whose desktop file asks for it.
            const applications = path.join(root, 'data', 'applications');
            fs.mkdirSync(applications, { recursive: true });
            fs.writeFileSync(
                path.join(applications, 'velmora-test-kwin-client.desktop'),
                [
                    '[Desktop Entry]',
                    'Type=Application',
                    'Name=Velmora test input',
                    `Exec=${fs.realpathSync(kwinClientPath)}`,
                    'NoDisplay=true',
                    'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input',
                    '',
                ].join('\n'),
            );
            return kwin;
        },
        args: [
            '--virtual',
            `--socket=${waylandDisplay}`,
            `--width=${width}`,
            `--height=${height}`,
            '--no-lockscreen',
            '--no-global-shortcuts',
            '--no-kactivities',
        ],
    });
    let client;
    try {
        const bus = connect(processes);
        await waitForCompositor(processes, bus, waylandDisplay, ['org.kde.KWin'], "KWin's Wayland socket and D-Bus name");
        const env = programEnvironment({ ...processes, waylandDisplay, desktop: 'KDE' });
        client = await KwinClient.start(env);
        return {
            waylandDisplay,
            runtimeDir: processes.runtimeDir,
            busAddress: processes.busAddress,
            startupMs: Date.now() - startedAt,
            env,
            log: () => processes.logOf(),
            input: client,
            globals: () => client.globals(),
            dpms: () => client.dpms(),
            async stop() {
                await client.close();
                await processes.stop();
            },
            pgid: processes.pgid,
        };
    } catch (error) {
        client?.child.kill();
        await processes.stop();
        throw error;
    }
}
