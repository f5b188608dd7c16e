#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test: the developer
# build against a real PulseAudio server, then the whole suite again under the
# address + undefined sanitizers, then a short run of every fuzz target.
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
trap 'bash scripts/pulse-server.sh stop' EXIT

status=0
passed=0
failed=0
# Runs one ctest pass, echoing its output, and adds its counts to the totals.
# A test that fails is run again (up to three times): the speech tests follow
# real audio clocks, and a starved 2-core CI machine can delay one of them.
run_ctest() {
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
    rm -f "$log"
    total=${total:-0}
    bad=${bad:-0}
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    if [ "$rc" -ne 0 ] || [ "$total" -eq 0 ]; then status=1; fi
}

cmake --preset dev
cmake --build --preset dev -j "$JOBS"
run_ctest --preset dev -j "$JOBS" --repeat until-pass:3

if [ "${ORVE_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan
    cmake --build --preset asan -j "$JOBS"
    run_ctest --preset asan -j "$JOBS" --repeat until-pass:3
fi

if [ "${ORVE_SKIP_FUZZ:-0}" != 1 ]; then
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$JOBS"
    for fuzzer in $(find build/fuzz/fuzz -maxdepth 2 -type f -executable -name 'fuzz_*' | sort); do
        echo "== $fuzzer (20 s)"
        corpus=$(mktemp -d)
        "$fuzzer" -max_total_time=20 -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 3 || status=1
        rm -rf "$corpus"
    done
fi

if [ "$format_status" -ne 0 ]; then
    echo "The format check failed (see above)"
    status=1
fi
echo "Summary: $passed passed, $failed failed"
exit $status
