// SIGKILL at random moments while the program saves its three files in a tight loop: after every kill each
// file parses and holds either the last content the program acknowledged or the one it was writing.
//
// VELMORA_KILL_ROUNDS (default 200) sets the number of kills and VELMORA_KILL_SECONDS (default 420) bounds
// the time the test spends; it stops early at the bound and reports how many kills it made.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { invoke, makeHome, processes, settingsRecord, sleep, startProgram, waitFor } from '../support.mjs';

const rounds = Number(process.env.VELMORA_KILL_ROUNDS ?? 200);
const secondsAllowed = Number(process.env.VELMORA_KILL_SECONDS ?? 420);

// Each save carries a serial number that can be read back from its file.
const settingsFor = (serial) =>
    settingsRecord({ save_timer_type: false, restore_timer_on_startup: false, last_timer_seconds: 60 + serial });
const tasksFor = (serial) =>
    [0, 1, 2].map((index) => ({
        id: `${index + 1}`,
        title: `Task ${serial}.${index} ${'x'.repeat(200)}`,
        action: 'shutdown',
        target_time: '23:00',
        target_date: null,
        repeat: 'daily',
        enabled: index !== 1,
        windows_task_registered: false,
        created_at: '2026-12-14T10:00:00.000Z',
        next_run: null,
        last_error: null,
    }));

// The serial each file holds, read the way the program reads it: parsed, and every part of it checked against
// what a save with that serial writes. Throws on a torn or foreign file; null when the file is not there.
const readers = {
    'settings.json': (text) => {
        const saved = JSON.parse(text);
        const serial = saved.last_timer_seconds - 60;
        assert.deepEqual(saved, settingsFor(serial));
        return serial;
    },
    'tasks.json': (text) => {
        const saved = JSON.parse(text);
        const serial = Number(saved[0].title.match(/^Task (\d+)\./)[1]);
        assert.deepEqual(
            saved.map(({ id, title, enabled }) => ({ id, title, enabled })),
            tasksFor(serial).map(({ id, title, enabled }) => ({ id, title, enabled })),
        );
        return serial;
    },
    'active_schedule.json': (text) => {
        const saved = JSON.parse(text);
        assert.equal(saved.mode, 'countdown');
        assert.equal(saved.action, 'restart');
        assert.match(saved.target_timestamp, /^\d{4}-\d\d-\d\dT/);
        return saved.initial_seconds - 3600;
    },
};
const names = Object.keys(readers);

const saves = {
    'settings.json': (driver, serial) => invoke(driver, 'save_settings', { newSettings: settingsFor(serial) }),
    'tasks.json': (driver, serial) => invoke(driver, 'save_tasks', { taskItems: tasksFor(serial) }),
    'active_schedule.json': (driver, serial) =>
        invoke(driver, 'start_countdown', { seconds: 3600 + serial, action: 'restart' }),
};

test('files survive SIGKILL at any moment of a save', { timeout: (secondsAllowed + 120) * 1000 }, async (t) => {
    const home = makeHome(settingsFor(0));
    const folder = path.dirname(home.settingsPath);
    // Per file: the serial of the last acknowledged save, and the serial of a save sent and not yet answered.
    const acknowledged = { 'settings.json': 0, 'tasks.json': null, 'active_schedule.json': null };
    const inFlight = {};
    let serial = 0;
    let kills = 0;
    let savesAcknowledged = 0;
    // Kills after which an interrupted write's temporary file lay beside the files.
    let killsInsideAWrite = 0;
    const deadline = Date.now() + secondsAllowed * 1000;
    try {
        while (kills < rounds && Date.now() < deadline) {
            const program = await startProgram({ home });
            const pid = await waitFor(
                () => processes().find((p) => p.parent === program.driverPid && p.name === 'velmora')?.pid,
                { what: 'the program process' },
            );
            // What the last round left is still there after a start: the program reads, it does not rewrite.
            for (const name of names) {
                const file = path.join(folder, name);
                const held = fs.existsSync(file) ? readers[name](fs.readFileSync(file, 'utf8')) : null;
                assert.equal(held, acknowledged[name], `${name} after the start`);
            }

            const ready = await invoke(program.driver, 'get_timer_state');
            assert.equal(ready.ok, true, ready.error);

            // Saves one after another, each file in turn. The kill is aimed at one of them: a few
            // milliseconds after it is sent, which lands anywhere from its way through the page and the
            // command queue to the middle of its write or just after it.
            let killed = false;
            let announceKill;
            const killLanded = new Promise((resolve) => {
                announceKill = resolve;
            });
            const killTurn = Math.floor(Math.random() * 30);
            const kill = () => {
                killed = true;
                announceKill();
                process.kill(pid, 'SIGKILL');
                ++kills;
            };
            for (let turn = 0; !killed; ++turn) {
                const name = names[turn % names.length];
                const next = ++serial;
                inFlight[name] = next;
                if (turn === killTurn)
                    setTimeout(kill, Math.random() * 12);
                // The call under way when the kill lands may only fail when the driver notices.
                const answer = await Promise.race([
                    saves[name](program.driver, next).catch(() => null),
                    killLanded.then(() => sleep(50)),
                ]);
                if (killed)
                    break;
                assert.equal(answer?.ok, true, `${name} save ${next}: ${answer?.error}`);
                acknowledged[name] = next;
                delete inFlight[name];
                ++savesAcknowledged;
            }
            await waitFor(() => !processes().some((p) => p.pid === pid), { what: 'the killed program to go' });
            process.kill(program.driverPid, 'SIGKILL');
            await program.driver.quit().catch(() => {});

            for (const name of names) {
                const file = path.join(folder, name);
                const held = fs.existsSync(file) ? readers[name](fs.readFileSync(file, 'utf8')) : null;
                const allowed = [acknowledged[name], inFlight[name]].filter((value) => value !== undefined);
                assert.ok(allowed.includes(held), `${name} holds save ${held}; expected one of ${allowed}`);
                acknowledged[name] = held;
                delete inFlight[name];
            }
            if (fs.readdirSync(folder).some((entry) => !names.includes(entry)))
                ++killsInsideAWrite;
        }
        // A start after the last kill clears what an interrupted save left beside the files.
        const program = await startProgram({ home });
        const answer = await invoke(program.driver, 'get_tasks');
        assert.equal(answer.ok, true);
        await program.stop();
        assert.deepEqual(fs.readdirSync(folder).sort(), [...names].sort());
        t.diagnostic(
            `${kills} kills, ${savesAcknowledged} saves acknowledged, 0 files torn or lost; ` +
                `${killsInsideAWrite} kills landed inside a write (its temporary file left beside the files)`,
        );
        assert.ok(kills >= Math.min(rounds, 20), `only ${kills} kills in ${secondsAllowed} s`);
    } finally {
        home.remove();
    }
});
