// The page's start-up and its frame: starts from the settings the shell handed over, loads the state from the
// backend, tells the shell when the first state is ready to be seen, follows the backend's events, draws the
// title bar and the screen-off banner, applies language, direction and theme, moves the window, binds the
// page-wide hotkeys, and keeps keyboard focus inside the overlay that is open.

import { direction, t } from './i18n.js';
import { icon } from './icons.js';
import { spaceTarget } from './logic/keyboard.js';
import { invoke, setState, state, subscribe } from './state.js';
import { setAttr, setHidden, setText } from './views/dom.js';
import { isAvailable, keepFocus } from './views/focus.js';
import { mountFace } from './views/face.js';
import { cancelTimer, mountTimerView, pauseTimer, resumeTimer } from './views/timer.js';
import { mountWarningStrip } from './views/warning_strip.js';

const frame = document.getElementById('frame');
const screenOffButton = document.getElementById('screen-off-button');
const tasksButton = document.getElementById('tasks-button');
const settingsButton = document.getElementById('settings-button');
const minimizeButton = document.getElementById('minimize-button');
const closeButton = document.getElementById('close-button');
const banner = document.getElementById('screen-off-banner');
const bannerText = document.getElementById('screen-off-banner-text');
const tasksSection = document.getElementById('tasks-view');
const settingsSection = document.getElementById('settings-view');
const overlays = [
    { section: tasksSection, button: tasksButton, open: (current) => current.tasksOpen },
    { section: settingsSection, button: settingsButton, open: (current) => current.settingsOpen },
];

// The system's colour-scheme preference, followed live while the theme setting is "system".
const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');
setState({ systemPrefersDark: darkScheme.matches });
darkScheme.addEventListener('change', (event) => setState({ systemPrefersDark: event.matches }));

function buildFrame() {
    document.getElementById('brand-logo').append(icon('logo', 18, 'Velmora Logo'));
    screenOffButton.append(icon('monitor-off', 16));
    tasksButton.append(icon('calendar', 16));
    settingsButton.append(icon('gear', 16));
    minimizeButton.append(icon('minus', 16));
    closeButton.append(icon('close', 16));
    for (const button of [tasksButton, settingsButton, minimizeButton, closeButton])
        button.setAttribute('aria-label', button.title);
    // Each overlay is a modal dialog that can hold focus itself: it takes focus when it opens, so that Tab
    // goes on to its first control and Space on it stays the pause hotkey.
    for (const { section } of overlays) {
        section.tabIndex = -1;
        section.setAttribute('role', 'dialog');
        section.setAttribute('aria-modal', 'true');
    }
}

// Draws the frame from the state it shows; every write is skipped where the page already shows its value.
function renderFrame() {
    const themeClass = state.resolvedTheme === 'light' ? 'theme-light' : 'theme-dark';
    if (!frame.classList.contains(themeClass)) {
        frame.classList.remove('theme-dark', 'theme-light');
        frame.classList.add(themeClass);
    }
    if (frame.dir !== direction())
        frame.dir = direction();
    setText(document.getElementById('brand-name'), t('appName'));

    const lockTitle = t(state.screenOffLock ? 'screenOffLockActive' : 'screenOffLockTitle');
    setAttr(screenOffButton, 'title', lockTitle);
    setAttr(screenOffButton, 'aria-label', lockTitle);
    screenOffButton.classList.toggle('screen-off-active', state.screenOffLock);
    setAttr(screenOffButton, 'aria-pressed', state.screenOffLock);
    tasksButton.classList.toggle('is-open', state.tasksOpen);
    settingsButton.classList.toggle('is-open', state.settingsOpen);

    setHidden(banner, !state.screenOffLock);
    setText(bannerText, t('screenOffLockActiveNotice'));
    setAttr(banner, 'title', t('screenOffLockActiveNotice'));

    setHidden(tasksSection, !state.tasksOpen);
    setHidden(settingsSection, !state.settingsOpen);
    setAttr(tasksSection, 'aria-label', t('scheduledTasks.title'));
    setAttr(settingsSection, 'aria-label', t('settings'));
    renderOverlayFocus();
}

