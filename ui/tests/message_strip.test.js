import assert from 'node:assert/strict';
import { beforeEach, describe, it, mock } from 'node:test';

import { MessageStrip } from '../logic/message_strip.js';

describe('message strip', () => {
    let shown;
    let strip;

    beforeEach(() => {
        mock.timers.enable({ apis: ['setTimeout'] });
        shown = [];
        strip = new MessageStrip((message) => shown.push(message));
    });

    it('hides a message four seconds after it appeared', (t) => {
        t.after(() => mock.timers.reset());
        strip.show('saved', 'success');
        mock.timers.tick(3999);
        assert.deepEqual(strip.message, { text: 'saved', kind: 'success' });
        mock.timers.tick(1);
        assert.equal(strip.message, null);
        assert.deepEqual(shown, [{ text: 'saved', kind: 'success' }, null]);
    });

    it('gives a second message shown three seconds later its full four seconds', (t) => {
        t.after(() => mock.timers.reset());
        strip.show('first', 'success');
        mock.timers.tick(3000);
        strip.show('second', 'error');
        mock.timers.tick(3999);
        assert.deepEqual(strip.message, { text: 'second', kind: 'error' });
        mock.timers.tick(1);
        assert.equal(strip.message, null);
        assert.deepEqual(shown.at(-1), null);
        assert.equal(shown.length, 3);
    });
});
