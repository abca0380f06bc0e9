// The page frame: document, direction and language, themes, font, title-bar buttons and view switching,
// the hotkeys and the backend's events, checked on the real program.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import {
    Key,
    click,
    emit,
    find,
    isShown,
    pageDrawn,
    pressKey,
    timerState,
    waitForStatus,
    withPageState,
} from './page_support.mjs';
import { invoke, settingsRecord, sleep, startProgram, waitFor, windowTitle } from './support.mjs';

const frameLook = (driver) =>
    driver.executeScript(`
        const frame = document.getElementById('frame');
        return {
            lang: document.documentElement.lang,
            dir: document.documentElement.dir,
            title: document.title,
            frameDir: frame.dir,
            theme: frame.classList.contains('theme-dark') ? 'dark' : frame.classList.contains('theme-light') ? 'light' : '',
            appName: document.getElementById('brand-name').textContent,
            hoursLabel: document.querySelector('.digit-unit[data-unit="hours"] .unit-label').textContent,
        };`);

describe('the page frame', () => {
    let program;
    let driver;
    before(async () => {
        program = await startProgram({ settings: settingsRecord({ theme: 'dark' }) });
        driver = program.driver;
        await pageDrawn(driver);
    });
    after(async () => {
        await program?.stop();
    });
    afterEach(async () => {
        await withPageState(driver, '(m) => m.setState({ settingsOpen: false, tasksOpen: false, screenOffLock: false })');
        await driver.executeScript('document.activeElement?.blur()');
    });

    test('starts Arabic and right to left, with the title bar, its tooltips and the Almarai font', async () => {
        assert.deepEqual(await frameLook(driver), {
            lang: 'ar',
            dir: 'rtl',
            title: windowTitle,
            frameDir: 'rtl',
            theme: 'dark',
            appName: 'فيلمورا',
            hoursLabel: 'ساعات',
        });
        const titles = await driver.executeScript(
            'return [...document.querySelectorAll(".title-button")].map((button) => button.title)',
        );
        assert.deepEqual(titles, [
            'وضع إطفاء الشاشة المحمي (سكون دائم حتى ضغط أي زر بالماوس أو الكيبورد)',
            'المهام المجدولة',
            'الإعدادات',
            'تصغير',
            'إغلاق',
        ]);
        assert.equal(
            await driver.executeScript('return document.querySelector("#brand-logo [aria-label]").getAttribute("aria-label")'),
            'Velmora Logo',
        );
        const fonts = await driver.executeScript(`
            return {
                arabic: document.fonts.check('700 13px Almarai', 'فيلمورا'),
                latin: document.fonts.check('700 13px Almarai', 'Velmora'),
                families: [...new Set([...document.querySelectorAll('#frame *')].map((node) => getComputedStyle(node).fontFamily))],
                selection: getComputedStyle(document.querySelector('.mode-option')).webkitUserSelect,
            };`);
        assert.equal(fonts.arabic, true);
        assert.equal(fonts.latin, true);
        assert.deepEqual(fonts.families, ['Almarai, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif']);
        assert.equal(fonts.selection, 'none');
    });

    test('a language change turns the page English and left to right at once; the document stays Arabic', async () => {
        await withPageState(driver, '(m) => m.saveSettings({ language: "en" })');
        assert.deepEqual(await frameLook(driver), {
            lang: 'ar',
            dir: 'rtl',
            title: windowTitle,
            frameDir: 'ltr',
            theme: 'dark',
            appName: 'Velmora',
            hoursLabel: 'HOURS',
        });
        // Any other language gives Arabic texts laid out left to right.
        await withPageState(driver, '(m) => m.saveSettings({ language: "fr" })');
        const other = await frameLook(driver);
        assert.equal(other.frameDir, 'ltr');
        assert.equal(other.appName, 'فيلمورا');
        await withPageState(driver, '(m) => m.saveSettings({ language: "ar" })');
        assert.equal((await frameLook(driver)).frameDir, 'rtl');
    });

    test('themes: light, dark, an unknown value as dark, with the tokens of each', async () => {
        for (const [theme, resolved, background] of [
            ['light', 'light', 'rgb(238, 242, 248)'],
            ['dark', 'dark', 'rgb(32, 35, 42)'],
            ['sepia', 'dark', 'rgb(32, 35, 42)'],
        ]) {
            await withPageState(driver, `(m) => m.saveSettings({ theme: ${JSON.stringify(theme)} })`);
            assert.equal((await frameLook(driver)).theme, resolved, theme);
            const token = await driver.executeScript(
                'return getComputedStyle(document.getElementById("frame")).getPropertyValue("--bg-window").trim()',
            );
            assert.equal(token, resolved === 'light' ? '#eef2f8' : '#20232a', theme);
            // The background fades over 0.25 s; it settles on the token's colour.
            await waitFor(
                async () =>
                    (await driver.executeScript('return getComputedStyle(document.getElementById("frame")).backgroundColor')) ===
                    background,
                { what: `the ${theme} background` },
            );
        }
    });

    test('the tasks and settings buttons switch the overlays, and Escape closes the open one', async () => {
        await click(driver, '#tasks-button');
        assert.equal(await isShown(driver, '#tasks-view'), true);
        assert.equal(await (await find(driver, '#tasks-button')).getAttribute('class'), 'title-button is-open');
        // An open overlay covers the title bar, so the other button is reached from script.
        await driver.executeScript('document.getElementById("settings-button").click()');
        assert.equal(await isShown(driver, '#settings-view'), true);
        assert.equal(await isShown(driver, '#tasks-view'), false);
        await driver.executeScript('document.activeElement?.blur()');
        await pressKey(driver, Key.ESCAPE);
        assert.equal(await isShown(driver, '#settings-view'), false);

        // The tray's "open-settings" opens settings and closes tasks.
        await driver.executeScript('document.getElementById("tasks-button").click()');
        await emit(driver, 'open-settings');
        assert.equal(await isShown(driver, '#settings-view'), true);
        assert.equal(await isShown(driver, '#tasks-view'), false);
        await withPageState(driver, '(m) => m.setState({ settingsOpen: false, tasksOpen: true })');
        await driver.executeScript('document.activeElement?.blur()');
        await pressKey(driver, Key.ESCAPE);
        assert.equal(await isShown(driver, '#tasks-view'), false);
        // Escape with nothing open and the lock off changes nothing.
        await pressKey(driver, Key.ESCAPE);
        assert.equal(await isShown(driver, '#tasks-view'), false);
        assert.equal(await isShown(driver, '#settings-view'), false);
    });

    test('the screen-off lock shows its banner and tooltip from its event', async () => {
        assert.equal(await isShown(driver, '#screen-off-banner'), false);
        await emit(driver, 'screen-off-lock-changed', true);
        assert.equal(await isShown(driver, '#screen-off-banner'), true);
        assert.equal(
            await (await find(driver, '#screen-off-banner-text')).getText(),
            'وضع إطفاء الشاشة الذكي مفعل • ستبقى الشاشة في السكون حتى لو تحركت الفأرة بالخطأ • اضغط أي زر لإلغائه',
        );
        assert.equal(await (await find(driver, '#screen-off-button')).getAttribute('title'), 'إطفاء الشاشة الذكي (مفعل)');
        await emit(driver, 'screen-off-lock-changed', false);
        assert.equal(await isShown(driver, '#screen-off-banner'), false);
    });

    test('"tray-cancel-timer" cancels a running timer; Space does nothing while hotkeys are off', async () => {
        await invoke(driver, 'start_countdown', { seconds: 600, action: 'shutdown' });
        await emit(driver, 'timer-tick', await timerState(driver));
        await withPageState(driver, '(m) => m.saveSettings({ hotkeys: false })');
        await pressKey(driver, Key.SPACE);
        await sleep(300);
        assert.equal((await timerState(driver)).status, 'running');
        await withPageState(driver, '(m) => m.saveSettings({ hotkeys: true })');

        await emit(driver, 'tray-cancel-timer');
        await waitForStatus(driver, 'idle');
        await waitFor(() => isShown(driver, '.start-button'), { what: 'the start button' });
        // Also when the timer is already idle, the event cancels (and the page takes the idle result).
        await emit(driver, 'tray-cancel-timer');
        await sleep(200);
        assert.equal((await timerState(driver)).status, 'idle');
    });
});
