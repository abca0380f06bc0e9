// The real program in a headless weston session: a Wayland compositor that offers no idle time, no output
// power control and none of GNOME's interfaces. The program comes up there, and what needs the idle time is
// refused with the reason rather than run on a reading it does not have.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { pageDrawn } from '../page_support.mjs';
import { invoke, pageUri, settingsRecord, startProgram } from '../support.mjs';
import { startWestonSession } from './headless_session.mjs';

const idleUnavailable = 'Idle detection is not available on this desktop';

describe('the program in a headless weston session', () => {
    let session;
    let program;
    before(async () => {
        session = await startWestonSession();
        program = await startProgram({ settings: settingsRecord({ language: 'en' }), env: () => session.env });
        await pageDrawn(program.driver);
    });
    after(async () => {
        try {
            await program?.stop();
        } finally {
            await session?.stop();
        }
    });

    test('comes up with its page and answers a command', async () => {
        const { driver } = program;
        assert.equal(await driver.getCurrentUrl(), pageUri);
        assert.equal(await driver.executeScript('return document.visibilityState;'), 'visible');
        const state = await invoke(driver, 'get_timer_state');
        assert.deepEqual([state.ok, state.value?.status], [true, 'idle']);
    });

    test('refuses an idle timer and the idle time with the reason, and starts nothing', async () => {
        const { driver } = program;
        assert.deepEqual(await invoke(driver, 'start_idle_timer', { seconds: 60, action: 'turn_off_display' }), {
            ok: false,
            error: idleUnavailable,
            type: 'string',
        });
        assert.deepEqual(await invoke(driver, 'get_idle_time'), { ok: false, error: idleUnavailable, type: 'string' });
        const state = await invoke(driver, 'get_timer_state');
        assert.equal(state.value.status, 'idle');
    });
});
