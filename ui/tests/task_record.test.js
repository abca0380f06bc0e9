import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    buildTaskRecord,
    canConfirm,
    formFault,
    formFromTask,
    initialForm,
    localDateText,
    nextRunOf,
    registrationBadge,
    removeTask,
    replaceTask,
    scheduleSummary,
} from '../logic/task_record.js';

const now = new Date(Date.UTC(2025, 4, 1, 21, 30, 5, 7));

describe('the record the add form sends', () => {
    it('carries the keys in stored order, a trimmed title and the creation moment', () => {
        const record = buildTaskRecord(
            { name: '  Night shutdown \t', time: '23:00', date: '2025-05-02', action: 'restart', repeat: 'once' },
            now,
        );
        assert.deepEqual(Object.entries(record), [
            ['id', String(now.getTime())],
            ['title', 'Night shutdown'],
            ['action', 'restart'],
            ['target_time', '23:00'],
            ['target_date', '2025-05-02'],
            ['repeat', 'once'],
            ['enabled', true],
            ['windows_task_registered', false],
            ['created_at', '2025-05-01T21:30:05.007Z'],
        ]);
        assert.equal(record.id, '1746135005007');
    });

    for (const repeat of ['daily', 'weekdays', 'once']) {
        it(`leaves the days out for "${repeat}" even when some were chosen`, () => {
            const record = buildTaskRecord({ name: 'x', time: '06:15', date: '2025-05-02', action: 'lock', repeat, days: ['mon'] }, now);
            assert.equal(Object.hasOwn(record, 'days'), false);
            assert.equal(record.repeat, repeat);
        });
    }

    for (const repeat of ['daily', 'weekdays', 'days']) {
        it(`leaves the date out for "${repeat}" even when one was picked`, () => {
            const record = buildTaskRecord({ name: 'x', time: '06:15', date: '2025-05-02', action: 'lock', repeat, days: ['mon'] }, now);
            assert.equal(Object.hasOwn(record, 'target_date'), false);
            assert.equal(record.repeat, repeat);
        });
    }

    it('sends the chosen days last, in stored order whatever order they were chosen in', () => {
        const record = buildTaskRecord(
            { name: 'Work nights', time: '23:00', date: '2025-05-02', action: 'shutdown', repeat: 'days', days: ['thu', 'sun', 'wed', 'mon', 'tue'] },
            now,
        );
        assert.deepEqual(Object.keys(record), ['id', 'title', 'action', 'target_time', 'repeat', 'enabled', 'windows_task_registered', 'created_at', 'days']);
        assert.deepEqual(record.days, ['sun', 'mon', 'tue', 'wed', 'thu']);
    });

    it('an edited task keeps its id, creation moment and switch', () => {
        const editing = { id: '42', enabled: false, created_at: '2024-01-01T00:00:00.000Z' };
        const record = buildTaskRecord({ name: 'x', time: '07:00', action: 'lock', repeat: 'days', days: ['sat'] }, now, editing);
        assert.deepEqual(
            [record.id, record.enabled, record.created_at, record.days],
            ['42', false, '2024-01-01T00:00:00.000Z', ['sat']],
        );
    });

    it('sends an empty time when the picker was cleared', () => {
        const record = buildTaskRecord({ name: 'x', time: '', date: '2025-05-02', action: 'sleep', repeat: 'daily' }, now);
        assert.equal(record.target_time, '');
    });
});

describe('confirm button', () => {
    const cases = [
        ['', false, false],
        ['   ', false, false],
        ['\t\n ', false, false],
        ['a', false, true],
        [' a ', false, true],
        ['a', true, false],
    ];
    for (const [name, adding, allowed] of cases) {
        it(`name ${JSON.stringify(name)}${adding ? ' while adding' : ''} is ${allowed ? 'enabled' : 'disabled'}`, () => {
            assert.equal(canConfirm(name, adding), allowed);
        });
    }
});

