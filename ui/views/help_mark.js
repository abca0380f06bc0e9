// The "?" mark that explains a setting. Its text is a tooltip shown while the mark is hovered or has focus,
// so it reads the same without a pointer; the mark is a Tab stop described by its tip, and the setting's own
// control names the tip as its description too.

import { icon } from '../icons.js';
import { h } from './dom.js';

const gap = 6;
const margin = 4;

// Places the tip under the mark, or over it where the window ends below, and keeps it inside the window.
// The tip is fixed to the window, so no scrolling panel clips it.
function place(mark, tip) {
    const anchor = mark.getBoundingClientRect();
    const width = tip.offsetWidth;
    const height = tip.offsetHeight;
    let top = anchor.bottom + gap;
    if (top + height > window.innerHeight - margin)
        top = Math.max(margin, anchor.top - gap - height);
    const centred = anchor.left + anchor.width / 2 - width / 2;
    const left = Math.min(Math.max(margin, centred), Math.max(margin, window.innerWidth - width - margin));
    tip.style.left = `${Math.round(left)}px`;
    tip.style.top = `${Math.round(top)}px`;
}

// Returns { mark, tip }: the mark goes where the explained text is, the tip anywhere outside the control the
// mark sits in (it must not become part of that control's name). `id` names the tip for aria-describedby;
// `name` is the mark's own accessible name.
export function helpMark(id, text, name) {
    const tip = h('span', { class: 'help-tip', role: 'tooltip', id, hidden: true, text });
    let hideTimer = null;
    let mark = null;

    const show = () => {
        clearTimeout(hideTimer);
        tip.hidden = false;
        place(mark, tip);
    };
    const hide = () => {
        clearTimeout(hideTimer);
        tip.hidden = true;
    };
    // A pointer may move from the mark onto its tip without the tip going.
    const hideSoon = () => {
        clearTimeout(hideTimer);
        hideTimer = setTimeout(() => {
            if (document.activeElement !== mark)
                hide();
        }, 200);
    };

    mark = h(
        'span',
        {
            class: 'help-mark',
            role: 'button',
            tabindex: '0',
            'aria-label': name,
            'aria-describedby': id,
            on: {
                // The mark only explains: neither a click nor a key on it may reach the control it sits in.
                click: (event) => {
                    event.stopPropagation();
                    show();
                },
                keydown: (event) => {
                    if (event.key === 'Enter' || event.key === ' ') {
                        event.preventDefault();
                        event.stopPropagation();
                        show();
                    } else if (event.key === 'Escape' && !tip.hidden) {
                        // The first Escape only dismisses the tip; the next one reaches the page.
                        event.preventDefault();
                        event.stopPropagation();
                        hide();
                    }
                },
                focus: show,
                blur: hide,
                mouseenter: show,
                mouseleave: hideSoon,
            },
        },
        icon('help-circle', 13),
    );
    tip.addEventListener('mouseenter', () => clearTimeout(hideTimer));
    tip.addEventListener('mouseleave', hideSoon);
    return { mark, tip };
}
