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

    // Taken now, so that nothing a page script later replaces can intercept the channel: WebKit's script
    // message handler (Linux), or WebView2's message channel (Windows).
    const webkitChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
    const webviewChannel = !webkitChannel && window.chrome && window.chrome.webview;
    if ((!webkitChannel && !webviewChannel) || Object.prototype.hasOwnProperty.call(window, 'velmora'))
        return;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
    const NotificationApi = typeof window.Notification === 'function' ? window.Notification : null;

    const errorText = (reason) => {
        if (typeof reason === 'string')
            return reason;
        if (reason && typeof reason.message === 'string')
            return reason.message;
        return String(reason);
    };

    // Delivers one event to the page's listeners; set below, once they exist.
    let emitEvent = () => {};

    // Carries one call as JSON text to the program; resolves with its result. WebKit answers each message
    // with its result as JSON text, so values keep their exact form. WebView2 answers with a message of its
    // own, {"id", "ok" | "error"}, which is matched to the call by its id; its events come the same way, as
    // {"event", "payload"}.
    let transport;
    if (webkitChannel) {
        const postMessage = webkitChannel.postMessage.bind(webkitChannel);
        transport = (id, text) =>
            postMessage(text).then(
                (result) => parse(result),
                (reason) => {
                    throw errorText(reason);
                },
            );
    } else {
        const postMessage = webviewChannel.postMessage.bind(webviewChannel);
        const pending = new Map();
        webviewChannel.addEventListener('message', (message) => {
            const data = message.data;
            if (data === null || typeof data !== 'object')
                return;
            if (typeof data.event === 'string') {
                emitEvent(data.event, data.payload);
                return;
            }
            const waiting = pending.get(data.id);
            if (!waiting)
                return;
            pending.delete(data.id);
            if (hasOwn(data, 'error'))
                waiting.reject(errorText(data.error));
            else
                waiting.resolve(data.ok);
        });
        transport = (id, text) =>
            new Promise((resolve, reject) => {
                pending.set(id, { resolve, reject });
                postMessage(text);
            });
    }

    let lastId = 0;
    const send = (message) => {
        lastId += 1;
        const id = lastId;
        let text;
        try {
            text = stringify({ ...message, id, key: pageKey });
        } catch (error) {
            return Promise.reject(errorText(error));
        }
        return transport(id, text);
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

    emitEvent = emit;
    // WebKit's shell hands events to this function (WebView2's come as messages, above).
    if (webkitChannel)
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
