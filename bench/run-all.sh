#!/usr/bin/env bash
# Runs every benchmark script in turn; each prints its own figures and ratios.
#
# The reading figures are also measured, in the same run, on an earlier state
# of the sources (EARLIER_REF; default: the state before the status wait that
# answers at once), checked out in a worktree under build/ and built there:
# its highlighting tick and the peak memory of its orve, beside ours.
#   EARLIER_REF=rev  the earlier state; EARLIER_REF=none skips it
set -u
cd "$(dirname "$0")"
status=0
for script in */run.sh; do
    echo "===== ${script%/run.sh}"
    bash "$script" || status=1
done

cd ..
ref=${EARLIER_REF:-}
if [ -z "$ref" ]; then
    change=$(git log --format=%H -1 -S'SoundLeftLocked' -- runtime/speech_channel.cpp 2>/dev/null || true)
    [ -n "$change" ] && ref=$(git rev-parse "$change^" 2>/dev/null || true)
fi
if [ -z "$ref" ] || [ "$ref" = none ]; then
    echo "===== earlier state: not measured (no EARLIER_REF)"
    exit $status
fi
echo "===== earlier state ($(git log -1 --format='%h %s' "$ref" | cut -c1-70))"
src=$PWD/build/earlier-src
if [ -d "$src" ]; then
    git -C "$src" checkout -q --detach "$ref"
else
    git worktree add -q --detach "$src" "$ref"
fi
# The same relative build folder as ours, so that the compiler cache serves both.
# shellcheck source=lib.sh
source bench/lib.sh
if ! SOURCE=$src BUILD=$src/build/bench bench_build bench_reader orve; then
    echo "the earlier state did not build"
    exit 1
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/ZORVELLA" "$root/grande"
cp examples/ZORVELLA/SPEECH.CFG "$root/ZORVELLA/"
export QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=null QUELVOX_ROOT="$root" XDG_CONFIG_HOME="$root/config"
echo "highlighting tick of the earlier state (its own bench_reader, same page):"
QUELVOX_NULL_SPEED=8 "$src/build/bench/bench/reader/bench_reader" --no-course --no-real-page 2>&1 |
    grep -E "near the (start|end) \(position|QV_IsTalking|own work:"
echo "peak memory of the earlier orve (GNU time):"
peak() {
    local f
    f=$(mktemp -p "$root")
    /usr/bin/time -o "$f" -f 'peak_kb %M' "$@" >/dev/null 2>&1 || true
    awk '$1 == "peak_kb" { printf "%.1f MB", $2 / 1024 }' "$f"
}
build/bench/bench/reader/bench_reader --write-page "$root/grande/index.htm" 2>/dev/null
echo "  sample course, first page read to its end: $(QUELVOX_NULL_SPEED=8 peak "$src/build/bench/reader/orve" \
    --course examples/course --read --quit-at-end)"
echo "  1 MB page, read for ${MEM_SECONDS:-20} s: $(QUELVOX_NULL_SPEED=8 peak timeout -s INT "${MEM_SECONDS:-20}" \
    "$src/build/bench/reader/orve" --course "$root/grande" --read)"
exit $status
