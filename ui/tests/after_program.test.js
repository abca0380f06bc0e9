import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    endedParts,
    filterPrograms,
    listNotice,
    partsText,
    programKey,
    programPhase,
    programRow,
    rowIndexAfter,
    shownChoice,
    shownMode,
    timerFace,
    waitingParts,
} from '../logic/after_program.js';

const program = (pid, name, title = null, start_time = 1000 + pid) => ({ pid, start_time, name, title });
const programs = [
    program(11, 'ffmpeg'),
    program(12, 'firefox-esr', 'Mozilla Firefox — Release Notes'),
    program(13, 'gimp', 'GNU Image Manipulation Program'),
    program(14, 'libreoffice', 'تقرير الربع الثالث.odt - LibreOffice Writer'),
    program(15, 'Rsync', 'rsync'),
];

describe('the program list', () => {
    test('a row shows the name, and the window title only where it says more than the name', () => {
        for (const [entry, expected] of [
            [program(1, 'gimp', 'GNU Image Manipulation Program'), { name: 'gimp', title: 'GNU Image Manipulation Program' }],
            [program(1, 'ffmpeg', null), { name: 'ffmpeg', title: null }],
            [program(1, 'ffmpeg', '   '), { name: 'ffmpeg', title: null }],
            [program(1, 'Rsync', 'rsync'), { name: 'Rsync', title: null }],
            [program(1, '  vim ', ' notes.txt '), { name: 'vim', title: 'notes.txt' }],
            [program(7, '', 'Untitled'), { name: '7', title: 'Untitled' }],
        ]) {
            const { name, title } = programRow(entry);
            assert.deepEqual({ name, title }, expected, JSON.stringify(entry));
        }
    });

    test('the filter keeps, in order, the rows whose name or title holds every word, in any case', () => {
        const names = (filter) => filterPrograms(programs, filter).map((row) => row.name);
        for (const [filter, expected] of [
            ['', ['ffmpeg', 'firefox-esr', 'gimp', 'libreoffice', 'Rsync']],
            ['   ', ['ffmpeg', 'firefox-esr', 'gimp', 'libreoffice', 'Rsync']],
            ['F', ['ffmpeg', 'firefox-esr', 'libreoffice']],
            ['MOZILLA', ['firefox-esr']],
            ['image gimp', ['gimp']],
            ['  writer   الربع ', ['libreoffice']],
            ['rsync', ['Rsync']],
            ['notes firefox', ['firefox-esr']],
            ['gimp firefox', []],
            ['zzz', []],
        ])
            assert.deepEqual(names(filter), expected, JSON.stringify(filter));
    });

    test('a row is known by its process id and start time, so a reused id is another row', () => {
        assert.notEqual(programKey(program(12, 'firefox-esr', null, 1)), programKey(program(12, 'firefox-esr', null, 2)));
        const rows = filterPrograms(programs, 'f');
        const firefox = programKey(programs[1]);
        assert.equal(shownChoice(rows, firefox), firefox);
        assert.equal(shownChoice(filterPrograms(programs, 'gimp'), firefox), null);
        assert.equal(shownChoice(rows, null), null);
    });

    test('says it is loading, failed, empty or matches nothing instead of showing rows', () => {
        const rows = (list, filter) => filterPrograms(list ?? [], filter);
        for (const [model, filter, expected] of [
            [{ programs: null, failed: null }, '', 'loading'],
            [{ programs: null, failed: 'no /proc' }, '', 'failed'],
            [{ programs: [], failed: null }, '', 'empty'],
            [{ programs: [], failed: null }, 'zzz', 'empty'],
            [{ programs, failed: null }, 'zzz', 'no-match'],
            [{ programs, failed: null }, 'gimp', null],
        ])
            assert.equal(listNotice(model, rows(model.programs, filter)), expected, `${JSON.stringify(model.failed)} ${filter}`);
    });

    test('the arrows, Home and End move between rows without wrapping around', () => {
        for (const [key, current, count, expected] of [
            ['ArrowDown', -1, 4, 0],
            ['ArrowDown', 1, 4, 2],
            ['ArrowDown', 3, 4, 3],
            ['ArrowUp', -1, 4, 3],
            ['ArrowUp', 2, 4, 1],
            ['ArrowUp', 0, 4, 0],
            ['Home', 2, 4, 0],
            ['End', 0, 4, 3],
            ['ArrowDown', -1, 0, null],
            ['Enter', 1, 4, null],
            ['ArrowRight', 1, 4, null],
        ])
            assert.equal(rowIndexAfter(key, current, count), expected, `${key} from ${current} of ${count}`);
    });
});

