// The page in headless Chromium, speaking WebView2's message channel to the real command table through the page
// host: a countdown, the settings and the tasks driven through the page's own controls, checked on the page,
// through the page's bridge, and in the files the backend wrote. The start-up record names Windows, so the
// page shows the Windows texts. The host runs with dry run on and power actions that only record.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { By, digits, isShown, pageDrawn, timerState, waitForStatus } from '../page_support.mjs';
import { settingsRecord, waitFor } from '../support.mjs';
import { servePage, startChromium, startHost } from './chromium_support.mjs';

const stored = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

// "HH:MM:SS", as the timer view shows a countdown's remaining time.
const clock = (seconds) =>
    [Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60]
        .map((part) => String(part).padStart(2, '0'))
        .join(':');

describe('the page in Chromium with the WebView2 channel', () => {
    let chromium;
    let host;
    let page;
    let driver;
    const click = async (css) => (await driver.findElement(By.css(css))).click();
    const frameDir = () => driver.executeScript('return document.getElementById("frame").dir');

    before(async () => {
        chromium = await startChromium();
        driver = chromium.driver;
        host = await startHost({ settings: settingsRecord({ language: 'en', theme: 'dark' }) });
        page = await servePage(host);
        await chromium.load(page);
        await pageDrawn(driver);
    });
    after(async () => {
        await chromium?.quit();
        await page?.close();
        const status = await host?.stop();
        assert.deepEqual(status, { code: 0, signal: null }, host?.diagnostics());
    });

    test('the page starts from the record the host handed its bridge and reports itself to the window', async () => {
        assert.equal(await driver.executeScript('return window.velmora.startup.platform'), 'windows');
        assert.equal(await frameDir(), 'ltr');
        assert.deepEqual(host.reports().map(({ report }) => report), ['background', 'ready']);
        assert.deepEqual(host.reports()[0].colour, [0x20, 0x23, 0x2a]);
    });

    test('a countdown is started, ticks, is paused, resumed and cancelled through the page', async () => {
        // The events as the page's listeners receive them, beside the page's own.
        await driver.executeScript(
            "window.__ticks = []; window.velmora.listen('timer-tick', (timer) => window.__ticks.push(timer));",
        );
        await click('[data-minutes="10"]');
        assert.equal(await digits(driver), '00:10:00');
        await click('.start-button');
        const started = await waitForStatus(driver, 'running');
        assert.equal(started.mode, 'countdown');
        assert.equal(started.initial_seconds, 600);
        await waitFor(() => stored(host.settingsPath).last_timer_seconds === 600, { what: 'the countdown in settings.json' });

        // Two ticks from the worker, each shown by the digits.
        const shown = () =>
            driver.executeScript(`
                const last = window.__ticks.at(-1);
                const digits = [...document.querySelectorAll('.digit-unit:not([hidden]) .digit')];
                return { ticks: window.__ticks.length, remaining: last?.remaining_seconds, status: last?.status,
                         digits: digits.map((digit) => digit.textContent).join(':') };`);
        const ticked = await waitFor(
            async () => {
                const now = await shown();
                return now.ticks >= 2 && now.remaining < 600 && now.digits === clock(now.remaining) ? now : undefined;
            },
            { what: 'two ticks shown by the digits' },
        );
        assert.equal(ticked.status, 'running');

        await click('.pause-button');
        const paused = await waitForStatus(driver, 'paused');
        await waitFor(() => isShown(driver, '.start-button'), { what: 'the start button to resume with' });
        assert.equal(await driver.executeScript('return document.querySelector(".timer-area").dataset.status'), 'paused');
        assert.equal(await digits(driver), clock(paused.remaining_seconds));

        await click('.start-button');
        await waitForStatus(driver, 'running');
        await waitFor(() => isShown(driver, '.pause-button'), { what: 'the pause button' });

        await click('.trash-button');
        await waitForStatus(driver, 'idle');
        await waitFor(async () => (await digits(driver)) === '00:00:00', { what: 'cleared digits' });
        assert.equal((await timerState(driver)).status, 'idle');
        assert.doesNotMatch(host.diagnostics(), /\[Dry Run\]/, 'a cancelled countdown acted');
    });

    test('a setting is stored, and the language and theme change the page at once', async () => {
        await click('#settings-button');
        await waitFor(() => isShown(driver, '#settings-view .overlay-bar'), { what: 'the settings view' });
        const notifications = '#settings-view .check-item[data-key="notifications"]';
        await click(notifications);
        await waitFor(() => stored(host.settingsPath).notifications === false, { what: 'notifications off in settings.json' });
        assert.equal(await driver.findElement(By.css(notifications)).getAttribute('aria-checked'), 'false');

        await click('#settings-view .settings-tab[data-tab="appearance"]');
        await click('#settings-view .choice-button[data-value="ar"]');
        await waitFor(async () => (await frameDir()) === 'rtl', { what: 'a right-to-left frame' });
        assert.equal(await driver.findElement(By.css('#settings-view .overlay-title')).getText(), 'الإعدادات');
        await waitFor(() => stored(host.settingsPath).language === 'ar', { what: 'Arabic in settings.json' });

        await click('#settings-view .choice-button[data-value="light"]');
        await waitFor(
            async () => (await driver.findElement(By.css('#frame')).getAttribute('class')).includes('theme-light'),
            { what: 'the light theme' },
        );
        await waitFor(() => stored(host.settingsPath).theme === 'light', { what: 'the light theme in settings.json' });
        // The window is told to paint behind the page in the light window colour.
        await waitFor(() => host.reports().at(-1).colour?.join() === [0xee, 0xf2, 0xf8].join(), { what: 'the light background' });

        await click('#settings-view .choice-button[data-value="en"]');
        await waitFor(async () => (await frameDir()) === 'ltr', { what: 'a left-to-right frame' });
        assert.equal(await driver.findElement(By.css('#settings-view .overlay-title')).getText(), 'Settings');
        assert.equal(stored(host.settingsPath).dry_run, true);
        await click('#settings-view .overlay-close');
        await waitFor(async () => !(await isShown(driver, '#settings-view .overlay-bar')), { what: 'the settings view to close' });
    });

    test('a task is added, registered with the scheduler, and deleted', async () => {
        const inView = (css) => driver.findElement(By.css(`#tasks-view ${css}`));
        const cardIds = () =>
            driver.executeScript('return [...document.querySelectorAll("#tasks-view .task-card")].map((card) => card.dataset.id);');
        await click('#tasks-button');
        await waitFor(() => isShown(driver, '#tasks-view .tasks-add'), { what: 'the tasks view' });
        assert.deepEqual(await cardIds(), []);

        await inView('.tasks-add').click();
        await inView('.task-name').sendKeys('Night shutdown');
        await driver.executeScript(
            `const field = document.querySelector('#tasks-view .task-time');
             field.value = '06:15';
             field.dispatchEvent(new Event('input', { bubbles: true }));
             field.dispatchEvent(new Event('change', { bubbles: true }));`,
        );
        await inView('.task-confirm').click();
        const [id] = await waitFor(async () => ((await cardIds()).length === 1 ? cardIds() : undefined), {
            what: 'the card',
        });
        await waitFor(
            async () => (await inView(`.task-card[data-id="${id}"] .task-badge`).getText()) === 'Registered in Windows Task Scheduler',
            { what: 'the registered badge' },
        );
        assert.equal(await inView(`.task-card[data-id="${id}"] .task-title`).getText(), 'Night shutdown');
        const [task] = stored(host.tasksPath);
        assert.deepEqual(
            [task.id, task.title, task.target_time, task.repeat, task.enabled, task.windows_task_registered],
            [id, 'Night shutdown', '06:15', 'daily', true, true],
        );

        await inView(`.task-card[data-id="${id}"] .task-delete`).click();
        await waitFor(async () => (await cardIds()).length === 0, { what: 'the card to go' });
        await waitFor(() => stored(host.tasksPath).length === 0, { what: 'the task to leave tasks.json' });
    });
});
