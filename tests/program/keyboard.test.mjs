// The page by keyboard alone: Tab stays inside an open overlay and only stops on what is seen, focus goes into
// an overlay and back to its opener, Space acts on a focused control and is the pause hotkey elsewhere, the
// action menu follows the arrow keys, focus survives redraws, controls carry names, and the focus ring keeps
// 3:1 against its background in both themes. Every program runs with dry run on, and the stand-in
// `systemctl` keeps the tasks away from a real service manager.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { contrastRatio, over, parseColour } from '../../ui/tests/contrast.js';
import {
    Key,
    digits,
    emit,
    pageDrawn,
    pressKey,
    readSettings,
    timerState,
    waitForStatus,
    withPageState,
} from './page_support.mjs';
import { invoke, quietServiceManager, settingsRecord, startProgram, waitFor } from './support.mjs';

// What the focused element is and how it looks, or null for the page body. `layers` are the background
// colours from the element's parent outwards: the ring is drawn over them.
const focusReport = (driver) =>
    driver.executeScript(`
        const element = document.activeElement;
        if (!element || element === document.body)
            return null;
        const box = element.getBoundingClientRect();
        const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        const style = getComputedStyle(element);
        const layers = [];
        for (let node = element.parentElement; node; node = node.parentElement)
            layers.push(getComputedStyle(node).backgroundColor);
        return {
            name: [element.tagName.toLowerCase(), ...element.classList].join('.'),
            overlay: element.closest('.overlay')?.id ?? null,
            topmost: element === top || element.contains(top),
            ring: { style: style.outlineStyle, width: parseFloat(style.outlineWidth), colour: style.outlineColor },
            layers,
        };`);

// A number for the focused element, the same each time it has focus, so that a Tab cycle can tell when it is
// back at its start.
const focusId = (driver) =>
    driver.executeScript(`
        const element = document.activeElement;
        if (!element || element === document.body)
            return null;
        window.__ids ??= { map: new WeakMap(), next: 0 };
        if (!window.__ids.map.has(element))
            window.__ids.map.set(element, window.__ids.next++);
        return window.__ids.map.get(element);`);

// The ring's contrast against the colour it is drawn on: the ancestors' backgrounds painted one over another.
function ringContrast({ ring, layers }) {
    let background = { r: 255, g: 255, b: 255, a: 1 };
    for (const layer of [...layers].reverse())
        background = over(parseColour(layer), background);
    return contrastRatio(over(parseColour(ring.colour), background), background);
}

// Presses Tab until focus is back where it started, checking every stop on the way; returns the stops.
async function tabCycle(driver, check) {
    await pressKey(driver, Key.TAB);
    const first = await focusId(driver);
    const stops = [];
    for (let presses = 0; presses < 80; ++presses) {
        const report = await focusReport(driver);
        assert.ok(report, `Tab ${presses + 1} left focus on the page body`);
        check(report);
        stops.push(report.name);
        await pressKey(driver, Key.TAB);
        if ((await focusId(driver)) === first)
            return stops;
    }
    assert.fail(`Tab never came back to its first stop: ${stops.join(', ')}`);
}

// Every stop is visible (the topmost element at its own centre) and ringed at 3:1 or better.
function seenAndRinged(report) {
    assert.ok(report.topmost, `${report.name} is covered`);
    assert.equal(report.ring.style, 'solid', `${report.name} has no ring`);
    assert.ok(report.ring.width >= 2, `${report.name}'s ring is ${report.ring.width} px`);
    const ratio = ringContrast(report);
    assert.ok(ratio >= 3, `${report.name}'s ring ${report.ring.colour} has ${ratio.toFixed(2)}:1`);
}

// The reachable controls inside `css`, as the page counts them.
const controlsIn = (driver, css) =>
    driver.executeScript(
        `return [...document.querySelectorAll(arguments[0] + ' :is(button, input, select, [tabindex])')]
             .filter((element) => element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0)
             .length;`,
        css,
    );

