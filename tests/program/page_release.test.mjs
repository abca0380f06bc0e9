// The page costs nothing while the window is in the tray: a start hidden builds no page, a window hidden for a
// while lets its page and web processes go, the next show shows the page's last picture at once while it
// builds a page in the state of that moment, and with what the tray asked for meanwhile no picture stands in.
// The program runs as a user starts it (no WebDriver, which would hold the page), in dry run, with a restored
// countdown two hours away; what it shows is read from pictures of its window.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import dbus from 'dbus-next';

import { makeHome, processes, programPath, settingsRecord, sleep, waitFor, xWindow } from './support.mjs';
import { openItem, startWatcher, waitForRegistration } from './tray_support.mjs';
import { colourCounts, windowPicture } from './window_picture.mjs';

const light = '#eef2f8';
const dark = '#20232a';

// The program's web and network processes: its children of those names.
const webProcesses = (pid) =>
    processes()
        .filter((found) => found.parent === pid && found.name.startsWith('WebKit'))
        .map((found) => found.name);

// Whether the red logo is at the window's left (English) or right (Arabic) end of the title bar; an overlay's
// bar has its back button beyond the logo.
function logoSide(picture) {
    const redIn = (from, to) => {
        for (let y = 8; y < 34; y += 1) {
            for (let x = from; x < to; x += 1) {
                const [red, green, blue] = picture.pixel(x, y);
                if (red > 180 && red - green > 100 && red - blue > 100)
                    return true;
            }
        }
        return false;
    };
    const left = redIn(0, 48);
    const right = redIn(picture.width - 140, picture.width);
    return left === right ? 'unclear' : left ? 'left' : 'right';
}

const samePicture = (a, b) => a.rgb().equals(b.rgb());

// How many pixels of each row differ between two pictures of one size.
function differingPixelsByRow(a, b) {
    const counts = new Array(a.height).fill(0);
    for (let y = 0; y < a.height; y += 1) {
        for (let x = 0; x < a.width; x += 1) {
            if (a.pixel(x, y).some((channel, index) => channel !== b.pixel(x, y)[index]))
                counts[y] += 1;
        }
    }
    return counts;
}

// Waits for the window to show the theme's background as its main colour and the logo on the language's side.
async function looks(id, background, side) {
    let seen;
    const matches = async () => {
        const picture = await windowPicture(id);
        seen = [colourCounts(picture)[0][0], logoSide(picture)];
        return seen[0] === background && seen[1] === side;
    };
    await waitFor(matches, { what: `the ${background} background and the logo on the ${side}` }).catch((error) => {
        throw new Error(`${error.message}; last seen ${JSON.stringify(seen)}`);
    });
}

// Shows the window from the tray and checks that its first picture is already the page, in the theme's
// background with the logo on the language's side, its digits those of now: as the new page takes the face's
// place, what changes from that first picture on is the ticking digits' row.
async function showsFaceThenPage(item, child, background, side) {
    await item.item.Activate(0, 0);
    const { id } = await waitFor(async () => ((await xWindow())?.viewable ? xWindow() : undefined), {
        what: 'the window to be shown at once',
    });
    const first = await windowPicture(id);
    assert.equal(colourCounts(first)[0][0], background);
    assert.equal(logoSide(first), side);
    await waitFor(() => webProcesses(child.pid).length > 0, { what: 'a new page' });
    await sleep(2500);
    // The digits' row is where the most changed; beyond its 80 pixels only a few edge pixels may differ (a
    // control drawn on screen rather than off it blends its edges a little differently).
    const counts = differingPixelsByRow(first, await windowPicture(id));
    const busiest = counts.indexOf(Math.max(...counts));
    const beyond = counts.reduce((sum, count, y) => (Math.abs(y - busiest) > 45 ? sum + count : sum), 0);
    assert.ok(counts[busiest] > 0, 'the seconds ticked');
    assert.ok(beyond < 60, `${beyond} pixels changed beyond the digits' row`);
}

// A home that starts the program hidden with a countdown two hours away to restore.
function hiddenHomeWithCountdown(settings) {
    const home = makeHome(settingsRecord({ run_minimized: true, dry_run: true, ...settings }));
    const end = new Date(Date.now() + 2 * 3600 * 1000);
    const rfc3339 = (moment) => moment.toISOString().replace(/\.\d{3}Z$/, '+00:00');
    fs.writeFileSync(
        path.join(home.env.XDG_CONFIG_HOME, 'velmora', 'active_schedule.json'),
        JSON.stringify({
            mode: 'countdown',
            action: 'restart',
            target_time_str: null,
            target_timestamp: rfc3339(end),
            initial_seconds: 7200,
            is_daily: false,
            created_at: rfc3339(new Date()),
        }),
    );
    return home;
}

