// The notification-area icon as a panel sees it: a StatusNotifierItem that registers with the session's
// StatusNotifierWatcher (here a stand-in), serves its properties and its D-Bus menu, and answers the panel's
// clicks. All timers run in dry run.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import dbus from 'dbus-next';

import { invoke, makeHome, programPath, settingsRecord, startProgram, waitFor, xWindow } from './support.mjs';
import { openItem, startWatcher, waitForRegistration } from './tray_support.mjs';

// The menu's rows as built, top to bottom: the identifiers the program gives them, and the English and the
// Arabic label each starts with. The status line is already refreshed at start-up.
const menuRows = [
    { id: 'status_info', en: '⏱️ Velmora | No active task', ar: '⏱️ فيلمورا | لا توجد مهام نشطة', enabled: false },
    { id: 'show', en: 'Open Velmora', ar: 'فتح نافذة فيلمورا | Open Velmora' },
    { separator: true },
    { id: 'snooze_10', en: 'Quick Timer: 10 Mins (+10m)', ar: 'جدولة سريعة: 10 دقائق (+10 د) | +10m' },
    { id: 'snooze_30', en: 'Quick Timer: 30 Mins (+30m)', ar: 'جدولة سريعة: 30 دقيقة (+30 د) | +30m' },
    { id: 'pause_resume', en: 'Pause Timer', ar: 'إيقاف مؤقت | Pause', enabled: false },
    { id: 'cancel', en: 'Cancel Timer', ar: 'إلغاء المؤقت | Cancel Timer', enabled: false },
    { separator: true },
    { id: 'screen_off', en: 'Smart Screen Off', ar: 'إطفاء الشاشة الذكي | Smart Screen Off' },
    {
        en: 'Quick Power Actions',
        ar: 'إجراءات الطاقة المباشرة | Quick Actions',
        children: [
            { id: 'shutdown_now', en: 'Shut Down Now', ar: 'إيقاف التشغيل الفوري | Shut Down Now' },
            { id: 'restart_now', en: 'Restart Now', ar: 'إعادة التشغيل الفوري | Restart Now' },
            { id: 'sleep_now', en: 'Sleep Now', ar: 'وضع السكون | Sleep Now' },
            { id: 'lock_now', en: 'Lock Screen', ar: 'قفل الشاشة | Lock Screen' },
        ],
    },
    { id: 'settings', en: 'Settings', ar: 'الإعدادات | Settings' },
    { separator: true },
    { id: 'quit', en: 'Exit', ar: 'خروج نهائي | Exit' },
];

// The dbusmenu id of the entry the program calls `name`, found by its place in the menu.
function numericId(layout, name) {
    const find = (rows, expected) => {
        for (let i = 0; i < expected.length; ++i) {
            if (expected[i].id === name)
                return rows[i].id;
            if (expected[i].children) {
                const inner = find(rows[i].children, expected[i].children);
                if (inner !== undefined)
                    return inner;
            }
        }
        return undefined;
    };
    return find(layout, menuRows);
}

// The row of the entry the program calls `name`.
function rowOf(layout, name) {
    const id = numericId(layout, name);
    const all = (rows) => rows.flatMap((row) => [row, ...all(row.children)]);
    return all(layout).find((row) => row.id === id);
}

// Compares the layout with the menu as built in `language`.
function assertBuiltMenu(layout, language) {
    const expected = (rows) =>
        rows.map((row) =>
            row.separator
                ? { type: 'separator', enabled: true, visible: true, submenu: false, children: [] }
                : {
                      type: 'standard',
                      label: row[language],
                      enabled: row.enabled ?? true,
                      visible: true,
                      submenu: Boolean(row.children),
                      children: expected(row.children ?? []),
                  },
        );
    const seen = (rows) =>
        rows.map(({ id, label, ...rest }) => ({
            ...rest,
            ...(label === undefined ? {} : { label }),
            children: seen(rest.children),
        }));
    assert.deepEqual(seen(layout), expected(menuRows));
}

