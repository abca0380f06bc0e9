// The tasks view as a person uses it: the add form and the record it stores, the cards with their badges,
// switching, running, deleting and refreshing. The backend registers tasks with the user's service manager;
// here a stand-in `systemctl` first on the program's PATH records every call and answers `show` as the
// manager would, so nothing reaches a real manager.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { pageDrawn } from './page_support.mjs';
import { settingsRecord, sleep, startProgram, waitFor } from './support.mjs';

// Records its arguments, one call per line; keeps each timer's last enable or disable; answers `show` for a
// timer whose unit file exists as loaded, in that state, with a next elapse; refuses to reload while the
// file refuse-reload exists, which fails every registration.
const standInSystemctl = (root) => `#!/bin/sh
printf '%s\\n' "$*" >> '${root}/systemctl.log'
units='${root}/config/systemd/user'
states='${root}/systemctl-state'
mkdir -p "$states"
[ "$1" = "--user" ] && shift
verb="$1"
[ "$#" -gt 0 ] && shift
[ "$1" = "--now" ] && shift
unit="$1"
case "$verb" in
    daemon-reload)
        if [ -f '${root}/refuse-reload' ]; then
            echo 'Access denied: the manager refused to reload' >&2
            exit 1
        fi ;;
    enable) echo enabled > "$states/$unit" ;;
    disable) echo disabled > "$states/$unit" ;;
    show)
        if [ -f "$units/$unit" ]; then
            echo LoadState=loaded
            echo "UnitFileState=$(cat "$states/$unit" 2>/dev/null || echo enabled)"
            echo "NextElapseUSecRealtime=Fri 2031-01-03 06:15:00 UTC"
        else
            echo LoadState=not-found
            echo UnitFileState=
            echo NextElapseUSecRealtime=
        fi ;;
esac
exit 0
`;

// A task written straight into tasks.json, with no unit files behind it: the manager does not know it.
const unregisteredTask = {
    id: '1700000000000',
    title: 'Backup window',
    action: 'restart',
    target_time: '02:30',
    target_date: null,
    repeat: 'weekdays',
    enabled: true,
    windows_task_registered: false,
    created_at: '2023-11-14T22:13:20.000Z',
    next_run: null,
    last_error: 'Task registration failed: access denied',
};

