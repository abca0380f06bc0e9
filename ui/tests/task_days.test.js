import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { dictionaries, lookup } from '../i18n.js';
import { dayNames, daysFault, daysText, hasDaysFault, storedDays, toggleDay, weekOrder } from '../logic/task_days.js';

// The texts a card uses for days, from the page's own dictionary.
const textsFor = (language) => {
    const dictionary = dictionaries[language];
    const text = (key) => lookup(dictionary, `scheduledTasks.${key}`);
    return {
        short: Object.fromEntries(dayNames.map((day) => [day, text(`dayShort.${day}`)])),
        everyDay: text('everyDay'),
        separator: text('listSeparator'),
    };
};

describe('week order', () => {
    it('Arabic starts on Saturday, English on Monday, any other language as Arabic', () => {
        assert.deepEqual(weekOrder('ar'), ['sat', 'sun', 'mon', 'tue', 'wed', 'thu', 'fri']);
        assert.deepEqual(weekOrder('en'), ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun']);
        assert.equal(weekOrder('fr'), weekOrder('ar'));
        assert.equal(weekOrder(undefined), weekOrder('ar'));
    });

    it('each order holds the seven stored days once, and each language names them all', () => {
        for (const language of ['ar', 'en']) {
            assert.deepEqual(weekOrder(language).toSorted(), dayNames.toSorted(), language);
            for (const day of dayNames) {
                for (const key of ['dayShort', 'dayNames'])
                    assert.ok(lookup(dictionaries[language], `scheduledTasks.${key}.${day}`), `${language} ${key}.${day}`);
            }
        }
    });
});

describe('a stored list of days', () => {
    const cases = [
        [['sun', 'mon', 'tue', 'wed', 'thu'], null],
        [['fri', 'sun'], null],
        [[...dayNames], null],
        [undefined, { fault: 'missing' }],
        [null, { fault: 'missing' }],
        ['mon', { fault: 'missing' }],
        [{ 0: 'mon', length: 1 }, { fault: 'missing' }],
        [[], { fault: 'empty' }],
        [['mon', 'Mon'], { fault: 'unknown', day: 'Mon' }],
        [['monday'], { fault: 'unknown', day: 'monday' }],
        [['mon', 3], { fault: 'unknown', day: 3 }],
        [[null], { fault: 'unknown', day: null }],
        [['mon', 'tue', 'mon'], { fault: 'repeated', day: 'mon' }],
    ];
    for (const [days, fault] of cases) {
        it(`${JSON.stringify(days) ?? 'undefined'}: ${fault ? fault.fault : 'sound'}`, () => {
            assert.deepEqual(daysFault(days), fault);
        });
    }

    it('is checked only for a task on chosen days', () => {
        assert.equal(hasDaysFault({ repeat: 'days', days: ['mon'] }), false);
        assert.equal(hasDaysFault({ repeat: 'days', days: [] }), true);
        assert.equal(hasDaysFault({ repeat: 'days' }), true);
        assert.equal(hasDaysFault({ repeat: 'daily', days: 'anything' }), false);
        assert.equal(hasDaysFault(null), false);
    });
});

describe('chosen days', () => {
    it('are kept in stored order, Sunday first, each once, unknown names and non-lists dropped', () => {
        assert.deepEqual(storedDays(['thu', 'sat', 'sun', 'mon', 'thu']), ['sun', 'mon', 'thu', 'sat']);
        assert.deepEqual(storedDays(['mon', 'Monday', 7, null, 'fri']), ['mon', 'fri']);
        for (const days of [undefined, null, 'mon', {}])
            assert.deepEqual(storedDays(days), []);
    });

    it('a toggle adds the day in its stored place or takes it away', () => {
        assert.deepEqual(toggleDay(['mon', 'fri'], 'sun'), ['sun', 'mon', 'fri']);
        assert.deepEqual(toggleDay(['sun', 'mon', 'fri'], 'mon'), ['sun', 'fri']);
        assert.deepEqual(toggleDay(['sat'], 'sat'), []);
        assert.deepEqual(toggleDay(undefined, 'wed'), ['wed']);
    });
});

describe('the days as a card shows them', () => {
    const sundayToThursday = ['sun', 'mon', 'tue', 'wed', 'thu'];
    const cases = [
        ['ar', sundayToThursday, 'الأحد–الخميس'],
        ['ar', ['thu', 'wed', 'tue', 'mon', 'sun'], 'الأحد–الخميس'],
        ['ar', ['fri', 'sat'], 'السبت، الجمعة'],
        ['ar', ['mon', 'wed', 'fri'], 'الاثنين، الأربعاء، الجمعة'],
        ['ar', ['sat', 'sun', 'mon', 'tue', 'wed', 'thu'], 'السبت–الخميس'],
        ['ar', ['sun', 'mon', 'wed', 'thu', 'fri'], 'الأحد، الاثنين، الأربعاء–الجمعة'],
        ['ar', dayNames, 'كل يوم'],
        // Sunday ends the English week, so Sunday to Thursday is two runs there.
        ['en', sundayToThursday, 'Mon–Thu, Sun'],
        ['en', ['mon', 'tue', 'wed', 'thu', 'fri'], 'Mon–Fri'],
        ['en', ['mon', 'wed', 'fri'], 'Mon, Wed, Fri'],
        ['en', ['sat', 'sun'], 'Sat, Sun'],
        ['en', ['sun', 'fri', 'sat'], 'Fri–Sun'],
        ['en', ['mon', 'tue', 'thu', 'fri', 'sat'], 'Mon, Tue, Thu–Sat'],
        ['en', ['wed'], 'Wed'],
        ['en', [...dayNames].reverse(), 'Every day'],
    ];
    for (const [language, days, text] of cases) {
        it(`${language} ${days.join(',')}: ${text}`, () => {
            assert.equal(daysText(days, language, textsFor(language)), text);
        });
    }
});
