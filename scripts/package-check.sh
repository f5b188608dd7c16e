#!/usr/bin/env bash
# Installs the Debian package with apt-get, checks the installed tree as a
# user without any setting would meet it, then purges the package and checks
# that nothing is left behind. Needs root (or sudo): it installs into /usr.
#   scripts/package-check.sh build/release-tests/orve_4.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT_DIR=$(pwd)
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: package-check.sh PACKAGE.deb" >&2
    exit 2
fi
DEB=$(realpath "$1")
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

WORK=$(mktemp -d)
failures=0
check() {
    local what=$1
    shift
    if "$@" >"$WORK/out" 2>&1; then
        echo "ok    $what"
    else
        echo "FAIL  $what"
        sed 's/^/      /' "$WORK/out" | tail -n 20
        failures=$((failures + 1))
    fi
}

purge() {
    # Installed, or removed with its configuration kept ("ii", "rc", ...).
    if dpkg-query -W -f='${db:Status-Abbrev}' orve 2>/dev/null | grep -q '^[ir]'; then
        $SUDO apt-get purge -y -q orve >/dev/null
    fi
}
cleanup() {
    purge || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# A run of an installed program as a user without any setting: an empty
# home, no QUELVOX_* or XDG_* variable, no display.
as_new_user() {
    env -i PATH=/usr/bin:/bin HOME="$WORK/home" QT_QPA_PLATFORM=offscreen "$@"
}

purge
# What the package brings, and which of its folders exist before it.
dpkg-deb --fsys-tarfile "$DEB" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' >"$WORK/contents"
while IFS= read -r path; do
    [ -e "$path" ] && echo "$path"
done <"$WORK/contents" >"$WORK/existing-before"

if command -v lintian >/dev/null; then
    echo "lintian (findings explained in docs/development.md):"
    lintian --tag-display-limit 0 "$DEB" | sed 's/^/      /' || true
fi

# What the programs read or load at run time comes from a package the .deb
# names (Depends, or Recommends for what has a fallback), so that apt on a
# fresh system brings it: a machine that already has it would hide the gap.
declared() {
    local fields file owner multiarch status=0
    multiarch=$(cc -print-multiarch)
    fields=$(dpkg-deb -f "$DEB" Depends Recommends | sed 's/([^)]*)//g; s/[:,|]/ /g')
    for file in \
        /usr/share/qt6/translations/qtbase_it.qm \
        /usr/lib/$multiarch/qt6/plugins/platforms/libqxcb.so \
        /usr/lib/$multiarch/qt6/plugins/imageformats/libqsvg.so \
        /usr/lib/$multiarch/espeak-ng-data/it_dict \
        /usr/share/hyphen/hyph_it_IT.dic \
        /usr/share/fonts/opentype/opendyslexic/OpenDyslexic-Regular.otf \
        /usr/share/festival/init.scm \
        /usr/share/festival/voices/italian/lp_diphone \
        /usr/share/festival/voices/italian/pc_diphone \
        /usr/share/festival/voices/english/kal_diphone; do
        owner=$(dpkg-query -S "$file" 2>/dev/null | head -n 1 | cut -d: -f1 | cut -d, -f1)
        if [ -z "$owner" ]; then
            echo "no installed package holds $file"
            status=1
        elif ! grep -qw -- "$owner" <<<"$fields"; then
            echo "$file comes from $owner, which the package does not name"
            status=1
        fi
    done
    return $status
}
check "every file read at run time comes from a package the .deb names" declared

$SUDO apt-get install -y -q "$DEB" >/dev/null
mkdir -p "$WORK/home"

version() { [ "$(as_new_user orve --version)" = "orve 4.0" ]; }
check "orve --version" version
voices() { as_new_user quelvox voices | tee /dev/stderr | grep -q "Voce italiana"; }
check "quelvox voices without any environment variable" voices
check "the user's folders hold no copy of the system-wide configuration" \
    test ! -e "$WORK/home/.config/ZORVELLA/SPEECH.CFG"

# The reader, started by the desktop menu entry's own command line, opens the
# installed sample course by itself and reads it to the end of its first page.
read_sample() { as_new_user bash "$ROOT_DIR/scripts/menu-reads-sample.sh"; }
check "orve from the menu entry reads the installed sample course to its end" read_sample

build_client() {
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Werror -o "$WORK/client" "$ROOT_DIR/tests/package/quelvox_client.c" \
        $(pkg-config --cflags --libs quelvox) &&
        as_new_user "$WORK/client" "$WORK/hello.wav" | grep -q "Voce italiana"
}
check "a C program built with pkg-config --cflags --libs quelvox" build_client
modversion() { [ "$(pkg-config --modversion quelvox)" = 4.0 ]; }
check "pkg-config finds version 4.0" modversion
soname() { ldconfig -p | grep -q "libquelvox.so.4 "; }
check "libquelvox.so.4 is known to the dynamic linker" soname
check "desktop-file-validate" desktop-file-validate /usr/share/applications/org.orve.Orve.desktop \
    /usr/share/applications/org.orve.Htmswap.desktop
check "appstreamcli validate" appstreamcli validate --no-net /usr/share/metainfo/org.orve.Orve.metainfo.xml
manuals() {
    local page
    for page in orve quelvox htmswap; do
        man -w "$page" | grep -qx "/usr/share/man/man1/$page.1.gz" || return 1
    done
}
check "manual pages" manuals

$SUDO apt-get purge -y -q orve >/dev/null
leftovers() {
    local path status=0
    while IFS= read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            if ! grep -qxF "$path" "$WORK/existing-before"; then
                echo "left behind: $path"
                status=1
            fi
        fi
    done <"$WORK/contents"
    if [ -e /etc/xdg/ZORVELLA ]; then
        echo "left behind: /etc/xdg/ZORVELLA"
        status=1
    fi
    if ldconfig -p | grep -q libquelvox; then
        echo "the dynamic linker still lists libquelvox"
        status=1
    fi
    local state
    state=$(dpkg-query -W -f='${Status}' orve 2>/dev/null || true)
    if [ -n "$state" ] && [ "$state" != "unknown ok not-installed" ]; then
        echo "dpkg still knows orve: $state"
        status=1
    fi
    return $status
}
check "purged: nothing left behind" leftovers

if [ "$failures" -ne 0 ]; then
    echo "The installed package failed $failures check(s)"
    exit 1
fi
echo "The installed package passed every check"
