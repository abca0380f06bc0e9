// The page's one door to the program, injected into the top frame before any page script runs.
//
// window.velmora (frozen):
//   startup                         -> { platform: "linux" | "windows", settings: the stored settings record },
//                                      frozen, read by the shell just before this page started loading; the
//                                      page starts from it, the commands stay the truth
//   invoke(command, args)           -> Promise: the command's result, or rejected with its error text
//   listen(event, handler)          -> function that removes this listener; handler(payload) per event
//   notificationPermission()        -> Promise<"granted" | "denied">
//   requestNotificationPermission() -> Promise<"granted" | "denied">
//   startDragging(), minimizeWindow(), closeWindow()
//                                   -> Promise<null>: the shell's own window operations, for when the
//                                      window commands fail; rejected with the error text
//   pageReady()                     -> Promise<null>: the page's first state is ready to be seen; the shell
//                                      shows the window if it was waiting for the page
//   setBackground(theme)            -> Promise<null>: the shell paints behind the page in the window colour of
//                                      the theme ("light" | "dark")
(() => {
    'use strict';

    // The shell writes the start-up record in place of the marker below when it injects this script.
    // Beside the record, the shell hands this script the key of this page's calls. It stays inside this
    // function: a frame or window that did not get the script from the shell cannot call, even through the
    // message handler that WebKit offers every frame.
    const handed = /* velmora:startup */ null;
    const pageKey = handed === null ? null : handed.key;
    const startupRecord = handed === null ? null : { platform: handed.platform, settings: handed.settings };

    // Taken now, so that nothing a page script later replaces can intercept the channel.
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
    if (!channel || Object.prototype.hasOwnProperty.call(window, 'velmora'))
        return;
    const postMessage = channel.postMessage.bind(channel);
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const NotificationApi = typeof window.Notification === 'function' ? window.Notification : null;

    const errorText = (reason) => {
        if (typeof reason === 'string')
            return reason;
        if (reason && typeof reason.message === 'string')
            return reason.message;
        return String(reason);
    };

    // Calls travel as JSON text and results come back as JSON text, so values keep their exact form.
    const send = (message) => {
        let text;
        try {
            text = stringify({ ...message, key: pageKey });
        } catch (error) {
            return Promise.reject(errorText(error));
        }
        return postMessage(text).then(
            (result) => parse(result),
            (reason) => {
                throw errorText(reason);
            },
        );
    };

    const invoke = (command, args) => {
        if (typeof command !== 'string')
            return Promise.reject('a command name must be a string');
        return send({ invoke: command, args: args === undefined ? null : args });
    };

    const listeners = new Map();

    const listen = (event, handler) => {
        if (typeof event !== 'string' || typeof handler !== 'function')
            throw new TypeError('listen(event, handler) takes an event name and a function');
        let entries = listeners.get(event);
        if (!entries) {
            entries = new Set();
            listeners.set(event, entries);
        }
        // One entry per call, so the same handler listened twice is removed once per returned function.
        const entry = { handler };
        entries.add(entry);
        return () => {
            entries.delete(entry);
        };
    };

    // Called by the program with the event name and its payload. A failing handler does not keep the event
    // from the others.
    const emit = (event, payload) => {
        const entries = listeners.get(event);
        if (!entries)
            return;
        for (const entry of [...entries]) {
            try {
                entry.handler(payload);
            } catch (error) {
                console.error(error);
            }
        }
    };

    const permissionOf = (state) => (state === 'granted' ? 'granted' : 'denied');

    const notificationPermission = () =>
        Promise.resolve(NotificationApi ? permissionOf(NotificationApi.permission) : 'denied');

    // WebKit refuses a prompt outside a user gesture even when the permission is already granted, so a
    // granted permission is answered here without asking again.
    const requestNotificationPermission = () => {
        if (!NotificationApi)
            return Promise.resolve('denied');
        if (NotificationApi.permission === 'granted')
            return Promise.resolve('granted');
        return Promise.resolve()
            .then(() => NotificationApi.requestPermission())
            .then(permissionOf, () => 'denied');
    };

    const deepFreeze = (value) => {
        if (value !== null && typeof value === 'object') {
            for (const inner of Object.values(value))
                deepFreeze(inner);
            Object.freeze(value);
        }
        return value;
    };

    Object.defineProperty(window, '__velmoraEmit', { value: emit });
    Object.defineProperty(window, 'velmora', {
        enumerable: true,
        value: Object.freeze({
            ...(startupRecord === null ? {} : { startup: deepFreeze(startupRecord) }),
            invoke,
            listen,
            notificationPermission,
            requestNotificationPermission,
            startDragging: () => send({ window: 'start_drag' }),
            minimizeWindow: () => send({ window: 'minimize' }),
            closeWindow: () => send({ window: 'close' }),
            pageReady: () => send({ window: 'page_ready' }),
            setBackground: (theme) => send({ window: 'background', theme }),
        }),
    });
})();
