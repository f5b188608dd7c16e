#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the developer
# build against a real PulseAudio server, a release build with the tests (built
# only) and the Debian package made from it (installed, checked, purged), the
# whole suite again under the address + undefined sanitizers, then a short run
# of every fuzz target from its seed corpus.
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
# A test that fails is run again (up to three times): the speech tests follow
# real audio clocks, and a starved 2-core CI machine can delay one of them.
# A test that passed only on a rerun is named in the summary: it still needs
# looking at.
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
        [ -n "$name" ] && reruns+=("$label: $name")
    done < <(bash scripts/ctest-reruns.sh "$log")
    rm -f "$log"
    total=${total:-0}
    bad=${bad:-0}
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    if [ "$rc" -ne 0 ] || [ "$total" -eq 0 ]; then status=1; fi
}

cmake --preset dev
cmake --build --preset dev -j "$JOBS"
run_ctest dev --preset dev -j "$JOBS" --repeat until-pass:3

# An optimising compiler warns where a debug build does not, and warnings are
# errors: the release configuration must build with its tests too.
if [ "${ORVE_SKIP_RELEASE:-0}" != 1 ]; then
    cmake --preset release-tests
    if ! cmake --build --preset release-tests -j "$JOBS"; then
        echo "The release build with the tests failed"
        status=1
    elif [ "${ORVE_SKIP_PACKAGE:-0}" != 1 ]; then
        # The Debian package from that same build, installed and checked,
        # then purged.
        if deb=$(bash scripts/package.sh release-tests | tail -n 1); then
            bash scripts/package-check.sh "$deb" || status=1
        else
            echo "Making the Debian package failed"
            status=1
        fi
    fi
fi

if [ "${ORVE_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan
    cmake --build --preset asan -j "$JOBS"
    run_ctest asan --preset asan -j "$JOBS" --repeat until-pass:3
    # A minute of a student's random session on the sanitizer build, with
    # the real sound path (scripts/soak.sh runs ten minutes by default).
    if [ "${ORVE_SKIP_SOAK:-0}" != 1 ]; then
        SOAK_REBUILD=0 bash scripts/soak.sh "${ORVE_SOAK_SECONDS:-60}" || status=1
    fi
fi

if [ "${ORVE_SKIP_FUZZ:-0}" != 1 ]; then
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$JOBS"
    # Each target starts from its committed seed corpus; what it finds goes
    # into a scratch folder, so the committed corpus stays as it is.
    bash scripts/fuzz-long.sh --seconds "${ORVE_FUZZ_SECONDS:-20}" --build build/fuzz || status=1
fi

if [ "$format_status" -ne 0 ]; then
    echo "The format check failed (see above)"
    status=1
fi
echo "Summary: $passed passed, $failed failed"
if [ ${#reruns[@]} -gt 0 ]; then
    echo "Passed only on a rerun (${#reruns[@]}):"
    printf '  %s\n' "${reruns[@]}"
fi
exit $status
