// Helpers of the page tests: waiting for the drawn page, reading what it shows, and reaching the page's own
// modules and the backend's files.

import fs from 'node:fs';

import { By, Key } from 'selenium-webdriver';

import { invoke, waitFor } from './support.mjs';

export { By, Key };

// Waits until the page has loaded its fonts and applied the backend's first state.
export async function pageDrawn(driver) {
    return waitFor(async () => (await driver.executeScript('return document.documentElement.dataset.drawnAt')) ?? false, {
        what: 'the page to be drawn',
    });
}

export const find = (driver, css) => driver.findElement(By.css(css));

export async function click(driver, css) {
    await (await find(driver, css)).click();
}

// The three digit displays of the timer view as one text, "HH:MM:SS" (or "HH:MM" in specific-time mode).
export async function digits(driver) {
    return driver.executeScript(`
        return [...document.querySelectorAll('.digit-unit')]
            .filter((unit) => !unit.hidden)
            .map((unit) => (unit.classList.contains('is-editing') ? unit.querySelector('input').value
                                                                    : unit.querySelector('.digit').textContent))
            .join(':');`);
}

export async function isShown(driver, css) {
    return driver.executeScript(
        `const node = document.querySelector(arguments[0]);
         return Boolean(node) && node.offsetParent !== null && getComputedStyle(node).visibility !== 'hidden';`,
        css,
    );
}

// Runs `body` with the page's own state module as `state` (the same module instance the page uses).
export async function withPageState(driver, body) {
    return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         import('./state.js').then((module) => Promise.resolve((${body})(module))).then(done, (error) => done({ error: String(error) }));`,
    );
}

export async function timerState(driver) {
    const answer = await invoke(driver, 'get_timer_state');
    if (!answer.ok)
        throw new Error(answer.error);
    return answer.value;
}

export async function waitForStatus(driver, status) {
    return waitFor(
        async () => {
            const timer = await timerState(driver);
            return timer.status === status ? timer : undefined;
        },
        { what: `timer status ${status}` },
    );
}

export function readSettings(home) {
    return JSON.parse(fs.readFileSync(home.settingsPath, 'utf8'));
}

// Sends one of the backend's events to the page, as the program does.
export async function emit(driver, event, payload) {
    await driver.executeScript('window.__velmoraEmit(arguments[0], arguments[1])', event, payload ?? null);
}

// Presses a key on the focused element (or the body) through the driver's keyboard.
export async function pressKey(driver, key) {
    await driver.actions().sendKeys(key).perform();
}
