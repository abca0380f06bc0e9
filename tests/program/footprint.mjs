// Velmora's footprint as a desktop sees it, beside a native tray program given with --peer, both measured from
// outside as black boxes: memory (PSS and private dirty) of each program's whole process tree, its CPU use
// while the window is visible and while it is hidden, the time from exec to the first fully drawn frame, and
// the time from the tray's click to the drawn frame: of a window hidden for a short while (--short-hidden-seconds,
// within the time the program keeps its page), of one hidden longer (--hidden-seconds, past that time: 600 for a
// window left ten minutes in the tray) and of a window started hidden, which has never had a page: once
// restoring the countdown of the start before, whose window's face that start kept (as after a new login), and
// once without a kept face (as at a first start).
//
// Velmora runs as a user starts it (no WebDriver) with dry run on and a countdown 2 h ahead restored at
// start-up, so that it ticks as a timer program does. The tray is the program's own StatusNotifierItem,
// registered with a stand-in StatusNotifierWatcher owned by this script, which also clicks it (Activate).
// Each program keeps one home (HOME, XDG_RUNTIME_DIR and the XDG folders) for all its starts, as one user
// starts a program again and again; a first start warms the caches and is not counted.
//
// Run through scripts/footprint.sh, which starts a private X server and D-Bus session:
//   scripts/footprint.sh [--runs 3] [--peer "COMMAND ARGS"] [--cpu-seconds 20] [--settle-seconds 5]
//       [--hidden-seconds 40] [--short-hidden-seconds 5] [--watch 5000] [--dump DIR]
// --dump DIR keeps every distinct picture of Velmora's window as DIR/<what>-run<n>-<ms>.png.
// --peer is split on spaces, without shell quoting.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import dbus from 'dbus-next';

import { makeHome, programPath, run as runTool, settingsRecord, sleep, waitFor, xWindow } from './support.mjs';
import { pngOf, windowPicture } from './window_picture.mjs';

const { values: options } = parseArgs({
    options: {
        runs: { type: 'string', default: '3' },
        peer: { type: 'string' },
        'cpu-seconds': { type: 'string', default: '20' },
        'settle-seconds': { type: 'string', default: '5' },
        'hidden-seconds': { type: 'string', default: '40' },
        'short-hidden-seconds': { type: 'string', default: '5' },
        watch: { type: 'string', default: '5000' },
        dump: { type: 'string' },
    },
});
const positive = (name) => {
    const value = Number(options[name]);
    if (!Number.isFinite(value) || value <= 0)
        throw new Error(`--${name} takes a positive number, not ${options[name]}`);
    return value;
};
const runs = Math.round(positive('runs'));
const cpuMs = positive('cpu-seconds') * 1000;
const settleMs = positive('settle-seconds') * 1000;
const hiddenMs = positive('hidden-seconds') * 1000;
const shortHiddenMs = positive('short-hidden-seconds') * 1000;
// How long pictures are taken once the window is viewable. The ticking countdown keeps changing the picture,
// so the last `tickTailMs` of the watch show what a tick changes, and that region is left out when pictures
// are compared with the final one.
const watchMs = positive('watch');
const tickTailMs = 2200;
const settleLimitMs = 10000;
if (watchMs < tickTailMs + 1000)
    throw new Error(`--watch is at least ${tickTailMs + 1000} ms`);
const peerCommand = options.peer?.trim().split(/\s+/).filter(Boolean);

const clockTicks = Number((await runTool('getconf', ['CLK_TCK'])).trim());
const countdownMs = 2 * 3600 * 1000;

// ---- Process trees, read from /proc ----------------------------------------------------------------------

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces and parentheses.
function statFields(pid) {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

// The process `root` and all its descendants that are alive now.
function processTree(root) {
    const children = new Map();
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const parent = Number(statFields(entry)[1]);
            if (!children.has(parent))
                children.set(parent, []);
            children.get(parent).push(Number(entry));
        } catch {
            // The process ended while the list was read.
        }
    }
    const tree = [];
    const pending = [root];
    while (pending.length) {
        const pid = pending.pop();
        if (!fs.existsSync(`/proc/${pid}`))
            continue;
        tree.push(pid);
        pending.push(...(children.get(pid) ?? []));
    }
    return tree;
}

