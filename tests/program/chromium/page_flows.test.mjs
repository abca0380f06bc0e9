// The page in headless Chromium, speaking WebView2's message channel to the real command table through the page
// host: a countdown, the settings, the tasks, a timer that waits for a program and a task on chosen days driven
// through the page's own controls, checked on the page, through the page's bridge, and in the files the backend
// wrote. The start-up
// record names Windows, so the page shows the Windows texts. The host runs with dry run on and power actions
// that only record; it lists the user's real programs.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
    By,
    Key,
    digits,
    isShown,
    pageDrawn,
    pressKey,
    timerState,
    waitForStatus,
    withPageState,
} from '../page_support.mjs';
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
    const setLanguage = (language) => withPageState(driver, `({ saveSettings }) => saveSettings({ language: '${language}' })`);
    // The focused control by its mode, focus key, id or class.
    const focused = () =>
        driver.executeScript(`const element = document.activeElement;
                              return element?.dataset.mode ?? element?.dataset.focusKey ?? (element?.id || element?.className || null);`);
    // Presses Tab (or Shift+Tab) until focus reaches `wanted`, as a person would.
    const tabTo = async (wanted, { back = false } = {}) => {
        const passed = [];
        for (let presses = 0; presses < 20 && (await focused()) !== wanted; ++presses) {
            passed.push(await focused());
            await (back ? driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform() : pressKey(driver, Key.TAB));
        }
        assert.equal(await focused(), wanted, `passed ${passed.join(', ')}`);
    };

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

    // A program of the test's own under a name of its own, for the page to list and the timer to wait for.
    function startProgramToWaitFor(name) {
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-program-'));
        const file = path.join(folder, name);
        fs.copyFileSync('/bin/sleep', file);
        fs.chmodSync(file, 0o755);
        const child = spawn(file, ['600'], { stdio: 'ignore' });
        const ended = new Promise((resolve) => child.once('exit', resolve));
        return {
            pid: child.pid,
            async end() {
                if (child.exitCode === null && child.signalCode === null)
                    child.kill('SIGKILL');
                await ended;
                fs.rmSync(folder, { recursive: true, force: true });
            },
        };
    }

    test('a timer that waits for a program: chosen from the list by keyboard, waiting, then counting its last minute', async () => {
        const name = 'velmora-test-render';
        const waited = startProgramToWaitFor(name);
        const shownRows = () =>
            driver.executeScript(`return [...document.querySelectorAll('.program-row')].map((row) => ({
                name: row.querySelector('.program-name').textContent,
                title: row.querySelector('.program-title').textContent,
                chosen: row.getAttribute('aria-selected') === 'true',
                focused: row === document.activeElement,
            }));`);
        const notice = () =>
            driver.executeScript(`const notice = document.querySelector('.program-notice');
                                  return notice.hidden ? null : notice.textContent;`);
        const face = () => driver.executeScript('return document.querySelector(".timer-area").dataset.face');
        const bannerText = () => driver.executeScript('return document.querySelector(".timer-banner").textContent');
        try {
            // The last warning shows only while notifications are on, which the settings test turned off.
            await withPageState(driver, '({ saveSettings }) => saveSettings({ notifications: true })');
            await waitFor(() => stored(host.settingsPath).notifications === true, { what: 'notifications on in settings.json' });
            // Chosen but not saved: a start that saves the action is seen in settings.json.
            await withPageState(driver, "({ setState }) => setState({ selectedAction: 'lock' })");
            // The tasks view is still open from the test before: Escape closes it and leaves focus on its button.
            await pressKey(driver, Key.ESCAPE);
            await waitFor(async () => !(await isShown(driver, '#tasks-view .overlay-bar')), { what: 'the tasks view to close' });
            await tabTo('after_program');
            await pressKey(driver, Key.ENTER);
            await waitFor(async () => (await face()) === 'programs', { what: 'the list of programs' });
            await waitFor(async () => (await shownRows()).some((row) => row.name === name), { what: `${name} in the list` });
            const start = await driver.findElement(By.css('.start-button'));
            assert.equal(await start.getAttribute('aria-disabled'), 'true');
            // Nothing is started without a choice; the banner says to choose.
            await start.click();
            assert.equal(await bannerText(), 'Choose a program from the list first');
            assert.equal((await timerState(driver)).status, 'idle');

            // The filter keeps the rows whose name or title holds the text, in any case, as it is typed.
            await tabTo('program-filter', { back: true });
            await pressKey(driver, 'zz-NO');
            assert.equal(await notice(), 'No program matches "zz-NO"');
            assert.deepEqual(await shownRows(), []);
            for (let count = 0; count < 5; ++count)
                await pressKey(driver, Key.BACK_SPACE);
            await pressKey(driver, 'TEST-rend');
            const rows = await shownRows();
            assert.ok(rows.length >= 1 && rows.some((row) => row.name === name), JSON.stringify(rows));
            assert.ok(rows.every((row) => `${row.name} ${row.title}`.toLowerCase().includes('test-rend')), JSON.stringify(rows));
            assert.equal(await notice(), null);

            // Down leaves the box for the list, Space chooses the focused row, Tab goes on to Start.
            await pressKey(driver, Key.ARROW_DOWN);
            const index = rows.findIndex((row) => row.name === name);
            for (let step = 0; step < index; ++step)
                await pressKey(driver, Key.ARROW_DOWN);
            await pressKey(driver, Key.SPACE);
            assert.deepEqual(
                (await shownRows()).filter((row) => row.chosen).map((row) => [row.name, row.focused]),
                [[name, true]],
            );
            assert.equal(await start.getAttribute('aria-disabled'), null);
            await pressKey(driver, Key.TAB);
            assert.equal(await focused(), 'timer-toggle');
            await pressKey(driver, Key.ENTER);

            const started = await waitForStatus(driver, 'running');
            assert.equal(started.mode, 'after_program');
            assert.deepEqual([started.program.pid, started.program.name, started.program.ended], [waited.pid, name, false]);
            assert.equal(started.target_timestamp, null);
            assert.equal(started.action, 'lock');
            // The action is kept; the mode is not, since the settings file keeps only the modes every version reads.
            await waitFor(() => stored(host.settingsPath).last_action === 'lock', { what: 'the action in settings.json' });
            assert.equal(stored(host.settingsPath).last_timer_mode, 'countdown');

            // Waiting: the program and what happens when it ends, in either language, with no count and no
            // quick minutes; Space pauses and resumes it.
            await waitFor(async () => (await face()) === 'waiting', { what: 'the waiting timer' });
            assert.equal(await driver.findElement(By.css('.waiting-name')).getText(), name);
            assert.equal(await bannerText(), `LOCK when ${name} ends`);
            assert.equal(await isShown(driver, '.digit-row'), false);
            assert.equal(await isShown(driver, '.quick-buttons'), false);
            await setLanguage('ar');
            await waitFor(async () => (await bannerText()) === `قفل الشاشة عند انتهاء ${name}`, { what: 'the Arabic waiting text' });
            assert.equal(await frameDir(), 'rtl');
            await setLanguage('en');
            await waitFor(async () => (await bannerText()) === `LOCK when ${name} ends`, { what: 'the English waiting text' });
            await driver.executeScript('document.activeElement?.blur()');
            await pressKey(driver, Key.SPACE);
            await waitForStatus(driver, 'paused');
            await waitFor(async () => (await bannerText()) === `Paused • LOCK when ${name} ends`, { what: 'the paused waiting timer' });
            assert.equal(await face(), 'waiting');
            await pressKey(driver, Key.SPACE);
            await waitForStatus(driver, 'running');

            // A page loaded over the waiting timer shows it, not the list.
            await chromium.load(page);
            await pageDrawn(driver);
            await waitFor(async () => (await face()) === 'waiting', { what: 'the waiting timer after a new load' });
            assert.equal(await bannerText(), `LOCK when ${name} ends`);

            // Once the program ends, the last minute counts down with the last warning up at once.
            await waited.end();
            const ended = await waitFor(
                async () => {
                    const timer = await timerState(driver);
                    return timer.program?.ended ? timer : undefined;
                },
                { what: 'the program to be seen ended' },
            );
            assert.equal(ended.status, 'running');
            assert.ok(ended.remaining_seconds <= 60 && ended.target_timestamp !== null, JSON.stringify(ended));
            await waitFor(async () => (await face()) === 'digits', { what: 'the last minute' });
            await waitFor(async () => /^00:00:[0-5]\d$/.test(await digits(driver)), { what: 'the last minute on the digits' });
            await waitFor(async () => (await bannerText()).startsWith(`${name} has ended • LOCK at `), { what: 'the ended text' });
            await waitFor(() => isShown(driver, '#timer-warning'), { what: 'the last warning' });
            assert.match(await driver.findElement(By.css('.timer-warning-text')).getText(), /^\[Dry Run\] Will simulate: LOCK in \d+ secs$/);
            await setLanguage('ar');
            await waitFor(async () => (await bannerText()).startsWith(`انتهى البرنامج ${name} • قفل الشاشة `), {
                what: 'the Arabic ended text',
            });
            await setLanguage('en');

            // Cancelled, the view goes back to a list read anew, without the program that ended.
            await driver.findElement(By.css('.trash-button')).click();
            await waitForStatus(driver, 'idle');
            await waitFor(async () => (await face()) === 'programs', { what: 'the list again' });
            await waitFor(async () => (await shownRows()).every((row) => row.name !== name), { what: 'the list read anew' });
            assert.equal(await isShown(driver, '#timer-warning'), false);
            assert.doesNotMatch(host.diagnostics(), /\[Dry Run\]/, 'a cancelled timer acted');
        } finally {
            await waited.end();
        }
    });

    test('a task on Sunday to Thursday at 23:00 by keyboard: refused with no day, made in Arabic and in English, edited', async () => {
        const sundayToThursday = ['sun', 'mon', 'tue', 'wed', 'thu'];
        const form = () =>
            driver.executeScript(`const toggles = [...document.querySelectorAll('#tasks-view .task-day')];
                return { order: toggles.map((toggle) => toggle.dataset.day),
                         pressed: toggles.filter((toggle) => toggle.getAttribute('aria-pressed') === 'true').map((toggle) => toggle.dataset.day),
                         shown: toggles.every((toggle) => toggle.getClientRects().length > 0),
                         hint: document.querySelector('#tasks-view .task-days-hint')?.textContent ?? null,
                         right: toggles.map((toggle) => toggle.getBoundingClientRect().right) };`);
        const cards = () =>
            driver.executeScript(`return [...document.querySelectorAll('#tasks-view .task-card')].map((card) => ({
                id: card.dataset.id,
                schedule: card.querySelector('.task-schedule-text').textContent,
                badge: card.querySelector('.task-badge-text').textContent }));`);
        const storedDaysTasks = () => stored(host.tasksPath).filter((task) => task.repeat === 'days');
        // In the open form: "On chosen days" from the repeat list by arrow keys, then the days toggled in the
        // order given, each reached by Shift+Tab and pressed by Space or Enter in turn.
        const chooseDays = async (days) => {
            await tabTo('task-repeat');
            while ((await driver.executeScript('return document.activeElement.value')) !== 'days')
                await pressKey(driver, Key.ARROW_DOWN);
            for (const [index, day] of days.entries()) {
                await tabTo(`task-day-${day}`, { back: true });
                await pressKey(driver, index % 2 === 0 ? Key.SPACE : Key.ENTER);
            }
        };
        const cardOf = async (id) => (await cards()).find((card) => card.id === id);

        await setLanguage('ar');
        await waitFor(async () => (await frameDir()) === 'rtl', { what: 'a right-to-left frame' });
        await driver.executeScript('document.activeElement?.blur()');
        await tabTo('tasks-button');
        await pressKey(driver, Key.ENTER);
        await waitFor(() => isShown(driver, '#tasks-view .tasks-add'), { what: 'the tasks view' });
        assert.deepEqual(await cards(), []);

        // With no day chosen the form refuses, says why and hands focus to the first day of the Arabic week.
        await tabTo('tasks-add');
        await pressKey(driver, Key.ENTER);
        await tabTo('task-name');
        await pressKey(driver, 'ليالي العمل');
        await chooseDays([]);
        const empty = await form();
        assert.deepEqual([empty.order, empty.pressed, empty.shown, empty.hint], [
            ['sat', 'sun', 'mon', 'tue', 'wed', 'thu', 'fri'], [], true, '',
        ]);
        // Right to left: Saturday stands rightmost.
        assert.ok(empty.right.every((right, index) => index === 0 || right < empty.right[index - 1]), JSON.stringify(empty.right));
        const storedBefore = fs.readFileSync(host.tasksPath, 'utf8');
        await tabTo('task-confirm');
        await pressKey(driver, Key.ENTER);
        assert.equal((await form()).hint, 'اختر يوماً واحداً على الأقل لتتكرر فيه المهمة');
        assert.equal(await focused(), 'task-day-sat');
        assert.equal(await driver.executeScript('return document.activeElement.matches(":focus-visible")'), true);
        assert.deepEqual(await cards(), []);
        assert.equal(fs.readFileSync(host.tasksPath, 'utf8'), storedBefore, 'a task with no day was stored');

        // Sunday to Thursday, Space and Enter in turn; the refusal's text goes with the first day chosen.
        for (const [index, day] of sundayToThursday.entries()) {
            await tabTo(`task-day-${day}`);
            await pressKey(driver, index % 2 === 0 ? Key.SPACE : Key.ENTER);
            if (index === 0)
                assert.equal((await form()).hint, '');
        }
        assert.deepEqual((await form()).pressed, sundayToThursday);
        await tabTo('task-confirm');
        await pressKey(driver, Key.ENTER);
        await waitFor(async () => (await cards()).length === 1, { what: 'the Arabic card' });
        const [{ id: arabicId }] = await cards();
        await waitFor(async () => (await cardOf(arabicId)).badge === 'مسجلة في Windows Task Scheduler', { what: 'the registered badge' });
        assert.equal((await cardOf(arabicId)).schedule, '23:00 • إيقاف التشغيل • الأحد–الخميس');
        assert.deepEqual(
            storedDaysTasks().map((task) => [task.id, task.title, task.target_time, task.days]),
            [[arabicId, 'ليالي العمل', '23:00', sundayToThursday]],
        );
        assert.match(fs.readFileSync(host.tasksPath, 'utf8'), /"repeat": "days"/);

        // In English the week starts on Monday: the same days read as two runs, and days chosen in the English
        // order are stored Sunday first.
        await setLanguage('en');
        await waitFor(async () => (await cardOf(arabicId))?.schedule === '23:00 • SHUT DOWN • Mon–Thu, Sun', {
            what: 'the English card text',
        });
        // The view opened anew starts a fresh form.
        await pressKey(driver, Key.ESCAPE);
        await waitFor(async () => (await focused()) === 'tasks-button', { what: 'the tasks view to close' });
        await pressKey(driver, Key.ENTER);
        await tabTo('tasks-add');
        await pressKey(driver, Key.ENTER);
        await tabTo('task-name');
        await pressKey(driver, 'Work nights');
        await chooseDays(['sun', 'thu', 'wed', 'tue', 'mon']);
        await tabTo('task-confirm');
        await pressKey(driver, Key.ENTER);
        await waitFor(async () => (await cards()).length === 2, { what: 'the English card' });
        const englishId = (await cards())[1].id;
        assert.equal((await cardOf(englishId)).schedule, '23:00 • SHUT DOWN • Mon–Thu, Sun');
        await waitFor(() => storedDaysTasks().length === 2, { what: 'the English task in tasks.json' });
        assert.deepEqual(storedDaysTasks().map((task) => task.days), [sundayToThursday, sundayToThursday]);

        // Edited, the form shows the task's days toggled in the English order; Thursday taken away is stored.
        await tabTo(`edit-${englishId}`);
        await pressKey(driver, Key.ENTER);
        assert.equal(await focused(), 'task-name');
        const editing = await form();
        assert.deepEqual(
            [editing.order, editing.pressed],
            [['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'], ['mon', 'tue', 'wed', 'thu', 'sun']],
        );
        await tabTo('task-day-thu');
        await pressKey(driver, Key.SPACE);
        await tabTo('task-confirm');
        await pressKey(driver, Key.ENTER);
        await waitFor(async () => (await cardOf(englishId))?.schedule === '23:00 • SHUT DOWN • Mon–Wed, Sun', { what: 'the edited card' });
        await waitFor(() => storedDaysTasks()[1]?.days.join() === 'sun,mon,tue,wed', { what: 'the edited days in tasks.json' });
        assert.deepEqual((await cards()).map((card) => card.id), [arabicId, englishId]);
        assert.equal(await focused(), `edit-${englishId}`);
    });
});
