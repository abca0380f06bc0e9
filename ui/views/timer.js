// The timer view: mode bar, digit fields, start/pause and trash buttons, banners, the action selector and
// the quick minute buttons; in the after-program mode the list of running programs in place of the fields,
// and the program being waited for while such a timer waits. It holds only its own field texts and choice;
// the timer itself lives in the backend and reaches the page as TimerState through command results and
// events.

import { format, t } from '../i18n.js';
import { icon } from '../icons.js';
import {
    afterProgramMode,
    endedParts,
    programPhase,
    programRow,
    shownMode,
    timerFace,
    timerProgramName,
    waitingParts,
} from '../logic/after_program.js';
import { actionMoment } from '../logic/moments.js';
import {
    addMinutesTo12Hour,
    addMinutesToFields,
    anyAboveZero,
    clockText,
    fieldsToSeconds,
    idleText,
    nextUnit,
    normaliseField,
    secondsToFields,
    specificTimePreview,
    stepField,
    targetTimeText,
    typedDigits,
} from '../logic/timer_fields.js';
import { digitName, menuIndexAfter } from '../logic/keyboard.js';
import { invoke, saveSettings, setState, state, subscribe } from '../state.js';
import { setAttr, setHidden, setText } from './dom.js';
import { createProgramPicker } from './program_picker.js';

export const actionNames = ['shutdown', 'restart', 'sleep', 'hibernate', 'lock', 'sign_out', 'turn_off_display'];
const modes = [
    ['countdown', 'countdown'],
    ['specific_time', 'specificTime'],
    ['idle', 'idle'],
    [afterProgramMode, 'afterProgram.mode'],
];
const quickMinutes = [10, 20, 30, 40, 50, 60];
const digitTooltip = 'اضغط للتعديل أو استخدم عجلة الفأرة';

// Timer-view state, kept for the life of the page so that the overlays never reset the fields.
const fields = {
    countdown: { hours: '00', minutes: '00', seconds: '00' },
    idle: { hours: '00', minutes: '20', seconds: '00' },
    specific_time: { hour: '02', minute: '30', period: 'AM' },
};
const editing = { countdown: null, idle: null, specific_time: null };
const startFields = JSON.stringify({ idle: fields.idle, specific_time: fields.specific_time });
let preview = specificTimePreview(fields.specific_time, new Date());
let menuOpen = false;

const element = (tag, className, attributes = {}) => {
    const node = document.createElement(tag);
    if (className)
        node.className = className;
    for (const [name, value] of Object.entries(attributes))
        node.setAttribute(name, value);
    return node;
};

// The backend's text of the last refused timer command (for example an idle timer on a desktop that cannot
// tell the idle time), shown under the digits until a command succeeds or the mode changes.
let refusal = null;

// Applies a command's TimerState; a refused command leaves the timer unchanged and shows the reason.
async function timerCommand(command, args) {
    let reason = null;
    const timer = await invoke(command, args).catch((error) => {
        console.error(`Failed to ${command.replaceAll('_', ' ')}:`, error);
        reason = typeof error === 'string' ? error : String(error?.message ?? error);
        return null;
    });
    refusal = timer ? null : reason;
    if (timer)
        setState({ timer });
    else
        render();
    return timer;
}

export function pauseTimer() {
    return timerCommand('pause_timer');
}

export function resumeTimer() {
    return timerCommand('resume_timer');
}

export function cancelTimer() {
    return timerCommand('cancel_timer');
}

async function startCountdown(seconds, mode) {
    const action = state.selectedAction;
    const command = mode === 'idle' ? 'start_idle_timer' : 'start_countdown';
    if (await timerCommand(command, { seconds, action }))
        saveSettings({ last_timer_seconds: seconds, last_action: action, last_timer_mode: mode });
}

async function startSpecificTime() {
    const action = state.selectedAction;
    if (await timerCommand('start_specific_time', { targetTime: targetTimeText(fields.specific_time), action }))
        saveSettings({ last_action: action, last_timer_mode: 'specific_time' });
}

