#!/usr/bin/env bash
# Measures Velmora's footprint beside a native tray program: memory and CPU of each whole process tree with the
# window visible and hidden, start to drawn frame, and show from the tray to drawn frame, as medians over runs
# and a comparison table (tests/program/footprint.mjs says how each figure is taken).
#   scripts/footprint.sh [--runs 3] [--peer "COMMAND ARGS"] [--cpu-seconds 20]
# Velmora is $VELMORA_PROGRAM, by default the Release build at build/velmora. Everything runs on a virtual
# display (Xvfb) inside a private D-Bus session, so the desktop's own tray and bus are never touched.
set -euo pipefail

cd "$(dirname "$0")/.."
program=${VELMORA_PROGRAM:-build/velmora}
if [ ! -x "$program" ]; then
    echo "No program at $program: build it (cmake --preset release && cmake --build --preset release" \
        "--target velmora) or name it in VELMORA_PROGRAM." >&2
    exit 1
fi
for tool in xvfb-run dbus-run-session xwininfo xwd xdotool node npm getconf; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: scripts/install-deps.sh --with-test-modules installs what this needs." >&2
        exit 1
    fi
done
if [ ! -d tests/program/node_modules ]; then
    (cd tests/program && npm ci --no-audit --no-fund --loglevel=error)
fi

VELMORA_PROGRAM=$(realpath "$program")
export VELMORA_PROGRAM
# Both programs run without GTK's accessibility bridge, as in the program tests.
export NO_AT_BRIDGE=1
cd tests/program
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node footprint.mjs "$@"