describe('form defaults', () => {
    it('starts with no name, 23:00, shutdown, daily and the local day', () => {
        assert.deepEqual(initialForm(new Date(2025, 0, 9, 12, 0)), {
            name: '',
            time: '23:00',
            date: '2025-01-09',
            action: 'shutdown',
            repeat: 'daily',
            days: [],
        });
    });

    it('refuses no day chosen only for a task on chosen days', () => {
        for (const [repeat, days, fault] of [
            ['days', [], 'noDay'],
            ['days', undefined, 'noDay'],
            ['days', ['Monday'], 'noDay'],
            ['days', ['fri'], null],
            ['daily', [], null],
            ['once', [], null],
        ])
            assert.equal(formFault({ repeat, days }), fault, `${repeat} ${JSON.stringify(days)}`);
    });

    // The local calendar day, even where UTC is still on the day before (or already on the next one).
    it('takes the date from the local calendar just after and just before local midnight', () => {
        assert.equal(localDateText(new Date(2025, 11, 31, 0, 5)), '2025-12-31');
        assert.equal(localDateText(new Date(2025, 11, 31, 23, 55)), '2025-12-31');
        assert.equal(localDateText(new Date(2026, 0, 1, 0, 0, 0)), '2026-01-01');
    });
});

describe('the form for editing a task', () => {
    const today = new Date(2025, 0, 9, 12, 0);
    const cases = [
        [
            'a task on chosen days, its days toggled',
            { title: 'Work nights', target_time: '23:00', target_date: null, action: 'shutdown', repeat: 'days', days: ['sun', 'mon', 'tue', 'wed', 'thu'] },
            { name: 'Work nights', time: '23:00', date: '2025-01-09', action: 'shutdown', repeat: 'days', days: ['sun', 'mon', 'tue', 'wed', 'thu'] },
        ],
        [
            'a list with faults: the known days, each once',
            { title: 't', target_time: '06:00', action: 'lock', repeat: 'days', days: ['fri', 'Monday', 'fri', 'sun'] },
            { name: 't', time: '06:00', date: '2025-01-09', action: 'lock', repeat: 'days', days: ['sun', 'fri'] },
        ],
        [
            'a list that is no list: no day',
            { title: 't', target_time: '06:00', action: 'lock', repeat: 'days', days: 'mon' },
            { name: 't', time: '06:00', date: '2025-01-09', action: 'lock', repeat: 'days', days: [] },
        ],
        [
            'a one-off task with its date; days of another repeat ignored',
            { title: 't', target_time: '06:00', target_date: '2031-01-03', action: 'sleep', repeat: 'once', days: ['mon'] },
            { name: 't', time: '06:00', date: '2031-01-03', action: 'sleep', repeat: 'once', days: [] },
        ],
        [
            'a date written day/month/year',
            { title: 't', target_time: '06:00', target_date: '03/01/2031', action: 'sleep', repeat: 'once' },
            { name: 't', time: '06:00', date: '2031-01-03', action: 'sleep', repeat: 'once', days: [] },
        ],
        [
            'a date the picker cannot show and an unknown repeat',
            { title: 't', target_time: '06:00', target_date: '2031-1-3', action: 'sleep', repeat: 'monthly' },
            { name: 't', time: '06:00', date: '2025-01-09', action: 'sleep', repeat: 'once', days: [] },
        ],
    ];
    for (const [name, task, form] of cases) {
        it(name, () => {
            assert.deepEqual(formFromTask(task, today), form);
        });
    }
});

