// The page's own icon drawings, built as inline SVG so that they take the text colour (currentColor) and
// stay crisp at every size. Each drawing is on a 24 × 24 grid with round 2-unit strokes.

const SVG = 'http://www.w3.org/2000/svg';

// Each drawing is a list of [element, attributes]. Stroked unless the attributes say otherwise.
const drawings = {
    'monitor-off': [
        ['rect', { x: 2.5, y: 3.5, width: 19, height: 13, rx: 2 }],
        ['path', { d: 'M8 20.5h8M12 16.5v4' }],
        ['path', { d: 'M3 2l18 18' }],
    ],
    calendar: [
        ['rect', { x: 3.5, y: 5, width: 17, height: 15.5, rx: 2.5 }],
        ['path', { d: 'M3.5 10h17M8 3v4M16 3v4' }],
        ['path', { d: 'M8 14h.01M12 14h.01M16 14h.01M8 17h.01M12 17h.01' }],
    ],
    gear: [
        ['circle', { cx: 12, cy: 12, r: 3 }],
        [
            'path',
            {
                d:
                    'M19.4 15a1.7 1.7 0 0 0 .34 1.87l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.7 1.7 0 0 0-1.87-.34 ' +
                    '1.7 1.7 0 0 0-1 1.54V21a2 2 0 1 1-4 0v-.09a1.7 1.7 0 0 0-1.1-1.55 1.7 1.7 0 0 0-1.87.34l-.06.06' +
                    'a2 2 0 1 1-2.83-2.83l.06-.06a1.7 1.7 0 0 0 .34-1.87 1.7 1.7 0 0 0-1.54-1H3a2 2 0 1 1 0-4h.09' +
                    'a1.7 1.7 0 0 0 1.55-1.1 1.7 1.7 0 0 0-.34-1.87l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06a1.7 1.7 0 0 0 ' +
                    '1.87.34H9a1.7 1.7 0 0 0 1-1.54V3a2 2 0 1 1 4 0v.09a1.7 1.7 0 0 0 1 1.54 1.7 1.7 0 0 0 1.87-.34' +
                    'l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06a1.7 1.7 0 0 0-.34 1.87V9a1.7 1.7 0 0 0 1.54 1H21a2 2 0 1 1 ' +
                    '0 4h-.09a1.7 1.7 0 0 0-1.54 1z',
            },
        ],
    ],
    minus: [['path', { d: 'M5 12h14' }]],
    close: [['path', { d: 'M6 6l12 12M18 6L6 18' }]],
    play: [['path', { d: 'M8 5.5v13a1 1 0 0 0 1.5.86l10.2-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5z', fill: 'currentColor' }]],
    pause: [['path', { d: 'M9 6.5v11M15 6.5v11', 'stroke-width': 2.6 }]],
    trash: [
        ['path', { d: 'M4 7h16M10 11v6M14 11v6' }],
        ['path', { d: 'M6 7l1 12a2 2 0 0 0 2 1.8h6a2 2 0 0 0 2-1.8l1-12' }],
        ['path', { d: 'M9 7V4.8A.8.8 0 0 1 9.8 4h4.4a.8.8 0 0 1 .8.8V7' }],
    ],
    pencil: [
        ['path', { d: 'M16 3.5a2.12 2.12 0 0 1 3 3L7.5 18l-4 1.5 1.5-4z' }],
        ['path', { d: 'M14 5.5l3 3' }],
    ],
    'chevron-down': [['path', { d: 'M6 9l6 6 6-6' }]],
    check: [['path', { d: 'M5 12.5l4.5 4.5L19 7.5' }]],
    clock: [
        ['circle', { cx: 12, cy: 12, r: 9 }],
        ['path', { d: 'M12 7v5l3.5 2' }],
    ],
    refresh: [
        ['path', { d: 'M20 11a8 8 0 0 0-14.6-4.2L4 8.5' }],
        ['path', { d: 'M4 4v4.5h4.5' }],
        ['path', { d: 'M4 13a8 8 0 0 0 14.6 4.2l1.4-1.7' }],
        ['path', { d: 'M20 20v-4.5h-4.5' }],
    ],
    plus: [['path', { d: 'M12 5v14M5 12h14' }]],
    search: [
        ['circle', { cx: 10.5, cy: 10.5, r: 6 }],
        ['path', { d: 'M15 15l5 5' }],
    ],
    // An application window: the thing a timer can wait for.
    window: [
        ['rect', { x: 3, y: 4.5, width: 18, height: 15, rx: 2.5 }],
        ['path', { d: 'M3 9h18M6.5 6.8h.01M9 6.8h.01' }],
    ],
    'check-circle': [
        ['circle', { cx: 12, cy: 12, r: 9 }],
        ['path', { d: 'M8 12.3l2.8 2.8L16.2 9.5' }],
    ],
    'alert-circle': [
        ['circle', { cx: 12, cy: 12, r: 9 }],
        ['path', { d: 'M12 7.5v5.5M12 16.5h.01' }],
    ],
    bug: [
        ['rect', { x: 7.5, y: 8, width: 9, height: 12, rx: 4.5 }],
        ['path', { d: 'M9.5 8V6.5a2.5 2.5 0 0 1 5 0V8M12 12v8' }],
        ['path', { d: 'M7.5 12H4M20 12h-3.5M7.8 16.5L4.5 18.5M16.2 16.5l3.3 2M7.8 9.5L5 7.5M16.2 9.5L19 7.5' }],
    ],
    speaker: [
        ['path', { d: 'M4 9.5v5h3.5L12 19V5L7.5 9.5H4z' }],
        ['path', { d: 'M15.5 9a4.2 4.2 0 0 1 0 6M18 6.5a7.8 7.8 0 0 1 0 11' }],
    ],
    sliders: [
        ['path', { d: 'M4 7h9M17 7h3M4 17h3M11 17h9' }],
        ['circle', { cx: 15, cy: 7, r: 2 }],
        ['circle', { cx: 9, cy: 17, r: 2 }],
    ],
    'help-circle': [
        ['circle', { cx: 12, cy: 12, r: 9 }],
        ['path', { d: 'M9.6 9.4a2.5 2.5 0 0 1 4.8.9c0 1.7-2.4 2.2-2.4 3.7M12 17h.01' }],
    ],
    // Drawn pointing left; base.css mirrors it inside a right-to-left frame so "back" always points to the
    // start side.
    'arrow-start': [['path', { d: 'M19 12H5M11 6l-6 6 6 6' }]],
    // The product's mark: a red rounded square holding a white clock face whose top is broken by a power
    // stroke, standing for "a power action at a moment".
    logo: [
        ['rect', { x: 1, y: 1, width: 22, height: 22, rx: 6, fill: '#f02025', stroke: 'none' }],
        ['path', { d: 'M8.4 7.6a6 6 0 1 0 7.2 0', stroke: '#fff', 'stroke-width': 2.2 }],
        ['path', { d: 'M12 5v5.2', stroke: '#fff', 'stroke-width': 2.2 }],
        ['path', { d: 'M12 13.2l2.2 1.6', stroke: '#fff', 'stroke-width': 1.8 }],
    ],
};

export const iconNames = Object.freeze(Object.keys(drawings));

// Returns a new SVG element of the named drawing, `size` CSS pixels square, hidden from assistive technology
// (the button or text around it carries the meaning). `label` gives it an accessible name instead, as the
// logo needs. An unknown name throws, so a misspelt icon is found at once.
export function icon(name, size = 16, label = '') {
    const parts = drawings[name];
    if (!parts)
        throw new RangeError(`unknown icon: ${name}`);
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('width', String(size));
    svg.setAttribute('height', String(size));
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', 'currentColor');
    svg.setAttribute('stroke-width', '2');
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    svg.setAttribute('class', `icon icon-${name}`);
    if (label) {
        svg.setAttribute('role', 'img');
        svg.setAttribute('aria-label', label);
    } else {
        svg.setAttribute('aria-hidden', 'true');
    }
    svg.setAttribute('focusable', 'false');
    for (const [tag, attributes] of parts) {
        const element = document.createElementNS(SVG, tag);
        for (const [attribute, value] of Object.entries(attributes))
            element.setAttribute(attribute, String(value));
        svg.append(element);
    }
    return svg;
}
