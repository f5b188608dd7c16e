#!/usr/bin/env bash
# The installed reader as the desktop menu starts it: the command line of the
# menu entry (without the field codes a menu fills in), which must be
# /usr/bin/orve, opens the installed sample course by itself and reads its
# first page to the end on the silent sink, every highlighting tick on the
# spoken word (check-trace.sh, beside this script), from "Benvenuti" to
# "lavoro". Run as the user to check, on the installed system; used by
# package-check.sh and fresh-install-check.sh.
#   menu-reads-sample.sh [DESKTOP_FILE]
set -euo pipefail
entry=${1:-/usr/share/applications/org.orve.Orve.desktop}
here=$(dirname "$0")
line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
read -r -a command <<<"${line//%[fFuUick]/}"
if [ "$(command -v "${command[0]}")" != /usr/bin/orve ]; then
    echo "the menu entry starts '${command[0]}', not /usr/bin/orve"
    exit 1
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=4 \
    "${command[@]}" --read --quit-at-end --trace "$trace"
bash "$here/check-trace.sh" "$trace"
head -n 1 "$trace" | cut -f5 | grep -q "Benvenuti" || {
    echo "the reading did not start at the course's first word"
    exit 1
}
tail -n 1 "$trace" | cut -f5 | grep -q "lavoro" || {
    echo "the reading did not reach the page's last word"
    exit 1
}