describe('task card texts', () => {
    const texts = {
        actions: { shutdown: 'SHUT DOWN', turn_off_display: 'TURN OFF DISPLAY' },
        repeats: { once: 'Once', daily: 'Daily', weekdays: 'Weekdays', days: 'On chosen days' },
        synced: 'Registered in Windows Task Scheduler',
        notSynced: 'Not registered in system',
        daysUnusable: 'Days cannot be read',
        days: {
            short: { sun: 'Sun', mon: 'Mon', tue: 'Tue', wed: 'Wed', thu: 'Thu', fri: 'Fri', sat: 'Sat' },
            everyDay: 'Every day',
            separator: ', ',
            language: 'en',
            fault: 'Days need fixing',
        },
    };
    const task = (fields) => ({
        id: '1',
        title: 't',
        action: 'shutdown',
        target_time: '23:00',
        target_date: null,
        repeat: 'daily',
        enabled: true,
        windows_task_registered: false,
        next_run: null,
        last_error: null,
        ...fields,
    });

    const summaries = [
        [{}, '23:00 • SHUT DOWN • Daily'],
        [{ repeat: 'once', target_date: '2025-05-02' }, '23:00 • SHUT DOWN • Once (2025-05-02)'],
        [{ repeat: 'once', target_date: '' }, '23:00 • SHUT DOWN • Once'],
        [{ repeat: 'daily', target_date: '2025-05-02' }, '23:00 • SHUT DOWN • Daily'],
        [{ action: 'turn_off_display', repeat: 'weekdays' }, '23:00 • TURN OFF DISPLAY • Weekdays'],
        [{ action: 'dance', repeat: 'monthly' }, '23:00 • dance • monthly'],
        [{ repeat: 'days', days: ['sun', 'mon', 'tue', 'wed', 'thu'] }, '23:00 • SHUT DOWN • Mon–Thu, Sun'],
        [{ repeat: 'days', days: ['wed', 'mon', 'fri'] }, '23:00 • SHUT DOWN • Mon, Wed, Fri'],
        [{ repeat: 'days', days: ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] }, '23:00 • SHUT DOWN • Every day'],
        [{ repeat: 'days', days: [] }, '23:00 • SHUT DOWN • Days need fixing'],
        [{ repeat: 'days', days: ['mon', 'mon'] }, '23:00 • SHUT DOWN • Days need fixing'],
        [{ repeat: 'days', days: ['mon', 'someday'] }, '23:00 • SHUT DOWN • Days need fixing'],
        [{ repeat: 'days', days: null }, '23:00 • SHUT DOWN • Days need fixing'],
    ];
    for (const [fields, line] of summaries) {
        it(`summary "${line}"`, () => {
            assert.equal(scheduleSummary(task(fields), texts), line);
        });
    }

    const badges = [
        [{ windows_task_registered: true, last_error: 'old' }, { kind: 'synced', text: texts.synced }],
        [{ last_error: 'Task registration failed: denied' }, { kind: 'unsynced', text: 'Task registration failed: denied' }],
        [{ last_error: '' }, { kind: 'unsynced', text: texts.notSynced }],
        [{}, { kind: 'unsynced', text: texts.notSynced }],
        // Days that cannot be used are never shown as registered.
        [{ repeat: 'days', days: ['mon', 'xyz'], windows_task_registered: true }, { kind: 'unsynced', text: texts.daysUnusable }],
        [{ repeat: 'days', days: [], last_error: 'No day is chosen' }, { kind: 'unsynced', text: 'No day is chosen' }],
        [{ repeat: 'days', days: ['mon'], windows_task_registered: true }, { kind: 'synced', text: texts.synced }],
    ];
    for (const [fields, badge] of badges) {
        it(`badge "${badge.text}"`, () => {
            assert.deepEqual(registrationBadge(task(fields), texts), badge);
        });
    }

    it('shows no next run for a task whose days cannot be used', () => {
        const next = 'Mon 2031-01-06 23:00:00 UTC';
        assert.equal(nextRunOf(task({ next_run: next })), next);
        assert.equal(nextRunOf(task({ repeat: 'days', days: ['mon'], next_run: next })), next);
        assert.equal(nextRunOf(task({ repeat: 'days', days: [], next_run: next })), null);
        assert.equal(nextRunOf(task({})), null);
    });
});

describe('list changes', () => {
    const list = [
        { id: 'a', enabled: true },
        { id: 'b', enabled: true },
        { id: 'c', enabled: true },
    ];

    it('replaces a changed task in its place', () => {
        assert.deepEqual(replaceTask(list, { id: 'b', enabled: false }), [
            { id: 'a', enabled: true },
            { id: 'b', enabled: false },
            { id: 'c', enabled: true },
        ]);
    });

    it('removes by id and keeps the order of the rest; an unknown id changes nothing', () => {
        assert.deepEqual(removeTask(list, 'a').map((task) => task.id), ['b', 'c']);
        assert.deepEqual(removeTask(list, 'z'), list);
    });
});
