// The tasks view's message strip: one message at a time, each shown for four seconds from the moment it
// appears. A new message replaces the current one and starts its own four seconds, so a message shown late
// in another's time is never cut short by the older timer.

export const messageLifetimeMs = 4000;

export class MessageStrip {
    #onChange;
    #timers;
    #timer = null;
    #message = null;

    // `onChange(message)` receives { text, kind } or null whenever what is shown changes.
    constructor(onChange, timers = globalThis) {
        this.#onChange = onChange;
        this.#timers = timers;
    }

    get message() {
        return this.#message;
    }

    show(text, kind) {
        this.#timers.clearTimeout(this.#timer);
        this.#message = { text: String(text), kind };
        this.#timer = this.#timers.setTimeout(() => this.clear(), messageLifetimeMs);
        this.#onChange(this.#message);
    }

    clear() {
        this.#timers.clearTimeout(this.#timer);
        this.#timer = null;
        if (this.#message === null)
            return;
        this.#message = null;
        this.#onChange(null);
    }
}