// Starts the timer that acts when the chosen program ends. Without a choice nothing is sent and the banner
// says to choose. The mode is not stored: settings keep the modes that every version reads.
async function startAfterProgram() {
    const program = view.picker.chosenProgram();
    if (!program) {
        refusal = t('afterProgram.chooseFirst');
        render();
        return;
    }
    const action = state.selectedAction;
    const args = { pid: program.pid, startTime: program.start_time, action };
    if (!(await timerCommand('start_after_program', args))) {
        // The program may have ended since the list was read: show the list as it is now.
        view.picker.load();
        render();
        return;
    }
    saveSettings({ last_action: action });
}

function start() {
    if (state.timer.status === 'paused')
        return resumeTimer();
    const mode = shownMode(state.timer, state.selectedMode);
    if (mode === afterProgramMode)
        return startAfterProgram();
    if (mode === 'specific_time')
        return startSpecificTime();
    const total = fieldsToSeconds(fields[mode === 'idle' ? 'idle' : 'countdown']);
    if (total > 0)
        return startCountdown(total, mode === 'idle' ? 'idle' : 'countdown');
    return undefined;
}

function clear() {
    const mode = state.selectedMode;
    if (mode === 'countdown' || mode === 'idle') {
        editing[mode] = null;
        fields[mode] = { hours: '00', minutes: '00', seconds: '00' };
    }
    if (state.timer.status !== 'idle')
        cancelTimer();
    render();
}

function addQuickMinutes(minutes) {
    const mode = shownMode(state.timer, state.selectedMode);
    const running = state.timer.status === 'running';
    if (mode === afterProgramMode) {
        // Offered only once the program has ended, when the timer has an end to move.
        if (programPhase(state.timer) === 'ended')
            timerCommand('postpone_timer', { extraSeconds: minutes * 60 });
        return;
    }
    if (mode === 'specific_time') {
        editing.specific_time = null;
        fields.specific_time = addMinutesTo12Hour(fields.specific_time, minutes);
        refreshPreview();
    } else if (running) {
        startCountdown(state.timer.remaining_seconds + minutes * 60, mode);
    } else {
        editing[mode] = null;
        fields[mode] = addMinutesToFields(fields[mode], minutes);
    }
    render();
}

function refreshPreview() {
    preview = specificTimePreview(fields.specific_time, new Date());
}

// The three digit units. Each holds a display and a text box; which field a unit edits depends on the mode.
// Display and box share a focus key, so focus passes between them as editing begins and ends.
function createUnit(slot) {
    const root = element('div', 'digit-unit');
    const display = element('div', 'digit', { role: 'button', tabindex: '0', 'data-focus-key': `digit-${slot}` });
    const input = element('input', 'digit-input', {
        'data-focus-key': `digit-${slot}`,
        type: 'text',
        inputmode: 'numeric',
        autocomplete: 'off',
        spellcheck: 'false',
        maxlength: '2',
        dir: 'ltr',
    });
    input.hidden = true;
    const label = element('span', 'unit-label');
    root.append(display, input, label);
    return { slot, root, display, input, label, unit: null, mode: null };
}

let view;

function editableMode() {
    return state.timer.status === 'idle' && state.selectedMode !== afterProgramMode ? state.selectedMode : null;
}

function beginEditing(unitView) {
    const mode = editableMode();
    if (!mode || !unitView.unit)
        return;
    const previous = editing[mode];
    if (previous && previous !== unitView.unit)
        endEditing(mode, previous);
    editing[mode] = unitView.unit;
    render();
    // At once, in the same task: a key pressed right after must land in the box with its text selected.
    unitView.input.focus();
    unitView.input.select();
}

// Ends editing of one box: its text becomes the normalised value of its unit.
function endEditing(mode, unit) {
    const group = fields[mode];
    group[unit] = normaliseField(unit, group[unit]);
    if (editing[mode] === unit)
        editing[mode] = null;
    if (mode === 'specific_time')
        refreshPreview();
}

