#!/usr/bin/env bash
# Checks a reader trace (orve --trace FILE): every highlighting tick must be
# on the word the voice is speaking (fields 5 and 6 equal, trailing blanks
# aside). Prints "ok/ticks"; exits 1 when a tick is off or there are none.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: check-trace.sh TRACE_FILE" >&2
    exit 2
fi
awk -F'\t' '
    { n++; a = $5; b = $6; gsub(/ +$/, "", a); gsub(/ +$/, "", b); if (a == b) ok++; else if (bad < 5) { bad++; print "off: " $0 > "/dev/stderr" } }
    END { print ok + 0 "/" n + 0; exit (n > 0 && ok == n) ? 0 : 1 }' "$1"
