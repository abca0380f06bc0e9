// The same views drawn by Chromium (the engine of WebView2, the Windows window's webview) and by WebKit (the
// Linux window's), in both languages and both themes at the window's size, compared pixel by pixel: a style
// that only one engine draws right shows as a pair of pictures that differ. Both engines start from the same
// settings and task list, in the same time zone, and are shown the Linux texts, so that only the drawing can
// differ. The pictures of a pair that differs too much go to VELMORA_CHROMIUM_PICTURES (by default
// build/chromium-pictures at the top of the checkout); with VELMORA_KEEP_PICTURES=1 every pair goes there.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { pageDrawn } from '../page_support.mjs';
import {
    programPath,
    quietServiceManager,
    run,
    settingsRecord,
    startProgram,
    viewableWindow,
    waitFor,
} from '../support.mjs';
import { pngOf, windowPicture } from '../window_picture.mjs';
import { servePage, settled, startChromium, startHost, windowSize } from './chromium_support.mjs';
import { difference, readPng } from './pictures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = path.resolve(process.env.VELMORA_CHROMIUM_PICTURES ?? path.join(here, '../../../build/chromium-pictures'));
const keepAll = process.env.VELMORA_KEEP_PICTURES === '1';

// A pixel differs when no pixel within `reach` of its place in the other picture has its colour, to within
// `threshold` in each channel. The low threshold catches a background or border that one engine leaves out,
// though the page's surfaces differ from one another by as little as 9 in a channel; the reach lets text that
// the engines rasterise and place a pixel or two apart match.
const threshold = 8;
const reach = 2;
// The share of differing pixels each view may have. Measured with the page right (Debian 12, WebKitGTK 2.50,
// Chromium 156, the same in every run), the engines differ in both languages and themes by: timer 1.89-2.24 %
// (1.70-1.81 % before its mode bar had four options), tasks 0.98-1.03 %, settings 2.70-3.26 %, nearly all of it
// the glyphs' own shapes and the settings' rows placed a pixel or two apart. Each bound was set at about one and a
// half times the most seen, so that a newer engine's text may differ a little more. Tried in Chromium against itself, one style left out adds: a task card's background
// 23 %, the help marks 7.4 %, the settings tabs' background 3.1 %, a changed gap between tasks 3.2 %, a task
// badge's background 2.6 %, the mode bar's 2.4 %, the accent strip 2.4 %, a fallback font in the timer 4.0 %,
// a card's border 1.5 %; on top of what the engines differ by anyway, each takes its view above the bound. A
// changed corner radius (under 0.2 %) does not.
const bounds = { timer: 0.0275, tasks: 0.0175, settings: 0.045 };

// Two tasks, one of them disabled with the error of a refused registration. Neither backend's scheduler knows
// them, so both show them as not registered.
const task = (fields) => ({
    target_date: null, enabled: true, windows_task_registered: false, created_at: '2026-12-01T20:00:00.000Z',
    next_run: null, last_error: null, ...fields,
});
const tasks = [
    task({ id: '1', title: 'إيقاف الليل', action: 'shutdown', target_time: '23:00', repeat: 'daily' }),
    task({ id: '2', title: 'Backup window', action: 'restart', target_time: '06:15', repeat: 'weekdays', enabled: false,
           last_error: 'Failed to enable unit: Access denied.' }),
];
const zone = { TZ: 'UTC' };

// WebKit's picture is the window's as the X server holds it (WebKitWebDriver's screenshot of the program's view
// does not answer here): taken until two in a row agree, so that the page's last frame has reached the window.
async function webkitPicture() {
    const { id } = await viewableWindow();
    let last = await windowPicture(id);
    return waitFor(
        async () => {
            const next = await windowPicture(id);
            const same = next.rgb().equals(last.rgb());
            last = next;
            return same ? next : undefined;
        },
        { what: 'a steady picture of the window' },
    );
}

async function chromiumPicture(chromium) {
    await chromium.painted();
    await settled(chromium.driver);
    return readPng(Buffer.from(await chromium.driver.takeScreenshot(), 'base64'));
}

