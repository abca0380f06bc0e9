// The page in headless Chromium, the engine WebView2 embeds, with WebView2's message channel: the page's files
// served over HTTP as the program serves them, the page host (velmora_page_host: the real command table and page
// protocol) on the other end of a WebSocket, and before any script of the page a stand-in of
// window.chrome.webview followed by the bridge script the host handed over for that load.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { Builder } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';
import { WebSocketServer } from 'ws';

import { waitFor } from '../support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '../../..');

export const pageHostPath = path.resolve(
    process.env.VELMORA_PAGE_HOST ?? path.join(top, 'build/tests/program/velmora_page_host'),
);
export const chromiumPath = process.env.VELMORA_CHROMIUM ?? '/usr/bin/chromium';
export const chromedriverPath = process.env.VELMORA_CHROMEDRIVER ?? '/usr/bin/chromedriver';
const uiDir = path.join(top, 'ui');
const fontDir = path.join(uiDir, 'node_modules/@fontsource/almarai/files');
const bridgePath = path.join(top, 'src/shell/gtk/bridge.js');

// The window's size, as the program's window has it.
export const windowSize = { width: 640, height: 285 };

// The program's page scheme answers with these headers (src/shell/gtk/page_scheme.cpp), so the page runs here
// under the same rules: no inline script or style, no frames, nothing fetched from elsewhere.
const contentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; " +
    "connect-src 'self'; media-src 'self'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; " +
    "base-uri 'none'; form-action 'none'";
const contentTypes = [
    ['.html', 'text/html'],
    ['.js', 'text/javascript'],
    ['.mjs', 'text/javascript'],
    ['.css', 'text/css'],
    ['.json', 'application/json'],
    ['.svg', 'image/svg+xml'],
    ['.png', 'image/png'],
    ['.jpg', 'image/jpeg'],
    ['.jpeg', 'image/jpeg'],
    ['.gif', 'image/gif'],
    ['.webp', 'image/webp'],
    ['.ico', 'image/x-icon'],
    ['.woff2', 'font/woff2'],
    ['.woff', 'font/woff'],
    ['.ttf', 'font/ttf'],
];
const contentType = (name) => contentTypes.find(([extension]) => name.endsWith(extension))?.[1] ?? 'application/octet-stream';

// The file behind a page address, as the build embeds the page (cmake/PageFiles.cmake): the files of ui/ but
// its tests, npm files and node_modules, and the font's files under fonts/. Null for anything else.
function pageFile(pathname) {
    let segments;
    try {
        segments = pathname.split('/').slice(1).map(decodeURIComponent);
    } catch {
        return null;
    }
    if (segments.length === 0 || segments.some((segment) => ['', '.', '..'].includes(segment) || /[\\/\0]/.test(segment)))
        return null;
    if (segments[0] === 'fonts')
        return segments.length === 2 && segments[1].endsWith('.woff2') ? path.join(fontDir, segments[1]) : null;
    const name = segments.join('/');
    if (/(^|\/)(node_modules|test|tests)(\/|$)|\.test\.js$|(^|\/)package(-lock)?\.json$/.test(name))
        return null;
    return path.join(uiDir, ...segments);
}