// CPU time used so far by each process of the tree, in clock ticks: its own user and system time, plus that
// of the children it has waited for, so that a helper that ends inside a measurement is still counted.
function cpuTicks(root) {
    const ticks = new Map();
    for (const pid of processTree(root)) {
        try {
            const fields = statFields(pid);
            ticks.set(pid, [11, 12, 13, 14].reduce((sum, index) => sum + Number(fields[index]), 0));
        } catch {
            // Ended in between; its time reaches its parent's waited-for children.
        }
    }
    return ticks;
}

// The tree's CPU use over `ms`, in percent of one core.
async function cpuPercent(root, ms) {
    const before = cpuTicks(root);
    const started = performance.now();
    await sleep(ms);
    const after = cpuTicks(root);
    const seconds = (performance.now() - started) / 1000;
    let used = 0;
    for (const [pid, ticks] of after)
        used += ticks - (before.get(pid) ?? 0);
    return (100 * used) / clockTicks / seconds;
}

function processName(pid) {
    try {
        return path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
    } catch {
        return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    }
}

// Memory of each process of the tree, in KiB, from smaps_rollup. PSS shares each shared page among the
// processes that map it; private dirty pages belong to the process alone and are the steadier figure, since
// WebKit's processes share much of what they map.
function memory(root) {
    const processes = [];
    for (const pid of processTree(root)) {
        let text;
        try {
            text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        } catch {
            continue;
        }
        const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
        processes.push({ pid, name: processName(pid), pss: field('Pss'), privateDirty: field('Private_Dirty') });
    }
    return {
        pss: processes.reduce((sum, p) => sum + p.pss, 0),
        privateDirty: processes.reduce((sum, p) => sum + p.privateDirty, 0),
        processes,
    };
}

// What one state of a program costs: CPU over the measuring window, then memory at its end.
async function footprint(root) {
    const cpu = await cpuPercent(root, cpuMs);
    return { cpu, ...memory(root) };
}

// ---- Programs ----------------------------------------------------------------------------------------------

// A home for one program across all its starts: HOME, XDG_RUNTIME_DIR and the XDG folders inside one folder.
// Without `settings` it holds no Velmora settings.
function programHome(settings) {
    const home = makeHome(settings ?? settingsRecord());
    if (!settings)
        fs.rmSync(path.dirname(home.settingsPath), { recursive: true });
    home.env.HOME = path.join(home.root, 'home');
    home.env.XDG_RUNTIME_DIR = path.join(home.root, 'runtime');
    fs.mkdirSync(home.env.HOME);
    fs.mkdirSync(home.env.XDG_RUNTIME_DIR, { mode: 0o700 });
    return home;
}

// Starts `command` with its output appended to `log` and returns it with a stop() that ends its whole tree: the
// web processes end on their own once the program is gone; what is still there after a few seconds is killed.
function startProcess(command, args, env, log) {
    const output = fs.openSync(log, 'a');
    const child = spawn(command, args, { env, stdio: ['ignore', output, output] });
    fs.closeSync(output);
    const exited = new Promise((resolve) => child.once('exit', resolve));
    return {
        pid: child.pid,
        running: () => child.exitCode === null && child.signalCode === null,
        // How it ended, if it did, and the last lines it printed: for the message of a failed measurement.
        state() {
            const ended = this.running() ? 'still running' : `ended (${child.exitCode ?? child.signalCode})`;
            const printed = fs.readFileSync(log, 'utf8').split('\n').slice(-15).join('\n');
            return `${command} ${ended}; its last output in ${log}:\n${printed}`;
        },
        async stop() {
            const tree = processTree(child.pid);
            child.kill('SIGTERM');
            await exited;
            const gone = () => tree.every((pid) => !fs.existsSync(`/proc/${pid}`));
            try {
                await waitFor(gone, { timeoutMs: 5000, what: 'the process tree to end' });
            } catch {
                for (const pid of tree) {
                    try {
                        process.kill(pid, 'SIGKILL');
                    } catch {
                        // Already gone.
                    }
                }
            }
        },
    };
}

