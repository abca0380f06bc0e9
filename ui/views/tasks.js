// The tasks view: the scheduled tasks in stored order, the form that adds or edits one, and per task its
// switch, edit, run and delete buttons. Every change goes to the backend at once and the whole list is saved
// after it.

import { icon } from '../icons.js';
import { isEnglish, t } from '../i18n.js';
import { MessageStrip } from '../logic/message_strip.js';
import { nextRunText } from '../logic/moments.js';
import { daysRepeat, dayNames, toggleDay, weekOrder } from '../logic/task_days.js';
import {
    buildTaskRecord,
    canConfirm,
    formFault,
    formFromTask,
    initialForm,
    nextRunOf,
    registrationBadge,
    removeTask,
    replaceTask,
    scheduleParts,
    taskActions,
    taskRepeats,
} from '../logic/task_record.js';
import { invoke, setState, state, subscribe } from '../state.js';
import { errorText, h, setHidden, spinner } from './dom.js';
import { overlayBar, overlayIconButton } from './overlay_bar.js';

// Replaces the page's list at once, then stores it; the stored list, as the backend returns it, replaces it
// again when it arrives.
function saveList(tasks) {
    setState({ tasks });
    return invoke('save_tasks', { taskItems: tasks }).then(
        (stored) => setState({ tasks: stored }),
        (error) => console.error('Failed to save tasks:', error),
    );
}

function cardTexts() {
    return {
        actions: Object.fromEntries(taskActions.map((action) => [action, t(`actions.${action}`)])),
        repeats: Object.fromEntries(taskRepeats.map((repeat) => [repeat, t(`scheduledTasks.repeats.${repeat}`)])),
        synced: t('scheduledTasks.taskSchedulerSynced'),
        notSynced: t('scheduledTasks.notSynced'),
        daysUnusable: t('scheduledTasks.daysUnusable'),
        days: {
            short: Object.fromEntries(dayNames.map((day) => [day, t(`scheduledTasks.dayShort.${day}`)])),
            everyDay: t('scheduledTasks.everyDay'),
            separator: t('scheduledTasks.listSeparator'),
            language: state.settings.language,
            fault: t('scheduledTasks.daysFault'),
        },
    };
}

