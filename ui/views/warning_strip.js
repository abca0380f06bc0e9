// The timer's last warning in the window: while the backend's warning is up and the timer runs, a strip names
// the action and the seconds left, with the same two buttons as the desktop's warning. The backend sends
// "timer-warning" with the seconds left when it warns and null when it withdraws the warning.

import { format, t } from '../i18n.js';
import { invoke, setState, state, subscribe } from '../state.js';
import { setAttr, setHidden, setText } from './dom.js';
import { cancelTimer } from './timer.js';

// What the strip's Postpone adds: the same as the desktop warning's.
export const warningPostponeSeconds = 600;

// The seconds the strip names, or null when it is hidden: the timer's own count once ticks follow the
// warning, so the strip counts down with the digits.
export function warningSeconds(warning, timer) {
    if (warning === null || timer.status !== 'running')
        return null;
    return timer.remaining_seconds > 0 ? timer.remaining_seconds : warning;
}

function postpone() {
    invoke('postpone_timer', { extraSeconds: warningPostponeSeconds }).then(
        (timer) => setState({ timer }),
        (error) => console.error('Failed to postpone timer:', error),
    );
}

export function mountWarningStrip(strip) {
    const text = document.createElement('span');
    text.className = 'timer-warning-text';
    const postponeButton = document.createElement('button');
    postponeButton.type = 'button';
    postponeButton.className = 'timer-warning-button';
    postponeButton.dataset.answer = 'postpone';
    postponeButton.addEventListener('click', postpone);
    const cancelButton = document.createElement('button');
    cancelButton.type = 'button';
    cancelButton.className = 'timer-warning-button';
    cancelButton.dataset.answer = 'cancel';
    cancelButton.addEventListener('click', () => cancelTimer());
    strip.setAttribute('role', 'alert');
    strip.append(text, postponeButton, cancelButton);

    const render = () => {
        const seconds = warningSeconds(state.timerWarning, state.timer);
        setHidden(strip, seconds === null);
        if (seconds === null)
            return;
        const key = state.settings.dry_run ? 'timerWarning.dryRunText' : 'timerWarning.text';
        setText(text, format(key, { action: t(`actions.${state.timer.action}`), seconds }));
        setText(postponeButton, t('timerWarning.postpone'));
        setText(cancelButton, t('timerWarning.cancel'));
        setAttr(strip, 'data-seconds', seconds);
    };
    subscribe(render, ['timerWarning', 'timer', 'settings']);
    render();
}