// A stand-in for the panel's StatusNotifierWatcher, with a host registered, so that tray programs publish
// their items as on a desktop with a notification area. It records the services that register.
class StandInWatcher extends dbus.interface.Interface {
    constructor() {
        super('org.kde.StatusNotifierWatcher');
        this.registered = [];
    }

    get RegisteredStatusNotifierItems() {
        return this.registered;
    }

    get IsStatusNotifierHostRegistered() {
        return true;
    }

    get ProtocolVersion() {
        return 0;
    }

    RegisterStatusNotifierItem(service) {
        this.registered.push(service);
    }

    RegisterStatusNotifierHost() {}
}
StandInWatcher.configureMembers({
    properties: {
        RegisteredStatusNotifierItems: { signature: 'as', access: 'read' },
        IsStatusNotifierHostRegistered: { signature: 'b', access: 'read' },
        ProtocolVersion: { signature: 'i', access: 'read' },
    },
    methods: {
        RegisterStatusNotifierItem: { inSignature: 's', outSignature: '' },
        RegisterStatusNotifierHost: { inSignature: 's', outSignature: '' },
    },
});

const bus = dbus.sessionBus();
const watcher = new StandInWatcher();
bus.export('/StatusNotifierWatcher', watcher);
if ((await bus.requestName('org.kde.StatusNotifierWatcher', 4 /* DO_NOT_QUEUE */)) !== 1 /* PRIMARY_OWNER */)
    throw new Error('another StatusNotifierWatcher owns the name on this bus');

// The left click on the tray item that `service` registered.
async function clickTrayItem(service) {
    const item = await bus.getProxyObject(service, '/StatusNotifierItem');
    await item.getInterface('org.kde.StatusNotifierItem').Activate(0, 0);
}

// ---- Pictures ----------------------------------------------------------------------------------------------

// Pictures are compared cell by cell: a cell of `cellSize` pixels square where the ticks changed any pixel is
// left out of the comparison with the final picture.
const cellSize = 16;
// How far the drawing may move between two pictures and still count as the same, and how far a colour
// channel may stray from its neighbours' range.
const moveX = 3;
const moveY = 1;
const channelSlack = 8;

// Whether the pixel of `a` at (x, y) lies, channel by channel, within the range that `b` takes around it.
function withinNeighbours(a, b, x, y) {
    const offset = (y * a.width + x) * 3;
    for (let channel = 0; channel < 3; channel += 1) {
        let low = 255;
        let high = 0;
        for (let ny = Math.max(0, y - moveY); ny <= Math.min(b.height - 1, y + moveY); ny += 1) {
            for (let nx = Math.max(0, x - moveX); nx <= Math.min(b.width - 1, x + moveX); nx += 1) {
                const value = b.rgb[(ny * b.width + nx) * 3 + channel];
                low = Math.min(low, value);
                high = Math.max(high, value);
            }
        }
        const value = a.rgb[offset + channel];
        if (value < low - channelSlack || value > high + channelSlack)
            return false;
    }
    return true;
}

// Whether two equally sized pictures show the same thing at (x, y), allowing the drawing to have moved a few
// pixels: a row centred around the ticking seconds moves when their width changes (the digits are not all
// equally wide), and a move by a fraction of a pixel blends each pixel with its neighbours. The test runs both
// ways, so that strokes drawn in one picture and missing in the other still differ.
function samePixel(a, b, x, y) {
    const offset = (y * a.width + x) * 3;
    if (a.rgb[offset] === b.rgb[offset] && a.rgb[offset + 1] === b.rgb[offset + 1] &&
        a.rgb[offset + 2] === b.rgb[offset + 2])
        return true;
    return withinNeighbours(a, b, x, y) && withinNeighbours(b, a, x, y);
}

// Marks in `cells` (one byte per cell, row by row) every cell where two equally sized pictures differ.
function markChangedCells(a, b, cells) {
    const columns = Math.ceil(a.width / cellSize);
    for (let y = 0; y < a.height; y += 1) {
        for (let x = 0; x < a.width; x += 1) {
            if (!samePixel(a, b, x, y))
                cells[Math.floor(y / cellSize) * columns + Math.floor(x / cellSize)] = 1;
        }
    }
}

