#!/usr/bin/env bash
# Checks a reader trace (orve --trace FILE): every highlighting tick must be
# on the word the voice is speaking (fields 5 and 6 equal, trailing blanks
# aside). A line needs seven fields at least; a shorter one is off.
#
#   check-trace.sh TRACE_FILE            one reading: every line is a tick
#   check-trace.sh --session TRACE_FILE  a student's session (scripts/soak.sh):
#       ticks with no spoken word (waiting, paused) are left out, a highlight
#       that is the start of the spoken word counts (a syllable, Scandito on),
#       and so does a whole word that ends with the spoken text (Scandito
#       turned off while a text read syllable by syllable goes on: the voice
#       is inside the word, at a syllable, and the word is highlighted); a
#       trace with no spoken tick passes, and the off ticks are listed by
#       word with their count.
#
# Prints "ok/ticks" (with --session also "readings N", the readings traced,
# counted where the milliseconds start again); off ticks go to standard error.
# Exits 1 when a tick is off or (one reading) there are none, 2 on bad use.
set -euo pipefail
session=0
if [ "${1:-}" = --session ]; then
    session=1
    shift
fi
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: check-trace.sh [--session] TRACE_FILE" >&2
    exit 2
fi
awk -F'\t' -v session="$session" '
    NF >= 7 && NR > 1 && $1 < prev { readings++ }
    { prev = $1 }
    session && NF >= 7 && $6 ~ /^ *$/ { next }
    {
        n++
        a = $5; b = $6; gsub(/ +$/, "", a); gsub(/ +$/, "", b)
        syllable = session && a != "" && index(b, a) == 1
        inside = session && b != "" && length(a) > length(b) && substr(a, length(a) - length(b) + 1) == b
        if (NF >= 7 && (a == b || syllable || inside)) ok++
        else if (session) off[NF < 7 ? "[" $0 "] short" : "[" a "] spoken [" b "]"]++
        else if (bad < 5) { bad++; print "off: " $0 > "/dev/stderr" }
    }
    END {
        print ok + 0 "/" n + 0
        if (!session)
            exit (n > 0 && ok == n) ? 0 : 1
        print "readings " readings + 1
        for (k in off) printf "%6d %s\n", off[k], k | "sort -rn | head -n 20 >&2"
        exit ok == n ? 0 : 1
    }' "$1"