// The overlay open now ({ section, button }), or null.
const openOverlay = () => overlays.find((overlay) => overlay.open(state)) ?? null;

// The control that opened the overlay that is open: its title-bar button, or null when something without a
// control of its own opened it (the tray's "Settings").
let overlayOpener = null;
let shownOverlay = null;
let lastClosedOverlay = null;

// Where focus rests when the part of the page that held it went: the open overlay itself, else the control
// that opened the overlay that just closed, else that overlay's title-bar button.
function restingFocus() {
    const open = openOverlay();
    if (open)
        return open.section;
    if (overlayOpener && isAvailable(overlayOpener))
        return overlayOpener;
    return lastClosedOverlay?.button ?? null;
}

// While an overlay is open everything under it is inert: no Tab stop, no click and no key reaches the title
// bar or the timer view it covers. The screen-off banner floats above the overlays and stays live. Opening
// an overlay moves focus into it; closing it returns focus to its opener. Focus moves once the views have
// drawn the change, since they follow the same state change after this frame.
function renderOverlayFocus() {
    const open = openOverlay();
    for (const child of frame.children) {
        const inert = open !== null && child !== open.section && child !== banner;
        if (child.inert !== inert)
            child.inert = inert;
    }
    if (open === shownOverlay)
        return;
    const closed = shownOverlay;
    shownOverlay = open;
    if (open) {
        queueMicrotask(() => {
            if (!open.section.contains(document.activeElement))
                open.section.focus();
        });
    } else {
        lastClosedOverlay = closed;
        queueMicrotask(() => {
            restingFocus()?.focus();
            overlayOpener = null;
        });
    }
}

// The part of the page an element belongs to, inside which the focus keeper replaces it when it goes.
function focusRegion(element) {
    return element.closest('.overlay, #timer-view, #title-bar') ?? frame;
}

function toggleScreenOffLock() {
    invoke('toggle_screen_off_lock').then(
        (locked) => setState({ screenOffLock: Boolean(locked) }),
        (error) => console.error('Failed to toggle screen off lock:', error),
    );
}

// A window command, with the shell's own window operation as the fallback when the command fails.
function windowCommand(command, fallback) {
    return invoke(command).catch(() => fallback());
}

function bindFrame() {
    screenOffButton.addEventListener('click', toggleScreenOffLock);
    banner.addEventListener('click', toggleScreenOffLock);
    tasksButton.addEventListener('click', () => {
        overlayOpener = tasksButton;
        setState({ tasksOpen: !state.tasksOpen, settingsOpen: false });
    });
    settingsButton.addEventListener('click', () => {
        overlayOpener = settingsButton;
        setState({ settingsOpen: !state.settingsOpen, tasksOpen: false });
    });
    minimizeButton.addEventListener('click', () =>
        windowCommand('minimize_window', () => window.velmora.minimizeWindow()).catch((error) =>
            console.error('Minimize error:', error),
        ),
    );
    closeButton.addEventListener('click', () =>
        windowCommand('close_window', () => window.velmora.closeWindow()).catch((error) =>
            console.error('Close error:', error),
        ),
    );
}

// Pressing the primary button on anything that is not a control moves the window.
const notDraggable = [
    'button',
    'input',
    'select',
    'textarea',
    'option',
    'label',
    'a[href]',
    '[role="button"]',
    '[role="menu"]',
    '[role="menuitem"]',
    '[role="menuitemradio"]',
    '[role="checkbox"]',
    '[role="switch"]',
    '[role="tab"]',
    '[role="listbox"]',
    '[contenteditable="true"]',
    '.digit',
    '.digit-input',
    '.action-menu',
    '[data-no-drag]',
].join(',');

function bindWindowDrag() {
    document.addEventListener('mousedown', (event) => {
        if (event.button !== 0 || !(event.target instanceof Element) || event.target.closest(notDraggable))
            return;
        invoke('drag_window')
            .catch(() => window.velmora.startDragging())
            .catch((error) => console.error('Drag error:', error));
    });
}

