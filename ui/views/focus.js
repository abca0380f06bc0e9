// Keyboard focus across redraws. The views redraw by replacing or hiding elements, and a focused element that
// is removed leaves focus on the page body, while one that is only hidden keeps it, so that keys would act on
// a control nobody sees. The focus keeper notices either and moves focus to the control that took the lost
// one's place.
//
// Views name the places focus may return to: `data-focus-key` is the same on an element and on the one that
// replaces it in a redraw (the start button and the pause button share one), and `data-focus-fallback`
// names the key that takes focus when an element goes without a successor.

const focusableSelector = 'button, input, select, textarea, a[href], [tabindex]';

// Whether a person can see and reach `element`: in the document, drawn, not disabled and not under an inert
// element.
export function isAvailable(element) {
    return (
        element instanceof HTMLElement &&
        element.isConnected &&
        !element.disabled &&
        element.closest('[inert]') === null &&
        element.getClientRects().length > 0
    );
}

// The elements of `root` that Tab stops on, in document order (the page sets no positive tabindex).
export function tabStops(root) {
    return [...root.querySelectorAll(focusableSelector)].filter(
        (element) => element.tabIndex >= 0 && isAvailable(element),
    );
}

// The reachable element of `root` that carries focus key `key`, or null.
export function keyedElement(root, key) {
    if (!key)
        return null;
    const candidates = root.querySelectorAll(`[data-focus-key="${CSS.escape(key)}"]`);
    return [...candidates].find((element) => element.tabIndex >= 0 && isAvailable(element)) ?? null;
}

// Focuses the element of `root` with focus key `key`; returns whether one took focus.
export function focusKey(root, key) {
    const element = keyedElement(root, key);
    element?.focus();
    return element !== null;
}

// Watches focus inside `frame`. `regionOf(element)` gives the part of the page an element belongs to (an
// overlay, the timer view, the title bar); a lost element is replaced inside its own region, by its key,
// then its fallback key, then the nearest earlier (or later) stop that is still there, then the region's
// first stop. `restingFocus()` gives the element that takes focus when the whole region went (an overlay
// that closed, or one that covers the region now).
export function keepFocus(frame, { regionOf, restingFocus }) {
    // The last element that had focus, its region and that region's Tab stops at the time.
    let last = null;
    let checking = false;

    const replacement = () => {
        const { region } = last;
        if (region !== frame && !isAvailable(region))
            return restingFocus();
        const keyed = keyedElement(region, last.key) ?? keyedElement(region, last.fallback);
        if (keyed)
            return keyed;
        const index = last.stops.indexOf(last.element);
        if (index >= 0) {
            for (let step = 1; step < last.stops.length; ++step) {
                for (const candidate of [last.stops[index - step], last.stops[index + step]]) {
                    if (candidate && region.contains(candidate) && isAvailable(candidate))
                        return candidate;
                }
            }
        }
        return tabStops(region)[0] ?? restingFocus();
    };

    const check = () => {
        checking = false;
        const active = document.activeElement;
        const onBody = active === null || active === document.body || active === document.documentElement;
        if (!onBody && isAvailable(active))
            return;
        // Focus that a person or a script moved to the body away from a control that is still there stays
        // on the body: Space is the pause hotkey there.
        if (last === null || (onBody && isAvailable(last.element)))
            return;
        replacement()?.focus();
    };

    const scheduleCheck = () => {
        if (checking)
            return;
        checking = true;
        queueMicrotask(check);
    };

    document.addEventListener('focusin', (event) => {
        const element = event.target;
        if (!(element instanceof HTMLElement) || !frame.contains(element))
            return;
        const region = regionOf(element) ?? frame;
        last = {
            element,
            region,
            key: element.dataset.focusKey ?? null,
            fallback: element.dataset.focusFallback ?? null,
            stops: tabStops(region),
        };
    });
    document.addEventListener('focusout', scheduleCheck);
    // A press on something that takes no focus moves focus to the body on purpose.
    document.addEventListener(
        'mousedown',
        (event) => {
            if (!(event.target instanceof Element) || event.target.closest(focusableSelector) === null)
                last = null;
        },
        true,
    );
    new MutationObserver(scheduleCheck).observe(frame, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ['hidden', 'disabled', 'inert', 'tabindex'],
    });
}