// Whether a picture shows the same page as `final` outside the marked cells: at most `strayCells` other
// cells differ. A few stray cells are the edges of small text that the seconds' width moved by more than the
// allowed pixels; a page still being built or drawn differs in far more.
const strayCells = 12;
function sameOutside(picture, final, cells) {
    if (picture.width !== final.width || picture.height !== final.height)
        return false;
    const columns = Math.ceil(final.width / cellSize);
    let stray = 0;
    cells.forEach((masked, index) => {
        if (masked || stray > strayCells)
            return;
        const left = (index % columns) * cellSize;
        const top = Math.floor(index / columns) * cellSize;
        for (let y = top; y < Math.min(top + cellSize, final.height); y += 1) {
            for (let x = left; x < Math.min(left + cellSize, final.width); x += 1) {
                if (!samePixel(picture, final, x, y)) {
                    stray += 1;
                    return;
                }
            }
        }
    });
    return stray <= strayCells;
}

// Watches the window that `find` returns from `started` on: when it is first viewable, and when its picture is
// first the final one, both in ms from `started`. The countdown's digits change every second, so pictures are
// compared with the final one outside the cells that changed in the last `tickTailMs`: a frame that differs
// from the final one only there, and in at most `strayCells` other cells, counts as drawn; a window still
// blank, in its background colour alone or with a part of the page missing does not.
// Pictures are taken for `watchMs` once the window is viewable, and on while more than a tenth of the window
// still changes (an animation, a page being built), for at most `settleLimitMs` more; drawn is null when it
// never settled.
async function watchWindow(program, find, started, name) {
    const since = () => performance.now() - started;
    let window = null;
    let viewable = null;
    while (!window) {
        const seen = await find();
        if (seen?.viewable) {
            window = seen;
            viewable = since();
        } else if (since() > 30000 || !program.running()) {
            throw new Error(`the window did not become viewable: ${program.state()}`);
        }
    }
    // Distinct pictures in order, each with the cells it changed from the one before (null: another size).
    const pictures = [];
    const tailCells = () => {
        const final = pictures.at(-1);
        if (!final)
            return null;
        const cells = new Uint8Array(Math.ceil(final.width / cellSize) * Math.ceil(final.height / cellSize));
        for (const picture of pictures.slice(1)) {
            if (picture.at < since() - tickTailMs)
                continue;
            if (!picture.changed)
                return null;
            picture.changed.forEach((cell, index) => {
                cells[index] |= cell;
            });
        }
        const masked = cells.reduce((sum, cell) => sum + cell, 0) * cellSize * cellSize;
        if (masked > 0.1 * final.width * final.height)
            return null;
        // The digits that changed also move sideways when the seconds' width changes: the cells beside them
        // are left out too.
        const columns = Math.ceil(final.width / cellSize);
        return cells.map((cell, index) =>
            cell || (index % columns > 0 && cells[index - 1]) || (index % columns < columns - 1 && cells[index + 1])
                ? 1
                : 0);
    };
    let cells = null;
    while (since() < viewable + watchMs || (!(cells = tailCells()) && since() < viewable + watchMs + settleLimitMs)) {
        let picture;
        try {
            picture = await windowPicture(window.id);
        } catch {
            continue;
        }
        const shot = { at: since(), width: picture.width, height: picture.height, rgb: picture.rgb() };
        const last = pictures.at(-1);
        if (last && last.width === shot.width && last.height === shot.height && last.rgb.equals(shot.rgb))
            continue;
        if (last && last.width === shot.width && last.height === shot.height) {
            shot.changed = new Uint8Array(Math.ceil(shot.width / cellSize) * Math.ceil(shot.height / cellSize));
            markChangedCells(last, shot, shot.changed);
        }
        pictures.push(shot);
    }
    if (options.dump && name) {
        fs.mkdirSync(options.dump, { recursive: true });
        for (const { at, width, height, rgb } of pictures) {
            const file = path.join(options.dump, `${name}-${Math.round(at)}.png`);
            fs.writeFileSync(file, pngOf({ width, height, rgb: () => rgb }));
        }
    }
    if (!cells)
        return { viewable, drawn: null, pictures: pictures.length };
    const final = pictures.at(-1);
    let first = pictures.length - 1;
    while (first > 0 && sameOutside(pictures[first - 1], final, cells))
        first -= 1;
    return { viewable, drawn: pictures[first].at, pictures: pictures.length };
}

