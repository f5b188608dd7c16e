#!/usr/bin/env bash
# Builds the engine benchmark (release) and prints its figures against the
# targets, with espeak-ng's own command line measured in the same run:
#  1. Word events: how long after its first sample is heard each word's event
#     reaches the owner's handler, on the silent sink (at real pace) and on the
#     PulseAudio null sink when a server answers. Targets: mean <= 5 ms,
#     p99 <= 15 ms.
#  1b. The end of speech: ticks of an owner polling every 5 ms (1 ms status
#     wait) that still answered "speaking" once the last sample was heard, on
#     the silent sink at 20 times real time. Target: at most 1.
#  2. Speak to StartStream for 50 KB against one sentence (medians of
#     interleaved runs). Target: ratio <= 1.2.
#  3. Peak memory while speaking 1 MB of text, above idle. Target: <= 20 MB.
#     espeak-ng --stdout on the same text for the same time is shown beside it.
#  4. Rendering 20 KB of Italian into a wave file, whole process, against
#     espeak-ng -v it -w on the same text; best of REPEAT runs each.
#     Target: ratio <= 1.0.
#   BUILD=dir       build folder (default build/bench)
#   REPEAT=n        runs of each rendering (5)
#   SENTENCES=n     sentences spoken for the word-event figures (40)
#   SECONDS_MEM=n   seconds of speech for the memory figure (10)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
REPEAT=${REPEAT:-5}
SENTENCES=${SENTENCES:-40}
SECONDS_MEM=${SECONDS_MEM:-10}
bench_build engines_bench
BENCH=$PWD/$BUILD/bench/engines/engines_bench
command -v espeak-ng >/dev/null || { echo "espeak-ng (the command) is needed for the comparison" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT


echo "== speech engines ($(espeak-ng --version | head -n 1 | cut -d' ' -f1-5))"
row "figure" "measured" "target" "ratio" ""

# 1. Word events.
timing() {
    local label=$1 out mean p99
    shift
    out=$(env "$@" "$BENCH" timing "$SENTENCES")
    mean=$(echo "$out" | value late_mean_ms)
    p99=$(echo "$out" | value late_p99_ms)
    row "word events, $label ($(echo "$out" | value sink), mean ms)" "$mean" 5 "$(ratio "$mean" 5)" "$(verdict "$mean" 5)"
    row "word events, $label ($(echo "$out" | value sink), p99 ms)" "$p99" 15 "$(ratio "$p99" 15)" "$(verdict "$p99" 15)"
}
timing "silent sink" QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=1
if pactl info >/dev/null 2>&1; then
    timing "sound server" QUELVOX_AUDIO=pulse
else
    echo "(no PulseAudio server answers: source scripts/pulse-server.sh start for the sound-server figures)"
fi

# 1b. The end of speech.
out=$(QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=20 "$BENCH" end 40)
late=$(echo "$out" | value end_late_ticks_max)
row "end of speech, late ticks (max of $(echo "$out" | value ends))" "$late" 1 "$(ratio "$late" 1)" "$(verdict "$late" 1)"

# 2. Speak to StartStream.
out=$(QUELVOX_AUDIO=null "$BENCH" startup)
r=$(echo "$out" | value start_ratio)
row "Speak->StartStream one sentence (ms)" "$(echo "$out" | value start_sentence_ms)" "" "" ""
row "Speak->StartStream 50 KB (ms)" "$(echo "$out" | value start_50k_ms)" "" "" ""
row "  50 KB / one sentence" "$r" 1.2 "$r" "$(verdict "$r" 1.2)"

# 3. Memory while speaking 1 MB (synthesis runs ahead only as far as the sound buffer).
out=$(QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=1000 "$BENCH" memory "$SECONDS_MEM")
above=$(echo "$out" | value above_idle_mb)
peak=$(echo "$out" | value peak_kb)
"$BENCH" text 1048576 "$work/1mb.txt"
theirs=$( { /usr/bin/time -f '%M' timeout "$SECONDS_MEM" espeak-ng -v it --stdout -f "$work/1mb.txt" >/dev/null; } 2>&1 | tail -n 1 || true)
row "peak memory speaking 1 MB, above idle (MB)" "$above" 20 "$(ratio "$above" 20)" "$(verdict "$above" 20)"
row "  peak RSS ours / espeak-ng --stdout (MB)" "$(ratio "$peak" 1024)" "" "$(ratio "$peak" "$theirs")" "espeak-ng: $(ratio "$theirs" 1024) MB"

# 4. Rendering 20 KB of Italian.
"$BENCH" text 20480 "$work/20k.txt"
ours=$(best env QUELVOX_AUDIO=null "$BENCH" render "$work/20k.txt" "$work/ours.wav")
cli=$(best espeak-ng -v it -w "$work/cli.wav" -f "$work/20k.txt")
r=$(ratio "$ours" "$cli")
row "render 20 KB Italian to WAV (s)" "$ours" "" "" ""
row "espeak-ng -v it -w, same text (s)" "$cli" "" "" ""
row "  ours / espeak-ng" "$r" 1.0 "$r" "$(verdict "$r" 1.0)"
if command -v soxi >/dev/null; then
    row "  audio length ours / espeak-ng (s)" "$(soxi -D "$work/ours.wav")" "" "" "$(soxi -D "$work/cli.wav")"
fi
