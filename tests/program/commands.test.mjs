// The command channel end to end: the page's bridge, the command thread and the command table of the real
// program, and the files the commands write.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { invoke, settingsRecord, startProgram } from './support.mjs';

describe('commands from the page', () => {
    let program;
    before(async () => {
        program = await startProgram();
    });
    after(async () => {
        await program?.stop();
    });

    test('get_timer_state answers the idle state, keys in their fixed order', async () => {
        const answer = await invoke(program.driver, 'get_timer_state');
        assert.equal(answer.ok, true, `rejected with ${answer.error}`);
        assert.equal(
            answer.text,
            '{"status":"idle","mode":"countdown","action":"shutdown","remaining_seconds":0,"initial_seconds":0,' +
                '"target_timestamp":null,"human_readable_target":null,"current_idle_seconds":null}',
        );
    });

    test('a name that is not a command, in any letter case, is rejected with the not-found text', async () => {
        for (const name of ['no_such_command', 'Get_timer_state', 'GET_TIMER_STATE', 'get_timer_state ', '']) {
            const answer = await invoke(program.driver, name);
            assert.deepEqual(answer, { ok: false, error: `command ${name} not found`, type: 'string' }, name);
        }
    });

    test('argument errors come back as the rejection text', async () => {
        const cases = [
            {
                command: 'set_always_on_top',
                args: { alwaysOnTop: 'yes' },
                prefix: 'invalid args `alwaysOnTop` for command `set_always_on_top`: ',
            },
            {
                command: 'toggle_task',
                args: { enabled: true },
                exact: 'command toggle_task missing required key id',
            },
            {
                command: 'toggle_task',
                args: { id: 7, enabled: true },
                prefix: 'invalid args `id` for command `toggle_task`: ',
            },
            {
                command: 'set_always_on_top',
                args: undefined,
                exact: 'command set_always_on_top missing required key alwaysOnTop',
            },
        ];
        for (const { command, args, prefix, exact } of cases) {
            const answer = await invoke(program.driver, command, args);
            assert.equal(answer.ok, false, `${command} was accepted`);
            assert.equal(answer.type, 'string');
            if (exact !== undefined)
                assert.equal(answer.error, exact);
            else
                assert.ok(answer.error.startsWith(prefix) && answer.error.length > prefix.length, answer.error);
        }
    });

    test('a message nested far too deep is refused with an answer, and the program goes on', async () => {
        // Posted past the bridge, as a hostile page could; the bridge itself never nests that deep.
        const depth = 200000;
        const answer = await program.driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             const depth = arguments[0];
             const text = '{"invoke":"get_timer_state","args":' + '['.repeat(depth) + ']'.repeat(depth) + '}';
             window.webkit.messageHandlers.velmora.postMessage(text).then(
                 () => done({ ok: true }),
                 (error) => done({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));`,
            depth,
        );
        assert.equal(answer.ok, false);
        assert.match(answer.error, /malformed/i);
        assert.equal((await invoke(program.driver, 'get_timer_state')).ok, true);
    });

    test('save_settings writes settings.json exactly, keys in their declared order', async () => {
        // Sent with the keys in reverse order and a few values changed; the file keeps the record's order.
        const settings = settingsRecord({
            language: 'en',
            theme: 'dark',
            hotkeys: false,
            volume_decrease_percentage: 7,
            last_timer_seconds: 5400,
            last_action: 'restart',
            last_timer_mode: 'idle',
        });
        const reversed = Object.fromEntries(Object.entries(settings).reverse());
        const answer = await invoke(program.driver, 'save_settings', { newSettings: reversed });
        assert.deepEqual(answer, { ok: true, value: null, text: 'null' });

        const expected = `{
  "notifications": true,
  "hotkeys": false,
  "application_startup": false,
  "save_timer_type": true,
  "run_minimized": false,
  "hide_on_close": true,
  "prevent_sleep": false,
  "hibernation_instead_of_sleep": false,
  "forced_shutdown": false,
  "remove_developer_icon": false,
  "decrease_volume_gradually": false,
  "volume_decrease_interval_min": 5,
  "volume_decrease_percentage": 7,
  "volume_decrease_min_level": 5,
  "always_on_top": false,
  "language": "en",
  "theme": "dark",
  "dry_run": true,
  "sync_with_task_scheduler": false,
  "restore_timer_on_startup": true,
  "last_timer_seconds": 5400,
  "last_action": "restart",
  "last_timer_mode": "idle"
}`;
        assert.equal(fs.readFileSync(program.home.settingsPath, 'utf8'), expected);
    });

    test('commands queued together are each answered, in the order they were sent', async () => {
        const answers = await program.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const order = [];
            const calls = [];
            for (let i = 0; i < 20; ++i) {
                const name = i % 2 === 0 ? 'get_timer_state' : 'no_such_command';
                calls.push(window.velmora.invoke(name).then(() => order.push(i), () => order.push(i)));
            }
            Promise.all(calls).then(() => done(order));`);
        assert.deepEqual(answers, [...Array(20).keys()]);
    });
});
