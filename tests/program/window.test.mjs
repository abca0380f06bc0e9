// The window "main" and its page: size, place, document, and moving the frameless window with the mouse.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { pageUri, run, screenSize, startProgram, viewableWindow, waitFor, windowTitle, xWindow } from './support.mjs';

describe('the window "main"', () => {
    let program;
    before(async () => {
        program = await startProgram();
    });
    after(async () => {
        await program?.stop();
    });

    test('is 640 × 285, titled and centred on the screen', async () => {
        // The window appears once the page has drawn; until then WebDriver sees no window size.
        const window = await viewableWindow();
        const rect = await program.driver.manage().window().getRect();
        assert.equal(rect.width, 640);
        assert.equal(rect.height, 285);

        assert.equal(window.width, 640);
        assert.equal(window.height, 285);
        const screen = await screenSize();
        assert.ok(Math.abs(window.x - (screen.width - 640) / 2) <= 1, `x ${window.x}, screen ${screen.width}`);
        assert.ok(Math.abs(window.y - (screen.height - 285) / 2) <= 1, `y ${window.y}, screen ${screen.height}`);
        // The class a desktop ties to the installed desktop entry (its StartupWMClass) and to the icon.
        const wmClass = await run('xprop', ['-id', window.id, 'WM_CLASS']);
        assert.match(wmClass, /, "com\.velmora\.app"$/m);
    });

    test('shows the start page in Arabic, right to left, with the program title', async () => {
        const { driver } = program;
        assert.equal(await driver.getCurrentUrl(), pageUri);
        assert.equal(await driver.getTitle(), windowTitle);
        const document = await driver.executeScript(
            'return { lang: document.documentElement.lang, dir: document.documentElement.dir }',
        );
        assert.deepEqual(document, { lang: 'ar', dir: 'rtl' });
    });

    test('moves with the mouse when the primary button is pressed on the page', async () => {
        // Under Xvfb there is no window manager: GTK moves the window itself during the drag.
        const start = await viewableWindow();
        const grab = { x: start.x + 300, y: start.y + 200 };
        const delta = { x: -120, y: 90 };
        const target = { x: grab.x + delta.x, y: grab.y + delta.y };

        await run('xdotool', ['mousemove', String(grab.x), String(grab.y)]);
        await run('xdotool', ['mousedown', '1']);
        try {
            // The drag starts once the page's drag_window call has reached the window, so the pointer keeps
            // moving until the window follows; the window's place depends only on the pointer's last place.
            let wiggle = 0;
            await waitFor(
                async () => {
                    wiggle = 1 - wiggle;
                    await run('xdotool', ['mousemove', String(target.x + wiggle), String(target.y)]);
                    await run('xdotool', ['mousemove', String(target.x), String(target.y)]);
                    const now = await xWindow();
                    return now.x === start.x + delta.x && now.y === start.y + delta.y;
                },
                { intervalMs: 200, what: 'the window to follow the pointer' },
            );
        } finally {
            await run('xdotool', ['mouseup', '1']);
        }

        // The drag ends with the button: moving the pointer afterwards leaves the window where it is.
        await run('xdotool', ['mousemove', String(target.x + 50), String(target.y + 50)]);
        const end = await xWindow();
        assert.deepEqual({ x: end.x, y: end.y }, { x: start.x + delta.x, y: start.y + delta.y });
    });
});
