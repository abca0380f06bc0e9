// A small element builder for the overlay views, and the writers every view redraws with. Styles are set
// through classes only: the page's Content-Security-Policy refuses inline style attributes.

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

// Writers that touch the DOM only where the new value differs from the one it holds. A redraw of unchanged
// state (the timer view is redrawn at every tick of a running timer) then queues no mutation record and
// makes the engine restyle, lay out and repaint nothing.
//
// A changed text replaces the element's text node rather than editing the node's data: with the data edited
// in place, WebKitGTK keeps its display-refresh monitor running from one tick to the next, which costs the
// program more than the new node costs the page.
export function setText(node, text) {
    if (node.textContent !== text)
        node.textContent = text;
}

// Sets attribute `name` to `value` as text, or removes it when `value` is null or undefined.
export function setAttr(node, name, value) {
    if (value === null || value === undefined) {
        if (node.hasAttribute(name))
            node.removeAttribute(name);
    } else if (node.getAttribute(name) !== String(value)) {
        node.setAttribute(name, String(value));
    }
}

export function setHidden(node, hidden) {
    if (node.hidden !== hidden)
        node.hidden = hidden;
}
