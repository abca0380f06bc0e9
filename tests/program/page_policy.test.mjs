// The view stays on the program's own page: no navigation away, no new windows, the page's files served
// from the program with a strict Content-Security-Policy, nothing else.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { countTitledWindows, invoke, pageUri, sleep, startProgram } from './support.mjs';

describe('the page stays the program\'s own', () => {
    let program;
    before(async () => {
        program = await startProgram();
    });
    after(async () => {
        await program?.stop();
    });

    // A mark left on the current document: it is still there only if no other document replaced it.
    const markDocument = (driver) => driver.executeScript('window.__mark = "still here"');
    const markIsThere = (driver) => driver.executeScript('return window.__mark === "still here"');

    test('navigation away from the start page is refused', async () => {
        const { driver } = program;
        for (const address of [
            'https://example.com/',
            'file:///etc/passwd',
            'about:blank',
            'velmora://app/styles/base.css',
            'velmora://other/index.html',
            'data:text/html,<p>elsewhere</p>',
            'blob:',
        ]) {
            await markDocument(driver);
            await driver.executeScript(
                `window.location.href = arguments[0] === 'blob:'
                     ? URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' }))
                     : arguments[0]`,
                address,
            );
            // A refused navigation leaves no trace to wait for; give an accepted one time to happen.
            await sleep(400);
            assert.equal(await driver.getCurrentUrl(), pageUri, address);
            assert.equal(await markIsThere(driver), true, address);
        }
        const answer = await invoke(driver, 'get_timer_state');
        assert.equal(answer.ok, true);
    });

    test('window.open and links to a new window open nothing', async () => {
        const { driver } = program;
        await markDocument(driver);
        const opened = await driver.executeScript(`
            const link = document.createElement('a');
            link.href = 'https://example.com/';
            link.target = '_blank';
            document.body.appendChild(link);
            link.click();
            link.remove();
            return [window.open('${pageUri}'), window.open('https://example.com/')];`);
        assert.deepEqual(opened, [null, null]);
        await sleep(400);
        assert.equal((await driver.getAllWindowHandles()).length, 1);
        assert.equal(await countTitledWindows(), 1);
        assert.equal(await markIsThere(driver), true);
    });

    // WebKit offers its message handler to every frame; frames load nothing here, and a call from one, or
    // from any script that goes around the bridge, is refused.
    test('frames load nothing and cannot call; only the bridge can', async () => {
        const outcome = await program.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const blob = URL.createObjectURL(new Blob(['<p>framed</p>'], { type: 'text/html' }));
            const sources = ['data:text/html,<p>framed</p>', blob, arguments[0], 'about:blank', null];
            const frames = sources.map((source) => {
                const frame = document.createElement('iframe');
                if (source)
                    frame.src = source;
                document.body.appendChild(frame);
                return frame;
            });
            const call = (handler) => handler.postMessage(JSON.stringify({ invoke: 'get_timer_state', args: null }))
                .then(() => 'answered', (error) => String(error && error.message !== undefined ? error.message : error));
            setTimeout(async () => {
                const seen = [];
                for (const frame of frames) {
                    const inner = frame.contentWindow;
                    seen.push({ address: inner.location.href, bridge: 'velmora' in inner,
                                call: await call(inner.webkit.messageHandlers.velmora) });
                    frame.remove();
                }
                seen.push({ address: 'the page itself', call: await call(window.webkit.messageHandlers.velmora) });
                done(seen);
            }, 800);`, pageUri);
        const refused = "commands are only accepted from the program's own page";
        assert.deepEqual(outcome, [
            ...Array.from({ length: 5 }, () => ({ address: 'about:blank', bridge: false, call: refused })),
            { address: 'the page itself', call: refused },
        ]);
        assert.equal((await invoke(program.driver, 'get_timer_state')).ok, true);
    });

    test('page files come with their content type and the security policy; other addresses fail', async () => {
        const responses = await program.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const fetchOne = (address) => fetch(address).then(
                (response) => ({ status: response.status, type: response.headers.get('content-type'),
                                 policy: response.headers.get('content-security-policy') }),
                () => 'failed');
            Promise.all(arguments[0].map(fetchOne)).then(done);`,
            ['index.html', 'main.js', 'styles/base.css', 'missing.js', 'velmora://other/index.html']);
        const [html, script, style, missing, otherHost] = responses;
        assert.deepEqual([html.type, script.type, style.type], ['text/html', 'text/javascript', 'text/css']);
        for (const file of [html, script, style]) {
            assert.equal(file.status, 200);
            assert.match(file.policy, /default-src 'self'/);
            assert.match(file.policy, /frame-src 'none'/);
            assert.doesNotMatch(file.policy, /unsafe-inline|unsafe-eval/);
        }
        assert.equal(missing, 'failed');
        assert.equal(otherHost, 'failed');
    });

    test('inline script does not run', async () => {
        const ran = await program.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            window.__inline = 'blocked';
            const script = document.createElement('script');
            script.textContent = 'window.__inline = "ran"';
            document.head.appendChild(script);
            setTimeout(() => done(window.__inline), 100);`);
        assert.equal(ran, 'blocked');
    });

    test('the bridge cannot be replaced by page script', async () => {
        const outcome = await program.driver.executeScript(`
            'use strict';
            const results = [];
            for (const attempt of [
                () => { window.velmora = {}; },
                () => { window.velmora.invoke = () => null; },
                () => { delete window.velmora; },
            ]) {
                try { attempt(); results.push('changed'); } catch (error) { results.push(error.name); }
            }
            return results;`);
        assert.deepEqual(outcome, ['TypeError', 'TypeError', 'TypeError']);
        assert.equal((await invoke(program.driver, 'get_timer_state')).ok, true);
    });

    test('the notification permission is granted to the page without a prompt', async () => {
        const permission = await program.driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            Promise.all([window.velmora.notificationPermission(), window.velmora.requestNotificationPermission()])
                .then(done);`);
        assert.deepEqual(permission, ['granted', 'granted']);
    });
});
