// One program per user session: a second launch brings the first instance's window forward and ends.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
    applicationId,
    countTitledWindows,
    launch,
    makeHome,
    nameHasOwner,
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