// The timer, the tasks view and the settings view, each once the page has come to rest, taken by `capture`.
async function pictureViews(driver, capture) {
    await pageDrawn(driver);
    // Every face of the page's font, both scripts in four weights, loaded from the page's own files: a missing
    // one would be drawn in some other font of the machine's, which differs between the engines.
    const faces = await driver.executeScript(`
        return [...document.fonts].filter((face) => face.family.replaceAll('"', '') === 'Almarai' && face.status === 'loaded')
                                  .map((face) => face.weight).sort();`);
    assert.deepEqual(faces, ['300', '300', '400', '400', '700', '700', '800', '800'], 'the faces of Almarai loaded');
    const pictures = {};
    const take = async (view) => {
        await driver.executeScript('document.activeElement?.blur()');
        await settled(driver);
        pictures[view] = await capture();
    };
    await take('timer');
    await driver.executeScript("document.getElementById('tasks-button').click()");
    await take('tasks');
    await driver.executeScript("document.getElementById('settings-button').click()");
    await take('settings');
    return pictures;
}

describe('the page drawn by Chromium and by WebKit', () => {
    let chromium;
    before(async () => {
        assert.ok(fs.existsSync(programPath), `${programPath} is missing: build the target velmora first`);
        fs.rmSync(folder, { recursive: true, force: true });
        chromium = await startChromium({ env: zone });
    });
    after(async () => {
        await chromium?.quit();
    });

    for (const language of ['ar', 'en']) {
        for (const theme of ['light', 'dark']) {
            test(`${language}, ${theme}: timer, tasks and settings`, async () => {
                const settings = settingsRecord({ language, theme });

                // The pointer stays off the window, where it would hover a control and show its tooltip.
                await run('xdotool', ['mousemove', '0', '0']);
                const program = await startProgram({
                    settings,
                    env: (root) => {
                        fs.mkdirSync(path.join(root, 'config', 'velmora'), { recursive: true });
                        fs.writeFileSync(path.join(root, 'config', 'velmora', 'tasks.json'), JSON.stringify(tasks, null, 2));
                        return { ...quietServiceManager(root), ...zone };
                    },
                });
                let webkit;
                try {
                    webkit = await pictureViews(program.driver, webkitPicture);
                } finally {
                    await program.stop();
                }

                const host = await startHost({ settings, tasks, platform: 'linux', env: zone });
                const page = await servePage(host);
                let blink;
                try {
                    await chromium.load(page);
                    blink = await pictureViews(chromium.driver, () => chromiumPicture(chromium));
                } finally {
                    await page.close();
                    await host.stop();
                }

                const measured = [];
                for (const view of Object.keys(webkit)) {
                    const name = `${language}-${theme}-${view}`;
                    const first = webkit[view];
                    const second = blink[view];
                    assert.deepEqual([first.width, first.height], [windowSize.width, windowSize.height], `${name} in WebKit`);
                    assert.deepEqual([second.width, second.height], [windowSize.width, windowSize.height], `${name} in Chromium`);
                    const { fraction, picture } = difference(first, second, { threshold, reach });
                    measured.push({ name, fraction, bound: bounds[view] });
                    if (fraction > bounds[view] || keepAll) {
                        fs.mkdirSync(folder, { recursive: true });
                        fs.writeFileSync(path.join(folder, `${name}-webkit.png`), pngOf(first));
                        fs.writeFileSync(path.join(folder, `${name}-chromium.png`), pngOf(second));
                        fs.writeFileSync(path.join(folder, `${name}-difference.png`), pngOf(picture));
                    }
                }
                const report = measured.map(({ name, fraction }) => `${name} ${(fraction * 100).toFixed(2)} %`).join(', ');
                console.log(`differing pixels: ${report}`);
                const failing = measured.filter(({ fraction, bound }) => fraction > bound).map(({ name }) => name);
                assert.deepEqual(failing, [], `more differing pixels than allowed; pictures in ${folder}; ${report}`);
            });
        }
    }
});
