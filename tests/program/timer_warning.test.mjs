// The timer's last warning end to end, in dry run: a minute before the action the program asks the desktop's
// notification server (here a stand-in on a private bus) for a critical notification with Postpone and Cancel,
// and the page shows the same warning; each button does what the tray's entry does.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { startNotificationServer } from './notification_server.mjs';
import { invoke, settingsRecord, sleep, startProgram, waitFor } from './support.mjs';

const warningActions = ['postpone', 'Postpone 10 min', 'cancel', 'Cancel timer'];

// The next warning the server is asked for after the first `seen` notifications.
function nextWarning(server, seen) {
    return waitFor(() => server.notified.slice(seen).find((call) => call.actions.length > 0), {
        timeoutMs: 20000,
        what: 'the warning notification',
    });
}

async function pageEvents(driver) {
    return driver.executeScript('return window.__seen;');
}

describe('the last warning with a notification server that offers actions', () => {
    let notifications;
    let program;
    let schedulePath;
    before(async () => {
        notifications = await startNotificationServer();
        program = await startProgram({
            settings: settingsRecord({ language: 'en', dry_run: true }),
            env: () => ({ DBUS_SESSION_BUS_ADDRESS: notifications.busAddress }),
        });
        schedulePath = path.join(program.home.env.XDG_CONFIG_HOME, 'velmora', 'active_schedule.json');
        await program.driver.executeScript(`
            window.__seen = [];
            window.velmora.listen('timer-tick', (state) => window.__seen.push(['timer-tick', state]));
            window.velmora.listen('timer-warning', (seconds) => window.__seen.push(['timer-warning', seconds]));`);
    });
    after(async () => {
        await program?.stop();
        notifications?.stop();
    });

    test('a 65-second countdown warns with both buttons, and Postpone moves its end by 10 minutes', async () => {
        const { driver } = program;
        const { server } = notifications;
        const started = await invoke(driver, 'start_countdown', { seconds: 65, action: 'shutdown' });
        assert.equal(started.ok, true, `rejected with ${started.error}`);
        const savedEnd = () => Date.parse(JSON.parse(fs.readFileSync(schedulePath, 'utf8')).target_timestamp);
        const endBefore = savedEnd();

        const warning = await nextWarning(server, 0);
        console.log('Notify as recorded:', JSON.stringify(warning));
        assert.equal(warning.appName, 'Velmora');
        assert.equal(warning.summary, 'Velmora');
        assert.match(warning.body, /^\[Dry Run\] Will simulate: SHUT DOWN in (60|59) secs$/);
        assert.deepEqual(warning.actions, warningActions);
        assert.equal(warning.hints.urgency, 2, 'critical');
        assert.equal(warning.expireTimeout, 0, 'never expires');

        // The page shows the same warning.
        await waitFor(async () => (await pageEvents(driver)).some(([name, value]) => name === 'timer-warning' && value > 0), {
            what: 'timer-warning in the page',
        });
        const strip = await driver.executeScript(
            `const strip = document.getElementById('timer-warning');
             return { hidden: strip.hidden, text: strip.textContent };`,
        );
        assert.equal(strip.hidden, false);
        assert.match(strip.text, /SHUT DOWN in \d+ secs.*Postpone 10 min.*Cancel timer/);

        await driver.executeScript('window.__seen = [];');
        notifications.press(warning.id, 'postpone');
        const postponed = await waitFor(
            async () =>
                (await pageEvents(driver)).find(([name, state]) => name === 'timer-tick' && state.remaining_seconds > 600)?.[1],
            { what: 'the postponed timer-tick' },
        );
        assert.equal(postponed.status, 'running');
        const state = (await invoke(driver, 'get_timer_state')).value;
        console.log('State after Postpone:', JSON.stringify(state));
        assert.equal(state.status, 'running');
        assert.ok(state.remaining_seconds > 600 && state.remaining_seconds <= 660, JSON.stringify(state));
        assert.equal(savedEnd() - endBefore, 600_000, 'the saved end moved by 10 minutes');
        await waitFor(() => server.closed.includes(warning.id), { what: 'the warning to be closed' });
        await waitFor(async () => (await pageEvents(driver)).some(([name, value]) => name === 'timer-warning' && value === null), {
            what: 'the withdrawal in the page',
        });
        assert.equal(await driver.executeScript(`return document.getElementById('timer-warning').hidden;`), true);
    });

    test('Cancel cancels the timer', async () => {
        const { driver } = program;
        const { server } = notifications;
        const seen = server.notified.length;
        assert.equal((await invoke(driver, 'start_countdown', { seconds: 65, action: 'restart' })).ok, true);
        const warning = await nextWarning(server, seen);
        assert.match(warning.body, /RESTART in (60|59) secs$/);

        notifications.press(warning.id, 'cancel');
        const state = await waitFor(
            async () => {
                const current = (await invoke(driver, 'get_timer_state')).value;
                return current.status === 'idle' ? current : undefined;
            },
            { what: 'the cancelled timer' },
        );
        console.log('State after Cancel:', JSON.stringify(state));
        assert.equal(fs.existsSync(schedulePath), false, 'the cancelled timer is no longer saved');
        await waitFor(() => server.closed.includes(warning.id), { what: 'the warning to be closed' });
        await waitFor(() => server.notified.slice(seen).some((call) => /cancelled/i.test(call.body)), {
            what: "the tray's cancelled notification",
        });
    });
});