function onTyped(unitView) {
    const { mode, unit, input } = unitView;
    if (!mode || editing[mode] !== unit)
        return;
    const digits = typedDigits(input.value);
    if (input.value !== digits)
        input.value = digits;
    fields[mode][unit] = digits;
    if (mode === 'specific_time')
        refreshPreview();
    const next = nextUnit(unit);
    if (digits.length === 2 && next) {
        endEditing(mode, unit);
        editing[mode] = next;
        render();
        const target = view.units.find((candidate) => candidate.unit === next);
        if (target) {
            target.input.focus();
            target.input.select();
        }
        return;
    }
    render();
}

function onBoxKey(unitView, event) {
    const { mode, unit, input } = unitView;
    if (!mode || editing[mode] !== unit)
        return;
    if (event.key === 'Enter') {
        event.preventDefault();
        endEditing(mode, unit);
        render();
        unitView.display.focus();
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        event.preventDefault();
        const value = stepField(unit, input.value, event.key === 'ArrowUp' ? 1 : -1);
        fields[mode][unit] = value;
        input.value = value;
        input.select();
        if (mode === 'specific_time')
            refreshPreview();
        render();
    }
}

function onBoxLeft(unitView) {
    const { mode, unit } = unitView;
    if (!mode || editing[mode] !== unit)
        return;
    endEditing(mode, unit);
    render();
}

function onWheel(unitView, event) {
    event.preventDefault();
    const mode = editableMode();
    if (!mode || !unitView.unit || editing[mode] === unitView.unit || event.deltaY === 0)
        return;
    const group = fields[mode];
    group[unitView.unit] = stepField(unitView.unit, group[unitView.unit], event.deltaY < 0 ? 1 : -1);
    if (mode === 'specific_time')
        refreshPreview();
    render();
}

