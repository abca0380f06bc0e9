// The real program in a headless KDE Plasma session (KWin 5.27 on its virtual backend, no X display): the
// idle time comes from KWin's idle notifications and follows input injected through KWin's fake-input
// protocol and another window's idle inhibitor, and an idle timer acts on it. KWin's virtual output has no
// power control (its DPMS object says "not supported"), so the display-off action and Smart Screen Off are
// refused with the reason there, and the output stays on.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { pageDrawn } from '../page_support.mjs';
import { invoke, pageUri, settingsRecord, sleep, startProgram, waitFor } from '../support.mjs';
import { evdev, kdeDpmsMode, startKdeSession } from './headless_session.mjs';

const noDisplayPower = 'This desktop offers no way for programs to switch the display off';

async function answer(driver, command, args) {
    const reply = await invoke(driver, command, args);
    assert.equal(reply.ok, true, `${command} rejected with ${reply.error}`);
    return reply.value;
}

const skip = process.env.VELMORA_KWIN_WAYLAND ? false : 'kwin_wayland is missing (Debian package kwin-wayland)';

describe('the program in a headless KDE Plasma session', { skip }, () => {
    let session;
    let program;
    let driver;
    let input;

    before(async () => {
        session = await startKdeSession();
        program = await startProgram({ settings: settingsRecord({ language: 'en' }), env: () => session.env });
        driver = program.driver;
        await pageDrawn(driver);
        await driver.executeScript(`
            window.__screenOff = [];
            window.__timerFinished = [];
            window.velmora.listen('screen-off-lock-changed', (state) => window.__screenOff.push(state));
            window.velmora.listen('timer-finished', (action) => window.__timerFinished.push(action));`);
        input = session.input;
    });
    after(async () => {
        console.log(`KWin session ready after ${session?.startupMs} ms`);
        try {
            await program?.stop();
        } finally {
            await session?.stop();
        }
    });

    const pageRecord = (name) => driver.executeScript(`return window.${name};`);

    test('comes up with its page, visible, 640 × 285, and answers a command', async () => {
        assert.equal(await driver.getCurrentUrl(), pageUri);
        assert.equal((await answer(driver, 'get_timer_state')).status, 'idle');
        const rect = await driver.manage().window().getRect();
        assert.deepEqual({ width: rect.width, height: rect.height }, { width: 640, height: 285 });
        assert.equal(await driver.executeScript('return document.visibilityState;'), 'visible');
    });

    test('get_idle_time grows without input and falls with each injected key, motion and button', async () => {
        for (const [what, inject] of [
            ['key', () => input.key(evdev.LEFTSHIFT)],
            ['motion', () => input.move(5, 5)],
            ['button', () => input.click(evdev.BTN_RIGHT)],
        ]) {
            await waitFor(async () => (await answer(driver, 'get_idle_time')) >= 3, { what: `three idle seconds before the ${what}` });
            await inject();
            await waitFor(async () => (await answer(driver, 'get_idle_time')) <= 1, { what: `the ${what} to restart the idle time` });
        }
    });

    describe('an idle timer (dry run)', () => {
        test('completes after its idle time without input, and only simulates the action', async () => {
            await driver.executeScript('window.__timerFinished = [];');
            const started = await answer(driver, 'start_idle_timer', { seconds: 3, action: 'turn_off_display' });
            assert.deepEqual([started.status, started.mode], ['running', 'idle']);
            await waitFor(async () => (await pageRecord('__timerFinished')).length > 0, {
                timeoutMs: 20000,
                what: 'the idle timer to finish',
            });
            assert.deepEqual(await pageRecord('__timerFinished'), ['TurnOffDisplay']);
            assert.equal((await answer(driver, 'get_timer_state')).status, 'completed');
            assert.match(program.output(), /^\[Dry Run\] Successfully simulated action: TurnOffDisplay$/m);
            assert.deepEqual(await session.dpms(), [{ supported: false, mode: kdeDpmsMode.on }]);
        });

        test('does not complete while a key arrives every second', async () => {
            await driver.executeScript('window.__timerFinished = [];');
            await answer(driver, 'start_idle_timer', { seconds: 3, action: 'turn_off_display' });
            try {
                for (let second = 0; second < 6; ++second) {
                    await input.key(evdev.LEFTSHIFT);
                    await sleep(1000);
                    const state = await answer(driver, 'get_timer_state');
                    assert.equal(state.status, 'running', `after ${second + 1} s: ${JSON.stringify(state)}`);
                    assert.ok(state.current_idle_seconds <= 2, `after ${second + 1} s: ${JSON.stringify(state)}`);
                }
                assert.deepEqual(await pageRecord('__timerFinished'), []);
            } finally {
                await answer(driver, 'cancel_timer');
            }
        });
    });

    test('an idle timer waits while a window holds an idle inhibitor from just after a key, and acts once it goes', async () => {
        // As when a key starts a video whose player keeps the session awake.
        await driver.executeScript('window.__timerFinished = [];');
        await input.key(evdev.LEFTSHIFT);
        await input.inhibit();
        try {
            await answer(driver, 'start_idle_timer', { seconds: 2, action: 'turn_off_display' });
            for (let second = 0; second < 5; ++second) {
                await sleep(1000);
                const state = await answer(driver, 'get_timer_state');
                assert.deepEqual([state.status, state.current_idle_seconds], ['running', 0], `after ${second + 1} s`);
            }
        } finally {
            await input.uninhibit();
        }
        await waitFor(async () => (await pageRecord('__timerFinished')).length > 0, {
            timeoutMs: 20000,
            what: 'the idle timer to finish once the inhibitor is gone',
        });
        assert.deepEqual(await pageRecord('__timerFinished'), ['TurnOffDisplay']);
    });

    test('an idle timer stops counting when a window takes an idle inhibitor after a while without input', async () => {
        // As when a video starts a few seconds after its play button was pressed: KWin leaves an idle
        // notification idle then, yet the idle time must not grow while the inhibitor lasts.
        await driver.executeScript('window.__timerFinished = [];');
        await input.key(evdev.LEFTSHIFT);
        // The program may take a few seconds to see the inhibitor: the threshold leaves room for them.
        await answer(driver, 'start_idle_timer', { seconds: 10, action: 'turn_off_display' });
        await waitFor(async () => (await answer(driver, 'get_timer_state')).current_idle_seconds >= 1, {
            what: 'an idle second',
        });
        await input.inhibit();
        try {
            await waitFor(async () => (await answer(driver, 'get_timer_state')).current_idle_seconds === 0, {
                what: 'the inhibitor to stop the count',
            });
            for (let second = 0; second < 9; ++second) {
                await sleep(1000);
                const state = await answer(driver, 'get_timer_state');
                assert.deepEqual([state.status, state.current_idle_seconds], ['running', 0], `after ${second + 1} s`);
            }
            assert.equal(await answer(driver, 'get_idle_time'), 0);
        } finally {
            await input.uninhibit();
        }
        await waitFor(async () => (await pageRecord('__timerFinished')).length > 0, {
            timeoutMs: 20000,
            what: 'the idle timer to finish once the inhibitor is gone',
        });
        assert.deepEqual(await pageRecord('__timerFinished'), ['TurnOffDisplay']);
    });

    test('refuses the display-off action and Smart Screen Off with the reason; the output stays on', async () => {
        // Dry run goes off only here: KWin's only output is its virtual one, which cannot be switched anyway.
        await answer(driver, 'save_settings', { newSettings: settingsRecord({ language: 'en', dry_run: false }) });
        try {
            for (const [command, args] of [
                ['trigger_immediate_action', { action: 'turn_off_display', force: false }],
                ['set_screen_off_lock', { enable: true }],
            ]) {
                assert.deepEqual(await invoke(driver, command, args), { ok: false, error: noDisplayPower, type: 'string' }, command);
            }
            assert.equal(await answer(driver, 'get_screen_off_lock_state'), false);
            assert.deepEqual(await pageRecord('__screenOff'), []);
            assert.deepEqual(await session.dpms(), [{ supported: false, mode: kdeDpmsMode.on }]);
        } finally {
            await answer(driver, 'save_settings', { newSettings: settingsRecord({ language: 'en' }) });
        }
    });
});
