// Screenshots of the window's views in both languages and both themes, for a person to look at: the idle
// timer, a running, a paused and a finished countdown, the after-program mode's list, its waiting timer and the
// last minute after the program ended, the tasks view with a task, its form with the day toggles of a task on
// chosen days and the cards of such tasks (Sunday to Thursday, and a list with a fault), and the settings view.
// Not a test. Run from this folder under a virtual display and a session bus of its own:
//   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node screenshots.mjs [folder]
// (without WEBKIT_DISABLE_COMPOSITING_MODE: WebKit takes no screenshot with compositing off)
// The pictures go to the folder given, by default build/screenshots at the top of the checkout.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { emit, pageDrawn } from './page_support.mjs';
import { invoke, quietServiceManager, settingsRecord, sleep, startProgram, waitFor } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = path.resolve(process.argv[2] ?? path.join(here, '../../build/screenshots'));
fs.mkdirSync(folder, { recursive: true });

// A stand-in for the user's service manager, first on the program's PATH, so the pictured task is
// "registered" without reaching a real manager; its next run is tomorrow at 23:00 UTC.
function standInManager(home) {
    const tomorrow = new Date(Date.now() + 86_400_000).toISOString().slice(0, 10);
    const env = quietServiceManager(
        home,
        `LoadState=loaded\\nUnitFileState=enabled\\nNextElapseUSecRealtime=Mon ${tomorrow} 23:00:00 UTC\\n`,
    );
    // Four tasks: one registered, with its next run in systemd's own form, one the manager refused, one on
    // Sunday to Thursday and one whose list of days has a fault.
    const task = (id, title, extra) => ({
        id, title, action: 'shutdown', target_time: '23:00', target_date: null, repeat: 'daily', enabled: true,
        windows_task_registered: false, created_at: '2026-12-01T20:00:00.000Z', next_run: null, last_error: null,
        ...extra,
    });
    const tasks = [
        task('1', 'إيقاف الليل', { windows_task_registered: true, next_run: `Mon ${tomorrow} 23:00:00 UTC` }),
        task('2', 'Backup window', { action: 'restart', repeat: 'weekdays', last_error: 'Failed to enable unit: Access denied.' }),
        task('3', 'ليالي العمل', {
            repeat: 'days', days: ['sun', 'mon', 'tue', 'wed', 'thu'], windows_task_registered: true, next_run: `Mon ${tomorrow} 23:00:00 UTC`,
        }),
        task('4', 'Hand-written', { action: 'lock', target_time: '07:30', repeat: 'days', days: ['mon', 'funday'] }),
    ];
    fs.mkdirSync(path.join(home, 'config', 'velmora'), { recursive: true });
    fs.writeFileSync(path.join(home, 'config', 'velmora', 'tasks.json'), JSON.stringify(tasks, null, 2));
    return env;
}

// A program for the after-program mode to list and wait for: a copy of sleep under a name of its own.
const waitedName = 'velmora-test-render';
const waitedFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-screenshots-'));
const waitedFile = path.join(waitedFolder, waitedName);
fs.copyFileSync('/bin/sleep', waitedFile);
fs.chmodSync(waitedFile, 0o755);

