#!/usr/bin/env bash
# Configures and builds every configuration a user or a benchmark may choose:
# each configure preset (dev, release, release-tests, relwithdebinfo, asan,
# fuzz) and the one CMake build type no preset names (MinSizeRel, with the
# tests), each in its own folder under build/. Warnings are errors, and an
# optimiser can warn where a debug build does not, so each must build.
#
#   scripts/build-configs.sh [NAME...]    (default: all of them)
#
# Prints one line per configuration and exits 1 when any failed to build.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    mapfile -t names < <(cmake --list-presets 2>/dev/null | sed -nE 's/^ +"([^"]+)".*/\1/p')
    names+=(minsizerel)
fi

status=0
results=()
for name in "${names[@]}"; do
    log=$(mktemp)
    echo "== $name"
    if [ "$name" = minsizerel ]; then
        configure=(cmake -S . -B build/minsizerel -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=ON)
        build=(cmake --build build/minsizerel -j "$JOBS")
    else
        configure=(cmake --preset "$name")
        build=(cmake --build --preset "$name" -j "$JOBS")
    fi
    if "${configure[@]}" >"$log" 2>&1 && "${build[@]}" >>"$log" 2>&1; then
        results+=("$(printf '%-16s builds' "$name")")
    else
        status=1
        grep -E 'error|FAILED' "$log" | head -n 20 || tail -n 20 "$log"
        results+=("$(printf '%-16s FAILED' "$name")")
    fi
    rm -f "$log"
done
echo "== Configurations"
printf '%s\n' "${results[@]}"
exit $status
