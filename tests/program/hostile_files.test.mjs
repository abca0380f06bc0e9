// The program's own files replaced by what no reader should wait on or swallow: each still lets the program
// come up with its defaults, and stays exactly as it was.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { invoke, startProgram } from './support.mjs';

const replacements = {
    // A FIFO blocks a reader until some writer opens it.
    fifo: (file) => execFileSync('mkfifo', [file]),
    // A device that never ends.
    'symlink to /dev/zero': (file) => fs.symlinkSync('/dev/zero', file),
    // Far larger than any file of ours, and valid JSON all the same.
    '6 MiB of JSON': (file) => fs.writeFileSync(file, `[${'0,'.repeat(3 * 1024 * 1024)}0]`),
};

for (const [kind, replace] of Object.entries(replacements)) {
    test(`settings.json, tasks.json and active_schedule.json as a ${kind}: the program starts with its defaults`, async () => {
        const files = ['settings.json', 'tasks.json', 'active_schedule.json'];
        let folder;
        const program = await startProgram({
            env: (home) => {
                folder = path.join(home, 'config', 'velmora');
                for (const name of files) {
                    fs.rmSync(path.join(folder, name), { force: true });
                    replace(path.join(folder, name));
                }
                return {};
            },
        });
        try {
            const settings = await invoke(program.driver, 'get_settings');
            assert.equal(settings.ok, true, settings.error);
            assert.equal(JSON.parse(settings.text).language, 'ar', 'the default language');
            const tasks = await invoke(program.driver, 'get_tasks');
            assert.equal(tasks.text, '[]');
            const timer = await invoke(program.driver, 'get_timer_state');
            assert.equal(JSON.parse(timer.text).status, 'idle');
            // A change to the list is refused while its file cannot be read.
            const added = await invoke(program.driver, 'add_or_update_task', {
                task: {
                    id: '1',
                    title: 'Night',
                    target_time: '23:00',
                    action: 'shutdown',
                    repeat: 'daily',
                    enabled: true,
                    windows_task_registered: false,
                    created_at: '2026-12-14T10:00:00.000Z',
                },
            });
            assert.equal(added.ok, false);
            assert.match(added.error, /tasks\.json cannot be read \(/);
            for (const name of files) {
                const stat = fs.lstatSync(path.join(folder, name));
                if (kind === 'fifo')
                    assert.ok(stat.isFIFO(), `${name} is still a FIFO`);
                else if (kind.startsWith('symlink'))
                    assert.equal(fs.readlinkSync(path.join(folder, name)), '/dev/zero');
                else
                    assert.equal(stat.size, 2 * 3 * 1024 * 1024 + 3, `${name} kept`);
            }
        } finally {
            await program.stop();
        }
    });
}
