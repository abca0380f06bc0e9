import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
    buildTaskRecord,
    canConfirm,
    initialForm,
    localDateText,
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

    for (const repeat of ['daily', 'weekdays']) {
        it(`leaves the date out for "${repeat}" even when one was picked`, () => {
            const record = buildTaskRecord({ name: 'x', time: '06:15', date: '2025-05-02', action: 'lock', repeat }, now);
            assert.equal(Object.hasOwn(record, 'target_date'), false);
            assert.equal(record.repeat, repeat);
        });
    }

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
        });
    });

    // The local calendar day, even where UTC is still on the day before (or already on the next one).
    it('takes the date from the local calendar just after and just before local midnight', () => {
        assert.equal(localDateText(new Date(2025, 11, 31, 0, 5)), '2025-12-31');
        assert.equal(localDateText(new Date(2025, 11, 31, 23, 55)), '2025-12-31');
        assert.equal(localDateText(new Date(2026, 0, 1, 0, 0, 0)), '2026-01-01');
    });
});

describe('task card texts', () => {
    const texts = {
        actions: { shutdown: 'SHUT DOWN', turn_off_display: 'TURN OFF DISPLAY' },
        repeats: { once: 'Once', daily: 'Daily', weekdays: 'Weekdays' },
        synced: 'Registered in Windows Task Scheduler',
        notSynced: 'Not registered in system',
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
    ];
    for (const [fields, badge] of badges) {
        it(`badge "${badge.text}"`, () => {
            assert.deepEqual(registrationBadge(task(fields), texts), badge);
        });
    }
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