describe('the page while the window is in the tray', () => {
    const home = hiddenHomeWithCountdown({ language: 'en', theme: 'dark' });
    let watcher;
    let bus;
    let child;
    after(async () => {
        bus?.disconnect();
        watcher?.stop();
        if (child && child.exitCode === null) {
            child.kill();
            await new Promise((resolve) => child.once('exit', resolve));
        }
        home.remove();
    });

    test('is built when first shown, let go after a while hidden, and built again in the state of the moment', async () => {
        watcher = await startWatcher();
        child = spawn(programPath, [], { env: home.env, stdio: ['ignore', 'ignore', 'inherit'] });
        bus = dbus.sessionBus();
        const item = await openItem(bus, await waitForRegistration(watcher.watcher));
        const entry = async (label) => (await item.layout()).find((row) => row.label?.startsWith(label)).id;

        // Started hidden: the tray works, the countdown runs, and there is no page and no web process.
        await waitFor(async () => /until RESTART/.test((await item.property('ToolTip'))[2]), {
            what: 'the restored countdown in the tooltip',
        });
        await sleep(2500);
        assert.equal((await xWindow())?.viewable ?? false, false);
        assert.deepEqual(webProcesses(child.pid), []);

        // Shown from the tray: the page in the stored language and theme, counting down.
        await item.click(await entry('Open Velmora'));
        const { id } = await waitFor(async () => ((await xWindow())?.viewable ? xWindow() : undefined), {
            what: 'the window to be shown',
        });
        assert.notDeepEqual(webProcesses(child.pid), []);
        await looks(id, dark, 'left');
        const picture = await windowPicture(id);
        await waitFor(async () => !samePicture(picture, await windowPicture(id)), { what: 'the digits to tick' });

        // Hidden: after its delay the page and both web processes are gone; the timer and the tray go on, and
        // the worker sees a change made on disk meanwhile.
        await item.item.Activate(0, 0);
        await waitFor(async () => (await xWindow())?.viewable === false, { what: 'the window to be hidden' });
        await waitFor(() => webProcesses(child.pid).length === 0, {
            timeoutMs: 40000,
            what: 'the web processes to end',
        });

        // Shown again: the window appears at once with the page's last picture, and the new page takes its
        // place.
        await sleep(2000);
        await showsFaceThenPage(item, child, dark, 'left');
        await item.item.Activate(0, 0);
        await waitFor(async () => (await xWindow())?.viewable === false, { what: 'the window to be hidden again' });
        await waitFor(() => webProcesses(child.pid).length === 0, {
            timeoutMs: 40000,
            what: 'the web processes to end again',
        });
        const settingsPath = path.join(home.env.XDG_CONFIG_HOME, 'velmora', 'settings.json');
        const stored = JSON.parse(fs.readFileSync(settingsPath, 'utf8'));
        fs.writeFileSync(settingsPath, JSON.stringify({ ...stored, language: 'ar', theme: 'light' }, null, 2));
        await waitFor(async () => /فيلمورا/.test((await item.property('ToolTip'))[2]), {
            what: 'the tooltip in the language now on disk',
        });

        // The tray's Settings while there is no page: the new page opens its settings view before it is seen,
        // in the language and theme now stored.
        await item.click(await entry('Settings'));
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window to be shown again' });
        await looks(id, light, 'right');
        // Once its opening has eased in, nothing ticks on screen: the settings view covers the digits.
        await waitFor(
            async () => {
                const before = await windowPicture(id);
                await sleep(1500);
                return samePicture(before, await windowPicture(id));
            },
            { what: 'the settings view to cover the ticking digits' },
        );
    });
});

describe('the face kept for the next start', () => {
    const home = hiddenHomeWithCountdown({ language: 'ar', theme: 'light' });
    const faceFile = path.join(home.env.XDG_CACHE_HOME, 'velmora', 'window_face.json');
    let watcher;
    let bus;
    let child;
    const start = async () => {
        watcher.watcher.registered.length = 0;
        child = spawn(programPath, [], { env: home.env, stdio: ['ignore', 'ignore', 'inherit'] });
        return openItem(bus, await waitForRegistration(watcher.watcher));
    };
    const stop = async () => {
        if (child && child.exitCode === null) {
            child.kill();
            await new Promise((resolve) => child.once('exit', resolve));
        }
    };
    after(async () => {
        await stop();
        bus?.disconnect();
        watcher?.stop();
        home.remove();
    });

    test('stands in at the first show of a start hidden that restores the same countdown', async () => {
        watcher = await startWatcher();
        bus = dbus.sessionBus();
        let item = await start();
        await item.item.Activate(0, 0);
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window to be shown' });
        await looks((await xWindow()).id, light, 'right');
        await item.item.Activate(0, 0);
        await waitFor(() => fs.existsSync(faceFile), { timeoutMs: 40000, what: 'the face to be kept' });
        await stop();

        item = await start();
        await waitFor(async () => /إعادة التشغيل/.test((await item.property('ToolTip'))[2]), {
            what: 'the restored countdown in the tooltip',
        });
        assert.deepEqual(webProcesses(child.pid), []);
        await showsFaceThenPage(item, child, light, 'right');
    });
});
