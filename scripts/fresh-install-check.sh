#!/usr/bin/env bash
# Installs the Debian package on a fresh, minimal Debian 12 (made with
# debootstrap from Debian's archive, in a chroot), as a school's machine would
# meet it: nothing but the package and what apt brings for it. Then, as a new
# user with no settings: `orve --version`, `quelvox voices` (the Festival
# voices too, which come from the package's recommendations), and the menu
# entry's command reading the sample course to its end on the silent sink,
# every highlighting tick on the spoken word. Needs root and the network to
# Debian's archive; takes a few minutes. Not part of CI: the CI machine has
# every package already, which is what this check is for.
#   scripts/fresh-install-check.sh build/release/orve_4.0_amd64.deb [FOLDER]
#   FOLDER  where the system is made (default: a new temporary folder, removed
#           at the end; an existing one from an earlier run is reused)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
    echo "usage: fresh-install-check.sh PACKAGE.deb [FOLDER]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-install-check: run as root (debootstrap and chroot need it)" >&2
    exit 2
fi
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null

DEB=$(realpath "$1")
keep=1
if [ $# -ge 2 ]; then
    FOLDER=$(realpath -m "$2")
else
    FOLDER=$(mktemp -d)
    keep=0
fi
SYSTEM=$FOLDER/bookworm
mounted=()
cleanup() {
    local point
    for point in "${mounted[@]}"; do umount "$point" 2>/dev/null || true; done
    if [ "$keep" = 0 ]; then rm -rf "$FOLDER"; fi
}
trap cleanup EXIT

if [ ! -x "$SYSTEM/usr/bin/apt-get" ]; then
    echo "Making a minimal Debian 12 in $SYSTEM"
    debootstrap --variant=minbase bookworm "$SYSTEM" http://deb.debian.org/debian >"$FOLDER/debootstrap.log" 2>&1 ||
        {
            tail -n 20 "$FOLDER/debootstrap.log"
            exit 1
        }
fi
for point in proc dev; do
    mount --bind "/$point" "$SYSTEM/$point"
    mounted+=("$SYSTEM/$point")
done
cp /etc/resolv.conf "$SYSTEM/etc/resolv.conf"
cp "$DEB" "$SYSTEM/tmp/orve.deb"
cp scripts/check-trace.sh scripts/menu-reads-sample.sh "$SYSTEM/tmp/"

echo "Installing the package with apt-get (recommended packages too, as apt does by default)"
chroot "$SYSTEM" env DEBIAN_FRONTEND=noninteractive bash -c \
    'apt-get update -q >/dev/null && apt-get install -y -q /tmp/orve.deb' >"$FOLDER/install.log" 2>&1 || {
    tail -n 20 "$FOLDER/install.log"
    exit 1
}
echo "  $(grep -c '^Setting up' "$FOLDER/install.log") packages set up"

# As a new user: no settings, no variables but the platform and the sink.
cat >"$SYSTEM/tmp/as-student.sh" <<'EOF'
set -u
failures=0
check() {
    local what=$1
    shift
    if out=$("$@" 2>&1); then
        echo "ok    $what"
    else
        echo "FAIL  $what"
        echo "$out" | tail -n 10 | sed 's/^/      /'
        failures=$((failures + 1))
    fi
}
version() { [ "$(orve --version)" = "orve 4.0" ]; }
check "orve --version" version
voices() { quelvox voices | grep -q "Voce italiana" && quelvox voices | grep -q "(Festival)"; }
check "quelvox voices lists the Italian voices, Festival's too" voices
check "the menu entry's command reads the sample course to its end" bash /tmp/menu-reads-sample.sh
exit $failures
EOF
chroot "$SYSTEM" bash -c 'id student >/dev/null 2>&1 || useradd -m student'
if chroot "$SYSTEM" su student -c 'cd ~ && bash /tmp/as-student.sh'; then
    echo "The package installed and worked on a fresh Debian 12"
else
    echo "The package failed on a fresh Debian 12"
    exit 1
fi