describe('the tray item with a watcher on the bus', () => {
    let watcher;
    let program;
    let bus;
    let item;
    before(async () => {
        watcher = await startWatcher();
        program = await startProgram({ settings: settingsRecord({ language: 'en', dry_run: true }) });
        bus = dbus.sessionBus();
        item = await openItem(bus, await waitForRegistration(watcher.watcher));
    });
    after(async () => {
        bus?.disconnect();
        await program?.stop();
        watcher?.stop();
    });

    test('registers and serves its properties, with the logo as ARGB pixels', async () => {
        const properties = await item.properties();
        const values = Object.fromEntries(Object.entries(properties).map(([name, value]) => [name, value.value]));
        assert.equal(values.Category, 'ApplicationStatus');
        assert.equal(values.Title, 'Velmora');
        assert.equal(values.Status, 'Active');
        assert.equal(values.ItemIsMenu, false);
        assert.equal(values.IconName, '');
        assert.equal(properties.ToolTip.signature, '(sa(iiay)ss)');
        assert.equal(values.ToolTip[2], 'Velmora: No active timer | Ready');

        const pixmaps = values.IconPixmap;
        assert.ok(pixmaps.length > 0, 'the item sends pixels');
        for (const [width, height, bytes] of pixmaps) {
            assert.equal(width, height);
            assert.equal(bytes.length, width * height * 4, `${width} px`);
        }
        // The logo's red square, left of the power sign, in network byte order: alpha first.
        const [size, , bytes] = pixmaps.find(([width]) => width === 48) ?? pixmaps.at(-1);
        const at = (x, y) => [...bytes.subarray((y * size + x) * 4, (y * size + x) * 4 + 4)];
        assert.deepEqual(at(Math.round((3 * size) / 24), Math.round((12 * size) / 24)), [0xff, 0xf0, 0x20, 0x25]);
        assert.equal(at(0, 0)[0], 0, 'the rounded corner is transparent');
    });

    test('exports the menu in order, with the start-up labels and enabled states', async () => {
        assertBuiltMenu(await item.layout(), 'en');
    });

    test('ignores a click on a disabled entry', async () => {
        const { driver } = program;
        await driver.executeScript(`
            window.__trayCancels = 0;
            window.velmora.listen('tray-cancel-timer', () => { window.__trayCancels += 1; });`);
        const layout = await item.layout();
        assert.equal(rowOf(layout, 'cancel').enabled, false);

        // Both clicks reach the program's handlers in order: once the second has acted, the first would have.
        await item.click(numericId(layout, 'cancel'));
        await item.click(numericId(layout, 'snooze_30'));
        const state = await waitFor(
            async () => {
                const answer = await invoke(driver, 'get_timer_state');
                return answer.value.status === 'running' ? answer.value : undefined;
            },
            { what: 'the quick timer from snooze_30' },
        );
        assert.equal(state.remaining_seconds <= 1800 && state.remaining_seconds > 1790, true);
        assert.equal(await driver.executeScript('return window.__trayCancels;'), 0);

        const cancelled = await invoke(driver, 'cancel_timer');
        assert.equal(cancelled.ok, true, `rejected with ${cancelled.error}`);
    });

    test('starts a 600-second countdown with the last action from snooze_10', async () => {
        const { driver } = program;
        const layout = await item.layout();
        await item.click(numericId(layout, 'snooze_10'));

        const state = await waitFor(
            async () => {
                const answer = await invoke(driver, 'get_timer_state');
                return answer.value.status === 'running' ? answer.value : undefined;
            },
            { what: 'the countdown from snooze_10' },
        );
        assert.equal(state.mode, 'countdown');
        assert.equal(state.action, 'shutdown');
        assert.ok(state.remaining_seconds <= 600 && state.remaining_seconds > 590, `${state.remaining_seconds}`);

        // The running timer turns the quick timers into postpones and enables pause and cancel.
        const running = await waitFor(
            async () => {
                const now = await item.layout();
                return rowOf(now, 'cancel').enabled ? now : undefined;
            },
            { what: 'the entries of a running timer' },
        );
        assert.equal(rowOf(running, 'snooze_10').label, 'Postpone 10 Mins (+10m)');
        assert.equal(rowOf(running, 'snooze_30').label, 'Postpone 30 Mins (+30m)');
        assert.deepEqual(
            [rowOf(running, 'pause_resume').label, rowOf(running, 'pause_resume').enabled],
            ['Pause Timer', true],
        );

        const cancelled = await invoke(driver, 'cancel_timer');
        assert.equal(cancelled.ok, true, `rejected with ${cancelled.error}`);
    });

    test('follows a timer started by command in its status line and tooltip', async () => {
        const { driver } = program;
        let newToolTips = 0;
        const countToolTips = () => {
            newToolTips += 1;
        };
        item.item.on('NewToolTip', countToolTips);
        try {
            const started = await invoke(driver, 'start_countdown', { seconds: 7200, action: 'restart' });
            assert.equal(started.ok, true, `rejected with ${started.error}`);

            const status = await waitFor(
                async () => {
                    const label = rowOf(await item.layout(), 'status_info').label;
                    return label.startsWith('⏳') ? label : undefined;
                },
                { what: 'the running status line' },
            );
            assert.match(status, /^⏳ (2h|1h 59m) until RESTART$/);
            const tooltip = await item.property('ToolTip');
            assert.match(tooltip[2], /^Velmora: (2h|1h 59m) remaining until RESTART$/);
            await waitFor(() => newToolTips > 0, { what: 'the NewToolTip signal' });
        } finally {
            item.item.off('NewToolTip', countToolTips);
            await invoke(driver, 'cancel_timer');
        }

        const idle = await waitFor(
            async () => {
                const label = rowOf(await item.layout(), 'status_info').label;
                return label === '⏱️ Velmora | No active task' ? label : undefined;
            },
            { what: 'the idle status line after the cancel' },
        );
        assert.ok(idle);
        assert.equal((await item.property('ToolTip'))[2], 'Velmora: No active timer | Ready');
    });

    test('Activate hides the focused window and shows it again', async () => {
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window to be viewable' });
        await item.item.Activate(0, 0);
        await waitFor(async () => (await xWindow())?.viewable === false, { what: 'the window to be hidden' });
        await item.item.Activate(0, 0);
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window to be shown again' });
    });
});

