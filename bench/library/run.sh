#!/usr/bin/env bash
# Builds the speech library and the quelvox tool (release) and prints their
# figures, each against a peer measured in the same run:
#  1. "quelvox wave" on a 20 KB Italian text against "espeak-ng -v it -w" on
#     the same text. Target: ratio <= 1.0.
#  2. "quelvox mp3" (64 kbit/s) against "espeak-ng -v it -w" followed by
#     "lame -b 64". Target: ratio <= 1.0. The peer with "lame -b 64 -h" is
#     printed for reference.
#  3. Engine creation with 10,000 voices in SPEECH.CFG against 100 voices.
#     Targets: ratio <= 120, and under 1 s.
#  4. "quelvox mp3 --out DIR -j 2" on four texts of 4-6 KB against "-j 1" on
#     the same texts. Target: speed-up >= 1.6, every output the bytes of a
#     single rendering of its text.
# Times are the best of REPEAT runs (wall clock; the machine may be shared).
#   BUILD=dir    build folder (default build/bench)
#   KB=n         text size in KB (20), REPEAT=n (3)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
KB=${KB:-20}
REPEAT=${REPEAT:-3}
bench_build quelvox_tool bench_library
QUELVOX=$PWD/$BUILD/tools/quelvox
BENCH=$PWD/$BUILD/bench/library/bench_library
for tool in espeak-ng lame soxi; do
    command -v "$tool" >/dev/null || { echo "run.sh needs $tool"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Rendering into files needs no sound device; the silent sink keeps a sound
# server out of the figures.
export QUELVOX_AUDIO=null
export QUELVOX_ROOT=$work/root
mkdir -p "$QUELVOX_ROOT/ZORVELLA"
# The Italian voice at the engine's own speed, as espeak-ng speaks by default.
printf '[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n' >"$QUELVOX_ROOT/ZORVELLA/SPEECH.CFG"
"$BENCH" text $((KB * 1000)) >"$work/text.txt"

# The verdict in words.
within() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "within target" : "MISSED") }'; }

ours_wave() { "$QUELVOX" wave -q "$work/q.wav" -f "$work/text.txt"; }
peer_wave() { espeak-ng -v it -w "$work/e.wav" -f "$work/text.txt"; }
ours_mp3() { "$QUELVOX" mp3 -q -b 64 "$work/q.mp3" -f "$work/text.txt"; }
peer_mp3() { espeak-ng -v it -w "$work/p.wav" -f "$work/text.txt" && lame --quiet -b 64 "$work/p.wav" "$work/p.mp3"; }
peer_mp3_h() { espeak-ng -v it -w "$work/h.wav" -f "$work/text.txt" && lame --quiet -b 64 -h "$work/h.wav" "$work/h.mp3"; }

echo "== Rendering $(wc -c <"$work/text.txt") bytes of Italian text (best of $REPEAT)"
t_qw=$(best ours_wave)
t_ew=$(best peer_wave)
r=$(ratio "$t_qw" "$t_ew")
printf '  quelvox wave          %6.2f s  (%.0f s of audio)\n' "$t_qw" "$(soxi -D "$work/q.wav")"
printf '  espeak-ng -w          %6.2f s  (%.0f s of audio)\n' "$t_ew" "$(soxi -D "$work/e.wav")"
echo "  ratio $r (target <= 1.0): $(within "$r" 1.0)"

t_qm=$(best ours_mp3)
t_pm=$(best peer_mp3)
t_ph=$(best peer_mp3_h)
r=$(ratio "$t_qm" "$t_pm")
printf '  quelvox mp3           %6.2f s  (%s bit/s, %.0f s of audio)\n' "$t_qm" "$(soxi -B "$work/q.mp3")" "$(soxi -D "$work/q.mp3")"
printf '  espeak-ng + lame      %6.2f s\n' "$t_pm"
printf '  espeak-ng + lame -h   %6.2f s  (reference: ratio %s)\n' "$t_ph" "$(ratio "$t_qm" "$t_ph")"
echo "  ratio $r (target <= 1.0): $(within "$r" 1.0)"

echo "== Engine creation (median of several creations)"
espeak-ng --voices | awk 'NR > 1 { print $4 }' | tr _ ' ' | sort -u >"$work/names.txt"
out=$("$BENCH" engine "$work/names.txt" 100 10000)
echo "$out" | sed 's/^/  /'
small=$(echo "$out" | awk -F'create_ms=' '/voices=100 / { split($2, a, " "); print a[1] }')
large=$(echo "$out" | awk -F'create_ms=' '/voices=10000 / { split($2, a, " "); print a[1] }')
r=$(ratio "$large" "$small")
echo "  ratio $r (target <= 120): $(within "$r" 120)"
echo "  10,000 voices in ${large} ms (target < 1000 ms): $(within "$large" 999.99)"

echo "== Four texts of 4-6 KB rendered into a folder at once (best of $REPEAT)"
mkdir -p "$work/batch"
for n in 1 2 3 4; do
    "$BENCH" text $((3500 + n * 600)) >"$work/batch/testo$n.txt"
done
batch() { rm -rf "$work/j$1" && mkdir "$work/j$1" && "$QUELVOX" mp3 -q -j "$1" --out "$work/j$1" "$work"/batch/testo*.txt; }
batch_j1() { batch 1; }
batch_j2() { batch 2; }
t_j1=$(best batch_j1)
t_j2=$(best batch_j2)
# Every output is the bytes of a single rendering, whichever -j made it.
same=yes
for n in 1 2 3 4; do
    "$QUELVOX" mp3 -q "$work/single$n.mp3" -f "$work/batch/testo$n.txt"
    cmp -s "$work/j1/testo$n.mp3" "$work/j2/testo$n.mp3" || same=no
    cmp -s "$work/j1/testo$n.mp3" "$work/single$n.mp3" || same=no
done
speedup=$(ratio "$t_j1" "$t_j2")
printf '  quelvox mp3 --out -j 2  %6.2f s  (%s bytes of text)\n' "$t_j2" "$(cat "$work"/batch/testo*.txt | wc -c)"
printf '  quelvox mp3 --out -j 1  %6.2f s\n' "$t_j1"
echo "  outputs identical to single renderings: $same"
echo "  speed-up $speedup (target >= 1.6): $(awk -v r="$speedup" 'BEGIN { print (r >= 1.6 ? "within target" : "MISSED") }')"
