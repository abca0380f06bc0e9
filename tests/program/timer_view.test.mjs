// The timer view as a person uses it: typing into the digit boxes, the quick minute buttons, starting,
// pausing, cancelling, the specific-time clock and the action menu, checked on the page and in the backend.
// Every program runs with dry run on, so no finished timer can reach the machine's power state.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import {
    Key,
    click,
    digits,
    emit,
    find,
    isShown,
    pageDrawn,
    pressKey,
    readSettings,
    timerState,
    waitForStatus,
    withPageState,
} from './page_support.mjs';
import { invoke, sleep, startProgram, waitFor } from './support.mjs';

describe('the timer view', () => {
    let program;
    let driver;
    before(async () => {
        program = await startProgram();
        driver = program.driver;
        await pageDrawn(driver);
    });
    after(async () => {
        await program?.stop();
    });
    afterEach(async () => {
        // A cancel from outside the page reaches it as a tick, as a tray cancel does.
        const cancelled = await invoke(driver, 'cancel_timer');
        await emit(driver, 'timer-tick', cancelled.value);
        await driver.executeScript('document.activeElement?.blur()');
        await driver.executeScript(`document.querySelector('[data-mode="countdown"]').click();
                                    document.querySelector('[data-minutes="0"]').click();`);
    });

    const minutesBox = '.digit-unit[data-unit="minutes"]';

    test('typing 7, a, 5 into an empty minutes box leaves 59 and moves on to the seconds box', async () => {
        await click(driver, `${minutesBox} .digit`);
        const box = await find(driver, `${minutesBox} input`);
        await waitFor(() => driver.executeScript('return document.activeElement?.closest(".digit-unit")?.dataset.unit === "minutes"'));
        await box.sendKeys(Key.BACK_SPACE, '7', 'a', '5');
        await waitFor(() =>
            driver.executeScript('return document.activeElement?.closest(".digit-unit")?.dataset.unit === "seconds"'),
        );
        assert.equal(await digits(driver), '00:59:00');
        // Arrow Down at 00 stays 00; Enter ends editing.
        await pressKey(driver, Key.ARROW_DOWN);
        await pressKey(driver, Key.ENTER);
        assert.equal(await digits(driver), '00:59:00');
        assert.equal(await isShown(driver, `${minutesBox} input`), false);
    });

    test('+10 on 99:55:00 gives 100:05:00 and starting sends 360300 seconds', async () => {
        await click(driver, '.digit-unit[data-unit="hours"] .digit');
        await waitFor(() => driver.executeScript('return document.activeElement?.tagName === "INPUT"'));
        // Two hour digits move editing to the minutes box.
        await pressKey(driver, '99');
        await pressKey(driver, '55');
        await pressKey(driver, Key.ENTER);
        assert.equal(await digits(driver), '99:55:00');
        await click(driver, '[data-minutes="10"]');
        assert.equal(await digits(driver), '100:05:00');

        await click(driver, '.start-button');
        const timer = await waitForStatus(driver, 'running');
        assert.equal(timer.initial_seconds, 360300);
        assert.equal(timer.mode, 'countdown');
        await waitFor(() => readSettings(program.home).last_timer_seconds === 360300, { what: 'saved settings' });
        const settings = readSettings(program.home);
        assert.equal(settings.last_timer_mode, 'countdown');
        assert.equal(settings.last_action, 'shutdown');
        assert.equal(settings.dry_run, true);
        assert.equal(await isShown(driver, '.pause-button'), true);
        assert.equal(await isShown(driver, '.start-button'), false);

        // The trash button cancels; the idle countdown fields then follow the cancelled timer.
        await click(driver, '.trash-button');
        await waitForStatus(driver, 'idle');
        await waitFor(async () => (await digits(driver)) === '00:00:00', { what: 'cleared digits' });
    });

    test('start with all fields at zero calls nothing', async () => {
        const before = readSettings(program.home);
        assert.equal(await digits(driver), '00:00:00');
        await click(driver, '.start-button');
        await click(driver, '[data-mode="idle"]');
        await driver.executeScript(`document.querySelector('[data-minutes="0"]').click()`);
        await click(driver, '.start-button');
        await sleep(500);
        assert.equal((await timerState(driver)).status, 'idle');
        assert.deepEqual(readSettings(program.home), before);
    });

    test('a running countdown grows by the quick minutes, and Space pauses and resumes it', async () => {
        await invoke(driver, 'start_countdown', { seconds: 120, action: 'shutdown' });
        await emit(driver, 'timer-tick', await timerState(driver));
        await click(driver, '[data-minutes="10"]');
        const timer = await waitFor(async () => {
            const state = await timerState(driver);
            return state.initial_seconds > 600 ? state : undefined;
        });
        // The page adds ten minutes to the remaining time it last saw: 120 s, or a little less when the
        // worker ticked before the click.
        assert.ok(timer.initial_seconds >= 710 && timer.initial_seconds <= 720, `${timer.initial_seconds} s`);
        assert.equal(timer.status, 'running');

        await driver.executeScript('document.activeElement?.blur()');
        await pressKey(driver, Key.SPACE);
        await waitForStatus(driver, 'paused');
        await waitFor(() => isShown(driver, '.start-button'));
        // Mode options do nothing while a timer is paused.
        await click(driver, '[data-mode="idle"]');
        assert.equal(await driver.executeScript('return document.querySelector(".mode-option.is-selected").dataset.mode'), 'countdown');
        // The click left focus on the mode option, where Space would press it; the hotkey needs no control.
        await driver.executeScript('document.activeElement?.blur()');
        await pressKey(driver, Key.SPACE);
        await waitForStatus(driver, 'running');
        await waitFor(() => isShown(driver, '.pause-button'));
    });

    test('after "timer-finished" the digits read 00:00:00 and start starts a new timer from the fields', async () => {
        await click(driver, '.digit-unit[data-unit="seconds"] .digit');
        await waitFor(() => driver.executeScript('return document.activeElement?.tagName === "INPUT"'));
        await pressKey(driver, '02');
        await pressKey(driver, Key.ENTER);
        await click(driver, '.start-button');
        await waitFor(async () => (await timerState(driver)).status === 'completed', {
            what: 'the 2-second timer to finish',
        });
        await waitFor(async () => (await digits(driver)) === '00:00:00' && isShown(driver, '.start-button'), {
            what: 'the finished timer on the page',
        });
        await click(driver, '.start-button');
        const timer = await waitForStatus(driver, 'running');
        assert.equal(timer.initial_seconds, 2);
    });

    // The banner under the digits says when a running timer acts, that a paused one is paused (its digits
    // dimmed), and that a finished one is done; a badge says dry run is on.
    test('the timer says when it acts, that it is paused, that it is done, and that dry run is on', async () => {
        const bannerText = () => driver.executeScript('return document.querySelector(".timer-banner").textContent');
        assert.equal(await isShown(driver, '.dry-run-badge'), true);
        assert.equal(await find(driver, '.dry-run-badge').getText(), 'وضع تجريبي');

        const started = (await invoke(driver, 'start_countdown', { seconds: 3600, action: 'restart' })).value;
        await emit(driver, 'timer-tick', started);
        const time = await driver.executeScript(
            "return new Intl.DateTimeFormat('ar-u-nu-latn', { hour: 'numeric', minute: '2-digit' }).format(new Date(arguments[0]))",
            started.target_timestamp,
        );
        await waitFor(async () => /^إعادة التشغيل (غداً )?في تمام /.test(await bannerText()) && (await bannerText()).endsWith(time), {
            what: 'the action moment',
        });

        await emit(driver, 'timer-tick', (await invoke(driver, 'pause_timer')).value);
        await waitFor(async () => (await bannerText()).startsWith('متوقف مؤقتاً • إعادة التشغيل بعد '), { what: 'the paused label' });
        assert.equal(await driver.executeScript('return document.querySelector(".timer-area").dataset.status'), 'paused');

        await invoke(driver, 'start_countdown', { seconds: 1, action: 'lock' });
        await waitFor(async () => (await timerState(driver)).status === 'completed', { what: 'the 1-second timer to finish' });
        await waitFor(async () => (await bannerText()) === 'انتهى المؤقت: قفل الشاشة', { what: 'the finished timer' });
    });

    test('specific time: 12:05 AM is sent as 00:05 and +60 on 11:30 PM gives 12:30 AM', async () => {
        await click(driver, '[data-mode="specific_time"]');
        await click(driver, '.digit-unit[data-unit="hour"] .digit');
        await waitFor(() => driver.executeScript('return document.activeElement?.tagName === "INPUT"'));
        await pressKey(driver, '12');
        await pressKey(driver, '05');
        await pressKey(driver, Key.ENTER);
        await click(driver, '[data-period="AM"]');
        assert.equal(await digits(driver), '12:05');
        const banner = await (await find(driver, '.timer-banner')).getText();
        assert.match(banner, /12:05 صباحاً/);
        assert.match(banner, /المتبقي: \d{2}:\d{2}:\d{2}/);

        await click(driver, '.start-button');
        const timer = await waitForStatus(driver, 'running');
        assert.equal(timer.mode, 'specific_time');
        assert.match(timer.target_timestamp, /T00:05:00/);
        await waitFor(() => readSettings(program.home).last_timer_mode === 'specific_time');
        await invoke(driver, 'cancel_timer');
        await emit(driver, 'timer-tick', await timerState(driver));

        await click(driver, '.digit-unit[data-unit="hour"] .digit');
        await waitFor(() => driver.executeScript('return document.activeElement?.tagName === "INPUT"'));
        await pressKey(driver, '11');
        await pressKey(driver, '30');
        await pressKey(driver, Key.ENTER);
        await click(driver, '[data-period="PM"]');
        await click(driver, '[data-minutes="60"]');
        assert.equal(await digits(driver), '12:30');
        assert.equal(
            await driver.executeScript('return document.querySelector(".period-option.is-selected").dataset.period'),
            'AM',
        );
    });

    test('the action menu lists the seven actions, and a choice is saved and closes it', async () => {
        await click(driver, '.action-button');
        assert.equal(await isShown(driver, '.action-menu'), true);
        const texts = await driver.executeScript(
            'return [...document.querySelectorAll(".action-item")].map((item) => item.textContent)',
        );
        assert.deepEqual(texts, [
            'إيقاف التشغيل',
            'إعادة التشغيل',
            'وضع السكون',
            'وضع الإسبات',
            'قفل الشاشة',
            'تسجيل الخروج',
            'إطفاء الشاشة',
        ]);
        await click(driver, '[data-action="restart"]');
        assert.equal(await isShown(driver, '.action-menu'), false);
        assert.equal(await (await find(driver, '.action-text')).getText(), 'إعادة التشغيل');
        await waitFor(() => readSettings(program.home).last_action === 'restart', { what: 'the saved action' });
    });

    // A running timer ticks once a second. A tick rewrites the digits whose text changed and nothing else on the
    // page: not the title bar, not the banner whose moment stays the same, and not an overlay that is open
    // over the view. Each rewrite also changes what the page shows; nothing is written again as it was.
    test('a tick rewrites only the digits that changed, under either overlay too', async () => {
        assert.equal((await invoke(driver, 'start_countdown', { seconds: 3600, action: 'shutdown' })).ok, true);
        const status = 'return document.querySelector(".timer-area").dataset.status';
        await waitFor(async () => (await driver.executeScript(status)) === 'running', { what: 'the first tick' });
        for (const overlay of [null, 'settings', 'tasks']) {
            if (overlay) {
                await withPageState(driver, `({ setState }) => setState({ ${overlay}Open: true })`);
                await waitFor(() => isShown(driver, `#${overlay}-view .overlay-bar`), { what: `the ${overlay} view` });
            }
            await driver.executeScript(`
                const frame = document.getElementById('frame');
                const records = [];
                const observer = new MutationObserver((seen) => records.push(...seen));
                observer.observe(frame, {
                    subtree: true, childList: true, attributes: true, characterData: true,
                    attributeOldValue: true, characterDataOldValue: true,
                });
                window.__tickRecords = { observer, records };`);
            // Two changes of the seconds digit's text: two ticks, at least.
            await waitFor(
                () =>
                    driver.executeScript(`
                        const seconds = document.querySelector('.digit-unit[data-unit="seconds"] .digit');
                        const { observer, records } = window.__tickRecords;
                        records.push(...observer.takeRecords());
                        const texts = records.filter((record) => record.type !== 'attributes' &&
                            (record.target === seconds || record.target.parentNode === seconds));
                        return texts.length >= 2;`),
                { what: `two ticks${overlay ? ` under the ${overlay} view` : ''}` },
            );
            // Each record as the element it touched and what it changed; and every node and attribute whose
            // values, one after another and ending with the value it holds now, repeat one.
            const seen = await driver.executeScript(`
                const { observer, records } = window.__tickRecords;
                records.push(...observer.takeRecords());
                observer.disconnect();
                const name = (element) => (element.closest('.digit') ? 'digit' : element.id || element.className);
                const histories = new Map();
                const touched = records.map((record) => {
                    const element = record.target instanceof Element ? record.target : record.target.parentElement;
                    const change = record.type === 'attributes' ? record.attributeName : record.type;
                    if (record.type !== 'childList') {
                        const node = histories.get(record.target) ?? new Map();
                        histories.set(record.target, node);
                        node.set(change, [...(node.get(change) ?? []), record.oldValue]);
                    }
                    return name(element) + ' ' + change;
                });
                const repeated = [];
                for (const [node, changes] of histories) {
                    for (const [change, values] of changes) {
                        values.push(change === 'characterData' ? node.data : node.getAttribute(change));
                        if (values.some((value, index) => index > 0 && value === values[index - 1]))
                            repeated.push(change + ': ' + values.join(' → '));
                    }
                }
                return { touched: [...new Set(touched)], repeated };`);
            const allowed = ['digit characterData', 'digit childList', 'digit aria-label'];
            assert.deepEqual(
                seen.touched.filter((touched) => !allowed.includes(touched)),
                [],
                overlay ? `under the ${overlay} view` : 'the view alone',
            );
            assert.deepEqual(seen.repeated, []);
            if (overlay)
                await withPageState(driver, `({ setState }) => setState({ ${overlay}Open: false })`);
        }
    });
});