function build(root) {
    root.replaceChildren();

    const modeBar = element('div', 'mode-bar', { role: 'tablist' });
    const modeButtons = modes.map(([mode]) => {
        const button = element('button', 'mode-option', { type: 'button', role: 'tab', 'data-mode': mode });
        button.addEventListener('click', () => {
            if (state.timer.status !== 'idle' || state.selectedMode === mode)
                return;
            refusal = null;
            setState({ selectedMode: mode });
            if (mode === 'specific_time')
                refreshPreview();
            render();
        });
        modeBar.append(button);
        return button;
    });

    const area = element('div', 'timer-area');
    const main = element('div', 'timer-main');
    const digitRow = element('div', 'digit-row', { dir: 'ltr' });
    const units = [0, 1, 2].map(createUnit);
    const separators = [0, 1].map(() => {
        const separator = element('div', 'digit-separator', { 'aria-hidden': 'true' });
        separator.append(element('span'), element('span'));
        return separator;
    });
    const periodGroup = element('div', 'period-group');
    const periodButtons = ['AM', 'PM'].map((period) => {
        const button = element('button', 'period-option', { type: 'button', 'data-period': period });
        button.addEventListener('click', () => {
            if (editableMode() !== 'specific_time')
                return;
            fields.specific_time.period = period;
            refreshPreview();
            render();
        });
        periodGroup.append(button);
        return button;
    });
    digitRow.append(units[0].root, separators[0], units[1].root, separators[1], units[2].root, periodGroup);
    const picker = createProgramPicker({ changed: () => render() });
    // The program a waiting timer waits for, with a mark that moves while it waits and stands still while
    // it is paused: there is no count to show until the program ends.
    const waitingName = element('span', 'waiting-name', { dir: 'auto' });
    const waitingTitle = element('span', 'waiting-title', { dir: 'auto' });
    const waitingMark = element('span', 'waiting-mark', { role: 'progressbar' });
    waitingMark.append(element('span'), element('span'), element('span'));
    const waitingIcon = element('span', 'waiting-icon');
    waitingIcon.append(icon('window', 30));
    const waiting = element('div', 'program-waiting');
    const waitingTexts = element('div', 'waiting-texts');
    waitingTexts.append(waitingName, waitingTitle, waitingMark);
    waiting.append(waitingIcon, waitingTexts);
    main.append(digitRow, picker.root, waiting);

    for (const unitView of units) {
        unitView.display.addEventListener('click', () => beginEditing(unitView));
        unitView.display.addEventListener('keydown', (event) => {
            if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                beginEditing(unitView);
            }
        });
        unitView.display.addEventListener('wheel', (event) => onWheel(unitView, event), { passive: false });
        unitView.input.addEventListener('input', () => onTyped(unitView));
        unitView.input.addEventListener('keydown', (event) => onBoxKey(unitView, event));
        unitView.input.addEventListener('blur', () => onBoxLeft(unitView));
    }

    const side = element('div', 'side-controls');
    // Start and pause take each other's place, and focus goes with them.
    const startButton = element('button', 'round-button start-button', {
        type: 'button',
        'data-focus-key': 'timer-toggle',
    });
    startButton.append(icon('play', 22));
    startButton.addEventListener('click', start);
    const pauseButton = element('button', 'round-button pause-button', {
        type: 'button',
        'data-focus-key': 'timer-toggle',
    });
    pauseButton.append(icon('pause', 22));
    pauseButton.addEventListener('click', pauseTimer);
    const trashButton = element('button', 'round-button trash-button', {
        type: 'button',
        'data-focus-fallback': 'timer-toggle',
    });
    trashButton.append(icon('trash', 15));
    trashButton.addEventListener('click', () => (state.timer.status === 'idle' ? clear() : cancelTimer()));
    side.append(startButton, pauseButton, trashButton);
    area.append(main, side);

    const banner = element('div', 'timer-banner', { 'aria-live': 'polite' });
    // Shown while dry run is on, so nobody wonders why an action did nothing.
    const dryRunBadge = element('span', 'dry-run-badge', { role: 'status' });

    const bottomBar = element('div', 'bottom-bar');
    const selector = element('div', 'action-selector');
    const actionButton = element('button', 'action-button', {
        type: 'button',
        id: 'action-button',
        'aria-haspopup': 'menu',
        'aria-controls': 'action-menu',
    });
    const actionText = element('span', 'action-text');
    actionButton.append(actionText, icon('chevron-down', 14));
    const menu = element('div', 'action-menu', { role: 'menu', id: 'action-menu', 'aria-labelledby': 'action-button' });
    const menuItems = actionNames.map((action) => {
        // Items are reached with the arrow keys, not with Tab.
        const item = element('button', 'action-item', {
            type: 'button',
            role: 'menuitemradio',
            tabindex: '-1',
            'data-action': action,
        });
        const text = element('span', 'action-item-text');
        const check = icon('check', 14);
        item.append(text, check);
        item.addEventListener('click', () => {
            menuOpen = false;
            setState({ selectedAction: action });
            saveSettings({ last_action: action });
            actionButton.focus();
        });
        menu.append(item);
        return { item, text, action };
    });
    selector.append(actionButton, menu);
    bindMenu(selector, actionButton, menu, menuItems.map(({ item }) => item));

    const quick = element('div', 'quick-buttons');
    const quickButtons = quickMinutes.map((minutes) => {
        const button = element('button', 'quick-button', { type: 'button', 'data-minutes': String(minutes) });
        button.textContent = `+${minutes}`;
        button.addEventListener('click', () => addQuickMinutes(minutes));
        quick.append(button);
        return button;
    });
    const zeroButton = element('button', 'quick-button quick-clear', { type: 'button', 'data-minutes': '0' });
    zeroButton.textContent = '0';
    zeroButton.addEventListener('click', clear);
    quick.append(zeroButton);
    bottomBar.append(selector, quick);

    root.append(dryRunBadge, modeBar, area, banner, bottomBar);
    return {
        dryRunBadge,
        modeButtons,
        digitRow,
        picker,
        waiting,
        waitingName,
        waitingTitle,
        waitingMark,
        units,
        separators,
        periodGroup,
        periodButtons,
        startButton,
        pauseButton,
        trashButton,
        banner,
        actionButton,
        actionText,
        menu,
        menuItems,
        quick,
        quickButtons,
        zeroButton,
        area,
    };
}

