#!/usr/bin/env bash
# Builds bench_reader (release) and prints the reading engine's figures: the
# highlighting tick on a 1 MB page near its start and end, against counting
# from the prefix's HTML on every tick, the highlight accuracy on the sample
# course read end to end with the Italian voice on the silent sink, and a long
# real-world page (seduta.htm, about 10 minutes at 8 times real time): ticks
# on the spoken word and words highlighted at least once, in order; the time
# from starting the program to the first page shown. Then the peak memory of
# orve itself (GNU time) reading the sample course's first page to its end,
# and reading the 1 MB page for MEM_SECONDS (target 150 MB). bench_reader
# also opens a 5 MB text of one's own with "Sillabe colorate" on, without, and
# coloured whole when taken (the peer): time to the first word, the longest
# time a key waited, Ctrl+Q mid-colouring, peak memory (targets 1 s, 100 ms,
# at once, 250 MB).
#   BUILD=dir  build folder (default build/bench)
#   SPEED=n    how many times faster than real time the silent sink runs (8)
#   MEM_SECONDS=n  seconds orve reads the 1 MB page for its memory figure (20)
#   any arguments go to bench_reader (--page-kb N, --no-course, --startup-only,
#   --real-page FILE, --no-real-page, --long-text-mb N, --no-long-text,
#   --long-text-only)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
bench_build bench_reader startup_probe long_text_probe orve
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/ZORVELLA"
cp examples/ZORVELLA/SPEECH.CFG "$root/ZORVELLA/"
export QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=null QUELVOX_ROOT="$root" XDG_CONFIG_HOME="$root/config"
status=0
QUELVOX_NULL_SPEED="${SPEED:-8}" "$BUILD/bench/reader/bench_reader" "$@" || status=$?

# Peak memory of the program itself.
echo
echo "peak memory of orve (GNU time, maximum resident set):"
mkdir -p "$root/grande"
"$BUILD/bench/reader/bench_reader" --write-page "$root/grande/index.htm"
peak() {
    local f
    f=$(mktemp -p "$root")
    /usr/bin/time -o "$f" -f 'peak_kb %M' "$@" >/dev/null 2>&1 || true
    awk '$1 == "peak_kb" { print $2 }' "$f"
}
course_kb=$(QUELVOX_NULL_SPEED=8 peak "$BUILD/reader/orve" --course examples/course --read --quit-at-end)
large_kb=$(QUELVOX_NULL_SPEED=8 peak timeout -s INT "${MEM_SECONDS:-20}" "$BUILD/reader/orve" --course "$root/grande" --read)
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '  sample course, first page read to its end: %8s MB\n' "$(mb "${course_kb:-0}")"
printf '  1 MB page, read for %s s:                 %8s MB (target <= 150 MB)\n' "${MEM_SECONDS:-20}" "$(mb "${large_kb:-0}")"
if [ -z "$large_kb" ] || [ "$large_kb" -gt $((150 * 1024)) ]; then status=2; fi

# From the Space key to the first sound, beside a click on play.
bash bench/reader/space_to_sound.sh || status=1
exit $status
