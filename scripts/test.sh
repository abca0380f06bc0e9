#!/usr/bin/env bash
# Runs every test: the unit tests in a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, a
# minute of fuzzing for each libFuzzer target (scripts/fuzz.sh), then the program tests against the Release
# build (the real build/velmora under Xvfb and its own D-Bus session, with the fault and load tests of
# tests/program/stress apart), then the installed files and the Debian package, then the Windows stage (the
# cross-built Windows program and its tests under Wine).
set -euo pipefail

cd "$(dirname "$0")/.."
scripts/install-deps.sh --with-test-modules

cmake --preset debug -DVELMORA_WERROR=ON >/dev/null
cmake --build --preset debug
# Under a virtual display, so that the X11 adapters (idle time, volume keys, display power) are tested too.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset debug -L unit --output-on-failure -j2
# The file readers, the command table and the time and scheduler texts under libFuzzer, a minute each.
scripts/fuzz.sh --seconds 60

cmake --preset release -DVELMORA_WERROR=ON >/dev/null
cmake --build --preset release
ctest --preset release -L program --output-on-failure
# The installed files and the Debian package; on a CI machine the package is also installed and removed.
scripts/test-install.sh ${VELMORA_INSTALL_PACKAGE_TEST:+--install-package}

scripts/test-windows.sh
