// index.html preloads every module of the page, so that none is fetched only once its importer has run: a
// module added without its preload line would quietly slow the page's start.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const pageFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function pageModules(folder, prefix = '') {
    return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
        const name = prefix + entry.name;
        if (entry.isDirectory())
            return ['tests', 'node_modules'].includes(entry.name) ? [] : pageModules(path.join(folder, entry.name), `${name}/`);
        return entry.name.endsWith('.js') && name !== 'main.js' ? [name] : [];
    });
}

test('index.html preloads every module of the page and nothing else', () => {
    const html = fs.readFileSync(path.join(pageFolder, 'index.html'), 'utf8');
    const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((match) => match[1]);
    assert.deepEqual(preloaded.toSorted(), pageModules(pageFolder).toSorted());
});
