#!/usr/bin/env bash
# From the Space key to the first sound the student hears: the reader's real
# window (offscreen) on the sample course with the Italian voice through the
# PulseAudio path, the null sink's monitor recorded with parec. Prints the
# median for the Space key beside the same start by a click on the play
# button (target: Space <= 60 ms median).
#   BUILD=dir   build folder (default build/bench)
#   ROUNDS=n    starts of each kind (default 15)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
bench_build bench_space_to_sound
pulse_shared_start
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/ZORVELLA"
cp examples/ZORVELLA/SPEECH.CFG "$root/ZORVELLA/"
QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=pulse QUELVOX_ROOT="$root" \
    "$BUILD/bench/reader/bench_space_to_sound" "$PWD/examples/course" "${ROUNDS:-15}"
