#!/usr/bin/env bash
# Installs what building, running and testing Velmora needs on Debian 12: Debian's packages (only those
# missing, with sudo when not root; the Windows cross-build and Wine among them), the page's font package (the
# build embeds it) and, with --with-test-modules, the program tests' npm modules.
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(
    # build
    g++ cmake ninja-build pkg-config libglib2.0-dev-bin
    libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev
    libx11-dev libxext-dev libxss-dev libxi-dev libxtst-dev libnotify-dev libdbusmenu-gtk3-dev libpulse-dev
    libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the fuzz targets: clang with libFuzzer and the sanitizers' runtimes
    clang libclang-rt-14-dev
    # running without a display, and the program tests
    xvfb xauth dbus dbus-bin webkit2gtk-driver x11-utils x11-apps xdotool libnotify-bin dunst
    # the page in headless Chromium (the engine of the Windows window's WebView2), driven through chromedriver
    chromium chromium-driver
    # headless Wayland compositors for the adapters' and the program's tests: GNOME's (mutter), KDE Plasma's
    # (kwin-wayland, whose virtual backend the tests use), a wlroots one with input for it (sway, wtype), and
    # one that offers nothing (weston)
    mutter kwin-wayland sway wtype weston
    # a sound server with a null sink for the volume tests, and pactl to read the sink's volume
    pipewire pipewire-pulse wireplumber pulseaudio-utils
    # checking the installed files and building the Debian package (dependencies read by dpkg-shlibdeps)
    desktop-file-utils appstream dpkg-dev
    # the Windows build (mingw-w64 with posix threads) and its tests under Wine
    g++-mingw-w64-x86-64-posix wine wine64
    # the Windows installer (NSIS) and the portable archive
    nsis zip unzip
    # zlib for the Windows build, which decompresses the page's files compiled into the program
    libz-mingw-w64-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "Installing Debian packages: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "Node.js 20 and npm are needed for the page's tests; installing Debian's nodejs and npm."
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends nodejs npm
fi

# The build embeds the page's font from ui/node_modules, so this runs on every path, not only for tests.
(cd ui && npm ci --no-audit --no-fund --loglevel=error)

if [ "${1:-}" = "--with-test-modules" ] && [ -f tests/program/package-lock.json ]; then
    (cd tests/program && npm ci --no-audit --no-fund --loglevel=error)
fi