describe('the tasks view', () => {
    let program;
    let driver;
    let root;
    const tasksPath = () => path.join(program.home.env.XDG_CONFIG_HOME, 'velmora', 'tasks.json');
    const storedTasks = () => JSON.parse(fs.readFileSync(tasksPath(), 'utf8'));
    const calls = () => {
        try {
            return fs.readFileSync(path.join(root, 'systemctl.log'), 'utf8');
        } catch {
            return '';
        }
    };
    // The page stores the whole list after every change, and each store calls the manager once per task;
    // a test that writes tasks.json itself first lets the last store end, seen as the calls falling quiet.
    const storesSettled = async () => {
        let last = calls().length;
        await waitFor(
            async () => {
                await sleep(600);
                const now = calls().length;
                const quiet = now === last;
                last = now;
                return quiet;
            },
            { what: 'the page to finish storing the list' },
        );
    };
    const inView = (css) => driver.findElement(By.css(`#tasks-view ${css}`));
    const allInView = (css) => driver.findElements(By.css(`#tasks-view ${css}`));
    const isOpen = async () => !(await driver.executeScript('return document.getElementById("tasks-view").hidden;'));
    const messageText = () =>
        driver.executeScript('return document.querySelector("#tasks-view .task-message")?.textContent ?? null;');
    // The list is drawn anew whenever an answer arrives, so an element found a moment ago may be gone; a click
    // is tried again on the element found afresh until it lands.
    const clickInView = (css) =>
        waitFor(
            async () => {
                await inView(css).click();
                return true;
            },
            { what: `a click on ${css}` },
        );
    const cardIds = () =>
        driver.executeScript('return [...document.querySelectorAll("#tasks-view .task-card")].map((card) => card.dataset.id);');

    // Chooses an option of one of the form's lists as a person does, through the list's own options.
    async function choose(listClass, value) {
        const list = inView(`.${listClass}`);
        await list.click();
        await list.findElement(By.css(`option[value="${value}"]`)).click();
        // The choice redraws the form, so the list is looked up again rather than read through the old handle.
        await waitFor(async () => (await inView(`.${listClass}`).getAttribute('value')) === value, {
            what: `${listClass} = ${value}`,
        });
    }

    // Sets a time or date picker's value; the pickers are the webview's own, so the value is given the way the
    // picker itself reports a choice.
    async function pick(fieldClass, value) {
        await driver.executeScript(
            `const field = document.querySelector('#tasks-view .' + arguments[0]);
             field.value = arguments[1];
             field.dispatchEvent(new Event('input', { bubbles: true }));
             field.dispatchEvent(new Event('change', { bubbles: true }));`,
            fieldClass,
            value,
        );
    }

    async function openForm() {
        if ((await allInView('.task-form')).length === 0)
            await clickInView('.tasks-add');
        await waitFor(async () => (await allInView('.task-form')).length === 1, { what: 'the form' });
    }

    async function addTask({ name, time, repeat, date, action }) {
        await openForm();
        const field = inView('.task-name');
        await field.sendKeys(name);
        if (time !== undefined)
            await pick('task-time', time);
        if (action)
            await choose('task-action', action);
        await choose('task-repeat', repeat);
        if (date)
            await pick('task-date', date);
        const before = (await cardIds()).length;
        await clickInView('.task-confirm');
        await waitFor(async () => (await cardIds()).length === before + 1, { what: `the card of ${name}` });
        return (await cardIds()).at(-1);
    }

    before(async () => {
        program = await startProgram({
            settings: settingsRecord({ language: 'en', theme: 'dark' }),
            env: (home) => {
                root = home;
                const bin = path.join(home, 'bin');
                fs.mkdirSync(bin);
                fs.writeFileSync(path.join(bin, 'systemctl'), standInSystemctl(home), { mode: 0o755 });
                // The stand-in names its next runs in UTC; the page shows them in the program's own zone.
                return { PATH: `${bin}:${process.env.PATH}`, TZ: 'UTC' };
            },
        });
        driver = program.driver;
        // A click before the page has drawn its first state may land before its handlers are in place.
        await pageDrawn(driver);
    });
    after(async () => {
        await program?.stop();
    });

    beforeEach(async () => {
        if (!(await isOpen()))
            await driver.findElement(By.css('#tasks-button')).click();
        await waitFor(isOpen, { what: 'the tasks view to open' });
    });

    test('starts empty; a name of only spaces keeps confirm disabled; cancel keeps the values', async () => {
        assert.equal(await inView('.tasks-empty-text').getText(), 'No scheduled tasks registered');
        await openForm();
        assert.equal((await allInView('.tasks-empty')).length, 0, 'the empty notice stays hidden under the form');
        const confirm = inView('.task-confirm');
        assert.equal(await confirm.isEnabled(), false);
        await inView('.task-name').sendKeys('   ');
        assert.equal(await confirm.isEnabled(), false);
        await clickInView('.task-confirm');
        assert.equal(fs.existsSync(tasksPath()), false, 'a blank name sent something');
        await inView('.task-name').sendKeys('x');
        assert.equal(await inView('.task-confirm').isEnabled(), true);

        // The date field shows only for a one-off task.
        assert.equal(await inView('.task-date').isDisplayed(), false);
        await choose('task-repeat', 'once');
        assert.equal(await inView('.task-date').isDisplayed(), true);

        await clickInView('.task-cancel');
        await waitFor(async () => (await allInView('.task-form')).length === 0, { what: 'the form to close' });
        await clickInView('.tasks-add');
        assert.equal(await inView('.task-name').getAttribute('value'), '   x');
        assert.equal(await inView('.task-repeat').getAttribute('value'), 'once');
        await clickInView('.task-cancel');
        // Closing the view drops the form's values.
        await clickInView('.overlay-close');
        await waitFor(async () => !(await isOpen()), { what: 'the view to close' });
        await driver.findElement(By.css('#tasks-button')).click();
        await openForm();
        assert.equal(await inView('.task-name').getAttribute('value'), '');
        assert.equal(await inView('.task-repeat').getAttribute('value'), 'daily');
        assert.equal(await inView('.task-time').getAttribute('value'), '23:00');
        await clickInView('.task-cancel');
    });

    test('a one-off task appears with its date, is registered and stored with the form\'s record', async () => {
        const startedAt = Date.now();
        const id = await addTask({ name: '  Night shutdown  ', time: '06:15', repeat: 'once', date: '2031-01-03', action: 'sleep' });
        assert.equal((await allInView('.task-form')).length, 0, 'the form closes after adding');
        // The Linux build names what it really does: a systemd user timer, not the Windows scheduler.
        assert.equal(await messageText(), 'Task registered as a systemd user timer');

        // The card is drawn once the task is added and again when the stored list comes back.
        const cardText = (css) => inView(`.task-card[data-id="${id}"] ${css}`).getText();
        await waitFor(async () => (await cardText('.task-badge')) === 'Registered as a systemd user timer', {
            what: 'the synced badge',
        });
        // systemd's own form ("Fri 2031-01-03 06:15:00 UTC") becomes a local date and time.
        await waitFor(async () => (await cardText('.task-next-run')) === 'Next Run: Fri, Jan 3 6:15 AM', {
            what: 'the next run',
        });
        assert.equal(await cardText('.task-title'), 'Night shutdown');
        assert.equal(await cardText('.task-schedule-text'), '06:15 • SLEEP • Once (2031-01-03)');

        const [task] = storedTasks();
        assert.equal(task.id, id);
        assert.ok(Number(id) >= startedAt && Number(id) <= Date.now(), `id ${id} is the creation moment`);
        assert.match(task.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
        assert.equal(Date.parse(task.created_at), Number(id));
        assert.deepEqual(
            [task.title, task.action, task.target_time, task.target_date, task.repeat, task.enabled, task.windows_task_registered],
            ['Night shutdown', 'sleep', '06:15', '2031-01-03', 'once', true, true],
        );
        assert.match(calls(), new RegExp(`--user enable velmora-task-${id}\\.timer`));
        assert.ok(fs.existsSync(path.join(program.home.env.XDG_CONFIG_HOME, 'systemd', 'user', `velmora-task-${id}.timer`)));
    });

    test('a repeating task is stored without the date picked for a one-off task', async () => {
        await openForm();
        await choose('task-repeat', 'once');
        await pick('task-date', '2031-02-01');
        const id = await addTask({ name: 'Weekday lock', time: '18:40', repeat: 'weekdays', action: 'lock' });
        const task = storedTasks().find((item) => item.id === id);
        assert.equal(task.target_date, null);
        assert.equal(task.repeat, 'weekdays');
        assert.equal(
            await inView(`.task-card[data-id="${id}"] .task-schedule-text`).getText(),
            '18:40 • LOCK • Weekdays',
        );
        // New tasks are appended: the list keeps the order in which they were added.
        assert.deepEqual(storedTasks().map((item) => item.id), await cardIds());
    });

    test('the check box disables and enables a task, in the manager and in the file', async () => {
        await storesSettled();
        const [id, otherId] = await cardIds();
        assert.ok(otherId, 'two tasks from the earlier tests');
        const card = () => inView(`.task-card[data-id="${id}"]`);
        const other = inView(`.task-card[data-id="${otherId}"]`);
        await clickInView(`.task-card[data-id="${id}"] .task-check`);
        await waitFor(() => storedTasks().find((task) => task.id === id)?.enabled === false, { what: 'the task disabled' });
        await waitFor(async () => (await card().getAttribute('class')).includes('task-disabled'), { what: 'a dimmed card' });
        await waitFor(
            async () => (await card().findElement(By.css('.task-check')).getAttribute('aria-checked')) === 'false',
            { what: 'the check box unchecked' },
        );
        assert.match(calls(), new RegExp(`--user disable --now velmora-task-${id}\\.timer`));

        await clickInView(`.task-card[data-id="${id}"] .task-check`);
        await waitFor(() => storedTasks().find((task) => task.id === id)?.enabled === true, { what: 'the task enabled' });
        await waitFor(async () => !(await card().getAttribute('class')).includes('task-disabled'), { what: 'a bright card' });
        await storesSettled();
        // The other task's card was never redrawn.
        assert.equal(await driver.executeScript('return arguments[0].isConnected', other), true);
    });

    test('run now simulates the task\'s action and says so, on the card that stays in place', async () => {
        const [id] = await cardIds();
        // The run's mark, its message and the list stored again change the card in place: a button a person
        // points at is never swapped for another under the pointer.
        const run = inView(`.task-card[data-id="${id}"] .task-run`);
        await run.click();
        await waitFor(async () => (await messageText()) === 'Task executed successfully', { what: 'the run message' });
        await waitFor(() => program.output().includes('[Dry Run] Successfully simulated action: Sleep'), {
            what: 'the dry-run line',
        });
        await waitFor(async () => (await run.getAttribute('aria-disabled')) === null, { what: 'the running mark gone' });
        assert.equal(await driver.executeScript('return arguments[0].isConnected', run), true);
        assert.equal(await run.isEnabled(), true);
    });

    test('refresh shows what the backend knows, and a failed registration in a red badge', async () => {
        // Written behind the page's back, as the backend itself might; only refresh shows it.
        await storesSettled();
        fs.writeFileSync(tasksPath(), JSON.stringify([...storedTasks(), unregisteredTask], null, 2));
        assert.equal((await cardIds()).includes(unregisteredTask.id), false);
        const refuse = path.join(root, 'refuse-reload');
        fs.writeFileSync(refuse, '');

        await clickInView('.tasks-refresh');
        await waitFor(async () => (await messageText()) === 'Refresh & Sync Tasks ✓', { what: 'the sync message' });
        const badge = () => inView(`.task-card[data-id="${unregisteredTask.id}"] .task-badge`);
        await waitFor(async () => (await badge().getText()).includes('Access denied: the manager refused to reload'), {
            what: 'the registration error in the badge',
        });
        assert.match(await badge().getAttribute('class'), /task-badge-unsynced/);
        const stored = storedTasks().find((task) => task.id === unregisteredTask.id);
        assert.equal(stored.windows_task_registered, false);
        assert.match(stored.last_error, /Access denied/);

        // Once the manager takes the units again, the next refresh registers every task.
        fs.rmSync(refuse);
        await clickInView('.tasks-refresh');
        await waitFor(() => storedTasks().every((task) => task.windows_task_registered && task.last_error === null), {
            what: 'every task stored as registered',
        });
        await waitFor(
            async () =>
                driver.executeScript(
                    'return [...document.querySelectorAll("#tasks-view .task-badge")].every((badge) => badge.classList.contains("task-badge-synced"));',
                ),
            { what: 'every badge green' },
        );
        assert.equal((await cardIds()).length, 3);
    });

    test('a refused registration shows its error and keeps the form open with its values', async () => {
        const refuse = path.join(root, 'refuse-reload');
        fs.writeFileSync(refuse, '');
        try {
            await storesSettled();
            const before = fs.readFileSync(tasksPath(), 'utf8');
            await openForm();
            await inView('.task-name').sendKeys('Refused');
            await clickInView('.task-confirm');
            await waitFor(async () => /Access denied: the manager refused to reload/.test(await messageText()), {
                what: 'the error message',
            });
            assert.match(await inView('.task-message').getAttribute('class'), /task-message-error/);
            assert.equal(await inView('.task-name').getAttribute('value'), 'Refused');
            assert.equal(await inView('.task-confirm').isEnabled(), true);
            assert.equal(fs.readFileSync(tasksPath(), 'utf8'), before, 'a refused task was stored');
            assert.equal((await cardIds()).length, 3);
            await clickInView('.task-cancel');
        } finally {
            fs.rmSync(refuse, { force: true });
        }
    });

    test('delete removes a task from the list, the file and the manager', async () => {
        const ids = await cardIds();
        const [first] = ids;
        await clickInView(`.task-card[data-id="${first}"] .task-delete`);
        await waitFor(async () => !(await cardIds()).includes(first), { what: 'the card to go' });
        await waitFor(() => !storedTasks().some((task) => task.id === first), { what: 'the task to leave the file' });
        assert.deepEqual(await cardIds(), ids.slice(1));
        assert.equal(fs.existsSync(path.join(program.home.env.XDG_CONFIG_HOME, 'systemd', 'user', `velmora-task-${first}.timer`)), false);
    });

    // Written into the file as a later version or a hand might: the page shows a sound list of days in the
    // week order of its language, and a list with a fault as a fault with the backend's reason, never as a
    // schedule; that task is kept as it is and gets no timer.
    test('tasks on chosen days from the file: a sound list with its timer, a list with a fault kept and marked', async () => {
        await storesSettled();
        const onDays = (id, title, days) => ({ ...unregisteredTask, id, title, action: 'shutdown', target_time: '23:00', repeat: 'days', last_error: null, days });
        const sound = onDays('1700000000001', 'Work nights', ['thu', 'sun', 'mon', 'tue', 'wed']);
        const faulty = onDays('1700000000002', 'Hand-written', ['mon', 'funday']);
        fs.writeFileSync(tasksPath(), JSON.stringify([...storedTasks(), sound, faulty], null, 2));
        await clickInView('.tasks-refresh');
        const card = (task, css = '') => inView(`.task-card[data-id="${task.id}"] ${css}`);
        await waitFor(async () => (await card(faulty, '.task-badge').getText()).startsWith("Unknown day 'funday'"), {
            what: "the fault's reason in the badge",
        });
        assert.match(await card(faulty, '.task-badge').getAttribute('class'), /task-badge-unsynced/);
        assert.match(await card(faulty).getAttribute('class'), /task-attention/);
        assert.equal(await card(faulty, '.task-schedule-text').getText(), '23:00 • SHUT DOWN • Its days need fixing');
        assert.equal(await card(sound, '.task-schedule-text').getText(), '23:00 • SHUT DOWN • Mon–Thu, Sun');
        await waitFor(async () => (await card(sound, '.task-badge').getAttribute('class')).includes('task-badge-synced'), {
            what: 'the sound task registered',
        });

        const units = path.join(program.home.env.XDG_CONFIG_HOME, 'systemd', 'user');
        assert.match(fs.readFileSync(path.join(units, `velmora-task-${sound.id}.timer`), 'utf8'), /^OnCalendar=Sun,Mon,Tue,Wed,Thu \*-\*-\* 23:00:00$/m);
        assert.equal(fs.existsSync(path.join(units, `velmora-task-${faulty.id}.timer`)), false);
        const kept = storedTasks().find((task) => task.id === faulty.id);
        assert.deepEqual([kept.days, kept.windows_task_registered], [['mon', 'funday'], false]);
        assert.match(kept.last_error, /^Unknown day 'funday'/);
    });

    test('Escape closes the view', async () => {
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await waitFor(async () => !(await isOpen()), { what: 'the view to close' });
    });
});
