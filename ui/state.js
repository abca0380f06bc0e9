// The one page state shared by every view. Views read it through `state`, change it only through
// `setState` and `saveSettings`, and learn of the changes they show through `subscribe`.

import { themeFor } from './i18n.js';
import { startupSettings } from './logic/startup.js';

export const defaultSettings = Object.freeze({
    notifications: true,
    hotkeys: true,
    application_startup: false,
    save_timer_type: true,
    run_minimized: false,
    hide_on_close: true,
    prevent_sleep: true,
    hibernation_instead_of_sleep: false,
    forced_shutdown: false,
    remove_developer_icon: false,
    decrease_volume_gradually: false,
    volume_decrease_interval_min: 5,
    volume_decrease_percentage: 2,
    volume_decrease_min_level: 5,
    always_on_top: false,
    language: 'ar',
    theme: 'system',
    dry_run: false,
    sync_with_task_scheduler: false,
    restore_timer_on_startup: true,
    last_timer_seconds: 3600,
    last_action: 'shutdown',
    last_timer_mode: 'countdown',
});

export const initialTimer = Object.freeze({
    status: 'idle',
    mode: 'countdown',
    action: 'shutdown',
    remaining_seconds: 0,
    initial_seconds: 0,
    target_timestamp: null,
    human_readable_target: null,
});

// The page starts from the stored settings the shell handed over before any page script ran, so that its
// first frame already has their language, direction and theme; get_settings confirms them moments later.
const startSettings = startupSettings(globalThis.velmora?.startup, defaultSettings);
const startPrefersDark = globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;

const current = {
    settings: startSettings,
    timer: initialTimer,
    tasks: Object.freeze([]),
    settingsOpen: false,
    tasksOpen: false,
    selectedMode: startSettings.last_timer_mode || 'countdown',
    selectedAction: startSettings.last_action || 'shutdown',
    screenOffLock: false,
    // The seconds left that the backend's last warning named, or null while none is up.
    timerWarning: null,
    systemPrefersDark: startPrefersDark,
    resolvedTheme: themeFor(startSettings.theme, startPrefersDark),
};

// A read-only view of the current state: assigning through it throws in module (strict) code, so a view
// that forgets setState fails loudly instead of changing state that nobody is told about.
export const state = new Proxy(current, {
    set: () => false,
    deleteProperty: () => false,
    defineProperty: () => false,
});

// Each listener with the fields it follows, or null for one that follows every change.
const listeners = new Map();

// Calls `listener(state, changed)` after changes; `changed` is the set of top-level fields whose value the
// change replaced by a different one (the derived resolvedTheme included). With `fields`, the listener runs
// only when one of those fields changed, so that a view is not redrawn for state it does not show (the
// once-a-second timer tick); without, it runs after every change. Returns the function that stops it.
export function subscribe(listener, fields = null) {
    for (const field of fields ?? []) {
        if (!Object.hasOwn(current, field))
            throw new TypeError(`unknown page state field: ${field}`);
    }
    listeners.set(listener, fields === null ? null : new Set(fields));
    return () => listeners.delete(listener);
}

let notifying = false;
// The fields changed since the current round of listeners began.
let unseen = new Set();

// Replaces the given top-level fields. The two overlay flags are kept exclusive: opening one closes the
// other. Listeners run once per change; a change made by a listener runs them again after the current round,
// with the fields that change replaced, so every listener always sees the latest state last.
export function setState(partial) {
    const next = { ...partial };
    if (next.settingsOpen === true && next.tasksOpen === undefined)
        next.tasksOpen = false;
    if (next.tasksOpen === true && next.settingsOpen === undefined)
        next.settingsOpen = false;
    for (const key of Object.keys(next)) {
        if (!Object.hasOwn(current, key) || key === 'resolvedTheme')
            throw new TypeError(`unknown page state field: ${key}`);
    }
    for (const [key, value] of Object.entries(next)) {
        if (!Object.is(current[key], value))
            unseen.add(key);
        current[key] = value !== null && typeof value === 'object' ? Object.freeze(value) : value;
    }
    const theme = themeFor(current.settings.theme, current.systemPrefersDark);
    if (theme !== current.resolvedTheme) {
        current.resolvedTheme = theme;
        unseen.add('resolvedTheme');
    }
    if (notifying)
        return;
    notifying = true;
    try {
        do {
            const changed = unseen;
            unseen = new Set();
            for (const [listener, fields] of [...listeners]) {
                if (fields !== null && ![...fields].some((field) => changed.has(field)))
                    continue;
                try {
                    listener(state, changed);
                } catch (error) {
                    console.error(error);
                }
            }
        } while (unseen.size > 0);
    } finally {
        notifying = false;
    }
}

// The one door to the backend's commands; rejects with the backend's error text.
export function invoke(command, args) {
    return window.velmora.invoke(command, args);
}

// Replaces the changed keys in the page's settings copy at once, before the backend answers, and sends the
// whole record. A failed save stays in the console; the page keeps its updated copy.
export function saveSettings(changes) {
    const settings = { ...current.settings, ...changes };
    setState({ settings });
    return invoke('save_settings', { newSettings: settings }).then(
        () => undefined,
        (error) => console.error('Failed to save settings:', error),
    );
}
