// A small element builder for the overlay views. Styles are set through classes only: the page's
// Content-Security-Policy refuses inline style attributes.

// Builds `tag` with `props` and children. Props: `class`, `text`, `on` (event name → handler), `dataset`,
// boolean attributes given as true/false, and any other attribute as text. Children may be nodes, texts,
// or null/false (skipped), nested in arrays.
export function h(tag, props = {}, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false)
            continue;
        if (name === 'class')
            element.className = value;
        else if (name === 'text')
            element.textContent = value;
        else if (name === 'on')
            for (const [event, handler] of Object.entries(value))
                element.addEventListener(event, handler);
        else if (name === 'dataset')
            Object.assign(element.dataset, value);
        else if (name === 'value')
            element.value = value;
        else
            element.setAttribute(name, value === true ? '' : String(value));
    }
    append(element, children);
    return element;
}

function append(element, children) {
    for (const child of children) {
        if (child === null || child === undefined || child === false)
            continue;
        if (Array.isArray(child))
            append(element, child);
        else
            element.append(child);
    }
}

// The text of a rejected command: the bridge rejects with the backend's error text, other failures with an
// Error.
export function errorText(error) {
    if (typeof error === 'string')
        return error;
    if (error && typeof error.message === 'string')
        return error.message;
    return String(error);
}

// A small spinning circle, drawn by the style sheet.
export function spinner() {
    return h('span', { class: 'spinner', 'aria-hidden': 'true' });
}
