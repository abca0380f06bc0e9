// The first page: shows the timer state from get_timer_state and follows "timer-tick".

const output = document.getElementById('timer-state');

function showState(state) {
    output.textContent = JSON.stringify(state);
}

window.velmora.invoke('get_timer_state').then(showState, (error) => {
    console.error('Failed to load timer state:', error);
});

const stopListening = window.velmora.listen('timer-tick', showState);
window.addEventListener('pagehide', stopListening);

// Pressing the primary button anywhere moves the window; the shell's own drag is the fallback.
document.addEventListener('mousedown', (event) => {
    if (event.button !== 0)
        return;
    window.velmora
        .invoke('drag_window')
        .catch(() => window.velmora.startDragging())
        .catch((error) => console.error('Drag error:', error));
});
