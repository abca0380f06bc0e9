#!/usr/bin/env bash
# Checks the program as a desktop installs it, from the Release build in build/: the files `cmake --install`
# puts in place (the desktop entry and the AppStream data validated, the icons in every size, one name for
# all), then the Debian package built from them (its files and its dependencies). With --install-package it
# also installs the package on this machine and removes it again (CI machines only: it needs root or sudo).
set -euo pipefail

cd "$(dirname "$0")/.."
build=build
app_id=com.velmora.app
fail() {
    echo "test-install: $*" >&2
    exit 1
}

# One name: the application id the program claims, the desktop entry, the icon and the AppStream id.
grep -q "k_application_id = \"$app_id\"" src/shell/gtk/main.cpp || fail "the program's application id is not $app_id"
grep -q "^Icon=$app_id\$" data/$app_id.desktop || fail "the desktop entry's icon is not $app_id"
grep -q "<id>$app_id</id>" data/$app_id.metainfo.xml || fail "the AppStream id is not $app_id"
version=$(sed -n 's/^project(velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "<release version=\"$version\"" data/$app_id.metainfo.xml || fail "no AppStream release for version $version"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root/stage" cmake --install "$build" --prefix /usr >/dev/null
expected=(
    usr/bin/velmora
    usr/share/applications/$app_id.desktop
    usr/share/metainfo/$app_id.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/$app_id.svg
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
installed=$(cd "$root/stage" && find . -type f -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$installed"))"
for size in 16 22 24 32 48 64 128 256; do
    png="$root/stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    # The PNG header's width and height, big-endian at bytes 16 and 20.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}px icon is ${width}x${height}"
done
desktop-file-validate "$root/stage/usr/share/applications/$app_id.desktop"
[ "$("$root/stage/usr/bin/velmora" --version)" = "Velmora $version" ] || fail "the installed program is not version $version"
appstreamcli validate --no-net --explain "$root/stage/usr/share/metainfo/$app_id.metainfo.xml"

# The package: the same files under /usr, and dependencies read from the program's libraries.
(cd "$build" && cpack -G DEB -B "$root/package" >/dev/null)
deb=$(find "$root/package" -maxdepth 1 -name "velmora_${version}_*.deb")
[ -n "$deb" ] || fail "cpack made no velmora_${version}_*.deb"
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
[ "$packaged" = "$wanted" ] || fail "the package's files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$packaged"))"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libnotify4 libpulse0; do
    [[ "$depends" == *"$library "* || "$depends" == *"$library," || "$depends" == *"$library" ]] ||
        fail "the package does not depend on $library: $depends"
done
echo "package $(basename "$deb"): $(echo "$packaged" | wc -l) files; Depends: $depends"

if [ "${1:-}" = "--install-package" ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    if dpkg-query -W velmora >/dev/null 2>&1; then
        fail "a velmora package is installed already; not touching it"
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "$deb" >/dev/null
    [ "$(/usr/bin/velmora --version)" = "Velmora $version" ] || fail "the packaged program does not run"
    listed=$(dpkg -L velmora | sort)
    for file in "${expected[@]}"; do
        grep -qx "/$file" <<<"$listed" || fail "dpkg does not list /$file"
    done
    "${sudo_cmd[@]}" dpkg --purge velmora >/dev/null
    for file in "${expected[@]}"; do
        [ ! -e "/$file" ] || fail "/$file is left behind after removal"
    done
    echo "package installed and removed cleanly"
fi
