// The page's start from what the shell hands over before any page script runs (window.velmora.startup): the
// stored settings. The record is missing in a plain browser or a test, and an unexpected one is not trusted
// further than its types; the page then starts from its defaults, and the backend's commands bring the truth a
// moment later either way.

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The settings to start from: every key of `defaults`, each with the handed-over value when that value has
// the default's type and with the default otherwise. Keys the page does not know are left out.
export function startupSettings(startup, defaults) {
    const handed = isRecord(startup) && isRecord(startup.settings) ? startup.settings : {};
    const settings = {};
    for (const [key, fallback] of Object.entries(defaults)) {
        const value = Object.hasOwn(handed, key) ? handed[key] : undefined;
        settings[key] = typeof value === typeof fallback ? value : fallback;
    }
    return Object.freeze(settings);
}
