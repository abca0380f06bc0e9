// "Smart Screen Off" in the real program, with input from the X server's XTEST through xdotool. Xvfb has no
// DPMS, so in automation mode the program only writes each display call on its standard output with the
// moment it was made ("[Automation] display off at <ms since 1970>"); the tests read those lines.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { isShown, pageDrawn } from './page_support.mjs';
import { invoke, run, settingsRecord, sleep, startProgram, viewableWindow, waitFor } from './support.mjs';

// The display calls printed so far, in order, as { call: 'off' | 'on', at: ms since 1970 }.
function displayCalls(program) {
    return [...program.output().matchAll(/^\[Automation\] display (off|on) at (\d+)$/gm)].map((match) => ({
        call: match[1],
        at: Number(match[2]),
    }));
}

// What the page heard of the lock, as [state, ms since 1970 when it arrived].
async function heard(driver) {
    return driver.executeScript('return window.__screenOff;');
}

async function lockState(driver) {
    const answer = await invoke(driver, 'get_screen_off_lock_state');
    assert.equal(answer.ok, true, `rejected with ${answer.error}`);
    return answer.value;
}

// Switches the lock off if a failed test left it on, and forgets what the page heard.
async function reset(driver) {
    await invoke(driver, 'set_screen_off_lock', { enable: false });
    await driver.executeScript('window.__screenOff = []; window.__probeDowns = []; window.__probeKeys = [];');
}