describe('a watcher that appears after the program has started', () => {
    let program;
    let watcher;
    let bus;
    before(async () => {
        program = await startProgram({ settings: settingsRecord({ language: 'ar', dry_run: true }) });
        // The page answers once start-up, and with it the tray's build, is over.
        const state = await invoke(program.driver, 'get_timer_state');
        assert.equal(state.ok, true);
    });
    after(async () => {
        bus?.disconnect();
        watcher?.stop();
        await program?.stop();
    });

    test('is told of the item, which serves its menu in the start-up language', async () => {
        watcher = await startWatcher();
        const service = await waitForRegistration(watcher.watcher, 'the item to register with the late watcher');
        bus = dbus.sessionBus();
        const item = await openItem(bus, service);
        assertBuiltMenu(await item.layout(), 'ar');
        assert.equal((await item.property('ToolTip'))[2], 'فيلمورا: لا يوجد مؤقت نشط | جاهز للجدولة');
    });
});

describe('the Exit entry', () => {
    let home;
    let watcher;
    let bus;
    let child;
    before(async () => {
        watcher = await startWatcher();
        home = makeHome(settingsRecord({ dry_run: true }));
    });
    after(async () => {
        if (child && child.exitCode === null && child.signalCode === null)
            child.kill();
        bus?.disconnect();
        watcher?.stop();
        home?.remove();
    });

    test('ends the program with exit code 0', async () => {
        // Started without a WebDriver session, so that the program's own exit is what ends it. --automation
        // keeps it from claiming the single-instance name.
        child = spawn(programPath, ['--automation'], { env: home.env, stdio: ['ignore', 'ignore', 'inherit'] });
        let exited;
        child.once('exit', (code, signal) => {
            exited = { code, signal };
        });
        const service = await waitForRegistration(watcher.watcher);
        bus = dbus.sessionBus();
        const item = await openItem(bus, service);
        const layout = await item.layout();
        assert.equal(rowOf(layout, 'quit').label, 'خروج نهائي | Exit');

        await item.click(numericId(layout, 'quit'));
        assert.deepEqual(await waitFor(() => exited, { what: 'the program to end' }), { code: 0, signal: null });
    });
});

describe('without a session bus', () => {
    let home;
    let child;
    after(async () => {
        // The program's web process may still be writing into the home folder: remove it once all have ended.
        if (child && child.exitCode === null && child.signalCode === null) {
            const ended = new Promise((resolve) => child.once('exit', resolve));
            child.kill();
            await ended;
        }
        home?.remove();
    });

    test('the program warns on standard error and goes on without a tray', async () => {
        home = makeHome(settingsRecord({ dry_run: true }));
        const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${home.root}/no-bus` };
        child = spawn(programPath, ['--automation'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
        let errors = '';
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (chunk) => {
            errors += chunk;
        });

        await waitFor(() => (errors.match(/^Warning: could not setup tray: .*$/m) ?? [])[0], {
            what: 'the warning on standard error',
        });
        assert.match(errors, /^Warning: could not setup tray: cannot reach the session bus: .+$/m);
        await waitFor(async () => (await xWindow())?.viewable, { what: 'the window to be shown all the same' });
        assert.equal(child.exitCode, null, 'the program is still running');
    });
});