// The top-level windows of the X server now.
async function topLevelWindows() {
    const tree = await runTool('xwininfo', ['-root', '-children']);
    return [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((match) => match[1]);
}

// The largest viewable top-level window that was not there before, as xWindow() describes a window, or null.
async function newViewableWindow(before) {
    let found = null;
    for (const id of await topLevelWindows()) {
        if (before.has(id))
            continue;
        let info;
        try {
            info = await runTool('xwininfo', ['-id', id]);
        } catch {
            continue;
        }
        if (!/Map State: IsViewable/.test(info))
            continue;
        const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(\\d+)`))[1]);
        const window = { id, width: number('Width'), height: number('Height'), viewable: true };
        if (!found || window.width * window.height > found.width * found.height)
            found = window;
    }
    return found;
}

// ---- Velmora -----------------------------------------------------------------------------------------------

const velmoraHome = programHome(settingsRecord({ dry_run: true, restore_timer_on_startup: true }));
const appDir = path.dirname(velmoraHome.settingsPath);

// Writes the settings and a countdown saved 2 h ahead, which the start restores. Fifty seconds less than 2 h,
// so that no hour or minute digit changes while the start-up is watched.
// A start hidden may restore the countdown of the start before (`target`), as after a new login.
function prepareVelmora({ minimized, target: restored }) {
    const settings = settingsRecord({ dry_run: true, restore_timer_on_startup: true, run_minimized: minimized });
    fs.writeFileSync(velmoraHome.settingsPath, JSON.stringify(settings, null, 2));
    const now = Date.now();
    const target = restored ?? now + countdownMs - 50000;
    const rfc3339 = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
    const schedule = {
        mode: 'countdown',
        action: 'shutdown',
        target_time_str: null,
        target_timestamp: rfc3339(target),
        initial_seconds: countdownMs / 1000,
        is_daily: false,
        created_at: rfc3339(now),
    };
    fs.writeFileSync(path.join(appDir, 'active_schedule.json'), JSON.stringify(schedule, null, 2));
    return target;
}

// Starts Velmora; `item()` then waits until its tray item has registered and returns the item's service.
async function startVelmora({ minimized, target: restored }) {
    const target = prepareVelmora({ minimized, target: restored });
    const registered = watcher.registered.length;
    await runTool('xdotool', ['mousemove', '0', '0']);
    const started = performance.now();
    const program = startProcess(programPath, [], velmoraHome.env, path.join(velmoraHome.root, 'output.log'));
    const item = async () => {
        await waitFor(() => watcher.registered.length > registered || !program.running(), {
            timeoutMs: 30000,
            what: 'the tray item to register',
        });
        if (!program.running())
            throw new Error(`Velmora ended during its start: ${program.state()}`);
        return watcher.registered.at(-1);
    };
    return { program, started, target, item };
}

// Waits, if needed, until the countdown's minute digits stay as they are for the next `ms`.
async function awayFromMinuteChange(target, ms) {
    const secondsShown = Math.floor((target - Date.now()) / 1000) % 60;
    if ((secondsShown + 1) * 1000 < ms + 3000)
        await sleep((secondsShown + 2) * 1000);
}

// One start with the window shown: start-up, the visible state, hidden from the tray for `shortHiddenMs` and shown
// from it, then hidden for `hiddenMs` (during which `whileHidden` runs, e.g. the peer's measurement), the hidden
// state, and the tray's show.
async function velmoraShownThenHidden(run, whileHidden) {
    const { program, started, target, item } = await startVelmora({ minimized: false });
    try {
        const start = await watchWindow(program, xWindow, started, `start-run${run + 1}`);
        const service = await item();
        // Xvfb has no window manager to focus the new window, and the tray's click hides only a focused one.
        await runTool('xdotool', ['windowfocus', '--sync', (await xWindow()).id]);
        await sleep(settleMs);
        const visible = await footprint(program.pid);

        // The short stay and its watch fall within one minute of the countdown, so that the wait for a steady
        // minute does not lengthen the stay.
        await awayFromMinuteChange(target, shortHiddenMs + watchMs + settleLimitMs);
        await clickTrayItem(service);
        await waitFor(async () => (await xWindow())?.viewable === false, { what: 'the window to hide' });
        const shortSince = performance.now();
        await sleep(shortHiddenMs);
        const shortFor = performance.now() - shortSince;
        const showShort = await showFromTray(program, service, `show-short-run${run + 1}`);
        await runTool('xdotool', ['windowfocus', '--sync', (await xWindow()).id]);
        await sleep(settleMs);

        await clickTrayItem(service);
        await waitFor(async () => (await xWindow())?.viewable === false, { what: 'the window to hide' });
        const hiddenSince = performance.now();
        const peer = await whileHidden();
        await sleep(Math.max(0, hiddenSince + hiddenMs - performance.now()));
        const hidden = await footprint(program.pid);
        await awayFromMinuteChange(target, watchMs + settleLimitMs);
        const hiddenFor = performance.now() - hiddenSince;

        const show = await showFromTray(program, service, `show-run${run + 1}`);
        // Hidden once more until the page has gone, as at the end of a session: a program that keeps the
        // window's face for its next start has kept it then.
        await runTool('xdotool', ['windowfocus', '--sync', (await xWindow()).id]);
        await clickTrayItem(service);
        await waitFor(async () => (await xWindow())?.viewable === false, { what: 'the window to hide' });
        const webProcesses = () => processTree(program.pid).filter((pid) => processName(pid).startsWith('WebKit'));
        await waitFor(() => webProcesses().length === 0, { timeoutMs: 40000, what: 'the page to be let go' });
        await sleep(1000);
        return { start, visible, shortFor, showShort, hidden, hiddenFor, show, peer, target };
    } finally {
        await program.stop();
    }
}

// The tray's click that shows the hidden window, watched from the click on.
async function showFromTray(program, service, name) {
    await runTool('xdotool', ['mousemove', '0', '0']);
    const clicked = performance.now();
    await clickTrayItem(service);
    return watchWindow(program, xWindow, clicked, name);
}

// The face of the window that the program keeps in its cache for its next start.
const faceFile = path.join(velmoraHome.env.XDG_CACHE_HOME, 'velmora', 'window_face.json');

// One start with run_minimized that restores the countdown of the start before (`target`): the hidden state,
// then the window's first show, from the tray, with the face the start before kept. Then the same once more
// without that face, as at a first start: only the show is measured.
async function velmoraStartedHidden(run, restored) {
    const once = async (withFace) => {
        if (!withFace)
            fs.rmSync(faceFile, { force: true });
        const { program, target, item } = await startVelmora({ minimized: true, target: restored });
        try {
            const service = await item();
            await sleep(settleMs);
            const hidden = withFace ? await footprint(program.pid) : {};
            if ((await xWindow())?.viewable)
                throw new Error('the window showed although run_minimized is set');
            await awayFromMinuteChange(target, watchMs + settleLimitMs);
            const name = `show-started-hidden${withFace ? '' : '-first'}-run${run + 1}`;
            return { ...hidden, show: await showFromTray(program, service, name) };
        } finally {
            await program.stop();
        }
    };
    const withFace = await once(true);
    return { ...withFace, firstShow: (await once(false)).show };
}

// ---- The peer ----------------------------------------------------------------------------------------------

const peerHome = peerCommand ? programHome() : null;

// One start of the peer: exec to its window viewable, then its visible state.
async function peerShown() {
    const before = new Set(await topLevelWindows());
    await runTool('xdotool', ['mousemove', '0', '0']);
    const started = performance.now();
    const log = path.join(peerHome.root, 'output.log');
    const program = startProcess(peerCommand[0], peerCommand.slice(1), peerHome.env, log);
    try {
        let viewable = null;
        while (viewable === null) {
            if (!program.running())
                throw new Error(`the peer ended during its start: ${program.state()}`);
            if (await newViewableWindow(before))
                viewable = performance.now() - started;
            else if (performance.now() - started > 30000)
                throw new Error(`the peer's window did not become viewable within 30 s: ${program.state()}`);
        }
        await sleep(settleMs);
        return { viewable, visible: await footprint(program.pid) };
    } finally {
        await program.stop();
    }
}