// The action menu's keyboard: it takes focus on its selected item when it opens, the arrow keys, Home and
// End move between items, Enter and Space choose (as a click), Escape closes it and gives focus back to its
// button, and Tab closes it and goes on from the button. It closes when focus leaves it.
function bindMenu(selector, button, menu, items) {
    const setOpen = (open) => {
        menuOpen = open;
        render();
    };
    const focusItem = (index) => items[index]?.focus();
    const selectedIndex = () => Math.max(0, actionNames.indexOf(state.selectedAction));

    button.addEventListener('click', () => {
        setOpen(!menuOpen);
        if (menuOpen)
            focusItem(selectedIndex());
    });
    button.addEventListener('keydown', (event) => {
        if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')
            return;
        event.preventDefault();
        setOpen(true);
        focusItem(event.key === 'ArrowDown' ? selectedIndex() : items.length - 1);
    });
    menu.addEventListener('keydown', (event) => {
        const next = menuIndexAfter(event.key, items.indexOf(document.activeElement), items.length);
        if (next !== null) {
            event.preventDefault();
            focusItem(next);
        } else if (event.key === 'Escape') {
            // Handled here, so the page's Escape neither closes an overlay nor ends the screen-off lock.
            event.preventDefault();
            event.stopPropagation();
            setOpen(false);
            button.focus();
        } else if (event.key === 'Tab') {
            // The default action then moves on from the button, as if the menu had never opened.
            setOpen(false);
            button.focus();
        }
    });
    selector.addEventListener('focusout', (event) => {
        if (menuOpen && !(event.relatedTarget instanceof Node && selector.contains(event.relatedTarget)))
            setOpen(false);
    });
}

// A tooltip, or none for an empty text.
const setTitle = (node, text) => setAttr(node, 'title', text || null);

function emphasised(text) {
    const strong = element('strong', 'banner-emphasis');
    strong.textContent = text;
    return strong;
}

function refusalText(text) {
    // The backend's text keeps its own direction inside either page direction.
    const span = element('span', 'banner-refusal', { dir: 'auto', role: 'alert' });
    span.textContent = text;
    return span;
}

const actionName = (action) => {
    const translated = t(`actions.${action}`);
    return translated === `actions.${action}` ? action.toUpperCase() : translated;
};

// The running timer's action moment as of now. Making its date formatters takes most of a millisecond, more
// than the rest of a tick's redraw, so the moment is worked out again only when its end, the language or the
// local day changes; nothing else changes what it says.
let shownMoment = { key: null, moment: null };
function currentActionMoment(target, language) {
    const now = new Date();
    const key = `${target} ${language} ${now.toDateString()}`;
    if (shownMoment.key !== key)
        shownMoment = { key, moment: actionMoment(target, now, language) };
    return shownMoment.moment;
}

// A text's parts as nodes and texts: the program's name is set apart, so that its own direction holds in
// either page direction.
function partNodes(parts) {
    return parts.map((part) => {
        if (typeof part === 'string' || part.place !== 'name')
            return typeof part === 'string' ? part : part.value;
        const name = element('bdi', 'banner-program');
        name.textContent = part.value;
        return name;
    });
}

// What the timer will do and when, while it runs or is paused, and that it is done once completed. A timer
// that waits for a program says which, and once the program has ended says so before its count.
function timerStateParts(status) {
    const timer = state.timer;
    const action = actionName(timer.action);
    if (status === 'completed')
        return [emphasised(format('timerState.completed', { action }))];
    const phase = programPhase(timer);
    const language = state.settings.language;
    if (phase === 'waiting') {
        const parts = partNodes(waitingParts(timer.action, timerProgramName(timer), language));
        return status === 'paused' ? [emphasised(t('timerState.paused')), ' • ', ...parts] : parts;
    }
    const count = countParts(status, timer, action);
    if (phase === 'ended') {
        const ended = element('strong', 'banner-emphasis');
        ended.append(...partNodes(endedParts(timerProgramName(timer), language)));
        return count ? [ended, ' • ', ...count] : [ended];
    }
    return count;
}

