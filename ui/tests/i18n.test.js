import assert from 'node:assert/strict';
import { test } from 'node:test';

import { dictionaries, dictionaryFor, directionFor, linuxTexts, lookup, themeFor } from '../i18n.js';

const keysOf = (record, prefix = '') =>
    Object.entries(record).flatMap(([key, value]) =>
        typeof value === 'object' ? keysOf(value, `${prefix}${key}.`) : [`${prefix}${key}`],
    );

test('both dictionaries carry the same keys, none of them empty', () => {
    assert.deepEqual(keysOf(dictionaries.ar).sort(), keysOf(dictionaries.en).sort());
    for (const language of ['ar', 'en']) {
        for (const key of keysOf(dictionaries[language]))
            assert.ok(lookup(dictionaries[language], key).trim().length > 0, `${language} ${key}`);
    }
});

// The Linux texts replace existing ones only, and none of them names Windows; every dictionary text that
// does name it has a Linux replacement.
test('the Linux texts replace dictionary texts and never name Windows', () => {
    for (const language of ['ar', 'en']) {
        for (const key of keysOf(linuxTexts[language])) {
            assert.ok(lookup(dictionaries[language], key) !== undefined, `${language} ${key} replaces nothing`);
            assert.doesNotMatch(lookup(linuxTexts[language], key), /Windows/, `${language} ${key}`);
        }
        for (const key of keysOf(dictionaries[language])) {
            if (/Windows/.test(lookup(dictionaries[language], key)))
                assert.ok(lookup(linuxTexts[language], key) !== undefined, `${language} ${key} names Windows on Linux`);
        }
    }
});

test('language and direction: English only for "en", right to left only for "ar"', () => {
    for (const [language, dictionary, direction] of [
        ['ar', dictionaries.ar, 'rtl'],
        ['en', dictionaries.en, 'ltr'],
        ['fr', dictionaries.ar, 'ltr'],
        ['EN', dictionaries.ar, 'ltr'],
        [undefined, dictionaries.ar, 'ltr'],
    ]) {
        assert.equal(dictionaryFor(language), dictionary, String(language));
        assert.equal(directionFor(language), direction, String(language));
    }
    assert.equal(lookup(dictionaries.en, 'seconds'), 'SECONDS');
    assert.equal(lookup(dictionaries.ar, 'seconds'), 'ثوانٍ');
    assert.equal(lookup(dictionaries.en, 'appearanceSettings.themeOptions.dark'), 'Dark theme');
    assert.equal(lookup(dictionaries.en, 'actions'), undefined);
    assert.equal(lookup(dictionaries.en, 'actions.missing'), undefined);
});

test('theme: "system" follows the preference, "light" is light, anything else is dark', () => {
    for (const [theme, prefersDark, resolved] of [
        ['system', true, 'dark'],
        ['system', false, 'light'],
        ['light', true, 'light'],
        ['dark', false, 'dark'],
        ['sepia', false, 'dark'],
        ['', false, 'dark'],
    ])
        assert.equal(themeFor(theme, prefersDark), resolved, `${theme} ${prefersDark}`);
});
