// The settings view: every preference of the settings record on three tabs, each change saved at once.

import { icon } from '../icons.js';
import { t } from '../i18n.js';
import { explanationText, numberFieldValue, withSetting } from '../logic/settings_rules.js';
import { saveSettings, setState, state, subscribe } from '../state.js';
import { h, setHidden } from './dom.js';
import { helpMark } from './help_mark.js';
import { overlayBar, overlayIconButton } from './overlay_bar.js';

const generalColumns = [
    [
        ['notifications', 'generalSettings.notifications', null],
        ['hotkeys', 'generalSettings.hotkeys', 'generalSettings.hotkeysHelp'],
        ['application_startup', 'generalSettings.appStartup', 'generalSettings.appStartupHelp'],
        ['restore_timer_on_startup', 'generalSettings.restoreTimerOnStartup', 'generalSettings.restoreTimerOnStartupHelp'],
        ['save_timer_type', 'generalSettings.saveTimerType', 'generalSettings.saveTimerTypeHelp'],
        ['run_minimized', 'generalSettings.runMinimized', null],
    ],
    [
        ['hide_on_close', 'generalSettings.hideOnClose', null],
        ['prevent_sleep', 'generalSettings.preventSleep', 'generalSettings.preventSleepHelp'],
        ['hibernation_instead_of_sleep', 'generalSettings.hibernationInsteadOfSleep', 'generalSettings.hibernationHelp'],
        ['forced_shutdown', 'generalSettings.forcedShutdown', 'generalSettings.forcedShutdownHelp'],
        ['remove_developer_icon', 'generalSettings.removeDeveloperIcon', null],
    ],
];

const tabs = [
    ['general', 'gear', 'settingsTabs.general'],
    ['audio', 'speaker', 'settingsTabs.audio'],
    ['appearance', 'sliders', 'settingsTabs.appearance'],
];

const numberFieldRows = [
    ['volume_decrease_interval_min', 'audioSettings.decreaseEvery', () => t('audioSettings.min')],
    ['volume_decrease_percentage', 'audioSettings.decreaseBy', () => '%'],
    ['volume_decrease_min_level', 'audioSettings.minimumVolume', () => '%'],
];