// The settings record and task list a host starts from are written into its own data folder.
//   platform: what the start-up record names ("windows", the WebView2 window's; "linux" to show the page the
//   same texts as the Linux window)
// diagnostics(): what the host printed on standard error so far (its diagnostics and dry-run lines);
// reports(): what the page reported about itself so far, in order.
export async function startHost({ settings, tasks, platform = 'windows', env = {} }) {
    if (!fs.existsSync(pageHostPath))
        throw new Error(`${pageHostPath} is missing: build the target velmora_page_host first`);
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-chromium-'));
    const data = path.join(root, 'data');
    fs.mkdirSync(data, { mode: 0o700 });
    fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify(settings, null, 2));
    if (tasks)
        fs.writeFileSync(path.join(data, 'tasks.json'), JSON.stringify(tasks, null, 2));
    const child = spawn(pageHostPath, ['--bridge', bridgePath, '--data', data, '--platform', platform], {
        env: { ...process.env, ...env },
        stdio: ['pipe', 'pipe', 'pipe'],
    });
    let diagnostics = '';
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
        diagnostics += chunk;
    });
    let pendingLoad = null;
    child.on('error', (error) => {
        diagnostics += `${error.message}\n`;
    });
    const exited = new Promise((resolve) =>
        child.once('close', (code, signal) => {
            pendingLoad?.reject(new Error(`the page host ended (${code ?? signal}): ${diagnostics}`));
            pendingLoad = null;
            resolve({ code, signal });
        }),
    );
    let forward = () => {};
    let report = () => {};
    const reports = [];
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
        const message = JSON.parse(line);
        if (Object.hasOwn(message, 'report')) {
            reports.push(message);
            report(message);
            return;
        }
        // The answer to "load": the bridge, or the reason there is none. Answers to the page carry an id.
        if (pendingLoad && !Object.hasOwn(message, 'id') && !Object.hasOwn(message, 'event')) {
            const load = pendingLoad;
            pendingLoad = null;
            if (typeof message.bridge === 'string')
                load.resolve(message.bridge);
            else
                load.reject(new Error(`the page host handed over no bridge: ${message.error}`));
            return;
        }
        forward(line);
    });
    const write = (line) => child.stdin.write(`${line}\n`);
    return {
        settingsPath: path.join(data, 'settings.json'),
        tasksPath: path.join(data, 'tasks.json'),
        diagnostics: () => diagnostics,
        reports: () => [...reports],
        // The bridge script for a new load of the page, with its start-up record and key.
        load() {
            return new Promise((resolve, reject) => {
                pendingLoad = { resolve, reject };
                write('load');
            });
        },
        unload: () => write('unload'),
        // One message of the page, as its text.
        send: write,
        // Where the host's answers and events go: one line each.
        onMessage(deliver) {
            forward = deliver;
        },
        // Where the page's reports go, as the host writes them ({ report: "ready" | "background", ... }).
        onReport(act) {
            report = act;
        },
        async stop() {
            child.stdin.end();
            const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
            const status = await exited;
            clearTimeout(timer);
            fs.rmSync(root, { recursive: true, force: true });
            return status;
        },
    };
}

