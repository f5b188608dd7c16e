#!/usr/bin/env bash
# Builds the Festival benchmark (release) and prints its figures against the
# targets, with Festival's own text2wave measured in the same run:
#  1. Submit to first samples for a 50 KB page against one sentence (medians
#     of interleaved runs, voice loaded beforehand). Target: ratio <= 1.2.
#  2. Rendering 20 KB of Italian into a wave file at the voice's rate, whole
#     process, against text2wave on the same text (Latin-1, as it reads it);
#     best of REPEAT runs each. Target: ratio <= 1.0.
#   BUILD=dir       build folder (default build/bench)
#   REPEAT=n        runs of each rendering (3)
#   RUNS=n          interleaved start-up runs (7)
#   VOICE=name      Festival voice (lp_diphone)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
REPEAT=${REPEAT:-3}
RUNS=${RUNS:-7}
VOICE=${VOICE:-lp_diphone}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target festival_bench -j "${JOBS:-2}" >/dev/null
BENCH=$PWD/$BUILD/bench/festival/festival_bench
export QUELVOX_FESTIVAL_VOICE=$VOICE
command -v text2wave >/dev/null || { echo "text2wave (package festival) is needed for the comparison" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

value() { awk -v k="$1" '$1 == k { print $2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v a="$1" -v t="$2" 'BEGIN { print (a <= t ? "ok" : "OVER") }'; }
row() { printf '%-44s %12s %12s %8s  %s\n' "$@"; }

echo "== Festival worker (voice $VOICE)"
row "figure" "measured" "target" "ratio" ""

# 1. First samples.
out=$("$BENCH" startup "$RUNS")
r=$(echo "$out" | value start_ratio)
row "Submit->first samples one sentence (ms)" "$(echo "$out" | value start_sentence_ms)" "" "" ""
row "Submit->first samples 50 KB (ms)" "$(echo "$out" | value start_50k_ms)" "" "" ""
row "  50 KB / one sentence" "$r" 1.2 "$r" "$(verdict "$r" 1.2)"

# 2. Rendering 20 KB of Italian.
"$BENCH" text 20480 "$work/20k.txt"
iconv -f UTF-8 -t ISO-8859-1 "$work/20k.txt" >"$work/20k-latin1.txt"
best() {
    local b="" out w
    for _ in $(seq "$REPEAT"); do
        out=$( { TIMEFORMAT='%R'; time "$@" >/dev/null 2>&1; } 2>&1 )
        w=$(echo "$out" | tail -n 1)
        if [ -z "$b" ] || awk -v a="$w" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$w; fi
    done
    echo "$b"
}
ours=$(best "$BENCH" render "$work/20k.txt" "$work/ours.wav")
cli=$(best text2wave -eval "(voice_$VOICE)" -o "$work/cli.wav" "$work/20k-latin1.txt")
r=$(ratio "$ours" "$cli")
row "render 20 KB Italian to WAV (s)" "$ours" "" "" ""
row "text2wave, same text (s)" "$cli" "" "" ""
row "  ours / text2wave" "$r" 1.0 "$r" "$(verdict "$r" 1.0)"
if command -v soxi >/dev/null; then
    row "  audio ours / text2wave (s)" "$(soxi -D "$work/ours.wav")" "" "" "$(soxi -D "$work/cli.wav")"
    row "  rate ours / text2wave (Hz)" "$(soxi -r "$work/ours.wav")" "" "" "$(soxi -r "$work/cli.wav")"
    ours_s=$(soxi -D "$work/ours.wav")
    row "  speed, times real time" "$(awk -v a="$ours_s" -v t="$ours" 'BEGIN { printf "%.0f", a / t }')" "" "" ""
fi