// When a counting timer acts, or how long after its resumption a paused one does.
function countParts(status, timer, action) {
    if (status === 'paused') {
        const paused = emphasised(t('timerState.paused'));
        if (timer.mode === 'idle')
            return [paused];
        return [paused, ` • ${format('timerState.pausedMoment', { action, duration: clockText(timer.remaining_seconds) })}`];
    }
    if (status === 'running' && timer.mode !== 'idle') {
        const moment = currentActionMoment(timer.target_timestamp, state.settings.language);
        if (moment)
            return [format(`timerState.${moment.day}`, { action, time: moment.time, date: moment.date })];
    }
    return null;
}

function renderBanner(mode, status) {
    const { banner } = view;
    let parts = null;
    if (refusal) {
        parts = [refusalText(refusal)];
    } else if ((parts = timerStateParts(status))) {
        // The timer's own state comes first.
    } else if (mode === 'idle' && status === 'idle') {
        parts = [t('idleDescription')];
    } else if (mode === 'idle') {
        parts = [
            `${t('currentIdle')}: `,
            emphasised(idleText(state.timer.current_idle_seconds ?? 0)),
            ` • ${t('idleResetNotice')}`,
        ];
    } else if (mode === 'specific_time' && status === 'idle') {
        const group = fields.specific_time;
        const period = group.period === 'PM' ? t('evening') : t('morning');
        parts = [
            `${t(preview.tomorrow ? 'tomorrowAt' : 'todayAt')} `,
            emphasised(`${group.hour}:${group.minute} ${period}`),
            ` • ${t('remaining')}: `,
            emphasised(clockText(preview.remainingSeconds)),
        ];
    }
    setHidden(banner, parts === null);
    const key = JSON.stringify(parts?.map((part) => (typeof part === 'string' ? part : `*${part.textContent}`)));
    if (banner.dataset.content !== key) {
        banner.dataset.content = key;
        banner.replaceChildren(...(parts ?? []));
    }
}

// Each digit of a display stands in a cell of its own, all cells equally wide: the font's digits are not, and
// a row whose digits changed width would shift at each tick. A digit that stays is left alone.
function setDigits(display, text) {
    const cells = display.children;
    if (cells.length !== text.length || display.childNodes.length !== text.length) {
        display.replaceChildren(
            ...[...text].map((digit) => {
                const cell = element('span', 'digit-cell');
                cell.textContent = digit;
                return cell;
            }),
        );
        return;
    }
    [...text].forEach((digit, index) => setText(cells[index], digit));
}

// A display is a button while its field can be edited, and a named value that takes no focus while a timer
// runs or is paused.
function nameDisplay(display, editable, labelKey, value) {
    setAttr(display, 'tabindex', editable ? '0' : null);
    setAttr(display, 'aria-disabled', editable ? null : 'true');
    if (labelKey && value !== null && value !== undefined)
        setAttr(display, 'aria-label', digitName(labelKey, value, t(labelKey)));
}

