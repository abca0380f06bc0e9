// The page's face for the shell. Once the window has been hidden for a while the shell lets the page go, and
// before it does it pictures the page: on the next show the window shows that picture at once, with the
// running timer's digits drawn into it, while a new page loads behind it. So the picture must be what a new
// page will draw. `look()` says whether the page is at rest in the timer view (a running or paused timer's
// digits or an idle countdown, nothing open, nothing that a new page would not show) and where the digits
// are; `digits(d)` writes the digit d in every cell of the digits, so that the shell can picture each digit
// where it will draw it.
// The shell calls both only on a page it is about to let go, whose events it already holds back.

import { state } from '../state.js';
import { timerViewAtRest } from './timer.js';

// What a new page does not show: an open menu, a help tip, a refused command's text, a control still under
// the pointer (the shell has the pointer leave first), the last warning. The keyboard focus is let go before
// the page is pictured: a new page takes its own when its window is focused.
const transient =
    '[aria-expanded="true"], .help-tip:not([hidden]), .banner-refusal, button:hover, input:hover, ' +
    '.digit.is-editable:hover';

const box = (rect) => ({ x: rect.x, y: rect.y, width: rect.width, height: rect.height });

function displaysOf(timerView) {
    const row = timerView.querySelector('.digit-row');
    if (!row || row.closest('[hidden]'))
        return null;
    const displays = [...row.querySelectorAll('.digit-unit .digit')];
    if (displays.length !== 3 || displays.some((display) => display.closest('[hidden]')))
        return null;
    return displays;
}

export function mountFace(timerView, warningStrip) {
    window.velmoraFace = {
        look() {
            // A running or paused timer, or an idle countdown: an idle timer of another mode shows the time of
            // day or the idle time, which change without the shell hearing of it.
            const status = state.timer.status;
            const idleCountdown = status === 'idle' && state.selectedMode === 'countdown';
            const shown = status === 'running' || status === 'paused' || idleCountdown;
            if (state.tasksOpen || state.settingsOpen || !shown || !timerViewAtRest())
                return null;
            if (!warningStrip.hidden || document.querySelector(transient))
                return null;
            if (document.activeElement instanceof HTMLElement)
                document.activeElement.blur();
            const displays = displaysOf(timerView);
            if (!displays)
                return null;
            const texts = displays.map((display) => display.textContent);
            if (texts.some((text) => !/^[0-9]+$/.test(text)))
                return null;
            // The cell of each digit, which is where any digit of that place is drawn.
            const cells = displays.map((display) =>
                [...display.children].map((cell) => box(cell.getBoundingClientRect())),
            );
            if (cells.some((places, index) => places.length !== texts[index].length))
                return null;
            return JSON.stringify({ timer: state.timer, texts, cells });
        },
        digits(digit) {
            const displays = displaysOf(timerView);
            if (!displays)
                return false;
            for (const display of displays) {
                for (const cell of display.children)
                    cell.textContent = String(digit);
            }
            return true;
        },
    };
}
