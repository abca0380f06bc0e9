// Start-up as a person sees it: the window appears only with the page already drawn in the stored language,
// direction, theme and font, never a white, light or Arabic frame first for someone who chose otherwise; a
// start hidden stays hidden; and the page is handed the stored settings before its first script runs.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { pageDrawn, withPageState } from './page_support.mjs';
import { invoke, settingsRecord, sleep, startProgram, viewableWindow, waitFor, xWindow } from './support.mjs';
import { colourCounts, hex, windowPicture } from './window_picture.mjs';

const light = '#eef2f8';
const dark = '#20232a';

// Watches for the window from before the program starts, and takes its picture the moment it is first
// viewable; null if it has not appeared within a generous deadline.
function firstSight() {
    let stopped = false;
    const deadline = Date.now() + 30000;
    const seen = (async () => {
        while (!stopped && Date.now() < deadline) {
            const window = await xWindow();
            if (window?.viewable)
                return { window, picture: await windowPicture(window.id) };
        }
        return null;
    })();
    return {
        seen,
        stop() {
            stopped = true;
        },
    };
}

const firstFrames = (driver) => driver.executeScript('return window.__velmoraFirstFrames');

describe('the first frame', () => {
    const starts = [
        {
            name: 'English and dark',
            settings: { language: 'en', theme: 'dark' },
            background: dark,
            look: { language: 'en', dir: 'ltr', theme: 'dark', appName: 'Velmora' },
        },
        {
            name: 'Arabic and light',
            settings: { language: 'ar', theme: 'light' },
            background: light,
            look: { language: 'ar', dir: 'rtl', theme: 'light', appName: 'فيلمورا' },
        },
        {
            // The test's desktop asks for no dark looks, so the system theme is light.
            name: 'the defaults (Arabic, the system theme)',
            settings: {},
            background: light,
            look: { language: 'ar', dir: 'rtl', theme: 'light', appName: 'فيلمورا' },
        },
    ];
    for (const start of starts) {
        test(`of a start in ${start.name} is already in them, on screen and in the page`, async () => {
            const watch = firstSight();
            const program = await startProgram({ settings: settingsRecord(start.settings) });
            try {
                const sight = await watch.seen;
                assert.ok(sight, 'the window appears');
                const counts = colourCounts(sight.picture);
                const often = JSON.stringify(counts.slice(0, 5));
                assert.equal(counts[0][0], start.background, `most frequent colours: ${often}`);
                // Outside the frame's rounded corner the window shows its own background: the theme's too.
                assert.equal(hex(sight.picture.pixel(0, 0)), start.background);

                const { driver } = program;
                await pageDrawn(driver);
                const frames = await firstFrames(driver);
                assert.ok(frames.some((frame) => frame.ready), 'frames after the page reported ready are recorded');
                for (const frame of frames) {
                    const { language, dir, theme, appName } = frame;
                    assert.deepEqual({ language, dir, theme, appName }, start.look, `frame at ${frame.at}`);
                }
                for (const frame of frames.filter((each) => each.ready))
                    assert.equal(frame.fontLoaded, true, `frame at ${frame.at} draws with the page's font`);
            } finally {
                watch.stop();
                await program.stop();
            }
        });
    }
});

describe('the start-up record', () => {
    test('is the stored settings and the platform, frozen, and read again for every load of the page', async () => {
        const stored = settingsRecord({ language: 'en', theme: 'dark', last_timer_seconds: 90 });
        const program = await startProgram({ settings: stored });
        const { driver } = program;
        try {
            await pageDrawn(driver);
            const startup = await driver.executeScript(`
                'use strict';
                const startup = window.velmora.startup;
                let replaced = true;
                try {
                    startup.settings.language = 'ar';
                } catch {
                    replaced = false;
                }
                return {
                    record: JSON.parse(JSON.stringify(startup)),
                    frozen: Object.isFrozen(startup) && Object.isFrozen(startup.settings),
                    replaced,
                    own: Object.getOwnPropertyDescriptor(window.velmora, 'startup').writable,
                };`);
            assert.deepEqual(startup.record, { platform: 'linux', settings: stored });
            assert.deepEqual([startup.frozen, startup.replaced, startup.own], [true, false, false]);

            // A dark page paints the window behind it dark; a change of theme takes the window with it.
            const { id } = await viewableWindow();
            assert.equal(hex((await windowPicture(id)).pixel(0, 0)), dark);
            await withPageState(driver, '(m) => m.saveSettings({ theme: "light" })');
            await waitFor(async () => hex((await windowPicture(id)).pixel(0, 0)) === light, {
                what: 'the window behind the page to turn light',
            });

            // The page loaded again starts from the settings stored by then.
            await withPageState(driver, '(m) => m.saveSettings({ language: "ar" })');
            await driver.navigate().refresh();
            await pageDrawn(driver);
            const reloaded = await driver.executeScript('return window.velmora.startup.settings');
            assert.equal(reloaded.language, 'ar');
            assert.equal(reloaded.theme, 'light');
            const [frame] = await firstFrames(driver);
            assert.deepEqual([frame.language, frame.dir, frame.theme], ['ar', 'rtl', 'light']);
        } finally {
            await program.stop();
        }
    });
});

describe('a start hidden', () => {
    test('stays hidden past the time the window waits for the page, and shows at once when asked', async () => {
        const program = await startProgram({ settings: settingsRecord({ run_minimized: true, theme: 'dark' }) });
        const { driver } = program;
        try {
            // The page works (its commands answer) while nothing is on screen, and the window's wait for it
            // (2 s from the start of the load) passes without showing it.
            assert.equal((await invoke(driver, 'get_settings')).ok, true);
            await sleep(3000);
            assert.equal((await xWindow())?.viewable ?? false, false);

            assert.equal((await invoke(driver, 'show_window')).ok, true);
            const { id } = await viewableWindow();
            await pageDrawn(driver);
            assert.equal(colourCounts(await windowPicture(id))[0][0], dark);
        } finally {
            await program.stop();
        }
    });
});