// ---- Runs and report ---------------------------------------------------------------------------------------

const startedAll = performance.now();
const log = (line) => console.log(line);
const mib = (kib) => (kib / 1024).toFixed(1);
const percent = (value) => value.toFixed(2);
const ms = (value) => (value === null ? 'n/a' : String(Math.round(value)));
const describe = (state) =>
    `PSS ${mib(state.pss)} MiB, private dirty ${mib(state.privateDirty)} MiB, CPU ${percent(state.cpu)} %`;

log(`Velmora: ${programPath}`);
log(`peer: ${peerCommand ? peerCommand.join(' ') : 'none (--peer not given)'}`);
log(`${runs} runs after one uncounted start each; CPU over ${cpuMs / 1000} s after ${settleMs / 1000} s settled, ` +
    `memory at its end; hidden after shown: from ${hiddenMs / 1000} s after the tray hid the window; ` +
    `shown from the tray after ${shortHiddenMs / 1000} s and ${hiddenMs / 1000} s hidden and started hidden; ` +
    `pictures for at least ${watchMs} ms once viewable`);

// The uncounted starts: caches warm, fonts and shaders compiled, as for every start but a user's first.
{
    const { program, started } = await startVelmora({ minimized: false });
    await watchWindow(program, xWindow, started).finally(() => program.stop());
    if (peerCommand)
        await peerShown();
}

