#!/usr/bin/env bash
# Builds Velmora (Release, at build/velmora) and runs it. Without a display it starts the program on a
# virtual display (Xvfb) inside its own D-Bus session and keeps running until interrupted.
set -euo pipefail

cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting Velmora on a virtual display (Xvfb) in its own D-Bus session."
    echo "Press Ctrl+C to stop it."
    exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- build/velmora
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "No D-Bus session found: starting Velmora in its own D-Bus session."
    exec dbus-run-session -- build/velmora
fi
exec build/velmora
