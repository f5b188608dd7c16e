#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the release
# build with its tests against a real PulseAudio server (an optimiser warns
# where a debug build does not, and warnings are errors) and the Debian package
# made from it (installed, checked, purged), the whole suite again on the debug
# build with the address + undefined sanitizers (assertions on), a minute's
# soak, then a short run of every fuzz target from its seed corpus. A separate
# plain debug build would add ten minutes and find nothing these two do not.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

if [ "${ORVE_SKIP_INSTALL:-0}" != 1 ]; then
    bash scripts/install-deps.sh
fi

format_status=0
bash scripts/check-format.sh || format_status=1

# shellcheck source=pulse-server.sh
source scripts/pulse-server.sh start
# A server that was running already (another checkout's) is left running.
if [ "${ORVE_PULSE_STARTED:-0}" = 1 ]; then
    trap 'bash scripts/pulse-server.sh stop' EXIT
fi

status=0
passed=0
failed=0
reruns=()
# Runs one ctest pass, echoing its output, and adds its counts to the totals.
# A test that fails is run again (up to three times) only to tell a flaky
# test from a broken one: a test that passed only on a rerun still fails the
# run, and the summary names it. The tests wait on conditions and read the
# speech events themselves, so load alone must not fail one.
run_ctest() {
    local label=$1
    shift
    local log
    log=$(mktemp)
    local rc
    set +e
    ctest "$@" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
    local total bad
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
    local name
    while IFS= read -r name; do
        if [ -n "$name" ]; then
            reruns+=("$label: $name")
            status=1
        fi
    done < <(bash scripts/ctest-reruns.sh "$log")
    rm -f "$log"
    total=${total:-0}
    bad=${bad:-0}
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    if [ "$rc" -ne 0 ] || [ "$total" -eq 0 ]; then status=1; fi
}

# Each step says how long it took: CI must stay well under half an hour.
step_start=$SECONDS
step_done() {
    echo "== $1 took $((SECONDS - step_start)) s"
    step_start=$SECONDS
}

cmake --preset release-tests
cmake --build --preset release-tests -j "$JOBS"
step_done "release build with the tests"
run_ctest release --preset release-tests -j "$JOBS" --repeat until-pass:3
step_done "release suite"
if [ "${ORVE_SKIP_PACKAGE:-0}" != 1 ]; then
    # The Debian package from that same build, installed and checked, then
    # purged.
    if deb=$(bash scripts/package.sh release-tests | tail -n 1); then
        bash scripts/package-check.sh "$deb" || status=1
    else
        echo "Making the Debian package failed"
        status=1
    fi
    step_done "package"
fi

if [ "${ORVE_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan
    cmake --build --preset asan -j "$JOBS"
    step_done "sanitizer build"
    run_ctest asan --preset asan -j "$JOBS" --repeat until-pass:3
    step_done "sanitizer suite"
    # A minute of a student's random session on the sanitizer build, with
    # the real sound path (scripts/soak.sh runs ten minutes by default).
    if [ "${ORVE_SKIP_SOAK:-0}" != 1 ]; then
        SOAK_REBUILD=0 bash scripts/soak.sh "${ORVE_SOAK_SECONDS:-60}" || status=1
        step_done "soak"
    fi
fi

if [ "${ORVE_SKIP_FUZZ:-0}" != 1 ]; then
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$JOBS" --target fuzzers
    # Each target starts from its committed seed corpus; what it finds goes
    # into a scratch folder, so the committed corpus stays as it is.
    bash scripts/fuzz-long.sh --seconds "${ORVE_FUZZ_SECONDS:-20}" --build build/fuzz || status=1
    step_done "fuzzing"
fi

if [ "$format_status" -ne 0 ]; then
    echo "The format check failed (see above)"
    status=1
fi
echo "Summary: $passed passed, $failed failed"
if [ ${#reruns[@]} -gt 0 ]; then
    echo "Passed only on a rerun, counted as failing (${#reruns[@]}):"
    printf '  %s\n' "${reruns[@]}"
fi
exit $status