// The focused element as the Space rule sees it; null for the page body.
function focusedControl() {
    const element = document.activeElement;
    if (!(element instanceof HTMLElement) || element === document.body)
        return null;
    return {
        tag: element.tagName,
        type: element instanceof HTMLInputElement ? element.type : null,
        role: element.getAttribute('role'),
        editable: element.isContentEditable,
    };
}

// Space pauses and resumes the timer unless a control has focus: on a button, tab or check item it does what
// a click does, in a text box it types. A key that a control has already handled (a menu's or a help mark's
// Escape) is left alone.
function bindHotkeys() {
    document.addEventListener('keydown', (event) => {
        if (!state.settings.hotkeys || event.defaultPrevented)
            return;
        const target = spaceTarget(focusedControl());
        if (target === 'text')
            return;
        if (event.key === 'Escape') {
            if (state.settingsOpen)
                setState({ settingsOpen: false });
            else if (state.tasksOpen)
                setState({ tasksOpen: false });
            else if (state.screenOffLock)
                toggleScreenOffLock();
        } else if (event.code === 'Space' && target === 'hotkey') {
            event.preventDefault();
            if (state.timer.status === 'running')
                pauseTimer();
            else if (state.timer.status === 'paused')
                resumeTimer();
        }
    });
}

// A running or paused timer's action is the one the selector shows, whichever of the loads comes first; an idle
// timer shows the stored choice.
const timerHasAction = (timer) => timer.status === 'running' || timer.status === 'paused';

// Starts the four loads together; the returned promise settles when all of them have been applied.
function loadState() {
    const loads = [];
    loads[0] = invoke('get_settings').then(
        (settings) =>
            setState({
                settings,
                selectedAction: timerHasAction(state.timer) ? state.timer.action : settings.last_action || 'shutdown',
                selectedMode: settings.last_timer_mode || 'countdown',
            }),
        (error) => console.error('Failed to load settings:', error),
    );
    loads[1] = invoke('get_tasks').then(
        (tasks) => setState({ tasks }),
        (error) => console.error('Failed to load tasks:', error),
    );
    loads[2] = invoke('get_timer_state').then(
        (timer) => setState(timerHasAction(timer) ? { timer, selectedAction: timer.action } : { timer }),
        (error) => console.error('Failed to load timer state:', error),
    );
    loads[3] = invoke('get_screen_off_lock_state').then(
        (locked) => setState({ screenOffLock: Boolean(locked) }),
        (error) => console.error('Failed to load screen off lock state:', error),
    );
    Promise.resolve()
        .then(() => window.velmora.notificationPermission())
        .then((permission) => (permission === 'granted' ? permission : window.velmora.requestNotificationPermission()))
        .catch(() => {});
    return Promise.all(loads);
}

function listenToBackend() {
    const stops = [
        window.velmora.listen('timer-tick', (timer) => setState({ timer, selectedAction: timer.action })),
        window.velmora.listen('timer-finished', () =>
            setState({ timer: { ...state.timer, status: 'completed', remaining_seconds: 0 } }),
        ),
        window.velmora.listen('tray-cancel-timer', () => cancelTimer()),
        window.velmora.listen('timer-warning', (seconds) =>
            setState({ timerWarning: typeof seconds === 'number' ? seconds : null }),
        ),
        window.velmora.listen('screen-off-lock-changed', (locked) => setState({ screenOffLock: Boolean(locked) })),
        window.velmora.listen('open-settings', () => {
            overlayOpener = null;
            setState({ settingsOpen: true, tasksOpen: false });
        }),
    ];
    window.addEventListener('pagehide', () => stops.forEach((stop) => stop()), { once: true });
}