describe('the timer view in the after-program mode', () => {
    const timer = (status, mode, ended = null) => ({
        status,
        mode,
        action: 'shutdown',
        remaining_seconds: 60,
        program: ended === null ? null : { ...programs[1], ended },
    });

    test('shows the list, the program it waits for, or the count, by the timer and the chosen mode', () => {
        for (const [state, selected, phase, mode, face] of [
            [timer('idle', 'countdown'), 'after_program', null, 'after_program', 'programs'],
            [timer('completed', 'after_program'), 'after_program', null, 'after_program', 'programs'],
            [timer('idle', 'countdown'), 'countdown', null, 'countdown', 'digits'],
            [timer('running', 'after_program', false), 'after_program', 'waiting', 'after_program', 'waiting'],
            [timer('paused', 'after_program', false), 'after_program', 'waiting', 'after_program', 'waiting'],
            // A view opened over a waiting timer shows it, whatever mode the settings last kept.
            [timer('running', 'after_program', false), 'countdown', 'waiting', 'after_program', 'waiting'],
            [timer('running', 'after_program', true), 'idle', 'ended', 'after_program', 'digits'],
            [timer('paused', 'after_program', true), 'after_program', 'ended', 'after_program', 'digits'],
            // Another mode's timer shows as itself, never as the list.
            [timer('running', 'countdown'), 'after_program', null, 'countdown', 'digits'],
            [timer('paused', 'idle'), 'after_program', null, 'idle', 'digits'],
            [timer('running', 'specific_time'), 'countdown', null, 'countdown', 'digits'],
        ]) {
            const name = `${state.status} ${state.mode} ${state.program?.ended} chosen ${selected}`;
            assert.equal(programPhase(state), phase, name);
            assert.equal(shownMode(state, selected), mode, name);
            assert.equal(timerFace(state, selected), face, name);
        }
    });

    test('names the action and the program while waiting, and the program once it has ended', () => {
        for (const [action, name, language, waiting, ended] of [
            ['shutdown', 'firefox-esr', 'en', 'SHUT DOWN when firefox-esr ends', 'firefox-esr has ended'],
            ['shutdown', 'firefox-esr', 'ar', 'إيقاف التشغيل عند انتهاء firefox-esr', 'انتهى البرنامج firefox-esr'],
            ['turn_off_display', 'ffmpeg', 'en', 'TURN OFF DISPLAY when ffmpeg ends', 'ffmpeg has ended'],
            ['sleep', 'ffmpeg', 'ar', 'وضع السكون عند انتهاء ffmpeg', 'انتهى البرنامج ffmpeg'],
            ['sleep', 'ffmpeg', 'fr', 'وضع السكون عند انتهاء ffmpeg', 'انتهى البرنامج ffmpeg'],
            // A name that looks like a place of the text is shown as it is.
            ['lock', '{action}', 'en', 'LOCK when {action} ends', '{action} has ended'],
        ]) {
            assert.equal(partsText(waitingParts(action, name, language)), waiting, `${language} ${action}`);
            assert.equal(partsText(endedParts(name, language)), ended, `${language} ${name}`);
        }
        // The name is a part of its own, for the view to set apart from the text around it.
        assert.deepEqual(waitingParts('restart', 'gimp', 'ar'), [
            { place: 'action', value: 'إعادة التشغيل' },
            ' عند انتهاء ',
            { place: 'name', value: 'gimp' },
        ]);
        assert.deepEqual(endedParts('gimp', 'en'), [{ place: 'name', value: 'gimp' }, ' has ended']);
    });
});
