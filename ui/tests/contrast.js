// Colour contrast as WCAG 2 defines it, for the tests of the page's colours. Colours are CSS colour texts:
// "#rgb", "#rrggbb", "rgb(r, g, b)" or "rgba(r, g, b, a)".

export function parseColour(text) {
    const value = text.trim();
    const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value);
    if (hex) {
        const digits = hex[1].length === 3 ? hex[1].replace(/./g, '$&$&') : hex[1];
        const number = parseInt(digits, 16);
        return { r: number >> 16, g: (number >> 8) & 255, b: number & 255, a: 1 };
    }
    const functional = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:[\s,/]+([\d.]+))?\s*\)$/i.exec(value);
    if (functional) {
        const [r, g, b] = functional.slice(1, 4).map(Number);
        return { r, g, b, a: functional[4] === undefined ? 1 : Number(functional[4]) };
    }
    throw new RangeError(`not a colour: ${text}`);
}

// `top` painted over the opaque colour `bottom`.
export function over(top, bottom) {
    const mix = (channel) => top[channel] * top.a + bottom[channel] * (1 - top.a);
    return { r: mix('r'), g: mix('g'), b: mix('b'), a: 1 };
}

function luminance({ r, g, b }) {
    const linear = (channel) => {
        const c = channel / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The contrast ratio of two opaque colours, from 1 to 21.
export function contrastRatio(first, second) {
    const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
    return (light + 0.05) / (dark + 0.05);
}