function renderUnits(mode, status) {
    const editable = status === 'idle';
    const specific = editable && mode === 'specific_time';
    let values;
    let unitNames;
    let labelKeys;
    if (!editable) {
        const running = secondsToFields(state.timer.remaining_seconds);
        values = [running.hours, running.minutes, running.seconds];
        unitNames = [null, null, null];
        labelKeys = ['hours', 'minutes', 'seconds'];
    } else if (specific) {
        const group = fields.specific_time;
        values = [group.hour, group.minute, null];
        unitNames = ['hour', 'minute', null];
        labelKeys = ['hour', 'minute', null];
    } else {
        const group = fields[mode];
        values = [group.hours, group.minutes, group.seconds];
        unitNames = ['hours', 'minutes', 'seconds'];
        labelKeys = ['hours', 'minutes', 'seconds'];
    }
    view.units.forEach((unitView, index) => {
        const unit = unitNames[index];
        const shown = index < 2 || !specific;
        setHidden(unitView.root, !shown);
        unitView.unit = unit;
        unitView.mode = unit ? mode : null;
        const isEditing = Boolean(unit) && editing[mode] === unit;
        setHidden(unitView.display, isEditing);
        setHidden(unitView.input, !isEditing);
        unitView.root.classList.toggle('is-editing', isEditing);
        setAttr(unitView.root, 'data-unit', unit ?? ['hours', 'minutes', 'seconds'][index]);
        unitView.display.classList.toggle('is-editable', Boolean(unit));
        nameDisplay(unitView.display, Boolean(unit), labelKeys[index], values[index]);
        setDigits(unitView.display, values[index] ?? '');
        setTitle(unitView.display, unit ? digitTooltip : '');
        if (isEditing && unitView.input.value !== values[index] && document.activeElement !== unitView.input)
            unitView.input.value = values[index];
        // A box is kept in step with its field only while it can be edited; a running timer's seconds never
        // reach the hidden boxes.
        if (!isEditing && unit && unitView.input.value !== values[index])
            unitView.input.value = values[index] ?? '';
    });
    setHidden(view.separators[1], specific);
    setHidden(view.periodGroup, !specific);
    view.periodButtons.forEach((button) => {
        const period = button.dataset.period;
        setText(button, t(period === 'AM' ? 'morning' : 'evening'));
        button.classList.toggle('is-selected', fields.specific_time.period === period);
        setAttr(button, 'aria-pressed', fields.specific_time.period === period);
    });
    view.units.forEach((unitView, index) => setText(unitView.label, labelKeys[index] ? t(labelKeys[index]) : ''));
}

function renderControls(mode, status, face) {
    const { startButton, pauseButton, trashButton } = view;
    setHidden(startButton, status === 'running');
    setHidden(pauseButton, status !== 'running');
    // Start needs a chosen program in the list; it stays in the Tab order, and a press says to choose one.
    const needsChoice = face === 'programs' && status !== 'paused' && view.picker.chosenProgram() === null;
    setAttr(startButton, 'aria-disabled', needsChoice ? 'true' : null);
    setTitle(startButton, needsChoice ? t('afterProgram.chooseFirst') : t('start'));
    setTitle(pauseButton, t('pause'));
    setAttr(startButton, 'aria-label', t('start'));
    setAttr(pauseButton, 'aria-label', t('pause'));
    let trashShown = true;
    if (status === 'idle') {
        trashShown =
            (mode === 'countdown' && anyAboveZero(fields.countdown)) || (mode === 'idle' && anyAboveZero(fields.idle));
    }
    setHidden(trashButton, !trashShown);
    const trashText = t(status === 'idle' ? 'clear' : 'cancel');
    setTitle(trashButton, trashText);
    setAttr(trashButton, 'aria-label', trashText);
}

function renderBottom(face) {
    const { actionText, menu, menuItems, quick, quickButtons, zeroButton, actionButton } = view;
    // The quick minutes change fields or move a timer's end: the list has no fields, and a timer that waits
    // for its program has no end to move until the program ends.
    setHidden(quick, face !== 'digits');
    const selected = state.selectedAction;
    const text = actionName;
    setText(actionText, text(selected));
    setAttr(actionButton, 'aria-expanded', menuOpen);
    actionButton.classList.toggle('is-open', menuOpen);
    setHidden(menu, !menuOpen);
    for (const { item, text: itemText, action } of menuItems) {
        setText(itemText, text(action));
        item.classList.toggle('is-selected', action === selected);
        setAttr(item, 'aria-checked', action === selected);
    }
    for (const button of quickButtons)
        setTitle(button, `إضافة ${button.dataset.minutes} ${t('minutes')}`);
    setTitle(zeroButton, t('clear'));
}

let lastSeen = null;