// Serves the page on 127.0.0.1 and joins each document of it to `host` through a WebSocket at /channel. A new
// load (beginLoad) makes the next document's connection the page's; an older connection is dropped silently,
// and only the page's own going away tells the host that the page is gone.
export async function servePage(host) {
    const server = http.createServer((request, response) => {
        const notFound = () => response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found');
        const file = request.method === 'GET' ? pageFile(new URL(request.url, 'http://localhost').pathname) : null;
        if (file === null) {
            notFound();
            return;
        }
        fs.readFile(file, (error, bytes) => {
            if (error) {
                notFound();
                return;
            }
            response
                .writeHead(200, {
                    'Content-Type': contentType(file),
                    'Content-Security-Policy': contentSecurityPolicy,
                    'X-Content-Type-Options': 'nosniff',
                    'Cache-Control': 'no-store',
                })
                .end(bytes);
        });
    });
    const sockets = new WebSocketServer({ noServer: true });
    let load = 0;
    let page = null; // { socket, load }
    host.onMessage((line) => {
        if (page && page.socket.readyState === page.socket.OPEN)
            page.socket.send(line);
    });
    server.on('upgrade', (request, stream, head) => {
        if (new URL(request.url, 'http://localhost').pathname !== '/channel') {
            stream.destroy();
            return;
        }
        sockets.handleUpgrade(request, stream, head, (socket) => {
            page?.socket.terminate();
            const own = { socket, load };
            page = own;
            socket.on('message', (data, binary) => {
                const text = data.toString('utf8');
                // One line carries one message to the host; the bridge's JSON never holds a line break.
                if (page !== own || binary || /[\r\n]/.test(text))
                    return;
                host.send(text);
            });
            socket.on('close', () => {
                if (page === own && own.load === load) {
                    page = null;
                    host.unload();
                }
            });
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {
        host,
        pageUrl: `${origin}/index.html`,
        channelUrl: `ws://127.0.0.1:${server.address().port}/channel`,
        origin,
        // A new load of the page: its bridge script, from the host.
        beginLoad() {
            load += 1;
            return host.load();
        },
        async close() {
            page?.socket.terminate();
            sockets.close();
            server.closeAllConnections();
            await new Promise((resolve) => server.close(resolve));
        },
    };
}

// WebView2's window.chrome.webview as the page sees it, over the WebSocket: postMessage(text) hands the text to
// the host (which, like the Windows window, takes only text); each line from the host arrives as a 'message'
// event whose data is the line's JSON value, as PostWebMessageAsJson delivers it. Messages posted before the
// socket is open wait for it. Only the top document of the page's own origin gets it.
function webviewStandIn(channelUrl, origin) {
    return `(() => {
    'use strict';
    if (window !== window.top || location.origin !== ${JSON.stringify(origin)})
        return;
    const socket = new WebSocket(${JSON.stringify(channelUrl)});
    const waiting = [];
    const channel = new EventTarget();
    socket.addEventListener('open', () => {
        for (const text of waiting.splice(0))
            socket.send(text);
    });
    socket.addEventListener('message', (message) => {
        channel.dispatchEvent(new MessageEvent('message', { data: JSON.parse(message.data) }));
    });
    // The window reads each message as text; anything else (an object) reaches it as no text at all.
    const postMessage = (message) => {
        const text = typeof message === 'string' ? message : '';
        if (socket.readyState === WebSocket.OPEN)
            socket.send(text);
        else
            waiting.push(text);
    };
    if (typeof window.chrome !== 'object' || window.chrome === null)
        window.chrome = {};
    Object.defineProperty(window.chrome, 'webview', {
        value: Object.freeze({
            postMessage,
            addEventListener: channel.addEventListener.bind(channel),
            removeEventListener: channel.removeEventListener.bind(channel),
        }),
    });
})();
`;
}

// A headless Chromium with its viewport at the window's size and the page's start scripts managed by load().
export async function startChromium({ env = {} } = {}) {
    const options = new chrome.Options()
        .setChromeBinaryPath(chromiumPath)
        .addArguments(
            '--headless=new',
            // The tests run as any user, root included, where Chromium's sandbox cannot start.
            '--no-sandbox',
            '--disable-gpu',
            '--force-device-scale-factor=1',
        );
    const service = new chrome.ServiceBuilder(chromedriverPath).setEnvironment({ ...process.env, ...env });
    const driver = await new Builder().forBrowser('chrome').setChromeOptions(options).setChromeService(service).build();
    await driver.sendDevToolsCommand('Emulation.setDeviceMetricsOverride', {
        ...windowSize,
        deviceScaleFactor: 1,
        mobile: false,
    });
    let startScript = null;
    // The window paints behind the page in the colour of the page's theme, as the page reports it; here that is
    // the colour Chromium draws where the page draws nothing (the frame's rounded corners).
    let painting = Promise.resolve();
    return {
        driver,
        // Loads the page served by `page` (from servePage) with the host's bridge for this load in place before
        // any of the page's scripts.
        async load(page) {
            page.host.onReport((report) => {
                if (report.report !== 'background')
                    return;
                const [r, g, b] = report.colour;
                painting = painting.then(() =>
                    driver.sendDevToolsCommand('Emulation.setDefaultBackgroundColorOverride', { color: { r, g, b, a: 1 } }),
                );
            });
            const bridge = await page.beginLoad();
            if (startScript !== null)
                await driver.sendDevToolsCommand('Page.removeScriptToEvaluateOnNewDocument', { identifier: startScript });
            ({ identifier: startScript } = await driver.sendAndGetDevToolsCommand('Page.addScriptToEvaluateOnNewDocument', {
                source: `${webviewStandIn(page.channelUrl, page.origin)}\n${bridge}`,
            }));
            await driver.get(page.pageUrl);
        },
        // Settles once the colours the page reported so far are painted behind it.
        painted: () => painting,
        quit: () => driver.quit(),
    };
}

// Waits until every animation and transition of the page has ended and the result is painted.
export async function settled(driver) {
    await waitFor(
        () =>
            driver.executeAsyncScript(`
                const done = arguments[arguments.length - 1];
                Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => {})))
                    .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(document.getAnimations().length === 0))));`),
        { what: 'the page to come to rest' },
    );
}
