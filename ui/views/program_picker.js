// The list of the user's running programs that the timer view shows in its after-program mode: a filter
// box, a refresh button and one row per program, of which one is chosen at a time. The list is a listbox
// with a roving focus: Tab reaches the chosen row (or the first), the arrows, Home and End move between
// rows and choose the row they reach, Enter and Space choose the focused row, and a click chooses a row.
// The rows come from list_programs, asked when the list is opened and when the refresh button is pressed.

import { format, t } from '../i18n.js';
import { icon } from '../icons.js';
import { filterPrograms, listNotice, programKey, rowIndexAfter, shownChoice } from '../logic/after_program.js';
import { invoke } from '../state.js';
import { errorText, h, setAttr, setHidden, setText } from './dom.js';

// `changed()` runs after every change that the view around the list shows (the choice, a new list).
export function createProgramPicker({ changed }) {
    const model = {
        // The last list that arrived, or null before the first and after a failed request.
        programs: null,
        failed: null,
        loading: false,
        filter: '',
        chosen: null,
        // Only the answer to the latest request is shown.
        request: 0,
    };
    const rowViews = new Map();
    let shownRows = [];

    const filterInput = h('input', {
        class: 'program-filter',
        type: 'search',
        autocomplete: 'off',
        spellcheck: 'false',
        dir: 'auto',
        'data-focus-key': 'program-filter',
    });
    const refreshButton = h('button', { class: 'program-refresh', type: 'button', 'data-focus-key': 'program-refresh' });
    refreshButton.append(icon('refresh', 14));
    const filterRow = h(
        'div',
        { class: 'program-filter-row' },
        h('span', { class: 'program-filter-icon' }, icon('search', 13)),
        filterInput,
        refreshButton,
    );
    const list = h('div', { class: 'program-list', role: 'listbox', 'aria-orientation': 'vertical' });
    const notice = h('p', { class: 'program-notice', role: 'status' });
    const root = h('div', { class: 'program-picker' }, filterRow, h('div', { class: 'program-list-frame' }, list, notice));

    // Asks for the list again; the caller redraws to show that it is on its way.
    function load() {
        const request = ++model.request;
        model.loading = true;
        invoke('list_programs').then(
            (programs) => {
                if (request !== model.request)
                    return;
                model.programs = Array.isArray(programs) ? programs : [];
                model.failed = null;
            },
            (error) => {
                if (request !== model.request)
                    return;
                console.error('Failed to list programs:', error);
                model.programs = null;
                model.failed = errorText(error);
            },
        ).finally(() => {
            if (request !== model.request)
                return;
            model.loading = false;
            changed();
        });
    }

    const rows = () => filterPrograms(model.programs ?? [], model.filter);

    function choose(key, { focus = false } = {}) {
        model.chosen = key;
        changed();
        if (focus)
            rowViews.get(key)?.row.focus();
    }

    function rowView(key) {
        let view = rowViews.get(key);
        if (view)
            return view;
        const name = h('span', { class: 'program-name', dir: 'auto' });
        const title = h('span', { class: 'program-title', dir: 'auto' });
        const row = h(
            'div',
            {
                class: 'program-row',
                role: 'option',
                'data-key': key,
                'data-focus-key': `program-${key}`,
                'data-focus-fallback': 'program-filter',
            },
            h('span', { class: 'program-mark', 'aria-hidden': 'true' }),
            h('span', { class: 'program-texts' }, name, title),
        );
        row.addEventListener('click', () => choose(key, { focus: true }));
        view = { row, name, title };
        rowViews.set(key, view);
        return view;
    }

    // The row that holds focus, or the one Tab reaches: the chosen row where it is shown, else the first.
    const focusIndex = () => {
        const focused = shownRows.findIndex((row) => rowViews.get(row.key)?.row === document.activeElement);
        if (focused >= 0)
            return focused;
        return shownRows.findIndex((row) => row.key === shownChoice(shownRows, model.chosen));
    };

    function focusList() {
        const index = Math.max(0, focusIndex());
        const row = shownRows[index];
        if (row)
            rowViews.get(row.key).row.focus();
    }

    list.addEventListener('keydown', (event) => {
        const current = shownRows.findIndex((row) => rowViews.get(row.key)?.row === document.activeElement);
        const next = rowIndexAfter(event.key, current, shownRows.length);
        if (next !== null) {
            event.preventDefault();
            choose(shownRows[next].key, { focus: true });
        } else if ((event.key === 'Enter' || event.key === ' ') && current >= 0) {
            // Handled here, so that Space chooses rather than pausing a timer.
            event.preventDefault();
            choose(shownRows[current].key);
        }
    });
    filterInput.addEventListener('input', () => {
        model.filter = filterInput.value;
        changed();
    });
    filterInput.addEventListener('keydown', (event) => {
        if (event.key === 'ArrowDown' && shownRows.length > 0) {
            event.preventDefault();
            focusList();
        }
    });
    // Not disabled while a request runs, which would take focus away from it; a press then does nothing.
    refreshButton.addEventListener('click', () => {
        if (model.loading)
            return;
        load();
        changed();
    });

    function render() {
        setAttr(filterInput, 'placeholder', t('afterProgram.filterPlaceholder'));
        setAttr(filterInput, 'aria-label', t('afterProgram.filter'));
        setAttr(refreshButton, 'title', t('afterProgram.refresh'));
        setAttr(refreshButton, 'aria-label', t('afterProgram.refresh'));
        setAttr(refreshButton, 'aria-disabled', model.loading ? 'true' : null);
        refreshButton.classList.toggle('is-loading', model.loading);
        setAttr(list, 'aria-label', t('afterProgram.list'));
        setAttr(list, 'aria-busy', model.loading ? 'true' : null);

        shownRows = rows();
        const chosen = shownChoice(shownRows, model.chosen);
        const tabRow = chosen ?? shownRows[0]?.key ?? null;
        const nodes = shownRows.map((row) => {
            const view = rowView(row.key);
            setText(view.name, row.name);
            setText(view.title, row.title ?? '');
            setHidden(view.title, row.title === null);
            setAttr(view.row, 'title', row.title ? `${row.name} — ${row.title}` : row.name);
            setAttr(view.row, 'aria-selected', row.key === chosen);
            view.row.classList.toggle('is-chosen', row.key === chosen);
            setAttr(view.row, 'tabindex', row.key === tabRow ? '0' : '-1');
            return view.row;
        });
        // Rows of programs that left the list are let go; those only hidden by the filter are kept.
        const listed = new Set((model.programs ?? []).map(programKey));
        for (const key of rowViews.keys()) {
            if (!listed.has(key))
                rowViews.delete(key);
        }
        if (nodes.length !== list.children.length || nodes.some((node, index) => list.children[index] !== node))
            list.replaceChildren(...nodes);
        if (model.chosen !== null && !listed.has(model.chosen))
            model.chosen = null;

        const kind = listNotice(model, shownRows);
        setHidden(notice, kind === null);
        setHidden(list, nodes.length === 0);
        const texts = {
            loading: () => t('afterProgram.loading'),
            failed: () => model.failed,
            empty: () => t('afterProgram.empty'),
            'no-match': () => format('afterProgram.noMatch', { filter: model.filter.trim() }),
        };
        setText(notice, kind === null ? '' : texts[kind]());
        setAttr(notice, 'data-notice', kind);
    }

    return {
        root,
        load,
        render,
        focusList,
        // The chosen program while its row is shown, or null.
        chosenProgram() {
            const key = shownChoice(rows(), model.chosen);
            return key === null ? null : (model.programs ?? []).find((program) => programKey(program) === key);
        },
    };
}
