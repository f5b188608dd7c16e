#!/usr/bin/env bash
# Runs the release suite and the sanitizer suite ROUNDS times, both at once in
# every round (each loads the machine for the other) with stress-ng busy on
# LOAD_CPUS more cores, and names every test that failed at least once,
# including those that passed only on a rerun. A suite that cannot flake
# shows none. Both builds must be there (scripts/test.sh makes them).
#   scripts/flake-hunt.sh [ROUNDS]      (default 5; LOAD_CPUS=2, JOBS=2)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
load_cpus=${LOAD_CPUS:-2}
jobs=${JOBS:-2}
for preset in release-tests asan; do
    if [ ! -f "build/$preset/CTestTestfile.cmake" ]; then
        echo "No build/$preset: build both presets first" >&2
        exit 2
    fi
done
command -v stress-ng >/dev/null || { echo "stress-ng is not installed" >&2; exit 2; }

logs=$(mktemp -d)
stress_pid=
sampler_pid=
stop_load() {
    for pid in $stress_pid $sampler_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stress_pid=
    sampler_pid=
}

# shellcheck source=pulse-server.sh
source scripts/pulse-server.sh start
# The load goes with the script, however it ends; a server that was running
# already (another checkout's) is left running.
cleanup() {
    stop_load
    if [ "${ORVE_PULSE_STARTED:-0}" = 1 ]; then
        bash scripts/pulse-server.sh stop
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

status=0
for round in $(seq 1 "$rounds"); do
    stress-ng --cpu "$load_cpus" --quiet &
    stress_pid=$!
    # The one-minute load average every 15 s, to show the load was there.
    (while sleep 15; do cut -d' ' -f1 /proc/loadavg; done) >"$logs/load-$round" &
    sampler_pid=$!
    start=$SECONDS
    ctest --preset release-tests -j "$jobs" --repeat until-pass:3 >"$logs/release-$round" 2>&1 &
    release_pid=$!
    ctest --preset asan -j "$jobs" --repeat until-pass:3 >"$logs/asan-$round" 2>&1 &
    asan_pid=$!
    release_rc=0
    asan_rc=0
    wait "$release_pid" || release_rc=$?
    wait "$asan_pid" || asan_rc=$?
    stop_load
    load=$(sort -n "$logs/load-$round" | awk '{ v[NR] = $1; s += $1 } END { if (NR) printf "load min %.2f mean %.2f", v[1], s / NR; else printf "load not sampled" }')
    for suite in release asan; do
        log="$logs/$suite-$round"
        rc=$release_rc
        [ "$suite" = asan ] && rc=$asan_rc
        summary=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
        reruns=$(bash scripts/ctest-reruns.sh "$log" | paste -sd, -)
        echo "round $round $suite: ${summary:-no summary} (exit $rc, $((SECONDS - start)) s, $load)"
        if [ -n "$reruns" ]; then
            echo "  passed only on a rerun: $reruns"
            status=1
        fi
        if [ "$rc" -ne 0 ]; then
            grep -E '^\s+[0-9]+ - ' "$log" | sed 's/^/  failed: /' || true
            status=1
        fi
    done
done
echo "Logs: $logs"
exit $status
