#!/usr/bin/env bash
# Builds the profile benchmark (release) and prints its figures: loading an
# initialisation file and reading every key, best of REPEAT runs, against
# Python's configparser doing the same on the same file in the same run.
#  1. 100,000 sections; 2. one 10 MB line; 3. a 400-voice configuration.
#     Target: ratio ours / configparser <= 1.0 on each.
#  4. 100,000 against 10,000 sections: the time grows linearly. Target <= 15.
#  5. 16 MB of random bytes (configparser refuses them): ours loads them.
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (3)
#   SOURCE=dir the source tree to configure (default: this one)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
REPEAT=${REPEAT:-3}
bench_build bench_profile
BENCH=$PWD/$BUILD/bench/profile/bench_profile

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BENCH" gen "$work"

peer() { # best seconds of configparser reading every key of $1
    python3 - "$1" "$REPEAT" <<'PY'
import configparser, sys, time
best = 1e9
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    parser = configparser.ConfigParser(strict=False, interpolation=None, delimiters=("=",),
                                       comment_prefixes=(";",), empty_lines_in_values=False)
    with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as f:
        parser.read_file(f)
    for section in parser.sections():
        for key, value in parser.items(section):
            pass
    best = min(best, time.perf_counter() - start)
print("%.6f" % best)
PY
}

status=0
row() { # name file
    read -r ours mem _ < <("$BENCH" load "$work/$2" "$REPEAT")
    theirs=$(peer "$work/$2")
    ratio=$(awk -v o="$ours" -v t="$theirs" 'BEGIN { printf "%.3f", o / t }')
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    printf '  %-28s ours %8.4f s (peak %4d MB)  configparser %8.4f s  ratio %6.3f  %s\n' \
        "$1" "$ours" "$mem" "$theirs" "$ratio" "$verdict"
    echo "RESULT profile_$2 $ratio $verdict" >>"$work/results"
}

echo "Load an initialisation file and read every key (best of $REPEAT):"
row "100,000 sections" sections.ini
row "one 10 MB line" longline.ini
row "400-voice configuration" small.ini

read -r big _ < <("$BENCH" load "$work/sections.ini" "$REPEAT")
read -r tenth _ < <("$BENCH" load "$work/sections10k.ini" "$REPEAT")
growth=$(awk -v a="$big" -v b="$tenth" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v g="$growth" 'BEGIN { print (g <= 15) ? "PASS" : "FAIL" }')
[ "$verdict" = PASS ] || status=1
printf '  growth 100,000 / 10,000 sections  %6.2f   (target <= 15, linear is 10)  %s\n' "$growth" "$verdict"
read -r noise mem _ < <("$BENCH" load "$work/random.ini" 1)
printf '  16 MB of random bytes              ours %8.4f s (peak %d MB); configparser refuses the file\n' "$noise" "$mem"

cat "$work/results"
echo "RESULT profile_growth $growth $verdict"
exit $status
