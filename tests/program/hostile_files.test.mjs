// The program's own files replaced by what no reader should wait on, swallow or trust: each still lets the
// program come up with its defaults, and stays exactly as it was. (Unreadable files are left out: the tests may
// run as root, who reads every file; the unit tests of the file reader cover them.)

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { invoke, settingsRecord, startProgram } from './support.mjs';

const settingsText = JSON.stringify(settingsRecord(), null, 2);

const replacements = {
    // A FIFO blocks a reader until some writer opens it.
    fifo: (file) => execFileSync('mkfifo', [file]),
    'symlink to a FIFO': (file) => {
        execFileSync('mkfifo', [`${file}.fifo`]);
        fs.symlinkSync(`${file}.fifo`, file);
    },
    // A device that never ends.
    'symlink to /dev/zero': (file) => fs.symlinkSync('/dev/zero', file),
    // Far larger than any file of ours, and valid JSON all the same.
    '6 MiB of JSON': (file) => fs.writeFileSync(file, `[${'0,'.repeat(3 * 1024 * 1024)}0]`),
    // 100 MB of nothing (a sparse file: it takes no room on the disk).
    '100 MB file': (file) => {
        fs.writeFileSync(file, '');
        fs.truncateSync(file, 100 * 1000 * 1000);
    },
    'empty file': (file) => fs.writeFileSync(file, ''),
    'file cut off halfway': (file) => fs.writeFileSync(file, settingsText.slice(0, settingsText.length / 2)),
    'binary file': (file) => fs.writeFileSync(file, Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 151 + 7) % 256))),
    'file nested 100,000 deep': (file) => fs.writeFileSync(file, '['.repeat(100000) + ']'.repeat(100000)),
    'file with invalid UTF-8': (file) =>
        fs.writeFileSync(file, Buffer.concat([Buffer.from('{"language": "'), Buffer.from([0xff, 0xfe, 0xc3]), Buffer.from('"}')])),
    directory: (file) => fs.mkdirSync(path.join(file, 'inside'), { recursive: true }),
};

// What stands at a path, to compare before and after: its type, and its size and content or link target.
function describePath(file) {
    const stat = fs.lstatSync(file);
    if (stat.isSymbolicLink())
        return `link to ${fs.readlinkSync(file)}`;
    if (stat.isFIFO())
        return 'fifo';
    if (stat.isDirectory())
        return `directory holding ${fs.readdirSync(file).join(',')}`;
    if (stat.size > 8 * 1024 * 1024)
        return `file of ${stat.size} bytes`;
    return `file ${fs.readFileSync(file).toString('base64')}`;
}

for (const [kind, replace] of Object.entries(replacements)) {
    test(`settings.json, tasks.json and active_schedule.json as a ${kind}: the program starts with its defaults`, async () => {
        const files = ['settings.json', 'tasks.json', 'active_schedule.json'];
        let folder;
        const before = {};
        const program = await startProgram({
            env: (home) => {
                folder = path.join(home, 'config', 'velmora');
                for (const name of files) {
                    fs.rmSync(path.join(folder, name), { force: true });
                    replace(path.join(folder, name));
                    before[name] = describePath(path.join(folder, name));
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
            for (const name of files)
                assert.equal(describePath(path.join(folder, name)), before[name], `${name} kept as it was`);
        } finally {
            await program.stop();
        }
    });
}