export function mountTasksView(section) {
    // What the view keeps while it is open; dropped when it closes.
    let view = null;

    const close = () => setState({ tasksOpen: false });

    const fail = (prefix, error) => {
        console.error(prefix, error);
        view?.strip.show(errorText(error), 'error');
    };

    const changed = () => {
        if (view)
            build(state);
    };

    const refreshTasks = () => {
        if (view.syncing)
            return;
        view.syncing = true;
        changed();
        const ownView = view;
        invoke('get_tasks')
            .then((tasks) => saveList(tasks))
            .then(
                () => ownView.strip.show(`${t('scheduledTasks.syncTasks')} ✓`, 'success'),
                (error) => {
                    console.error('Failed to sync tasks:', error);
                    ownView.strip.show(errorText(error), 'error');
                },
            )
            .finally(() => {
                ownView.syncing = false;
                changed();
            });
    };

    // The form's values: those of the task being edited, else the add form's, which are kept while the view
    // is open.
    const activeForm = () => view.editing?.form ?? view.form;

    const submitTask = () => {
        const form = activeForm();
        if (!canConfirm(form.name, view.adding))
            return;
        if (formFault(form) === 'noDay') {
            view.refuseDays();
            return;
        }
        const editing = view.editing;
        view.adding = true;
        changed();
        const ownView = view;
        invoke('add_or_update_task', { task: buildTaskRecord(form, new Date(), editing?.task ?? null) })
            .then(
                (task) => {
                    const listed = state.tasks.some((item) => item.id === task.id);
                    saveList(listed ? replaceTask(state.tasks, task) : [...state.tasks, task]);
                    // Each closes its own form only, not one opened for another task meanwhile.
                    if (!editing) {
                        ownView.formOpen = ownView.formOpen && ownView.editing !== null;
                        ownView.form.name = '';
                    } else if (ownView.editing === editing) {
                        ownView.formOpen = false;
                        ownView.editing = null;
                    }
                    ownView.strip.show(t('scheduledTasks.successAdd'), 'success');
                },
                (error) => {
                    console.error(editing ? 'Failed to update task:' : 'Failed to create task:', error);
                    ownView.strip.show(errorText(error), 'error');
                },
            )
            .finally(() => {
                ownView.adding = false;
                changed();
            });
    };

    const toggleTask = (task) => {
        invoke('toggle_task', { id: task.id, enabled: !task.enabled }).then(
            (updated) => saveList(replaceTask(state.tasks, updated)),
            (error) => fail('Failed to toggle task:', error),
        );
    };

    const deleteTask = (task) => {
        const ownView = view;
        invoke('delete_task', { id: task.id }).then(
            () => {
                // A task that is gone is no longer edited.
                if (ownView.editing?.task.id === task.id) {
                    ownView.editing = null;
                    ownView.formOpen = false;
                }
                saveList(removeTask(state.tasks, task.id));
            },
            (error) => fail('Failed to delete task:', error),
        );
    };

    // Opens the form with the task's values; focus goes to its first field.
    const editTask = (task) => {
        view.editing = { task, form: formFromTask(task) };
        view.formOpen = true;
        changed();
        view.slots.form.querySelector('.task-name')?.focus();
    };

    // One task carries the running mark at a time: a second run moves it, and the end of any run clears it.
    const runTask = (task) => {
        if (view.runningId === task.id)
            return;
        view.runningId = task.id;
        changed();
        const ownView = view;
        invoke('run_task_now', { id: task.id })
            .then(
                () => ownView.strip.show(t('scheduledTasks.successRun'), 'success'),
                (error) => {
                    console.error('Failed to run task:', error);
                    ownView.strip.show(errorText(error), 'error');
                },
            )
            .finally(() => {
                ownView.runningId = null;
                changed();
            });
    };

    const messageStrip = () => {
        const message = view.strip.message;
        if (!message)
            return null;
        return h(
            'div',
            { class: `task-message task-message-${message.kind}`, role: message.kind === 'error' ? 'alert' : 'status' },
            icon(message.kind === 'error' ? 'alert-circle' : 'check-circle', 13),
            // Error texts come from the backend or the system, often in English: isolated in their own
            // direction, so a full stop never lands at the wrong end inside Arabic.
            h('bdi', { class: 'task-message-text', dir: 'auto', text: message.text }),
        );
    };

    // Every control of the form hands focus to the add button when the form closes, or to the edit button of
    // the task it edited.
    const formControl = (key) => ({
        'data-focus-key': key,
        'data-focus-fallback': view.editing ? `edit-${view.editing.task.id}` : 'tasks-add',
    });

    const select = (name, value, label, options, onChange) =>
        h(
            'select',
            {
                class: `task-select task-${name}`,
                name,
                'aria-label': label,
                ...formControl(`task-${name}`),
                on: { change: (event) => onChange(event.target.value) },
            },
            options.map(([optionValue, text]) =>
                h('option', { value: optionValue, text, selected: optionValue === value }),
            ),
        );

    // The day toggles, in the week order of the page's language, each a button that is pressed while its day is
    // chosen; below them the line that says why the form refused an empty choice.
    const dayToggles = (form) => {
        const hint = h('div', { class: 'task-days-hint', id: 'task-days-hint', role: 'alert' });
        const buttons = weekOrder(state.settings.language).map((day) => {
            const button = h('button', {
                type: 'button',
                class: 'task-day',
                dataset: { day },
                ...formControl(`task-day-${day}`),
                'aria-pressed': String(form.days.includes(day)),
                'aria-label': t(`scheduledTasks.dayNames.${day}`),
                text: t(`scheduledTasks.dayShort.${day}`),
                on: {
                    click: () => {
                        form.days = toggleDay(form.days, day);
                        button.setAttribute('aria-pressed', String(form.days.includes(day)));
                        if (form.days.length > 0)
                            hint.textContent = '';
                    },
                },
            });
            return button;
        });
        // The form's refusal of no day: said on the line, and focus on the first toggle to choose one with.
        view.refuseDays = () => {
            hint.textContent = t('scheduledTasks.noDayChosen');
            buttons[0].focus();
        };
        const row = h(
            'div',
            { class: 'task-days-row', hidden: form.repeat !== daysRepeat },
            h(
                'div',
                {
                    class: 'task-days',
                    role: 'group',
                    'aria-label': t('scheduledTasks.daysGroup'),
                    'aria-describedby': 'task-days-hint',
                },
                buttons,
            ),
            hint,
        );
        return { row, hint };
    };

    const taskForm = () => {
        const form = activeForm();
        const confirm = h(
            'button',
            {
                type: 'button',
                class: 'task-confirm',
                ...formControl('task-confirm'),
                disabled: !canConfirm(form.name, view.adding),
                on: { click: submitTask },
            },
            view.adding ? spinner() : null,
            h('span', { text: t('confirm') }),
        );
        const name = h('input', {
            type: 'text',
            class: 'task-field task-name',
            name: 'title',
            placeholder: t('scheduledTasks.taskName'),
            'aria-label': t('scheduledTasks.taskName'),
            ...formControl('task-name'),
            value: form.name,
            on: {
                input: () => {
                    form.name = name.value;
                    confirm.disabled = !canConfirm(form.name, view.adding);
                },
            },
        });
        const time = h('input', {
            type: 'time',
            dir: 'ltr',
            class: 'task-field task-time',
            name: 'target_time',
            'aria-label': t('scheduledTasks.time'),
            ...formControl('task-time'),
            value: form.time,
            on: { input: () => (form.time = time.value), change: () => (form.time = time.value) },
        });
        // The date field stays in the form and only shows for a one-off task, so its value is kept across
        // repeat changes and the form never has to be redrawn while a person fills it in.
        const date = h('input', {
            type: 'date',
            dir: 'ltr',
            class: 'task-field task-date',
            name: 'target_date',
            'aria-label': t('scheduledTasks.date'),
            ...formControl('task-date'),
            value: form.date,
            hidden: form.repeat !== 'once',
            on: { input: () => (form.date = date.value), change: () => (form.date = date.value) },
        });
        // Like the date field, the day toggles stay in the form and show only for a task on chosen days.
        const days = dayToggles(form);
        return h(
            'div',
            { class: 'task-form', 'data-editing': view.editing?.task.id },
            h('div', { class: 'task-form-fields' }, name, time, date),
            days.row,
            h(
                'div',
                { class: 'task-form-choices' },
                h(
                    'div',
                    { class: 'task-form-lists' },
                    select(
                        'action',
                        form.action,
                        t('scheduledTasks.action'),
                        taskActions.map((action) => [action, t(`actions.${action}`)]),
                        (value) => (form.action = value),
                    ),
                    select(
                        'repeat',
                        form.repeat,
                        t('scheduledTasks.repeat'),
                        taskRepeats.map((repeat) => [repeat, t(`scheduledTasks.repeats.${repeat}`)]),
                        (value) => {
                            form.repeat = value;
                            date.hidden = value !== 'once';
                            days.row.hidden = value !== daysRepeat;
                            days.hint.textContent = '';
                        },
                    ),
                ),
                h(
                    'div',
                    { class: 'task-form-buttons' },
                    h('button', {
                        type: 'button',
                        class: 'task-cancel',
                        ...formControl('task-cancel'),
                        text: t('cancel'),
                        on: {
                            click: () => {
                                view.formOpen = false;
                                view.editing = null;
                                changed();
                            },
                        },
                    }),
                    confirm,
                ),
            ),
        );
    };

    // Times and dates read left to right inside Arabic text too, so the bidirectional algorithm never turns
    // 2031-01-03 into 03-01-2031.
    const ltr = (text) => h('bdi', { dir: 'ltr', text });

    // A task whose days cannot be used shows that in the place of its days, in the colours of a fault.
    const scheduleLine = ({ time, action, repeat, date, fault }) =>
        h(
            'span',
            { class: 'task-schedule-text' },
            ltr(time),
            ` • ${action} • `,
            fault ? h('span', { class: 'task-schedule-fault', text: repeat }) : repeat,
            date ? [' (', ltr(date), ')'] : null,
        );

    // `successor` is the task whose buttons take focus when this task goes, or null for the add button. The run
    // button is returned beside the card, since the running mark is set on it in place.
    const taskCard = (task, texts, successor) => {
        const badge = registrationBadge(task, texts);
        const schedule = scheduleParts(task, texts);
        const nextRun = nextRunOf(task);
        const named = (key) => t(key).replace('{name}', () => task.title);
        const focus = (kind) => ({
            'data-focus-key': `${kind}-${task.id}`,
            'data-focus-fallback': successor ? `${kind}-${successor.id}` : 'tasks-add',
        });
        const run = h(
            'button',
            {
                type: 'button',
                class: 'overlay-icon-button task-run',
                ...focus('run'),
                title: t('scheduledTasks.runNow'),
                'aria-label': named('scheduledTasks.runTask'),
                on: { click: () => runTask(task) },
            },
            icon('play', 14),
        );
        const element = h(
            'article',
            {
                class: `task-card${task.enabled ? '' : ' task-disabled'}${schedule.fault ? ' task-attention' : ''}`,
                dataset: { id: task.id },
            },
            h(
                'button',
                {
                    type: 'button',
                    role: 'checkbox',
                    class: 'task-check',
                    ...focus('check'),
                    'aria-checked': String(task.enabled === true),
                    'aria-label': task.title,
                    on: { click: () => toggleTask(task) },
                },
                icon('check', 12),
            ),
            h(
                'div',
                { class: 'task-lines' },
                h('div', { class: 'task-title' }, h('bdi', { dir: 'auto', text: task.title })),
                h(
                    'div',
                    { class: 'task-schedule' },
                    icon(schedule.fault ? 'alert-circle' : 'clock', 11),
                    scheduleLine(schedule),
                ),
                h(
                    'div',
                    { class: 'task-status' },
                    h(
                        'span',
                        { class: `task-badge task-badge-${badge.kind}` },
                        icon(badge.kind === 'synced' ? 'check-circle' : 'alert-circle', 11),
                        h('bdi', { class: 'task-badge-text', dir: 'auto', text: badge.text }),
                    ),
                    nextRun
                        ? h(
                              'span',
                              { class: 'task-next-run' },
                              `${t('scheduledTasks.nextRun')}: `,
                              h('bdi', { dir: 'auto', text: nextRunText(nextRun, new Date(), state.settings.language) }),
                          )
                        : null,
                ),
            ),
            h(
                'div',
                { class: 'task-buttons' },
                h(
                    'button',
                    {
                        type: 'button',
                        class: 'overlay-icon-button task-edit',
                        ...focus('edit'),
                        title: t('scheduledTasks.edit'),
                        'aria-label': named('scheduledTasks.editTask'),
                        on: { click: () => editTask(task) },
                    },
                    icon('pencil', 14),
                ),
                run,
                h(
                    'button',
                    {
                        type: 'button',
                        class: 'overlay-icon-button task-delete',
                        ...focus('delete'),
                        title: t('scheduledTasks.delete'),
                        'aria-label': named('scheduledTasks.deleteTask'),
                        on: { click: () => deleteTask(task) },
                    },
                    icon('trash', 15),
                ),
            ),
        );
        return { element, run, running: false };
    };

    // The running mark on a card's run button. Not disabled while the task runs, which would take focus away
    // from it; a press then does nothing.
    const markRunning = (card, running) => {
        if (card.running === running)
            return;
        card.running = running;
        card.run.replaceChildren(running ? spinner() : icon('play', 14));
        if (running)
            card.run.setAttribute('aria-disabled', 'true');
        else
            card.run.removeAttribute('aria-disabled');
    };

    // Draws the list into its slot card by card: a card whose task, neighbour and language are as before stays
    // the same element, so storing the list again, a run's mark or a message never pulls a button away from
    // under a pointer or the focus.
    const drawList = (current, slot) => {
        const tasks = current.tasks;
        if (tasks.length === 0) {
            view.cards = new Map();
            slot.replaceChildren(
                ...(view.formOpen
                    ? []
                    : [
                          h(
                              'div',
                              { class: 'tasks-empty' },
                              icon('calendar', 28),
                              h('span', { class: 'tasks-empty-text', text: t('scheduledTasks.noTasks') }),
                          ),
                      ]),
            );
            return;
        }
        const texts = cardTexts();
        const cards = new Map();
        const elements = tasks.map((task, index) => {
            const successor = tasks[index + 1] ?? tasks[index - 1] ?? null;
            const key = JSON.stringify([current.settings.language, successor?.id ?? null, task]);
            const kept = view.cards.get(task.id);
            const card = kept?.key === key ? kept : { ...taskCard(task, texts, successor), key };
            cards.set(task.id, card);
            return card.element;
        });
        view.cards = cards;
        let list = slot.firstElementChild;
        if (!list?.classList.contains('task-list')) {
            list = h('div', { class: 'task-list' });
            slot.replaceChildren(list);
        }
        // Only what is out of place moves; cards kept in place are never taken out of the page.
        elements.forEach((element, index) => {
            if (list.children[index] !== element)
                list.insertBefore(element, list.children[index] ?? null);
        });
        while (list.children.length > elements.length)
            list.lastElementChild.remove();
    };

    // The view is drawn in four parts, each redrawn only when what it shows changed (the list card by card), so
    // that a person typing in the form keeps the focus while a message comes and goes or the list is stored.
    const parts = [
        {
            name: 'bar',
            key: (current) => [current.settings.language, view.syncing, view.formOpen, view.editing],
            make: () => {
                const refresh = overlayIconButton(
                    'refresh',
                    t('scheduledTasks.syncTasks'),
                    refreshTasks,
                    `tasks-refresh${view.syncing ? ' syncing' : ''}`,
                );
                // Not disabled while syncing, which would take focus away from it; a press then does nothing.
                refresh.dataset.focusKey = 'tasks-refresh';
                if (view.syncing)
                    refresh.setAttribute('aria-disabled', 'true');
                const add = overlayIconButton(
                    'plus',
                    t('scheduledTasks.addNew'),
                    () => {
                        // Pressed while a task is edited, it opens the add form instead.
                        view.formOpen = view.editing ? true : !view.formOpen;
                        view.editing = null;
                        changed();
                    },
                    'tasks-add',
                );
                add.setAttribute('aria-pressed', String(view.formOpen && !view.editing));
                add.dataset.focusKey = 'tasks-add';
                return overlayBar({
                    backText: t('back'),
                    closeText: t('close'),
                    title: t('scheduledTasks.title'),
                    pointsRight: !isEnglish(),
                    onClose: close,
                    endButtons: [refresh, add],
                });
            },
        },
        {
            name: 'message',
            key: (current) => [current.settings.language, view.strip.message],
            make: () => messageStrip(),
        },
        {
            name: 'form',
            key: (current) => [current.settings.language, view.formOpen, view.adding, view.editing],
            make: () => (view.formOpen ? taskForm() : null),
        },
        {
            name: 'list',
            key: (current) => [current.settings.language, current.tasks, view.formOpen],
            draw: drawList,
        },
    ];

    const sameKey = (a, b) => a !== undefined && a.length === b.length && a.every((value, index) => value === b[index]);

    const build = (current) => {
        if (!view.slots) {
            view.slots = {
                bar: h('div', { class: 'overlay-chrome' }),
                message: h('div', { class: 'tasks-slot' }),
                form: h('div', { class: 'tasks-slot' }),
                list: h('div', { class: 'tasks-slot' }),
            };
            view.keys = {};
            section.replaceChildren(
                view.slots.bar,
                h('div', { class: 'tasks-body' }, view.slots.message, view.slots.form, view.slots.list),
            );
        }
        for (const part of parts) {
            const key = part.key(current);
            if (sameKey(view.keys[part.name], key))
                continue;
            view.keys[part.name] = key;
            if (part.draw) {
                part.draw(current, view.slots[part.name]);
                continue;
            }
            const made = part.make(current);
            view.slots[part.name].replaceChildren(...(made === null ? [] : Array.isArray(made) ? made : [made]));
        }
        for (const [id, card] of view.cards)
            markRunning(card, id === view.runningId);
    };

    const render = (current) => {
        if (!current.tasksOpen) {
            if (view) {
                const closing = view;
                view = null;
                closing.strip.clear();
                section.replaceChildren();
            }
            setHidden(section, true);
            return;
        }
        if (!view) {
            view = {
                form: initialForm(),
                // The task the form edits, with the form's values for it: { task, form }, or null.
                editing: null,
                refuseDays: () => {},
                formOpen: false,
                adding: false,
                syncing: false,
                runningId: null,
                strip: null,
                slots: null,
                keys: null,
                cards: new Map(),
            };
            const ownView = view;
            // The strip outlives no view: its timer only redraws the view that created it.
            view.strip = new MessageStrip(() => {
                if (view === ownView)
                    build(state);
            });
            build(current);
        } else {
            build(current);
        }
        setHidden(section, false);
    };

    subscribe(render, ['tasksOpen', 'tasks', 'settings']);
    render(state);
}
