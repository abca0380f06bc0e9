// The real program in a headless GNOME session (mutter with one virtual monitor, no X display): the window
// comes up and takes the keyboard, commands answer, and input injected through RemoteDesktop reaches the page.
// The program reads the idle time from IdleMonitor and switches the display through DisplayConfig; with dry
// run off the tests may darken only this session's virtual monitor, never a real one.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { pageDrawn } from '../page_support.mjs';
import { invoke, pageUri, settingsRecord, sleep, startProgram, waitFor } from '../support.mjs';
import { evdev, powerSaveMode, startGnomeSession } from './headless_session.mjs';


// An Xvfb of the test's own, on a display number it picks itself.
function startStrayXServer() {
    return new Promise((resolve, reject) => {
        const server = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '640x480x24'], {
            stdio: ['ignore', 'pipe', 'ignore'],
        });
        server.once('error', reject);
        server.stdout.setEncoding('utf8');
        server.stdout.once('data', (number) =>
            resolve({ display: `:${number.trim()}`, stop: () => server.kill() }),
        );
    });
}

async function answer(driver, command, args) {
    const reply = await invoke(driver, command, args);
    assert.equal(reply.ok, true, `${command} rejected with ${reply.error}`);
    return reply.value;
}

// A text field of the test's own on the page, and records of what the page hears: key presses, mouse
// presses and moves with their page coordinates, and the lock's events with the moment they arrived.
async function installProbe(driver) {
    await driver.executeScript(`
        window.__keys = [];
        window.__downs = [];
        window.__moves = [];
        window.__screenOff = [];
        window.__timerFinished = [];
        window.velmora.listen('screen-off-lock-changed', (state) => window.__screenOff.push([state, Date.now()]));
        window.velmora.listen('timer-finished', (action) => window.__timerFinished.push(action));
        addEventListener('keydown', (event) => window.__keys.push(event.key), true);
        addEventListener('mousedown', (event) =>
            window.__downs.push({ x: event.clientX, y: event.clientY, target: event.target.id }), true);
        addEventListener('mousemove', (event) => window.__moves.push({ x: event.clientX, y: event.clientY }), true);
        const probe = document.createElement('input');
        probe.id = 'probe';
        probe.style.cssText = 'position:fixed;left:20px;top:120px;width:200px;height:30px;z-index:1000';
        document.body.append(probe);`);
}

async function resetProbe(driver) {
    await driver.executeScript(`
        window.__keys = []; window.__downs = []; window.__moves = []; window.__screenOff = [];
        window.__timerFinished = [];
        const probe = document.getElementById('probe');
        probe.value = '';
        probe.focus();`);
}

const pageRecord = (driver, name) => driver.executeScript(`return window.${name};`);

// The page's top-left corner on the virtual monitor. Wayland tells a client nothing of its place, so the
// pointer looks for it: a page of 640 × 285 on a monitor of 1280 × 800 always covers one of these six points.
// The last move the page hears, once no more arrive, belongs to the point the pointer rests on.
async function locatePage(driver, input) {
    for (const y of [142, 427, 712]) {
        for (const x of [320, 960]) {
            await driver.executeScript('window.__moves = [];');
            await input.moveTo(x, y);
            let last;
            try {
                last = await waitFor(
                    async () => {
                        const moves = await pageRecord(driver, '__moves');
                        if (moves.length === 0)
                            return undefined;
                        await sleep(150);
                        const settled = await pageRecord(driver, '__moves');
                        return settled.length === moves.length ? settled.at(-1) : undefined;
                    },
                    { timeoutMs: 1500, intervalMs: 50, what: `the page to see the pointer at ${x}, ${y}` },
                );
            } catch {
                continue;
            }
            return { x: x - last.x, y: y - last.y };
        }
    }
    throw new Error('the pointer found the page at none of the points it must cover');
}

