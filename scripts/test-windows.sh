#!/usr/bin/env bash
# The Windows stage: cross-builds the preset "windows" with mingw-w64 (build-windows/, velmora.exe and the
# tests) and runs its tests under Wine on a virtual display (Xvfb), in a fresh Wine prefix and home folder of
# its own that are removed at the end, so that neither the user's Wine setup, files, screen nor pointer are
# touched.
set -euo pipefail

cd "$(dirname "$0")/.."

if [ "${1:-}" != "--under-xvfb" ]; then
    cmake --preset windows -DVELMORA_WERROR=ON >/dev/null
    cmake --build --preset windows
    # Wine puts windows (the tray's, the program's) on an X display and moves its pointer there: always a
    # virtual one of the stage's own, never the user's.
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --under-xvfb
fi

stage="$(mktemp -d "${TMPDIR:-/tmp}/velmora-windows-stage.XXXXXX")"
mkdir -p "$stage/prefix" "$stage/home"
export WINEPREFIX="$stage/prefix"
export WINEDEBUG=-all
# No .NET or browser engine to offer, and no menu entries or file associations written for the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the Windows profile's folders (Desktop, Documents) into the home folder: give it an empty one.
export HOME="$stage/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME

stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$stage"
}
trap stop_wine EXIT

# One server for the whole stage. Without it every program's exit waits about 3 s for the server to linger
# and quit; its output goes nowhere, so that it never holds CTest's pipes open. wineboot starts Wine's
# helper processes (services, the desktop) before the tests, also with nowhere to write.
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
ctest --preset windows
