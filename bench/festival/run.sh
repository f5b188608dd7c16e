#!/usr/bin/env bash
# Builds the Festival benchmark (release) and prints its figures against the
# targets, with Festival's own text2wave measured in the same run:
#  1. Submit to first samples for a 50 KB page against one sentence (medians
#     of interleaved runs, voice loaded beforehand). Target: ratio <= 1.2.
#  2. Rendering 20 KB of Italian into a wave file at the voice's rate, whole
#     process, against text2wave on the same text (Latin-1, as it reads it);
#     best of REPEAT runs each. Target: ratio <= 1.0.
#  3. Through the library, with the voice as the back-ends list it:
#     word events, how late after their first sample is heard each reaches
#     the owner (silent sink at real pace, and the PulseAudio null sink when
#     a server answers; targets mean <= 5 ms, p99 <= 15 ms); SAPI 5 Speak to
#     StartStream for 50 KB against one sentence (target <= 1.2); "quelvox
#     wave" on the 20 KB against text2wave (target <= 1.0); speed changes
#     while long sentences are heard, on the silent sink at twice real time:
#     how much longer the wait for the next word was than without the change
#     (target <= 300 ms), beside espeak-ng's Italian voice.
#  4. The reader on the sample course's first page with the voice first in
#     SPEECH.CFG: ticks on the spoken word (target 100%), and the page
#     rendered by "quelvox wave" as sox sees it (real speech: level, length).
#   BUILD=dir       build folder (default build/bench)
#   REPEAT=n        runs of each rendering (3)
#   RUNS=n          interleaved start-up runs (7)
#   VOICE=name      Festival voice (lp_diphone)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
REPEAT=${REPEAT:-3}
RUNS=${RUNS:-7}
VOICE=${VOICE:-lp_diphone}
bench_build festival_bench engines_bench quelvox_tool orve
BENCH=$PWD/$BUILD/bench/festival/festival_bench
ENGINES=$PWD/$BUILD/bench/engines/engines_bench
QUELVOX=$PWD/$BUILD/tools/quelvox
ORVE=$PWD/$BUILD/reader/orve
export QUELVOX_FESTIVAL_VOICE=$VOICE
command -v text2wave >/dev/null || { echo "text2wave (package festival) is needed for the comparison" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT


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

# 3. Through the library.
NAME=$(QUELVOX_AUDIO=null "$BENCH" describe 2>/dev/null || true)
[ -n "$NAME" ] || { echo "voice $VOICE is not installed" >&2; exit 1; }
export ENGINES_BENCH_VOICE=$NAME
echo "== through the library (voice \"$NAME\")"
timing() {
    local label=$1 out mean p99
    shift
    out=$(env "$@" "$ENGINES" timing "${SENTENCES:-40}")
    mean=$(echo "$out" | value late_mean_ms)
    p99=$(echo "$out" | value late_p99_ms)
    row "word events, $label (mean ms)" "$mean" 5 "$(ratio "$mean" 5)" "$(verdict "$mean" 5)"
    row "word events, $label (p99 ms)" "$p99" 15 "$(ratio "$p99" 15)" "$(verdict "$p99" 15)"
}
timing "silent sink" QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=1
if pactl info >/dev/null 2>&1; then
    timing "sound server" QUELVOX_AUDIO=pulse
else
    echo "(no PulseAudio server answers: source scripts/pulse-server.sh start for the sound-server figures)"
fi
ratechange() {
    env QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=2 ENGINES_BENCH_VOICE="$1" "$ENGINES" ratechange "${CHANGES:-6}"
}
out=$(ratechange "$NAME" || true)
peer=$(ratechange "Italian" || true)
gap=$(echo "$out" | value change_gap_max_ms)
row "speed change: longest extra wait (ms)" "$gap" 300 "$(ratio "$gap" 300)" "$(verdict "$gap" 300)"
row "  median extra wait (ms)" "$(echo "$out" | value change_gap_median_ms)" "" "" ""
row "  espeak-ng Italian, longest (ms)" "$(echo "$peer" | value change_gap_max_ms)" "" "" ""
row "  every word once, in order (1 = yes)" "$(echo "$out" | value words_same_as_without)" 1 "" ""
out=$(QUELVOX_AUDIO=null "$ENGINES" startup)
r=$(echo "$out" | value start_ratio)
row "Speak->StartStream one sentence (ms)" "$(echo "$out" | value start_sentence_ms)" "" "" ""
row "Speak->StartStream 50 KB (ms)" "$(echo "$out" | value start_50k_ms)" "" "" ""
row "  50 KB / one sentence" "$r" 1.2 "$r" "$(verdict "$r" 1.2)"

export QUELVOX_ROOT=$work/root
mkdir -p "$QUELVOX_ROOT/ZORVELLA"
printf '[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\n%s=1\nItalian=1\n' "$NAME" >"$QUELVOX_ROOT/ZORVELLA/SPEECH.CFG"
tool=$(best env QUELVOX_AUDIO=null "$QUELVOX" wave -q -v "$NAME" "$work/tool.wav" -f "$work/20k.txt")
r=$(ratio "$tool" "$cli")
row "quelvox wave, 20 KB Italian (s)" "$tool" "" "" ""
row "  quelvox wave / text2wave" "$r" 1.0 "$r" "$(verdict "$r" 1.0)"
if command -v soxi >/dev/null; then
    row "  audio quelvox / text2wave (s)" "$(soxi -D "$work/tool.wav")" "" "" "$(soxi -D "$work/cli.wav")"
    row "  rate quelvox (Hz)" "$(soxi -r "$work/tool.wav")" "" "" ""
fi

# 4. The reader on the sample course.
echo "== the reader on examples/course/index.htm (voice \"$NAME\" first)"
QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=null QUELVOX_NULL_SPEED="${SPEED:-8}" \
    "$ORVE" --course examples/course --read --quit-at-end --trace "$work/trace.tsv" >/dev/null 2>&1
read -r ok n < <(awk -F'\t' '$6 != "" { n++; a=$5; b=$6; gsub(/ +$/,"",a); gsub(/ +$/,"",b); if (a==b) ok++ }
    END { print ok+0, n+0 }' "$work/trace.tsv")
pct=$(awk -v a="$ok" -v b="$n" 'BEGIN { printf "%.2f", (b > 0 ? 100 * a / b : 0) }')
row "ticks on the spoken word (%)" "$pct" 100 "" "$(awk -v p="$pct" 'BEGIN { print (p >= 100 ? "ok" : "UNDER") }')"
row "  ticks with a spoken word" "$n" "" "" ""
sed -e 's/<[^>]*>/ /g' examples/course/index.htm | tr -s ' \n' ' ' >"$work/page.txt"
QUELVOX_AUDIO=null "$QUELVOX" wave -q -v "$NAME" "$work/page.wav" -f "$work/page.txt"
if command -v sox >/dev/null; then
    stat=$(sox "$work/page.wav" -n stat 2>&1)
    row "  page as a WAV: length (s)" "$(echo "$stat" | awk -F: '/^Length/ { gsub(/ /,"",$2); print $2 }')" "" "" ""
    row "  page as a WAV: RMS amplitude" "$(echo "$stat" | awk -F: '/^RMS +amplitude/ { gsub(/ /,"",$2); print $2 }')" "" "" ""
    row "  page as a WAV: rough frequency (Hz)" "$(echo "$stat" | awk -F: '/^Rough/ { gsub(/ /,"",$2); print $2 }')" "" "" ""
fi