// The after-program mode: the list with the program chosen, the timer waiting for it, and the last minute once
// it has ended.
async function pictureAfterProgram(driver, name) {
    const waited = spawn(waitedFile, ['600'], { stdio: 'ignore' });
    const ended = new Promise((resolve) => waited.once('exit', resolve));
    try {
        await emit(driver, 'timer-tick', (await invoke(driver, 'cancel_timer')).value);
        await driver.executeScript("document.querySelector('[data-mode=\"after_program\"]').click()");
        const row = `[...document.querySelectorAll('.program-row')].find((row) => row.querySelector('.program-name').textContent === arguments[0])`;
        await waitFor(() => driver.executeScript(`return Boolean(${row})`, waitedName), { what: `${waitedName} in the list` });
        await driver.executeScript(
            `const chosen = ${row}; chosen.click(); chosen.scrollIntoView({ block: 'nearest' }); chosen.blur();`,
            waitedName,
        );
        await save(driver, name('timer-after-program-list'));
        const listed = (await invoke(driver, 'list_programs')).value.find((program) => program.pid === waited.pid);
        const started = await invoke(driver, 'start_after_program', { pid: listed.pid, startTime: listed.start_time, action: 'shutdown' });
        await emit(driver, 'timer-tick', started.value);
        await driver.executeScript('document.activeElement?.blur()');
        await save(driver, name('timer-after-program-waiting'));
        waited.kill('SIGKILL');
        const last = await waitFor(
            async () => {
                const timer = (await invoke(driver, 'get_timer_state')).value;
                return timer.program?.ended ? timer : undefined;
            },
            { what: 'the program to be seen ended' },
        );
        await emit(driver, 'timer-tick', last);
        await save(driver, name('timer-after-program-ended'));
        await emit(driver, 'timer-tick', (await invoke(driver, 'cancel_timer')).value);
    } finally {
        waited.kill('SIGKILL');
        await ended;
    }
}

// The form of a new task on chosen days with Sunday to Thursday chosen, then the cards of the tasks on chosen
// days at the end of the list.
async function pictureChosenDays(driver, name, title) {
    await driver.executeScript(
        `document.querySelector('#tasks-view .tasks-add').click();
         const field = document.querySelector('#tasks-view .task-name');
         field.value = arguments[0];
         field.dispatchEvent(new Event('input', { bubbles: true }));
         const repeat = document.querySelector('#tasks-view .task-repeat');
         repeat.value = 'days';
         repeat.dispatchEvent(new Event('change', { bubbles: true }));
         for (const day of ['sun', 'mon', 'tue', 'wed', 'thu'])
             document.querySelector('#tasks-view .task-day[data-day="' + day + '"]').click();
         document.activeElement?.blur();`,
        title,
    );
    await save(driver, name('tasks-days-form'));
    await driver.executeScript(
        `document.querySelector('#tasks-view .task-cancel').click();
         document.querySelector('#tasks-view .task-card:last-child').scrollIntoView({ block: 'end' });`,
    );
    await save(driver, name('tasks-days-cards'));
}

async function save(driver, name) {
    await sleep(400);
    // WebKit takes a screenshot at the next frame it draws, and a page at rest draws none: an animation of
    // the page too small to change a pixel makes it draw one.
    await driver.executeScript('document.body.animate([{ opacity: 1 }, { opacity: 0.999 }, { opacity: 1 }], 500)');
    fs.writeFileSync(path.join(folder, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

for (const language of ['ar', 'en']) {
    for (const theme of ['light', 'dark']) {
        const program = await startProgram({
            settings: settingsRecord({ language, theme, dry_run: true }),
            env: standInManager,
        });
        const { driver } = program;
        const name = (view) => `${language}-${theme}-${view}`;
        try {
            await pageDrawn(driver);
            await save(driver, name('timer-idle'));
            await emit(driver, 'timer-tick', (await invoke(driver, 'start_countdown', { seconds: 5400, action: 'shutdown' })).value);
            await save(driver, name('timer-running'));
            await emit(driver, 'timer-tick', (await invoke(driver, 'pause_timer')).value);
            await save(driver, name('timer-paused'));
            await invoke(driver, 'start_countdown', { seconds: 1, action: 'restart' });
            await sleep(2500);
            await save(driver, name('timer-finished'));
            await driver.executeScript("document.querySelector('[data-mode=\"idle\"]').click()");
            await save(driver, name('timer-idle-mode'));
            await pictureAfterProgram(driver, name);
            await driver.executeScript("document.getElementById('tasks-button').click()");
            await save(driver, name('tasks'));
            await pictureChosenDays(driver, name, language === 'ar' ? 'ليالي العمل' : 'Work nights');
            await driver.executeScript("document.getElementById('settings-button').click()");
            await save(driver, name('settings'));
        } finally {
            await program.stop();
        }
    }
}
fs.rmSync(waitedFolder, { recursive: true, force: true });
console.log(`screenshots in ${folder}`);
