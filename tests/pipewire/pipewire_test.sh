#!/usr/bin/env bash
# The real sound path on PipeWire, as Debian's desktop plays sound: a private
# PipeWire (with WirePlumber and pipewire-pulse) and a null sink, started
# headless for this test and stopped at its end. Through it:
#   1. the library's real-sound test (speech reaches the sink, word events in
#      order and within the stream);
#   2. a reading by the reader (--read --quit-at-end --trace) with the Italian
#      voice, the sink's monitor recorded: the speech was heard on PipeWire,
#      and every tick with a spoken word highlights that word.
#   pipewire_test.sh ENGINES_TESTS ORVE
# Exits 77 (skipped) when PipeWire is not installed (scripts/install-deps.sh
# installs it).
set -euo pipefail
engines=$1
orve=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../bench/lib.sh
source "$src/bench/lib.sh"
for tool in pipewire wireplumber pipewire-pulse pactl parec; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
recorder=""
cleanup() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null
    pipewire_server_stop "$work/pw"
    rm -rf "$work"
}
trap cleanup EXIT
pipewire_server_start "$work/pw"
pactl load-module module-null-sink sink_name=null rate=22050 channels=1 >/dev/null
# Streams go to it by name: without a desktop session, WirePlumber may not
# take a default sink from pactl.
export PULSE_SINK=null
pactl set-default-sink null 2>/dev/null || true
pactl info | grep -E '^Server Name'

echo "== the library's real-sound test on PipeWire"
ORVE_REAL_PULSE=1 ORVE_SOUND_SERVER=$PULSE_SERVER QT_QPA_PLATFORM=offscreen "$engines" \
    --gtest_filter='Voices/RealSoundVoices.SpeechReachesTheSinkWithWordEventsInStep/EspeakNg' >"$work/engines.log" 2>&1 ||
    { cat "$work/engines.log"; echo "FAILED: the real-sound test on PipeWire"; exit 1; }
cat "$work/engines.log"
if grep -q SKIPPED "$work/engines.log" || ! grep -q '\[  PASSED  \] 1 test' "$work/engines.log"; then
    echo "FAILED: the real-sound test did not run on PipeWire"
    exit 1
fi

echo "== a reading on PipeWire"
root=$work/root
mkdir -p "$root/ZORVELLA" "$root/config"
printf '[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n' >"$root/ZORVELLA/SPEECH.CFG"
parec --device=null.monitor --raw --format=s16le --rate=22050 --channels=1 "$work/monitor.raw" &
recorder=$!
QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=pulse QUELVOX_ROOT=$root XDG_CONFIG_HOME=$root/config \
    QUELVOX_EVENT_LOG=$root/words.log timeout 120 "$orve" --course "$src/tests/data/reader_app/course" \
    --read --quit-at-end --trace "$work/trace.tsv" || { echo "FAILED: the reading did not end cleanly"; exit 1; }
sleep 0.5
kill -INT "$recorder"
wait "$recorder" || true
recorder=""
# Sound was heard: samples louder than the idle sink's silence, about as
# many as the voice spoke (100 ms at least).
loud=$(od -An -v -t d2 -w2 "$work/monitor.raw" | awk '$1 > 500 || $1 < -500 { n++ } END { print n + 0 }')
echo "loud samples on the sink's monitor: $loud"
if [ "$loud" -lt 2205 ]; then
    echo "FAILED: the reading was not heard on PipeWire"
    exit 1
fi
words=$(wc -l <"$root/words.log" 2>/dev/null || echo 0)
echo "words the library reported: $words"
[ "$words" -gt 0 ] || { echo "FAILED: no word events"; exit 1; }
bash "$src/scripts/check-trace.sh" "$work/trace.tsv" || { echo "FAILED: a tick off the spoken word"; exit 1; }
echo "PipeWire: ok"
