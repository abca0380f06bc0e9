// Start-up as a person sees it, measured from outside: the real program is started as a user starts it (no
// WebDriver), its window is watched with xwininfo, and pictures of it are taken with xwd as fast as they come.
// Each run reports, in milliseconds from the program's start:
//   mapped   - the window is first viewable
//   settled  - from here on every picture is the final one (the stored language, theme and font, drawn)
// and the pictures seen in between, each with its most frequent colour (the page's background). All runs share
// one home, as one user starts the program again and again; a first run warms the caches and is not counted.
//
// Run under a private X server and bus, as the program tests are (add WEBKIT_DISABLE_COMPOSITING_MODE=1 for
// the tests' way of drawing):
//   cd tests/program && VELMORA_PROGRAM=<build>/velmora NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x800x24" \
//       dbus-run-session -- node measure_startup.mjs [--runs 7] [--start en-dark|ar-light] [--watch 4000] [--dump DIR]

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { makeHome, programPath, run as runTool, settingsRecord, sleep, xWindow } from './support.mjs';
import { colourCounts, pngOf, windowPicture } from './window_picture.mjs';

const { values: options } = parseArgs({
    options: {
        runs: { type: 'string', default: '7' },
        start: { type: 'string', default: 'en-dark' },
        watch: { type: 'string', default: '4000' },
        dump: { type: 'string' },
    },
});
const starts = {
    'en-dark': { language: 'en', theme: 'dark' },
    'ar-light': { language: 'ar', theme: 'light' },
};
if (!starts[options.start])
    throw new Error(`--start is one of ${Object.keys(starts).join(', ')}`);
const watchMs = Number(options.watch);
const runs = Number(options.runs);

const colourNames = { '#ffffff': 'white', '#eef2f8': 'light', '#20232a': 'dark' };
const named = (colour) => (colourNames[colour] ? `${colourNames[colour]} ${colour}` : colour);

async function measureOnce(run, home) {
    fs.writeFileSync(home.settingsPath, JSON.stringify(settingsRecord(starts[options.start]), null, 2));
    // The pointer stays off the window, so no hover look or tooltip enters the pictures.
    await runTool('xdotool', ['mousemove', '0', '0']);
    const started = performance.now();
    const since = () => Math.round(performance.now() - started);
    const child = spawn(programPath, [], { env: home.env, stdio: ['ignore', 'ignore', 'ignore'] });
    const exited = new Promise((resolve) => child.once('exit', resolve));

    let window = null;
    let mapped = null;
    // Consecutive equal pictures are kept once: [{ at, hash, picture, count }].
    const pictures = [];
    try {
        while (since() < watchMs) {
            if (!window) {
                const seen = await xWindow();
                if (seen?.viewable) {
                    window = seen;
                    mapped = since();
                }
                continue;
            }
            let picture;
            try {
                picture = await windowPicture(window.id);
            } catch {
                continue;
            }
            const at = since();
            const hash = createHash('sha1').update(picture.rgb()).digest('hex');
            const last = pictures.at(-1);
            if (last?.hash === hash)
                last.count += 1;
            else
                pictures.push({ at, hash, picture, count: 1 });
        }
    } finally {
        child.kill('SIGTERM');
        await exited;
        // The web processes end on their own once the program is gone.
        await sleep(500);
    }
    if (!pictures.length)
        return { mapped, settled: null, pictures: [] };
    const final = pictures.at(-1);
    // --dump DIR keeps every distinct picture as DIR/run<run>-<ms>.png.
    if (options.dump) {
        fs.mkdirSync(options.dump, { recursive: true });
        for (const { at, picture } of pictures)
            fs.writeFileSync(path.join(options.dump, `run${run + 1}-${at}.png`), pngOf(picture));
    }
    return {
        mapped,
        settled: final.at,
        pictures: pictures.map(({ at, picture, count, hash }) => ({
            at,
            count,
            background: named(colourCounts(picture)[0][0]),
            final: hash === final.hash,
        })),
    };
}

const stats = (values) => {
    const sorted = values.filter((value) => value !== null).sort((a, b) => a - b);
    if (!sorted.length)
        return 'n/a';
    return `median ${sorted[Math.floor((sorted.length - 1) / 2)]} (min ${sorted[0]}, max ${sorted.at(-1)})`;
};

// One home for every run, as one user starts the program again and again: WebKit's and Mesa's caches are
// warm after the first, uncounted run.
const home = makeHome();
await measureOnce(-1, home);
const results = [];
for (let run = 0; run < runs; run += 1) {
    const result = await measureOnce(run, home);
    results.push(result);
    const sequence = result.pictures.map((p) => `${p.at}:${p.background}${p.final ? '*' : ''}`).join(' → ');
    console.log(`run ${run + 1}: mapped ${result.mapped} ms, settled ${result.settled} ms; ${sequence}`);
}
try {
    home.remove();
} catch (error) {
    console.error(`left behind: ${home.root} (${error.code})`);
}
console.log(`start ${options.start}, ${runs} runs after one uncounted, program ${programPath}`);
console.log(`mapped:  ${stats(results.map((r) => r.mapped))}`);
console.log(`settled: ${stats(results.map((r) => r.settled))}`);
console.log(`settled after mapped: ${stats(results.map((r) => (r.settled === null ? null : r.settled - r.mapped)))}`);
console.log(`pictures before the final one: ${stats(results.map((r) => r.pictures.length - 1))}`);