// Rewrites the countdown fields from the timer whenever an idle timer's seconds, its status or the selected
// mode has just changed, so a cancel or a restored timer shows in the fields.
function refreshCountdownFields() {
    const seen = {
        remaining: state.timer.remaining_seconds,
        status: state.timer.status,
        mode: state.selectedMode,
    };
    const changed =
        lastSeen === null ||
        lastSeen.remaining !== seen.remaining ||
        lastSeen.status !== seen.status ||
        lastSeen.mode !== seen.mode;
    lastSeen = seen;
    if (changed && seen.status === 'idle' && seen.mode === 'countdown') {
        editing.countdown = null;
        fields.countdown = secondsToFields(seen.remaining);
    }
}

// Draws the whole view from the state and the view's own fields. It runs at every tick of a running timer,
// and its writers change only what differs from what the page shows, so a tick rewrites the digits that
// changed (and the banner of an idle timer, which shows the idle time) and leaves the rest untouched: no
// animation restarts and nothing else is restyled or repainted.
// The face shown at the last redraw: the list is asked for each time it comes into view.
let shownFace = null;

// The program a waiting timer waits for.
function renderWaiting(face) {
    setHidden(view.waiting, face !== 'waiting');
    if (face !== 'waiting')
        return;
    const { name, title } = programRow(state.timer.program);
    setText(view.waitingName, name);
    setText(view.waitingTitle, title ?? '');
    setHidden(view.waitingTitle, title === null);
    setAttr(view.waitingMark, 'aria-label', t('afterProgram.waitingLabel'));
}

function render() {
    if (!view)
        return;
    const mode = shownMode(state.timer, state.selectedMode);
    const status = state.timer.status;
    const face = timerFace(state.timer, state.selectedMode);
    if (face === 'programs' && shownFace !== 'programs')
        view.picker.load();
    shownFace = face;
    view.modeButtons.forEach((button, index) => {
        const [name, key] = modes[index];
        setText(button, t(key));
        button.classList.toggle('is-selected', name === mode);
        setAttr(button, 'aria-selected', name === mode);
        button.classList.toggle('is-locked', status !== 'idle');
    });
    setAttr(view.area, 'data-status', status);
    setAttr(view.area, 'data-mode', mode);
    setAttr(view.area, 'data-face', face);
    setHidden(view.dryRunBadge, !state.settings.dry_run);
    setText(view.dryRunBadge, t('dryRun.badge'));
    setTitle(view.dryRunBadge, t('dryRun.badgeHelp'));
    setHidden(view.digitRow, face !== 'digits');
    if (face === 'digits')
        renderUnits(mode, status);
    setHidden(view.picker.root, face !== 'programs');
    if (face === 'programs')
        view.picker.render();
    renderWaiting(face);
    renderControls(mode, status, face);
    renderBanner(mode, status);
    renderBottom(face);
}

// A timer that waits for a program, or counts down after it ended, brings the view to the after-program
// mode, so that the list is what follows its end or cancel; a view opened over one shows it at once.
function followTimerMode() {
    if (programPhase(state.timer) !== null && state.selectedMode !== afterProgramMode) {
        refusal = null;
        setState({ selectedMode: afterProgramMode });
    }
}

// Whether the view shows what a new page would for the same state: nothing being edited, no menu open, and
// for an idle timer the mode and action a new page starts with (the stored ones), the countdown fields from
// the timer and the other fields as they start.
export function timerViewAtRest() {
    if (menuOpen || Object.values(editing).some(Boolean))
        return false;
    if (state.timer.status !== 'idle')
        return true;
    const settings = state.settings;
    return (
        state.selectedMode === (settings.last_timer_mode || 'countdown') &&
        state.selectedAction === (settings.last_action || 'shutdown') &&
        JSON.stringify(fields.countdown) === JSON.stringify(secondsToFields(state.timer.remaining_seconds)) &&
        JSON.stringify({ idle: fields.idle, specific_time: fields.specific_time }) === startFields
    );
}

export function mountTimerView(root) {
    view = build(root);
    refreshCountdownFields();
    render();
    subscribe(
        () => {
            followTimerMode();
            refreshCountdownFields();
            render();
        },
        ['timer', 'selectedMode', 'selectedAction', 'settings'],
    );
}
