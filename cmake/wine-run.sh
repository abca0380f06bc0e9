#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in the prefix named by WINEPREFIX or else in the one given by
# --default-prefix=DIR. CTest uses it as the cross-compiling emulator:
#   wine-run.sh [--default-prefix=DIR] program.exe [arguments...]
set -euo pipefail

default_prefix=""
if [[ "${1:-}" == --default-prefix=* ]]; then
    default_prefix="${1#--default-prefix=}"
    shift
fi

export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or browser engine to offer, and no menu entries or file associations written for the desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="${default_prefix:-${TMPDIR:-/tmp}/velmora-wine-$(id -u)}"
fi
mkdir -p "$WINEPREFIX"

# Debian's wine launcher picks wine64 for 64-bit programs; call it directly when it is on the path.
wine=wine
if command -v wine64 >/dev/null 2>&1; then
    wine=wine64
fi

# Keeps one server for the prefix across a run of many programs, as CTest makes: otherwise every program's
# exit waits about 3 s for the server to linger and quit. The server leaves 10 s after its last program.
# Wine's helper processes (services, desktop) live as long as the server and would keep the first
# program's output streams open, so wineboot starts them first, with its output going nowhere. When a
# server already runs (the Windows test stage starts its own), nothing of this happens.
if wineserver -p10 </dev/null >/dev/null 2>&1; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true
fi

exec "$wine" "$@"