export function mountSettingsView(section) {
    // The view's copy of the settings and its tab live only while the view is open.
    let view = null;

    // Updates that follow every change of the view's copy without rebuilding it, so a number field keeps
    // its focus and caret while a person types.
    let binders = [];
    const bind = (update) => {
        binders.push(update);
        update();
    };
    const refresh = () => {
        for (const update of binders)
            update();
    };

    const close = () => setState({ settingsOpen: false });

    const change = (key, value) => {
        view.settings = withSetting(view.settings, key, value);
        refresh();
        saveSettings(view.settings);
    };

    // A check item is named by its label alone and described by its help text, which its help mark shows.
    const checkItem = ([key, labelKey, helpKey]) => {
        const help = helpKey ? helpMark(`setting-help-${key}`, t(helpKey), t('help')) : null;
        const row = h(
            'button',
            {
                type: 'button',
                role: 'checkbox',
                class: 'check-item',
                dataset: { key, focusKey: `check-${key}` },
                'aria-labelledby': `setting-label-${key}`,
                'aria-describedby': help?.tip.id,
                on: { click: () => change(key, !view.settings[key]) },
            },
            h('span', { class: 'check-box' }, icon('check', 13)),
            // The help mark sits in the label's text flow, so it follows the last word when a label wraps.
            h(
                'span',
                { class: 'check-label' },
                h('span', { id: `setting-label-${key}`, text: t(labelKey) }),
                help?.mark,
            ),
        );
        bind(() => row.setAttribute('aria-checked', String(view.settings[key] === true)));
        // The tip stands outside the check item, so it is not part of the item's own text.
        return [row, help?.tip];
    };

    const numberField = ([key, labelKey, unit]) => {
        const input = h('input', {
            type: 'text',
            inputmode: 'numeric',
            class: 'number-input',
            dataset: { key },
            'aria-label': t(labelKey),
            on: {
                input: () => {
                    const value = numberFieldValue(key, input.value);
                    input.value = String(value);
                    change(key, value);
                },
            },
        });
        bind(() => {
            const shown = String(view.settings[key]);
            if (input.value !== shown)
                input.value = shown;
        });
        return h(
            'label',
            { class: 'number-field' },
            h('span', { class: 'number-label', text: t(labelKey) }),
            h('span', { class: 'number-row' }, input, h('span', { class: 'number-unit', text: unit() })),
        );
    };

    const choiceGroup = (key, labelKey, choices) => {
        const buttons = choices.map(([value, text]) => {
            const button = h('button', {
                type: 'button',
                class: 'choice-button',
                dataset: { key, value, focusKey: `choice-${key}-${value}` },
                text,
                on: { click: () => change(key, value) },
            });
            bind(() => button.setAttribute('aria-pressed', String(view.settings[key] === value)));
            return button;
        });
        return h(
            'div',
            { class: 'choice-group' },
            h('span', { class: 'choice-label', text: t(labelKey) }),
            h('div', { class: 'choice-row', role: 'group' }, buttons),
        );
    };

    const generalTab = () =>
        h(
            'div',
            { class: 'general-grid' },
            generalColumns.map((column) => h('div', { class: 'check-column' }, column.map(checkItem))),
        );

    const audioTab = () => {
        const explanation = h('p', { class: 'audio-explanation' });
        bind(() => {
            explanation.textContent = explanationText(t('audioSettings.explanation'), view.settings);
        });
        return h(
            'div',
            { class: 'audio-tab' },
            checkItem(['decrease_volume_gradually', 'audioSettings.decreaseGradually', 'audioSettings.decreaseGraduallyHelp']),
            h('div', { class: 'number-fields' }, numberFieldRows.map(numberField)),
            explanation,
        );
    };

    const appearanceTab = () =>
        h(
            'div',
            { class: 'appearance-tab' },
            checkItem(['always_on_top', 'appearanceSettings.alwaysOnTop', null]),
            choiceGroup('language', 'appearanceSettings.language', [
                ['ar', 'العربية'],
                ['en', 'English'],
            ]),
            choiceGroup('theme', 'appearanceSettings.theme', [
                ['system', t('appearanceSettings.themeOptions.system')],
                ['light', t('appearanceSettings.themeOptions.light')],
                ['dark', t('appearanceSettings.themeOptions.dark')],
            ]),
        );

    const tabContent = { general: generalTab, audio: audioTab, appearance: appearanceTab };

    // Rebuilds the whole view: on opening, on a tab change and when the language changes its texts.
    const build = () => {
        binders = [];
        const dryRun = overlayIconButton('bug', t('dryRun.toggle'), () => change('dry_run', !view.settings.dry_run), 'dry-run-toggle');
        bind(() => {
            dryRun.hidden = view.settings.remove_developer_icon === true;
            dryRun.setAttribute('aria-pressed', String(view.settings.dry_run === true));
        });
        const tabButtons = tabs.map(([name, iconName, tooltipKey]) =>
            h(
                'button',
                {
                    type: 'button',
                    class: 'settings-tab',
                    title: t(tooltipKey),
                    'aria-label': t(tooltipKey),
                    'aria-selected': String(view.tab === name),
                    role: 'tab',
                    dataset: { tab: name, focusKey: `tab-${name}` },
                    on: {
                        click: () => {
                            if (view.tab === name)
                                return;
                            view.tab = name;
                            build();
                        },
                    },
                },
                icon(iconName, 18),
            ),
        );
        section.replaceChildren(
            ...overlayBar({
                backText: t('back'),
                closeText: t('close'),
                title: t('settings'),
                pointsRight: view.settings.language === 'ar',
                onClose: close,
                endButtons: [dryRun],
            }),
            h(
                'div',
                { class: 'settings-body' },
                h('nav', { class: 'settings-tabs', role: 'tablist' }, tabButtons),
                h(
                    'div',
                    { class: 'settings-content' },
                    h('div', { class: `settings-panel settings-panel-${view.tab}`, role: 'tabpanel', dataset: { tab: view.tab } }, tabContent[view.tab]()),
                ),
            ),
        );
        view.language = view.settings.language;
    };

    const render = (current) => {
        if (!current.settingsOpen) {
            if (view) {
                view = null;
                binders = [];
                section.replaceChildren();
            }
            setHidden(section, true);
            return;
        }
        if (!view) {
            view = { settings: current.settings, tab: 'general', language: null };
            build();
        } else if (view.language !== view.settings.language) {
            build();
        }
        setHidden(section, false);
    };

    subscribe(render, ['settingsOpen', 'settings']);
    render(state);
}