const activeId = (driver) => driver.executeScript('return document.activeElement?.id || null');
const activeMatches = (driver, css) =>
    driver.executeScript('return document.activeElement?.matches(arguments[0]) ?? false', css);
const focusOn = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).focus()', css);
const shown = (driver, css) => driver.executeScript('return !document.querySelector(arguments[0]).hidden', css);

const task = (id, title) => ({
    id,
    title,
    action: 'sleep',
    target_time: '02:30',
    target_date: null,
    repeat: 'daily',
    enabled: true,
    windows_task_registered: false,
    created_at: '2023-11-14T22:13:20.000Z',
    next_run: null,
    last_error: null,
});

describe('the page by keyboard', () => {
    let program;
    let driver;
    before(async () => {
        program = await startProgram({
            settings: settingsRecord({ theme: 'light' }),
            env: (root) => {
                fs.writeFileSync(
                    path.join(root, 'config', 'velmora', 'tasks.json'),
                    JSON.stringify([task('1700000000001', 'Backup'), task('1700000000002', 'Night')], null, 2),
                );
                return quietServiceManager(root);
            },
        });
        driver = program.driver;
        await pageDrawn(driver);
    });
    after(async () => {
        await program?.stop();
    });
    afterEach(async () => {
        await withPageState(driver, '(m) => m.setState({ settingsOpen: false, tasksOpen: false })');
        const cancelled = await invoke(driver, 'cancel_timer');
        await emit(driver, 'timer-tick', cancelled.value);
        await driver.executeScript(`document.querySelector('[data-minutes="0"]').click();
                                    document.activeElement?.blur();`);
    });

    // Changes the theme and waits until the frame's background has faded to the theme's own.
    const withTheme = async (theme) => {
        await withPageState(driver, `(m) => m.saveSettings({ theme: ${JSON.stringify(theme)} })`);
        await waitFor(
            () =>
                driver.executeScript(`
                    const frame = document.getElementById('frame');
                    const probe = document.createElement('div');
                    probe.style.setProperty('background-color', 'var(--bg-window)');
                    frame.append(probe);
                    const settled = getComputedStyle(probe).backgroundColor === getComputedStyle(frame).backgroundColor;
                    probe.remove();
                    return settled;`),
            { what: `the ${theme} background` },
        );
    };

    test('the settings view: Tab stops only on its own seen controls, and Escape returns to its button', async () => {
        await focusOn(driver, '#settings-button');
        await pressKey(driver, Key.ENTER);
        await waitFor(() => activeMatches(driver, '#settings-view'), { what: 'focus in the settings view' });

        const stops = await tabCycle(driver, (report) => {
            assert.equal(report.overlay, 'settings-view', `${report.name} is outside the view`);
            seenAndRinged(report);
        });
        assert.equal(stops.length, await controlsIn(driver, '#settings-view'));
        assert.equal(
            stops.filter((name) => name.startsWith('span.help-mark')).length,
            await driver.executeScript('return document.querySelectorAll("#settings-view .help-mark").length'),
            'help marks by Tab',
        );

        await pressKey(driver, Key.ESCAPE);
        await waitFor(async () => !(await shown(driver, '#settings-view')), { what: 'the view to close' });
        assert.equal(await activeId(driver), 'settings-button');
    });

    test('the tasks view in the dark theme: the same, and a closed view from the tray gives focus to its button', async () => {
        await withTheme('dark');
        try {
            await focusOn(driver, '#tasks-button');
            await pressKey(driver, Key.SPACE);
            await waitFor(() => activeMatches(driver, '#tasks-view'), { what: 'focus in the tasks view' });
            await waitFor(async () => (await controlsIn(driver, '#tasks-view .task-list')) === 8, { what: 'the two cards' });
            const stops = await tabCycle(driver, (report) => {
                assert.equal(report.overlay, 'tasks-view', `${report.name} is outside the view`);
                seenAndRinged(report);
            });
            assert.equal(stops.length, await controlsIn(driver, '#tasks-view'));
            await driver.findElement({ css: '#tasks-view .back-button' }).click();
            await waitFor(async () => (await activeId(driver)) === 'tasks-button', { what: 'focus back on the tasks button' });

            // The tray's "Settings" has no control of its own: focus goes into the view, and back to the
            // settings button when the view closes.
            await emit(driver, 'open-settings');
            await waitFor(() => activeMatches(driver, '#settings-view'), { what: 'focus in the settings view' });
            await pressKey(driver, Key.ESCAPE);
            await waitFor(async () => (await activeId(driver)) === 'settings-button', { what: 'focus on the settings button' });
        } finally {
            await withTheme('light');
        }
    });

    test('the timer view in both themes: every stop is seen and ringed', async () => {
        for (const theme of ['light', 'dark']) {
            await withTheme(theme);
            await driver.executeScript('document.activeElement?.blur()');
            const stops = await tabCycle(driver, (report) => {
                assert.equal(report.overlay, null);
                seenAndRinged(report);
            });
            assert.equal(stops.length, await controlsIn(driver, '#frame'), theme);
        }
        await withTheme('light');
    });

    test('Space acts on a focused control, and pauses and resumes from anywhere else', async () => {
        // A quick button adds its minutes; so does Enter.
        await focusOn(driver, '[data-minutes="10"]');
        await pressKey(driver, Key.SPACE);
        await waitFor(async () => (await digits(driver)) === '00:10:00', { what: '10 minutes from Space' });
        await pressKey(driver, Key.ENTER);
        await waitFor(async () => (await digits(driver)) === '00:20:00', { what: '20 minutes from Enter' });
        assert.equal((await timerState(driver)).status, 'idle');

        // Space on the focused start button starts; focus passes to the pause button that takes its place.
        await focusOn(driver, '.start-button');
        await pressKey(driver, Key.SPACE);
        const running = await waitForStatus(driver, 'running');
        assert.equal(running.initial_seconds, 1200);
        await waitFor(() => activeMatches(driver, '.pause-button'), { what: 'focus on the pause button' });
        await pressKey(driver, Key.SPACE);
        await waitForStatus(driver, 'paused');
        await waitFor(() => activeMatches(driver, '.start-button'), { what: 'focus back on the start button' });

        // With focus on no control, Space is the hotkey: on the page body it resumes, on an open overlay, which
        // holds focus itself, it pauses.
        await driver.executeScript('document.activeElement.blur()');
        await pressKey(driver, Key.SPACE);
        await waitForStatus(driver, 'running');
        await focusOn(driver, '#settings-button');
        await pressKey(driver, Key.ENTER);
        await waitFor(() => activeMatches(driver, '#settings-view'), { what: 'focus in the settings view' });
        await pressKey(driver, Key.SPACE);
        await waitForStatus(driver, 'paused');
        assert.equal(await shown(driver, '#settings-view'), true);
    });

    test('the action menu: opens on its choice, arrows, Home and End move, Enter and Space choose, Escape leaves', async () => {
        const focusedAction = () => driver.executeScript('return document.activeElement?.dataset.action ?? null');
        await focusOn(driver, '.action-button');
        await pressKey(driver, Key.ENTER);
        await waitFor(async () => (await focusedAction()) === 'shutdown', { what: 'focus on the chosen action' });
        for (const [key, action] of [
            [Key.ARROW_DOWN, 'restart'],
            [Key.END, 'turn_off_display'],
            [Key.ARROW_DOWN, 'shutdown'],
            [Key.ARROW_UP, 'turn_off_display'],
            [Key.HOME, 'shutdown'],
            [Key.ARROW_UP, 'turn_off_display'],
            [Key.ARROW_UP, 'sign_out'],
        ]) {
            await pressKey(driver, key);
            assert.equal(await focusedAction(), action);
        }
        await pressKey(driver, Key.ENTER);
        assert.equal(await shown(driver, '.action-menu'), false);
        assert.equal(await activeMatches(driver, '.action-button'), true);
        await waitFor(() => readSettings(program.home).last_action === 'sign_out', { what: 'the saved action' });

        await pressKey(driver, Key.ARROW_DOWN);
        assert.equal(await focusedAction(), 'sign_out');
        await pressKey(driver, Key.ARROW_DOWN);
        await pressKey(driver, Key.SPACE);
        await waitFor(() => readSettings(program.home).last_action === 'turn_off_display', { what: 'the action from Space' });
        assert.equal(await activeMatches(driver, '.action-button'), true);

        // Escape closes only the menu: the screen-off lock, which Escape also ends, stays on.
        await emit(driver, 'screen-off-lock-changed', true);
        await pressKey(driver, Key.ARROW_UP);
        assert.equal(await focusedAction(), 'turn_off_display');
        await pressKey(driver, Key.ESCAPE);
        assert.equal(await shown(driver, '.action-menu'), false);
        assert.equal(await activeMatches(driver, '.action-button'), true);
        assert.equal(await shown(driver, '#screen-off-banner'), true);
        await emit(driver, 'screen-off-lock-changed', false);

        // Tab closes the menu and goes on past its button.
        await pressKey(driver, Key.ENTER);
        await pressKey(driver, Key.TAB);
        assert.equal(await shown(driver, '.action-menu'), false);
        assert.equal(await activeMatches(driver, '.quick-button'), true);
        await withPageState(driver, '(m) => m.saveSettings({ last_action: "shutdown" }).then(() => m.setState({ selectedAction: "shutdown" }))');
    });

    test('focus stays on a control through redraws: digit editing, a cleared field, a deleted task', async () => {
        // Enter on a digit opens its box; Enter in the box closes it and focus is on the digit again.
        await focusOn(driver, '.digit-unit[data-unit="minutes"] .digit');
        await pressKey(driver, Key.ENTER);
        await waitFor(() => activeMatches(driver, '.digit-unit[data-unit="minutes"] input'), { what: 'the minutes box' });
        await pressKey(driver, '5');
        await pressKey(driver, Key.ENTER);
        await waitFor(() => activeMatches(driver, '.digit-unit[data-unit="minutes"] .digit'), { what: 'the minutes digit' });
        assert.equal(await digits(driver), '00:05:00');

        // The clear button goes once the fields are zero; focus goes to the start button.
        await focusOn(driver, '.trash-button');
        await pressKey(driver, Key.ENTER);
        await waitFor(() => activeMatches(driver, '.start-button'), { what: 'focus on the start button' });

        // A deleted task hands focus to the next task's delete button, the last one to the add button.
        await driver.executeScript('document.getElementById("tasks-button").click()');
        const deleteButtons = () =>
            driver.executeScript('return [...document.querySelectorAll("#tasks-view .task-delete")].map((b) => b.getAttribute("aria-label"))');
        await waitFor(async () => (await deleteButtons()).length === 2, { what: 'two cards' });
        assert.deepEqual(await deleteButtons(), ['حذف «Backup»', 'حذف «Night»']);
        await focusOn(driver, '#tasks-view .task-card[data-id="1700000000001"] .task-delete');
        await pressKey(driver, Key.ENTER);
        await waitFor(async () => (await deleteButtons()).length === 1, { what: 'one card left' });
        await waitFor(() => activeMatches(driver, '.task-card[data-id="1700000000002"] .task-delete'), {
            what: 'focus on the next delete button',
        });
        await pressKey(driver, Key.SPACE);
        await waitFor(async () => (await deleteButtons()).length === 0, { what: 'no card left' });
        await waitFor(() => activeMatches(driver, '#tasks-view .tasks-add'), { what: 'focus on the add button' });
    });

    test('names: digits by unit and value, the task form and its days, edit, run and delete by task, help marks by their text', async () => {
        const digitNames = () =>
            driver.executeScript('return [...document.querySelectorAll(".digit-unit:not([hidden]) .digit")].map((d) => d.getAttribute("aria-label"))');
        await driver.executeScript('document.querySelector(\'[data-minutes="10"]\').click()');
        assert.deepEqual(await digitNames(), ['0 ساعات', '10 دقائق', '0 ثوانٍ']);
        await withPageState(driver, '(m) => m.saveSettings({ language: "en" })');
        try {
            assert.deepEqual(await digitNames(), ['0 hours', '10 minutes', '0 seconds']);
            await driver.executeScript('document.querySelector(\'[data-mode="specific_time"]\').click()');
            assert.deepEqual(await digitNames(), ['hour 02', 'minute 30']);
            await driver.executeScript('document.querySelector(\'[data-mode="countdown"]\').click()');

            await driver.executeScript('document.getElementById("tasks-button").click()');
            await driver.executeScript('document.querySelector("#tasks-view .tasks-add").click()');
            const formNames = await driver.executeScript(
                'return [...document.querySelectorAll("#tasks-view .task-form :is(input, select)")].map((c) => c.getAttribute("aria-label"))',
            );
            assert.deepEqual(formNames, ['Task Name', 'Time', 'Date', 'Action', 'Repeat']);
            // The day toggles by their full names, in a group named for them.
            const dayNames = await driver.executeScript(`const group = document.querySelector('#tasks-view .task-days');
                return [group.getAttribute('role'), group.getAttribute('aria-label'),
                        ...[...group.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'))];`);
            assert.deepEqual(dayNames, ['group', 'Days to repeat on', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']);
            await withPageState(driver, '(m) => m.setState({ tasks: [' + JSON.stringify(task('1', 'Backup')) + '] })');
            const cardNames = await driver.executeScript(
                'return [...document.querySelectorAll("#tasks-view .task-card button")].map((b) => b.getAttribute("aria-label"))',
            );
            assert.deepEqual(cardNames, ['Backup', 'Edit "Backup"', 'Run "Backup" now', 'Delete "Backup"']);

            // A help mark shows its text while it has focus, and names it as its description.
            await driver.executeScript('document.getElementById("settings-button").click()');
            await focusOn(driver, '#settings-view .check-item[data-key="hotkeys"] .help-mark');
            const help = await driver.executeScript(`
                const mark = document.activeElement;
                const tip = document.getElementById(mark.getAttribute('aria-describedby'));
                const item = mark.closest('.check-item');
                return {
                    tip: tip.textContent,
                    shown: !tip.hidden && tip.getClientRects().length > 0,
                    itemDescribedBy: item.getAttribute('aria-describedby') === tip.id,
                    itemName: document.getElementById(item.getAttribute('aria-labelledby')).textContent,
                };`);
            assert.deepEqual(help, {
                tip: 'Enable keyboard shortcuts (Space to toggle, Enter to start, Esc to close)',
                shown: true,
                itemDescribedBy: true,
                itemName: 'Hotkeys',
            });
            // Enter and Space on the mark leave the setting alone; Escape first dismisses the tip, then the view.
            await pressKey(driver, Key.ENTER);
            await pressKey(driver, Key.SPACE);
            await pressKey(driver, Key.ESCAPE);
            assert.equal(await driver.executeScript('return document.getElementById("setting-help-hotkeys").hidden'), true);
            assert.equal(await shown(driver, '#settings-view'), true);
            assert.equal(
                await driver.executeScript('return document.querySelector(\'.check-item[data-key="hotkeys"]\').getAttribute("aria-checked")'),
                'true',
            );
            await pressKey(driver, Key.ESCAPE);
            await waitFor(async () => (await activeId(driver)) === 'settings-button', { what: 'focus on the settings button' });
        } finally {
            await withPageState(driver, '(m) => m.saveSettings({ language: "ar" })');
        }
    });
});
