#!/usr/bin/env bash
# Builds bench_reader (release) and prints the reading engine's figures: the
# highlighting tick on a 1 MB page near its start and end, against counting
# from the prefix's HTML on every tick, the highlight accuracy on the sample
# course read end to end with the Italian voice on the silent sink, and a long
# real-world page (seduta.htm, about 10 minutes at 8 times real time): ticks
# on the spoken word and words highlighted at least once, in order.
#   BUILD=dir  build folder (default build/bench)
#   SPEED=n    how many times faster than real time the silent sink runs (8)
#   any arguments go to bench_reader (--page-kb N, --no-course,
#   --real-page FILE, --no-real-page)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_reader -j "${JOBS:-2}"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/ZORVELLA"
cp examples/ZORVELLA/SPEECH.CFG "$root/ZORVELLA/"
QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=null QUELVOX_NULL_SPEED="${SPEED:-8}" QUELVOX_ROOT="$root" \
    "$BUILD/bench/reader/bench_reader" "$@"

# From the Space key to the first sound, beside a click on play.
bash bench/reader/space_to_sound.sh
