// The settings view as a person uses it: tabs, check items and their help marks, the clamped number fields,
// the live explanation, the language and theme choices, and the dry-run toggle; every change lands in
// settings.json at once.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, beforeEach, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { pageDrawn } from './page_support.mjs';
import { settingsRecord, startProgram, waitFor } from './support.mjs';

const stored = (program) => JSON.parse(fs.readFileSync(program.home.settingsPath, 'utf8'));

// Waits until settings.json holds `value` under `key`.
async function storedValue(program, key, value) {
    await waitFor(() => stored(program)[key] === value, { what: `settings.json ${key} = ${JSON.stringify(value)}` });
}

describe('the settings view', () => {
    let program;
    let driver;
    const view = () => driver.findElement(By.css('#settings-view'));
    const inView = (css) => driver.findElement(By.css(`#settings-view ${css}`));
    const isOpen = async () => !(await driver.executeScript('return document.getElementById("settings-view").hidden;'));

    before(async () => {
        program = await startProgram({ settings: settingsRecord({ language: 'en', theme: 'dark' }) });
        driver = program.driver;
        await waitFor(async () => (await driver.findElements(By.css('#settings-button'))).length > 0, {
            what: 'the title bar',
        });
        // A click before the page has drawn its first state may land before its handlers are in place.
        await pageDrawn(driver);
    });
    after(async () => {
        await program?.stop();
    });

    // Every case starts on a freshly opened view, on its general tab.
    beforeEach(async () => {
        if (await isOpen())
            await driver.findElement(By.css('#settings-view .overlay-close')).click();
        await driver.findElement(By.css('#settings-button')).click();
        await waitFor(isOpen, { what: 'the settings view to open' });
    });

    test('opens on the general tab with the stored values, and its back and close buttons close it', async () => {
        const selected = await inView('.settings-tab[aria-selected="true"]').getAttribute('data-tab');
        assert.equal(selected, 'general');
        const checked = await driver.executeScript(`
            return Object.fromEntries([...document.querySelectorAll('#settings-view .check-item')]
                .map((item) => [item.dataset.key, item.getAttribute('aria-checked') === 'true']));`);
        assert.deepEqual(checked, {
            notifications: true,
            hotkeys: true,
            application_startup: false,
            restore_timer_on_startup: true,
            save_timer_type: true,
            run_minimized: false,
            hide_on_close: true,
            prevent_sleep: false,
            hibernation_instead_of_sleep: false,
            forced_shutdown: false,
            remove_developer_icon: false,
        });
        assert.equal(await inView('.overlay-title').getText(), 'Settings');

        await inView('.back-button').click();
        await waitFor(async () => !(await isOpen()), { what: 'back to close the view' });
        await driver.findElement(By.css('#settings-button')).click();
        await waitFor(isOpen, { what: 'the settings view to open again' });
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await waitFor(async () => !(await isOpen()), { what: 'Escape to close the view' });
        await driver.findElement(By.css('#settings-button')).click();
        await waitFor(isOpen, { what: 'the settings view to open again' });
    });

    test('a check item turns its setting over, but its help mark does not', async () => {
        const hotkeys = inView('.check-item[data-key="hotkeys"]');
        await hotkeys.findElement(By.css('.help-mark')).click();
        await inView('.check-item[data-key="notifications"]').click();
        await storedValue(program, 'notifications', false);
        assert.equal(stored(program).hotkeys, true, 'the help mark changed hotkeys');
        assert.equal(await hotkeys.getAttribute('aria-checked'), 'true');

        await hotkeys.click();
        await storedValue(program, 'hotkeys', false);
        assert.equal(await hotkeys.getAttribute('aria-checked'), 'false');
        await hotkeys.click();
        await inView('.check-item[data-key="notifications"]').click();
        await storedValue(program, 'notifications', true);
        await storedValue(program, 'hotkeys', true);
        // Every save carries the whole record, the keys without a control unchanged.
        const record = stored(program);
        assert.deepEqual(Object.keys(record), Object.keys(settingsRecord()));
        assert.equal(record.dry_run, true);
        assert.equal(record.last_timer_seconds, 3600);
    });

    test('removing the developer icon hides the dry-run toggle at once and keeps dry run', async () => {
        const toggle = inView('.dry-run-toggle');
        assert.equal(await toggle.isDisplayed(), true);
        assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
        assert.equal(await toggle.getAttribute('title'), 'Toggle test dry-run simulation mode');

        await inView('.check-item[data-key="remove_developer_icon"]').click();
        await waitFor(async () => !(await toggle.isDisplayed()), { what: 'the dry-run toggle to hide' });
        await storedValue(program, 'remove_developer_icon', true);
        assert.equal(stored(program).dry_run, true);

        await inView('.check-item[data-key="remove_developer_icon"]').click();
        await storedValue(program, 'remove_developer_icon', false);
        assert.equal(await toggle.isDisplayed(), true);
    });

    test('the dry-run toggle turns dry run over', async () => {
        const toggle = inView('.dry-run-toggle');
        // Dry run is only ever off for an instant here and nothing is started meanwhile.
        await toggle.click();
        await storedValue(program, 'dry_run', false);
        assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
        await toggle.click();
        await storedValue(program, 'dry_run', true);
    });

    test('number fields store clamped values and the explanation follows them', async () => {
        await inView('.settings-tab[data-tab="audio"]').click();
        const field = (key) => inView(`.number-input[data-key="${key}"]`);
        const explanation = () => inView('.audio-explanation').getText();
        assert.equal(
            await explanation(),
            'The volume will decrease every 5 minutes. by 2% until it reaches 5% of the overall volume',
        );

        // Each case selects the whole text and types over it, as a person replaces a number.
        const cases = [
            ['volume_decrease_percentage', '0', 1],
            ['volume_decrease_percentage', '75', 50],
            ['volume_decrease_min_level', '0', 0],
            ['volume_decrease_min_level', '150', 100],
            ['volume_decrease_interval_min', '12', 12],
        ];
        for (const [key, typed, value] of cases) {
            const input = field(key);
            await input.click();
            await input.sendKeys(Key.chord(Key.CONTROL, 'a'));
            await input.sendKeys(typed);
            await storedValue(program, key, value);
            assert.equal(await input.getAttribute('value'), String(value), `${key} after typing ${typed}`);
        }
        assert.equal(
            await explanation(),
            'The volume will decrease every 12 minutes. by 50% until it reaches 100% of the overall volume',
        );

        // Deleting every digit stores the lowest value and shows it.
        const interval = field('volume_decrease_interval_min');
        await interval.click();
        await interval.sendKeys(Key.chord(Key.CONTROL, 'a'));
        await interval.sendKeys(Key.BACK_SPACE);
        await storedValue(program, 'volume_decrease_interval_min', 1);
        assert.equal(await interval.getAttribute('value'), '1');
        assert.match(await explanation(), /^The volume will decrease every 1 minutes\./);
    });

    test('language and theme change the whole page at once', async () => {
        await inView('.settings-tab[data-tab="appearance"]').click();
        const frame = driver.findElement(By.css('#frame'));
        const backArrowFlipped = () =>
            driver.executeScript(`
                const arrow = document.querySelector('#settings-view .back-button .icon-arrow-start');
                return getComputedStyle(arrow).transform !== 'none';`);
        assert.equal(await frame.getAttribute('dir'), 'ltr');
        assert.equal(await backArrowFlipped(), false, 'the English back arrow points left');

        await inView('.choice-button[data-value="ar"]').click();
        await waitFor(async () => (await frame.getAttribute('dir')) === 'rtl', { what: 'a right-to-left frame' });
        assert.equal(await inView('.overlay-title').getText(), 'الإعدادات');
        assert.equal(await inView('.back-text').getText(), 'رجوع');
        assert.equal(await backArrowFlipped(), true, 'the Arabic back arrow points right');
        await storedValue(program, 'language', 'ar');
        // The language choices read the same in both languages.
        assert.equal(await inView('.choice-button[data-value="en"]').getText(), 'English');

        await inView('.choice-button[data-value="en"]').click();
        await waitFor(async () => (await frame.getAttribute('dir')) === 'ltr', { what: 'a left-to-right frame' });
        assert.equal(await inView('.overlay-title').getText(), 'Settings');
        assert.equal(await backArrowFlipped(), false);
        assert.equal(await driver.executeScript('return [document.documentElement.lang, document.documentElement.dir].join();'), 'ar,rtl');
        await storedValue(program, 'language', 'en');

        await inView('.choice-button[data-value="light"]').click();
        await waitFor(async () => (await frame.getAttribute('class')).includes('theme-light'), { what: 'the light theme' });
        await storedValue(program, 'theme', 'light');
        assert.equal(await inView('.choice-button[data-value="light"]').getAttribute('aria-pressed'), 'true');
        await inView('.choice-button[data-value="dark"]').click();
        await waitFor(async () => (await frame.getAttribute('class')).includes('theme-dark'), { what: 'the dark theme' });
        await storedValue(program, 'theme', 'dark');
        assert.ok(await view().isDisplayed());
    });
});
