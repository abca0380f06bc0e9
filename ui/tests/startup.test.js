import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { startupSettings } from '../logic/startup.js';
import { defaultSettings } from '../state.js';

describe('the settings the page starts with', () => {
    const stored = {
        ...defaultSettings,
        language: 'en',
        theme: 'dark',
        last_action: 'restart',
        last_timer_seconds: 90,
    };

    it('are the handed-over record when it is whole', () => {
        assert.deepEqual(startupSettings({ platform: 'linux', settings: stored }, defaultSettings), stored);
    });

    it('are the defaults without a usable record', () => {
        const unusable = [undefined, null, 'linux', [], { platform: 'linux' }, { settings: null }, { settings: [stored] }];
        for (const startup of unusable)
            assert.deepEqual(startupSettings(startup, defaultSettings), defaultSettings, JSON.stringify(startup));
    });

    it('take each value only with the type of its default, and no unknown key', () => {
        const settings = startupSettings(
            { settings: { language: 'en', theme: 7, hotkeys: 'yes', last_timer_seconds: 120, extra: true } },
            defaultSettings,
        );
        assert.deepEqual(settings, { ...defaultSettings, language: 'en', last_timer_seconds: 120 });
    });

    it('are frozen, like every record in the page state', () => {
        assert.ok(Object.isFrozen(startupSettings({ settings: stored }, defaultSettings)));
    });
});
