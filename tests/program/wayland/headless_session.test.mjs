// The headless sessions themselves: what the compositors offer, what injected input does to mutter's idle
// time and display power, what mutter reports of its virtual monitor, and that a stopped session leaves
// nothing behind. The program's tests and its headless-compositor check rely on each of these.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { waitFor } from '../support.mjs';
import {
    evdev,
    kdeDpmsMode,
    livingGroupMembers,
    powerSaveMode,
    startGnomeSession,
    startKdeSession,
    startWestonSession,
} from './headless_session.mjs';

const noKwin = process.env.VELMORA_KWIN_WAYLAND ? false : 'kwin_wayland is missing (Debian package kwin-wayland)';

describe('a headless GNOME session', () => {
    let session;
    let input;
    before(async () => {
        session = await startGnomeSession();
        console.log(`mutter session ready after ${session.startupMs} ms`);
        input = await session.openInput();
    });
    after(async () => {
        await session?.stop();
    });

    test('describes its only output as a virtual monitor of 1280 × 800', async () => {
        const state = await session.currentState();
        assert.deepEqual(
            state.monitors.map(({ connector, vendor, product, serial, properties }) => ({
                connector,
                vendor,
                product,
                serial,
                properties,
            })),
            [
                {
                    connector: 'Meta-0',
                    vendor: 'MetaVendor',
                    product: 'MetaVirtualMonitor',
                    serial: '0x00',
                    properties: { 'is-builtin': false, 'display-name': 'MetaVendor' },
                },
            ],
        );
        const current = state.monitors[0].modes.filter((mode) => mode['is-current']);
        assert.deepEqual(
            current.map(({ width, height }) => ({ width, height })),
            [{ width: 1280, height: 800 }],
        );
        assert.deepEqual(
            state.logicalMonitors.map(({ x, y, primary }) => ({ x, y, primary })),
            [{ x: 0, y: 0, primary: true }],
        );
    });

    test('restarts its idle time with each injected key, motion and button', async () => {
        for (const [what, inject] of [
            ['key', () => input.key(evdev.LEFTSHIFT)],
            ['motion', () => input.move(5, 5)],
            ['button', () => input.click(evdev.BTN_RIGHT)],
        ]) {
            const before = await waitFor(
                async () => {
                    const idle = await session.idleTimeMs();
                    return idle >= 600 ? idle : undefined;
                },
                { what: 'the idle time to grow' },
            );
            await inject();
            // The input reaches the idle monitor through mutter's input thread, shortly after the call.
            await waitFor(async () => (await session.idleTimeMs()) < before, { what: `the ${what} to restart the idle time` });
        }
    });

    test('keeps the power-save mode it was given while input arrives', async () => {
        assert.equal(await session.powerSaveMode(), powerSaveMode.on);
        try {
            await session.setPowerSaveMode(powerSaveMode.off);
            assert.equal(await session.powerSaveMode(), powerSaveMode.off);
            const idle = await waitFor(
                async () => {
                    const value = await session.idleTimeMs();
                    return value >= 300 ? value : undefined;
                },
                { what: 'the idle time to grow' },
            );
            await input.key(evdev.LEFTSHIFT);
            await input.move(10, 0);
            await input.click();
            await waitFor(async () => (await session.idleTimeMs()) < idle, { what: 'mutter to see the input' });
            assert.equal(await session.powerSaveMode(), powerSaveMode.off);
        } finally {
            await session.setPowerSaveMode(powerSaveMode.on);
        }
    });
});

describe('a headless KDE Plasma session', { skip: noKwin }, () => {
    let session;
    before(async () => {
        session = await startKdeSession();
        console.log(`KWin session ready after ${session.startupMs} ms`);
    });
    after(async () => {
        await session?.stop();
    });

    test("offers both idle protocols and KDE's DPMS, and its fake input to the tests' client", async () => {
        const offered = await session.globals();
        for (const name of ['xdg_wm_base', 'ext_idle_notifier_v1', 'org_kde_kwin_idle', 'org_kde_kwin_dpms_manager', 'org_kde_kwin_fake_input'])
            assert.ok(offered.includes(name), `${name} is not among ${offered.join(' ')}`);
        assert.equal(offered.includes('zwlr_output_power_manager_v1'), false);
        await session.input.key(evdev.LEFTSHIFT);
    });

    test('says of its one virtual output that its power cannot be switched, and that it is on', async () => {
        assert.deepEqual(await session.dpms(), [{ supported: false, mode: kdeDpmsMode.on }]);
    });
});

describe('stopping a session', () => {
    for (const [name, start, skip] of [
        ['GNOME', startGnomeSession, false],
        ['KDE', startKdeSession, noKwin],
        ['weston', startWestonSession, false],
    ]) {
        test(`ends every process of the ${name} session and removes its runtime folder`, { skip }, async () => {
            const session = await start();
            const socket = `${session.runtimeDir}/${session.waylandDisplay}`;
            assert.ok(fs.existsSync(socket), `no Wayland socket at ${socket}`);
            assert.equal(fs.statSync(session.runtimeDir).mode & 0o777, 0o700);
            await session.stop();
            assert.deepEqual(livingGroupMembers(session.pgid), []);
            assert.equal(fs.existsSync(session.runtimeDir), false);
        });
    }
});

describe('a headless weston session', () => {
    let session;
    before(async () => {
        session = await startWestonSession();
        console.log(`weston session ready after ${session.startupMs} ms`);
    });
    after(async () => {
        await session?.stop();
    });

    test('offers no idle or output power protocol', async () => {
        const globals = await session.run('weston-info', []);
        const offered = [...globals.matchAll(/interface: '(\w+)'/g)].map((match) => match[1]);
        assert.ok(offered.includes('xdg_wm_base'), globals);
        const idleOrPower = ['ext_idle_notifier_v1', 'org_kde_kwin_idle', 'zwlr_output_power_manager_v1', 'org_kde_kwin_dpms_manager'];
        assert.deepEqual(
            offered.filter((name) => idleOrPower.includes(name)),
            [],
        );
    });

    test("offers none of mutter's interfaces on its bus", async () => {
        // The session's bus is reachable (dbus-run-session), but nothing on it speaks for the compositor.
        const { default: dbus } = await import('dbus-next');
        const bus = dbus.sessionBus({ busAddress: session.busAddress });
        bus.on('error', () => {});
        try {
            const names = await (await bus.getProxyObject('org.freedesktop.DBus', '/org/freedesktop/DBus'))
                .getInterface('org.freedesktop.DBus')
                .ListNames();
            assert.deepEqual(
                names.filter((name) => name.startsWith('org.gnome.')),
                [],
            );
        } finally {
            bus.disconnect();
        }
    });
});