// The overlay views are loaded on their own, so a fault in one of them never takes the timer view down.
async function mountOverlays() {
    const mounts = [
        ['./views/tasks.js', 'mountTasksView', tasksSection],
        ['./views/settings.js', 'mountSettingsView', settingsSection],
    ];
    await Promise.all(
        mounts.map(async ([path, name, section]) => {
            try {
                const module = await import(path);
                module[name](section);
            } catch (error) {
                console.error(`Failed to mount ${path}:`, error);
            }
        }),
    );
}

// The page's look in each frame it draws until a few frames after it reported itself ready (at most 600), kept
// for tests that check what a person can have seen: frames before the report are drawn off screen.
const firstFrames = [];
Object.defineProperty(window, '__velmoraFirstFrames', { value: firstFrames });
let reportedReady = false;

function recordFirstFrames(framesAfterReady = 3) {
    requestAnimationFrame(() => {
        const appName = document.getElementById('brand-name').textContent;
        firstFrames.push(
            Object.freeze({
                at: Math.round(performance.timeOrigin + performance.now()),
                ready: reportedReady,
                language: state.settings.language,
                dir: frame.dir,
                theme: frame.classList.contains('theme-dark') ? 'dark' : 'light',
                appName,
                fontLoaded: appName !== '' && document.fonts.check('700 13.5px Almarai', appName),
            }),
        );
        const left = reportedReady ? framesAfterReady - 1 : framesAfterReady;
        if (left > 0 && firstFrames.length < 600)
            recordFirstFrames(left);
    });
}

// The shell paints behind the page in the page's theme, so that the window's edges and a reloading page match.
let reportedTheme = null;
function followTheme() {
    if (state.resolvedTheme === reportedTheme)
        return;
    reportedTheme = state.resolvedTheme;
    window.velmora.setBackground(reportedTheme).catch((error) => console.error('Background error:', error));
}

// Every face of the page's font in both scripts, loaded before the window is shown, so that no text is first
// drawn in a fallback font and then laid out again. A face that fails to load leaves that fallback.
function loadFonts() {
    const samples = ['فيلمورا', 'Velmora 0123456789'];
    return Promise.all(
        ['300', '400', '700', '800'].flatMap((weight) =>
            samples.map((text) => document.fonts.load(`${weight} 13px Almarai`, text).catch(() => [])),
        ),
    );
}

recordFirstFrames();
buildFrame();
bindFrame();
bindWindowDrag();
bindHotkeys();
keepFocus(frame, { regionOf: focusRegion, restingFocus });
// Neither follows the timer, so a running timer's ticks leave the frame alone.
subscribe(renderFrame, ['resolvedTheme', 'settings', 'screenOffLock', 'tasksOpen', 'settingsOpen']);
renderFrame();
subscribe(followTheme, ['resolvedTheme']);
followTheme();
mountTimerView(document.getElementById('timer-view'));
mountWarningStrip(document.getElementById('timer-warning'));
mountFace(document.getElementById('timer-view'), document.getElementById('timer-warning'));
const fontsLoaded = loadFonts();
const loaded = loadState();
listenToBackend();
mountOverlays();

// Once the backend's first state is applied and the fonts are loaded, the page draws a frame and then tells the
// shell, which shows the window with that frame. Until then the window is off screen and the page is drawn in
// the shell's offscreen stand-in, so the first frame on screen is already whole; nothing eases in before it
// (is-starting). The drawn mark records the first frame drawn once the shell has shown the window
// (milliseconds since the epoch), so that start-up can be measured and tests know the window is up. A window
// started hidden draws nothing until it is first shown.
Promise.all([fontsLoaded, loaded]).then(() =>
    requestAnimationFrame(() =>
        // The next frame's callbacks run once this one is painted.
        requestAnimationFrame(() => {
            frame.classList.remove('is-starting');
            reportedReady = true;
            window.velmora
                .pageReady()
                .catch((error) => console.error('Ready error:', error))
                .then(() =>
                    requestAnimationFrame(() => {
                        document.documentElement.dataset.drawnAt = String(
                            Math.round(performance.timeOrigin + performance.now()),
                        );
                    }),
                );
        }),
    ),
);