const results = [];
for (let run = 0; run < runs; run += 1) {
    const shown = await velmoraShownThenHidden(run, peerCommand ? peerShown : async () => null);
    const startedHidden = await velmoraStartedHidden(run, shown.target);
    const result = { ...shown, startedHidden };
    results.push(result);
    log(`run ${run + 1}:`);
    log(`  Velmora visible:              ${describe(result.visible)}`);
    log(`  Velmora started hidden:       ${describe(result.startedHidden)}`);
    log(`  Velmora hidden after shown:   ${describe(result.hidden)}`);
    log(`  Velmora start: viewable ${ms(result.start.viewable)} ms, drawn ${ms(result.start.drawn)} ms ` +
        `(${result.start.pictures} pictures); shown from the tray after ` +
        `${Math.round(result.hiddenFor / 1000)} s hidden: viewable ${ms(result.show.viewable)} ms, ` +
        `drawn ${ms(result.show.drawn)} ms (${result.show.pictures} pictures)`);
    log(`  Velmora shown from the tray after ${Math.round(result.shortFor / 1000)} s hidden: viewable ` +
        `${ms(result.showShort.viewable)} ms, drawn ${ms(result.showShort.drawn)} ms ` +
        `(${result.showShort.pictures} pictures); started hidden: viewable ` +
        `${ms(result.startedHidden.show.viewable)} ms, drawn ${ms(result.startedHidden.show.drawn)} ms ` +
        `(${result.startedHidden.show.pictures} pictures); started hidden without a kept face: drawn ` +
        `${ms(result.startedHidden.firstShow.drawn)} ms`);
    if (result.peer) {
        log(`  peer visible:                 ${describe(result.peer.visible)}`);
        log(`  peer start: viewable ${ms(result.peer.viewable)} ms`);
    }
}

const sorted = (values) => values.filter((value) => value !== null && value !== undefined).sort((a, b) => a - b);
const median = (values) => {
    const list = sorted(values);
    if (!list.length)
        return null;
    const middle = Math.floor(list.length / 2);
    return list.length % 2 ? list[middle] : (list[middle - 1] + list[middle]) / 2;
};
const cell = (values, format) => {
    const list = sorted(values);
    if (!list.length)
        return 'n/a';
    return `${format(median(list))} (${format(list[0])}-${format(list.at(-1))})`;
};