// The window's strip offers the same two buttons as the desktop's warning.
describe('the warning strip in the window', () => {
    let notifications;
    let program;
    before(async () => {
        notifications = await startNotificationServer();
        program = await startProgram({
            settings: settingsRecord({ language: 'en', dry_run: true }),
            env: () => ({ DBUS_SESSION_BUS_ADDRESS: notifications.busAddress }),
        });
    });
    after(async () => {
        await program?.stop();
        notifications?.stop();
    });

    test('Postpone in the strip postpones by 10 minutes and the strip goes', async () => {
        const { driver } = program;
        assert.equal((await invoke(driver, 'start_countdown', { seconds: 65, action: 'shutdown' })).ok, true);
        await waitFor(() => driver.executeScript(`return !document.getElementById('timer-warning').hidden;`), {
            timeoutMs: 20000,
            what: 'the strip',
        });
        await driver.findElement(By.css('#timer-warning button[data-answer="postpone"]')).click();
        const state = await waitFor(
            async () => {
                const current = (await invoke(driver, 'get_timer_state')).value;
                return current.remaining_seconds > 600 ? current : undefined;
            },
            { what: 'the postponed timer' },
        );
        assert.equal(state.status, 'running');
        await waitFor(() => driver.executeScript(`return document.getElementById('timer-warning').hidden;`), {
            what: 'the strip to go',
        });
        await waitFor(() => notifications.server.closed.length > 0, { what: 'the desktop warning to be closed' });
    });
});

describe('the last warning with notifications off', () => {
    let notifications;
    let program;
    before(async () => {
        notifications = await startNotificationServer();
        program = await startProgram({
            settings: settingsRecord({ language: 'en', dry_run: true, notifications: false }),
            env: () => ({ DBUS_SESSION_BUS_ADDRESS: notifications.busAddress }),
        });
    });
    after(async () => {
        await program?.stop();
        notifications?.stop();
    });

    test('nothing is shown on the desktop or in the page', async () => {
        const { driver } = program;
        await driver.executeScript(`
            window.__warnings = [];
            window.velmora.listen('timer-warning', (seconds) => window.__warnings.push(seconds));`);
        assert.equal((await invoke(driver, 'start_countdown', { seconds: 62, action: 'shutdown' })).ok, true);
        await waitFor(
            async () => (await invoke(driver, 'get_timer_state')).value.remaining_seconds <= 57,
            { what: 'the timer to pass the line' },
        );
        // One more pass for anything that pass might have sent to arrive.
        await sleep(1500);
        assert.deepEqual(notifications.server.notified, []);
        assert.deepEqual(await driver.executeScript('return window.__warnings;'), []);
        assert.equal(await driver.executeScript(`return document.getElementById('timer-warning').hidden;`), true);
    });
});

describe('the last warning with a notification server that offers no actions', () => {
    let notifications;
    let program;
    before(async () => {
        notifications = await startNotificationServer({ capabilities: ['body'] });
        program = await startProgram({
            settings: settingsRecord({ language: 'ar', dry_run: true }),
            env: () => ({ DBUS_SESSION_BUS_ADDRESS: notifications.busAddress }),
        });
    });
    after(async () => {
        await program?.stop();
        notifications?.stop();
    });

    test('warns without buttons, saying where to postpone', async () => {
        const { server } = notifications;
        assert.equal((await invoke(program.driver, 'start_countdown', { seconds: 65, action: 'shutdown' })).ok, true);
        const warning = await waitFor(() => server.notified.find((call) => call.hints.urgency === 2), {
            timeoutMs: 20000,
            what: 'the critical warning',
        });
        console.log('Notify without actions, as recorded:', JSON.stringify(warning));
        assert.deepEqual(warning.actions, []);
        assert.equal(warning.summary, 'فيلمورا');
        assert.match(
            warning.body,
            /^\[وضع تجريبي\] ستتم محاكاة: إيقاف التشغيل خلال (60|59) ثانية\nللتأجيل أو الإلغاء استخدم أيقونة فيلمورا في شريط النظام أو نافذة فيلمورا\.$/,
        );
    });
});