describe('the program in a headless GNOME session', () => {
    let session;
    let program;
    let driver;
    let input;
    const measured = {};

    let strayX;

    before(async () => {
        session = await startGnomeSession();
        measured.sessionStartMs = session.startupMs;
        // The worst case met on real desktops: DISPLAY names an X server that has MIT-SCREEN-SAVER but sees
        // none of the user's input, and the session does not say its type. The program must still take the
        // compositor's idle time and outputs, never that server's.
        strayX = await startStrayXServer();
        const startedAt = Date.now();
        program = await startProgram({
            settings: settingsRecord({ language: 'en' }),
            env: () => ({ ...session.env, DISPLAY: strayX.display, XDG_SESSION_TYPE: undefined }),
        });
        driver = program.driver;
        measured.webDriverSessionMs = Date.now() - startedAt;
        await pageDrawn(driver);
        measured.pageDrawnMs = Date.now() - startedAt;
        input = await session.openInput();
        await installProbe(driver);
    });
    after(async () => {
        console.log(`GNOME session timings: ${JSON.stringify(measured)}`);
        try {
            await program?.stop();
        } finally {
            strayX?.stop();
            await session?.stop();
        }
    });

    test('comes up with its page, visible, 640 × 285, and answers a command', async () => {
        assert.equal(await driver.getCurrentUrl(), pageUri);
        const state = await answer(driver, 'get_timer_state');
        assert.equal(state.status, 'idle');
        const rect = await driver.manage().window().getRect();
        assert.deepEqual({ width: rect.width, height: rect.height }, { width: 640, height: 285 });
        assert.equal(await driver.executeScript('return document.visibilityState;'), 'visible');
    });

    test('takes the keyboard focus, and injected keys reach the focused field', async () => {
        await resetProbe(driver);
        await waitFor(() => driver.executeScript('return document.hasFocus();'), { what: 'the page to have the focus' });
        await input.key(evdev.A, evdev.B, evdev.C);
        await waitFor(async () => (await driver.executeScript("return document.getElementById('probe').value;")) === 'abc', {
            what: 'the keys to reach the field',
        });
        assert.deepEqual(await pageRecord(driver, '__keys'), ['a', 'b', 'c']);
    });

    test('an injected click lands on the page where the pointer is', async () => {
        await resetProbe(driver);
        await driver.executeScript("document.getElementById('probe').blur();");
        const origin = await locatePage(driver, input);
        const field = await driver.executeScript(`
            const r = document.getElementById('probe').getBoundingClientRect();
            return { x: Math.round(r.x + 40), y: Math.round(r.y + 15) };`);
        await driver.executeScript('window.__downs = [];');
        await input.moveTo(origin.x + field.x, origin.y + field.y);
        await input.click();
        const downs = await waitFor(
            async () => {
                const seen = await pageRecord(driver, '__downs');
                return seen.length > 0 ? seen : undefined;
            },
            { what: 'the click to reach the page' },
        );
        assert.deepEqual(downs, [{ x: field.x, y: field.y, target: 'probe' }]);
        assert.equal(await driver.executeScript('return document.activeElement.id;'), 'probe');
    });

    test('get_idle_time follows the injected input', async () => {
        await waitFor(async () => (await answer(driver, 'get_idle_time')) >= 2, { what: 'two idle seconds' });
        const compositorMs = await session.idleTimeMs();
        const programSeconds = await answer(driver, 'get_idle_time');
        assert.ok(Math.abs(programSeconds - compositorMs / 1000) <= 1, `program ${programSeconds} s, mutter ${compositorMs} ms`);
        await input.key(evdev.LEFTSHIFT);
        await waitFor(async () => (await answer(driver, 'get_idle_time')) <= 1, { what: 'the key to restart the idle time' });
    });

    describe('an idle timer (dry run)', () => {
        test('completes after its idle time without input, and only simulates the action', async () => {
            await resetProbe(driver);
            const started = await answer(driver, 'start_idle_timer', { seconds: 3, action: 'turn_off_display' });
            assert.deepEqual([started.status, started.mode], ['running', 'idle']);
            await waitFor(async () => (await pageRecord(driver, '__timerFinished')).length > 0, {
                timeoutMs: 20000,
                what: 'the idle timer to finish',
            });
            assert.deepEqual(await pageRecord(driver, '__timerFinished'), ['TurnOffDisplay']);
            assert.equal((await answer(driver, 'get_timer_state')).status, 'completed');
            assert.match(program.output(), /^\[Dry Run\] Successfully simulated action: TurnOffDisplay$/m);
            assert.equal(await session.powerSaveMode(), powerSaveMode.on);
        });

        test('does not complete while a key arrives every second', async () => {
            await resetProbe(driver);
            await answer(driver, 'start_idle_timer', { seconds: 3, action: 'turn_off_display' });
            try {
                for (let second = 0; second < 6; ++second) {
                    await input.key(evdev.LEFTSHIFT);
                    await sleep(1000);
                    const state = await answer(driver, 'get_timer_state');
                    assert.equal(state.status, 'running', `after ${second + 1} s: ${JSON.stringify(state)}`);
                    assert.ok(state.current_idle_seconds <= 2, `after ${second + 1} s: ${JSON.stringify(state)}`);
                }
                assert.deepEqual(await pageRecord(driver, '__timerFinished'), []);
            } finally {
                await answer(driver, 'cancel_timer');
            }
        });
    });

    const displayOffTitle = 'the display-off action with dry run off switches the virtual monitor off until input';
    test(displayOffTitle, async () => {
        // Dry run goes off only here, in a compositor whose every output is a virtual monitor of this test,
        // and only for the display-off action.
        const state = await session.currentState();
        assert.ok(state.monitors.length > 0 && state.monitors.every((monitor) => monitor.product === 'MetaVirtualMonitor'));
        await answer(driver, 'save_settings', { newSettings: settingsRecord({ language: 'en', dry_run: false }) });
        try {
            assert.equal(await session.powerSaveMode(), powerSaveMode.on);
            await answer(driver, 'trigger_immediate_action', { action: 'turn_off_display', force: false });
            await waitFor(async () => (await session.powerSaveMode()) === powerSaveMode.off, { what: 'the monitor to go off' });
            await input.key(evdev.LEFTSHIFT);
            await waitFor(async () => (await session.powerSaveMode()) === powerSaveMode.on, {
                what: 'the key to bring the monitor back',
            });
        } finally {
            await answer(driver, 'save_settings', { newSettings: settingsRecord({ language: 'en' }) });
            await session.setPowerSaveMode(powerSaveMode.on);
        }
    });

    const lockTitle = 'Smart Screen Off switches the monitor off; a key after 0.4 s ends it, is swallowed and brings it back';
    test(lockTitle, async () => {
        await resetProbe(driver);
        try {
            const switchedAt = Date.now();
            assert.equal(await answer(driver, 'set_screen_off_lock', { enable: true }), true);
            await waitFor(async () => (await session.powerSaveMode()) === powerSaveMode.off, { what: 'the monitor to go off' });
            await sleep(Math.max(0, switchedAt + 800 - Date.now()));

            await input.key(evdev.A);
            await waitFor(async () => (await pageRecord(driver, '__screenOff')).length >= 2, { what: 'the lock to end' });
            assert.deepEqual(
                (await pageRecord(driver, '__screenOff')).map(([state]) => state),
                [true, false],
            );
            assert.equal(await answer(driver, 'get_screen_off_lock_state'), false);
            await waitFor(async () => (await session.powerSaveMode()) === powerSaveMode.on, { what: 'the monitor to come back' });

            // The key that ended the lock reached no page; the next one does.
            await driver.executeScript("document.getElementById('probe').focus();");
            await input.key(evdev.B);
            await waitFor(async () => (await driver.executeScript("return document.getElementById('probe').value;")) === 'b', {
                what: 'a later key to reach the field',
            });
            assert.deepEqual(await pageRecord(driver, '__keys'), ['b']);
        } finally {
            await invoke(driver, 'set_screen_off_lock', { enable: false });
            await session.setPowerSaveMode(powerSaveMode.on);
        }
    });
});