// Each process of a state with its median PSS and private dirty over the runs; a name that appears several
// times in one run (helpers) is summed within the run.
function processBreakdown(states) {
    const names = [...new Set(states.flatMap((state) => state.processes.map((p) => p.name)))];
    return names.map((name) => {
        const sum = (state, field) =>
            state.processes.filter((p) => p.name === name).reduce((total, p) => total + p[field], 0);
        return `${name} ${mib(median(states.map((s) => sum(s, 'pss'))))}/` +
            `${mib(median(states.map((s) => sum(s, 'privateDirty'))))}`;
    }).join(', ');
}

log('');
log('per process, median PSS/private dirty in MiB:');
log(`  Velmora visible:              ${processBreakdown(results.map((r) => r.visible))}`);
log(`  Velmora started hidden:       ${processBreakdown(results.map((r) => r.startedHidden))}`);
log(`  Velmora hidden after shown:   ${processBreakdown(results.map((r) => r.hidden))}`);
if (peerCommand)
    log(`  peer visible:                 ${processBreakdown(results.map((r) => r.peer.visible))}`);

const velmora = (pick) => results.map(pick);
const peer = (pick) => (peerCommand ? results.map((r) => pick(r.peer)) : null);
const rows = [
    ['PSS visible (MiB)', velmora((r) => r.visible.pss / 1024), peer((p) => p.visible.pss / 1024)],
    ['private dirty visible (MiB)', velmora((r) => r.visible.privateDirty / 1024),
        peer((p) => p.visible.privateDirty / 1024)],
    ['CPU visible (% of a core)', velmora((r) => r.visible.cpu), peer((p) => p.visible.cpu), percent],
    ['PSS hidden, started hidden (MiB)', velmora((r) => r.startedHidden.pss / 1024), null],
    ['private dirty hidden, started hidden (MiB)', velmora((r) => r.startedHidden.privateDirty / 1024), null],
    ['CPU hidden, started hidden (%)', velmora((r) => r.startedHidden.cpu), null, percent],
    ['PSS hidden after shown (MiB)', velmora((r) => r.hidden.pss / 1024), null],
    ['private dirty hidden after shown (MiB)', velmora((r) => r.hidden.privateDirty / 1024), null],
    ['CPU hidden after shown (%)', velmora((r) => r.hidden.cpu), null, percent],
    ['start to window viewable (ms)', velmora((r) => r.start.viewable), peer((p) => p.viewable), ms],
    ['start to drawn frame (ms; peer: viewable)', velmora((r) => r.start.drawn), peer((p) => p.viewable), ms],
    [`show from tray to drawn frame, hidden ${shortHiddenMs / 1000} s (ms)`, velmora((r) => r.showShort.drawn), null,
        ms],
    [`show from tray to drawn frame, hidden ${hiddenMs / 1000} s (ms)`, velmora((r) => r.show.drawn), null, ms],
    ['show from tray to drawn frame, started hidden (ms)', velmora((r) => r.startedHidden.show.drawn), null, ms],
    ['show from tray to drawn frame, started hidden, no face kept (ms)',
        velmora((r) => r.startedHidden.firstShow.drawn), null, ms],
];
const table = rows.map(([name, ours, theirs, format = (value) => value.toFixed(1)]) => {
    let ratio;
    if (!peerCommand)
        ratio = 'no peer given';
    else if (!theirs)
        ratio = 'not measured for the peer';
    else if (median(ours) === null || !median(theirs))
        ratio = 'n/a';
    else
        ratio = `${(median(ours) / median(theirs)).toFixed(2)}x`;
    return [name, cell(ours, format), theirs ? cell(theirs, format) : '-', ratio];
});
const header = ['median (min-max) over runs', 'Velmora', 'peer', 'Velmora / peer'];
const widths = header.map((title, column) => Math.max(title.length, ...table.map((row) => row[column].length)));
const line = (row) => `| ${row.map((text, column) => text.padEnd(widths[column])).join(' | ')} |`;
log('');
log(line(header));
log(`|${widths.map((width) => '-'.repeat(width + 2)).join('|')}|`);
for (const row of table)
    log(line(row));
log('');
log(`took ${Math.round((performance.now() - startedAll) / 1000)} s`);

bus.disconnect();
for (const home of [velmoraHome, peerHome]) {
    try {
        home?.remove();
    } catch (error) {
        console.error(`left behind: ${home.root} (${error.code})`);
    }
}
