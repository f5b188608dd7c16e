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

# shellcheck source=pulse-server.sh
source scripts/pulse-server.sh start
trap 'bash scripts/pulse-server.sh stop' EXIT

status=0
cmake --preset dev
cmake --build --preset dev -j "$JOBS"
ctest --preset dev -j "$JOBS" || status=1

if [ "${ORVE_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan
    cmake --build --preset asan -j "$JOBS"
    ctest --preset asan -j "$JOBS" || status=1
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

exit $status
