// One program per user session: a second launch brings the first instance's window forward and ends.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
    applicationId,
    countTitledWindows,
    launch,
    makeHome,
    nameHasOwner,
    nameOwnerPid,
    settingsRecord,
    sleep,
    viewableWindow,
    waitFor,
    xWindow,
} from './support.mjs';

describe('a second launch', () => {
    let home;
    let first;
    before(async () => {
        home = makeHome(settingsRecord({ run_minimized: true }));
        first = launch(home.env);
        await waitFor(() => nameHasOwner(applicationId), { what: `the name ${applicationId}` });
    });
    after(async () => {
        if (first.child.exitCode === null && first.child.signalCode === null) {
            first.child.kill();
            await first.exited;
        }
        home.remove();
    });

    test('shows the hidden window of the first instance and ends with code 0, leaving no window', async () => {
        // Started minimized, the first instance never shows its window.
        await sleep(1500);
        assert.equal((await xWindow())?.viewable ?? false, false);

        // A launch without options (with options it hands over an operation instead; see command_line).
        const second = launch(home.env);
        const timeout = setTimeout(() => second.child.kill(), 30000);
        const ended = await second.exited;
        clearTimeout(timeout);
        assert.deepEqual(ended, { code: 0, signal: null });

        const window = await viewableWindow();
        assert.deepEqual([window.width, window.height], [640, 285]);
        assert.equal(await countTitledWindows(), 1);
        assert.equal(first.child.exitCode, null, 'the first instance keeps running');
    });
});

// A panel or a script that polls the status while the program starts (at log-in, say) must never cost the
// program its start. Each round starts the program while another launch asks `--status` every 50 ms, and ends
// once the program owns the name or has ended; the program is then stopped for the next round.
describe('a launch beside a polling --status', () => {
    const rounds = Number(process.env.VELMORA_LAUNCH_RACE_ROUNDS ?? 30);
    let home;
    before(() => {
        // Started minimized, the program builds no page, so a round is short.
        home = makeHome(settingsRecord({ run_minimized: true, language: 'en' }));
    });
    after(() => home.remove());

    test(`becomes the program in each of ${rounds} rounds`, async () => {
        let polling = true;
        let polls = 0;
        const poller = (async () => {
            while (polling) {
                const status = launch(home.env, ['--status']);
                await status.exited;
                polls += 1;
                await sleep(50);
            }
        })();
        const lost = [];
        try {
            for (let round = 1; round <= rounds; ++round) {
                const program = launch(home.env);
                const outcome = await waitFor(async () => {
                    if (program.child.exitCode !== null || program.child.signalCode !== null)
                        return `ended with ${program.child.exitCode}: ${program.output().err.trim()}`;
                    return (await nameOwnerPid(applicationId)) === program.child.pid ? 'owner' : undefined;
                }, { what: `round ${round}`, intervalMs: 20 });
                if (outcome !== 'owner')
                    lost.push(`round ${round}: ${outcome}`);
                if (program.child.exitCode === null && program.child.signalCode === null) {
                    program.child.kill();
                    await program.exited;
                }
                await waitFor(async () => !(await nameHasOwner(applicationId)), { what: 'the name to be free' });
            }
        } finally {
            polling = false;
            await poller;
        }
        assert.deepEqual(lost, [], `${lost.length} of ${rounds} launches lost their start (${polls} polls)`);
        assert.ok(polls >= rounds / 2, `the poller ran alongside (${polls} polls)`);
    });
});