describe('the screen-off lock', () => {
    let program;
    let driver;
    const measured = {};

    before(async () => {
        program = await startProgram({ settings: settingsRecord({ language: 'en' }) });
        driver = program.driver;
        await pageDrawn(driver);
        await viewableWindow();
        // A text field of the test's own in the page, and a record of what the page hears.
        await driver.executeScript(`
            window.velmora.listen('screen-off-lock-changed', (state) => window.__screenOff.push([state, Date.now()]));
            const probe = document.createElement('input');
            probe.id = 'probe';
            probe.style.cssText = 'position:fixed;left:20px;top:120px;width:200px;height:30px;z-index:1000';
            probe.addEventListener('mousedown', () => window.__probeDowns.push(Date.now()));
            probe.addEventListener('keydown', (event) => window.__probeKeys.push(event.key));
            document.body.append(probe);`);
    });
    after(async () => {
        if (Object.keys(measured).length > 0)
            console.log(`screen-off timings: ${JSON.stringify(measured)}`);
        await program?.stop();
    });

    test('toggled twice answers true then false, and the page hears both changes', async () => {
        await reset(driver);
        const before = displayCalls(program).length;
        const switchedAt = Date.now();
        const on = await invoke(driver, 'toggle_screen_off_lock');
        assert.deepEqual([on.ok, on.value], [true, true]);
        assert.equal(await lockState(driver), true);
        await waitFor(async () => isShown(driver, '#screen-off-banner'), { what: 'the banner' });

        // A quarter of a second later the display goes dark.
        const dark = await waitFor(() => displayCalls(program).slice(before).find((c) => c.call === 'off'), {
            what: 'the display to be turned off',
        });
        measured.switchOnToDisplayOffMs = dark.at - switchedAt;
        assert.ok(dark.at - switchedAt >= 250, `display off ${dark.at - switchedAt} ms after switching on`);

        const off = await invoke(driver, 'toggle_screen_off_lock');
        assert.deepEqual([off.ok, off.value], [true, false]);
        assert.equal(await lockState(driver), false);
        const seen = await waitFor(async () => ((await heard(driver)).length >= 2 ? heard(driver) : undefined), {
            what: 'two screen-off-lock-changed events',
        });
        assert.deepEqual(
            seen.map(([state]) => state),
            [true, false],
        );
        await waitFor(async () => !(await isShown(driver, '#screen-off-banner')), { what: 'the banner to go' });
        assert.deepEqual(
            displayCalls(program)
                .slice(before)
                .map((c) => c.call),
            ['off', 'on'],
        );
    });

    test('switched on twice announces once; switched off while off announces nothing', async () => {
        await reset(driver);
        for (let i = 0; i < 2; ++i) {
            const answer = await invoke(driver, 'set_screen_off_lock', { enable: true });
            assert.deepEqual([answer.ok, answer.value], [true, true]);
        }
        for (let i = 0; i < 2; ++i) {
            const answer = await invoke(driver, 'set_screen_off_lock', { enable: false });
            assert.deepEqual([answer.ok, answer.value], [true, false]);
        }
        // A round trip through the page's channel after the last change: every event has arrived by then.
        await waitFor(async () => (await heard(driver)).length >= 2, { what: 'the events' });
        await invoke(driver, 'get_screen_off_lock_state');
        assert.deepEqual(
            (await heard(driver)).map(([state]) => state),
            [true, false],
        );
    });

    test('the title bar button switches it on and the banner switches it off', async () => {
        await reset(driver);
        await driver.executeScript("document.getElementById('screen-off-button').click();");
        await waitFor(async () => isShown(driver, '#screen-off-banner'), { what: 'the banner' });
        assert.equal(await lockState(driver), true);
        assert.equal(
            await driver.executeScript("return document.getElementById('screen-off-button').getAttribute('aria-pressed');"),
            'true',
        );
        await driver.executeScript("document.getElementById('screen-off-banner').click();");
        await waitFor(async () => !(await isShown(driver, '#screen-off-banner')), { what: 'the banner to go' });
        assert.equal(await lockState(driver), false);
        assert.deepEqual(
            (await heard(driver)).map(([state]) => state),
            [true, false],
        );
    });

    test('a click in the first 400 ms passes; a key press later ends the lock and reaches no window', async () => {
        const window = await viewableWindow();
        const box = await driver.executeScript(
            "const r = document.getElementById('probe').getBoundingClientRect(); return { x: r.x, y: r.y };",
        );
        const probe = { x: Math.round(window.x + box.x + 40), y: Math.round(window.y + box.y + 15) };
        await run('xdotool', ['mousemove', String(probe.x), String(probe.y)]);

        // The click must land within 400 ms of switching on; on a machine too slow for that the round is tried
        // again rather than judged.
        let switchedAt;
        let answeredAt;
        for (let round = 0; ; ++round) {
            await reset(driver);
            switchedAt = Date.now();
            const on = await invoke(driver, 'set_screen_off_lock', { enable: true });
            answeredAt = Date.now();
            assert.equal(on.ok, true);
            await run('xdotool', ['click', '1']);
            // A click that came too late ends the lock instead of reaching the page.
            const outcome = await waitFor(
                () =>
                    driver.executeScript(`
                        if (window.__probeDowns.length > 0) return { down: window.__probeDowns[0] };
                        return window.__screenOff.some(([state]) => !state) ? { ended: true } : undefined;`),
                { what: 'the early click to reach the page or end the lock' },
            );
            if (outcome.down !== undefined && outcome.down - switchedAt < 400)
                break;
            assert.ok(round < 5, 'the click never came within 400 ms of switching on');
        }
        measured.earlyClickAfterMs = (await driver.executeScript('return window.__probeDowns[0];')) - switchedAt;
        assert.equal(await lockState(driver), true, 'the early click left the lock on');
        assert.equal(await driver.executeScript("return document.activeElement.id;"), 'probe');

        // Past the first 400 ms, a key press ends the lock and is swallowed.
        await sleep(Math.max(0, answeredAt + 800 - Date.now()));
        const pressedAt = Date.now();
        await run('xdotool', ['key', 'a']);
        const seen = await waitFor(async () => ((await heard(driver)).length >= 2 ? heard(driver) : undefined), {
            what: 'the lock to end',
        });
        measured.keyPressToEventMs = seen[1][1] - pressedAt;
        assert.deepEqual(
            seen.map(([state]) => state),
            [true, false],
        );
        assert.equal(await lockState(driver), false);

        // Keys reach the field again now; the one that ended the lock never did.
        await run('xdotool', ['key', 'b']);
        await waitFor(async () => (await driver.executeScript("return document.getElementById('probe').value;")) === 'b', {
            what: 'a later key to reach the field',
        });
        assert.deepEqual(await driver.executeScript('return window.__probeKeys;'), ['b']);
    });

    test('moving the mouse turns the display off again at most every 300 ms', async () => {
        await reset(driver);
        const before = displayCalls(program).length;
        const on = await invoke(driver, 'set_screen_off_lock', { enable: true });
        assert.equal(on.ok, true);
        await waitFor(() => displayCalls(program).length > before, { what: 'the first display off' });

        // About two seconds of continuous motion, a step every 20 ms, from one xdotool.
        const steps = [];
        for (let i = 0; i < 100; ++i)
            steps.push('mousemove_relative', '--', i % 2 === 0 ? '3' : '-3', '0', 'sleep', '0.02');
        const movedFrom = Date.now();
        await run('xdotool', steps);
        const movedUntil = Date.now();

        const reOffs = displayCalls(program).slice(before + 1);
        assert.ok(
            reOffs.every((c) => c.call === 'off'),
            `motion only turns the display off: ${JSON.stringify(reOffs)}`,
        );
        const gaps = reOffs.slice(1).map((c, i) => c.at - reOffs[i].at);
        measured.motionMs = movedUntil - movedFrom;
        measured.reOffGapsMs = gaps;
        assert.ok(reOffs.length >= 2, `re-offs during ${movedUntil - movedFrom} ms of motion: ${reOffs.length}`);
        assert.ok(
            gaps.every((gap) => gap >= 300),
            `gaps between re-offs: ${JSON.stringify(gaps)}`,
        );
        assert.equal(await lockState(driver), true, 'motion never ends the lock');

        await invoke(driver, 'set_screen_off_lock', { enable: false });
    });
});
