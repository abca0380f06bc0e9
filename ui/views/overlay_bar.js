// The accent strip and title bar that both overlay views share: back button, logo and title at the start,
// the view's own buttons and its close button at the end. The strip, bar, logo and title are window-drag
// regions; pressing there moves the window as on the main title bar.

import { icon } from '../icons.js';
import { h } from './dom.js';

// `pointsRight` decides the back arrow's direction; `endButtons` come before the close button.
export function overlayBar({ backText, closeText, title, pointsRight, onClose, endButtons = [] }) {
    const back = h(
        'button',
        {
            type: 'button',
            class: `back-button${pointsRight ? ' points-right' : ''}`,
            'data-focus-key': 'overlay-back',
            on: { click: onClose },
        },
        h('span', { class: 'back-arrow' }, icon('arrow-start', 14)),
        h('span', { class: 'back-text', text: backText }),
    );
    const close = h(
        'button',
        {
            type: 'button',
            class: 'overlay-icon-button overlay-close',
            'data-focus-key': 'overlay-close',
            title: closeText,
            'aria-label': closeText,
            on: { click: onClose },
        },
        icon('close', 16),
    );
    return [
        h('div', { class: 'overlay-strip', 'data-drag-region': true }),
        h(
            'header',
            { class: 'overlay-bar', 'data-drag-region': true },
            h(
                'div',
                { class: 'overlay-bar-start', 'data-drag-region': true },
                back,
                h('span', { class: 'overlay-logo', 'data-drag-region': true }, icon('logo', 18, 'Logo')),
                h('span', { class: 'overlay-title', 'data-drag-region': true, text: title }),
            ),
            h('div', { class: 'overlay-bar-end' }, endButtons, close),
        ),
    ];
}

// A 28 × 28 icon button of an overlay's title bar.
export function overlayIconButton(name, tooltip, onClick, extraClass = '') {
    return h(
        'button',
        {
            type: 'button',
            class: `overlay-icon-button${extraClass ? ` ${extraClass}` : ''}`,
            title: tooltip,
            'aria-label': tooltip,
            on: { click: onClick },
        },
        icon(name, 16),
    );
}
