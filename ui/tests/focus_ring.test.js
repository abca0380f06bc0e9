import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { contrastRatio, parseColour } from './contrast.js';

// The custom properties of each block of base.css that starts with `selector`.
function tokens(css, selector) {
    const start = css.indexOf(`${selector} {`);
    assert.ok(start >= 0, `no block ${selector}`);
    const body = css.slice(start, css.indexOf('}', start));
    return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map(([, name, value]) => [name, value.trim()]));
}

const css = fs.readFileSync(new URL('../styles/base.css', import.meta.url), 'utf8');

test('the focus ring keeps 3:1 against every background of its theme', () => {
    for (const [theme, selector] of [
        ['light', '.frame,\n.frame.theme-light'],
        ['dark', '.frame.theme-dark'],
        ['system dark', '    .frame:not(.theme-light)'],
    ]) {
        const values = tokens(css, selector);
        const ring = parseColour(values['--focus-ring']);
        const backgrounds = Object.entries(values).filter(([name]) => name.startsWith('--bg-'));
        assert.ok(backgrounds.length >= 5, `${theme}: backgrounds found`);
        for (const [name, value] of backgrounds) {
            const ratio = contrastRatio(ring, parseColour(value));
            assert.ok(ratio >= 3, `${theme}: ring ${values['--focus-ring']} on ${name} ${value} is ${ratio.toFixed(2)}:1`);
        }
    }
});
