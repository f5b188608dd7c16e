#!/usr/bin/env bash
# Runs every fuzz target, one after the other, for a fixed time each, starting
# from its committed seed corpus (fuzz/<target>/corpus), and prints per target
# the runs, the coverage (cov: edges, ft: features) and any crash.
#
#   scripts/fuzz-long.sh [--seconds N] [--build DIR] [--keep DIR] [--except NAME]... [TARGET...]
#
#   --seconds N   time per target (default 600, i.e. 10 minutes)
#   --build DIR   a fuzz build to use as it is (default: configure and build
#                 the "fuzz" preset into build/fuzz)
#   --keep DIR    keep what each target found in DIR/<target>/ (default: a
#                 scratch folder, removed afterwards)
#   --except NAME a target left out of this run (named in the summary)
#   TARGET        names such as profile or fuzz_profile (default: every target)
#
# A crash, leak or hang leaves its input in fuzz/<target>/crashes/ (committed
# as a reproducer once understood) and makes the script exit 1. The seed
# corpora are only read. Run it with `nice` on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
build=""
keep=""
targets=()
except=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
        --except) except+=("${2#fuzz_}"); shift 2 ;;
        -h|--help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "fuzz-long.sh: unknown option $1" >&2; exit 2 ;;
        *) targets+=("${1#fuzz_}"); shift ;;
    esac
done
case "$seconds" in
    ''|*[!0-9]*|0) echo "fuzz-long.sh: --seconds needs a positive whole number" >&2; exit 2 ;;
esac

if [ -z "$build" ]; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" --target fuzzers
    build=build/fuzz
fi
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/*/; do
        name=$(basename "$dir")
        [ -f "fuzz/$name/fuzz_$name.cpp" ] && targets+=("$name")
    done
fi

if [ ${#except[@]} -gt 0 ]; then
    kept=()
    for name in "${targets[@]}"; do
        [[ " ${except[*]} " == *" $name "* ]] && continue
        kept+=("$name")
    done
    targets=("${kept[@]}")
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
report=()
for name in "${targets[@]}"; do
    exe=$(find "$build/fuzz" -maxdepth 2 -type f -executable -name "fuzz_$name" | head -n 1)
    if [ -z "$exe" ]; then
        echo "fuzz-long.sh: no fuzz_$name in $build" >&2
        status=1
        report+=("$(printf '%-12s %s' "$name" "not built")")
        continue
    fi
    seeds="fuzz/$name/corpus"
    [ -d "$seeds" ] || { echo "fuzz-long.sh: $seeds is missing" >&2; status=1; continue; }
    work=${keep:-$scratch}/$name
    artifacts="$scratch/$name-artifacts"
    mkdir -p "$work" "$artifacts"
    log="$scratch/$name.log"
    echo "== fuzz_$name: $seconds s from $(find "$seeds" -type f | wc -l) seeds"
    start=$(date +%s)
    set +e
    # The first folder receives new inputs; the seed folder is only read.
    "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1
    rc=$?
    set -e
    elapsed=$(($(date +%s) - start))
    # The last progress line carries the coverage: "#N  DONE cov: C ft: F corp: ...".
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
    corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$last")
    outcome="no crash"
    if [ "$rc" -ne 0 ]; then
        status=1
        outcome="FAILED (exit $rc)"
        if [ -n "$(ls -A "$artifacts")" ]; then
            mkdir -p "fuzz/$name/crashes"
            cp "$artifacts"/* "fuzz/$name/crashes/"
            outcome="$outcome: fuzz/$name/crashes/$(find "$artifacts" -type f -printf "%f\n" | head -n 1)"
        fi
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 5 || true
    fi
    tail -n 2 "$log"
    report+=("$(printf '%-12s %5ss %11s runs %7s/s  cov %5s  ft %6s  corpus %5s  %s' \
        "$name" "$elapsed" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$outcome")")
done

echo "== Fuzzing summary ($seconds s per target)"
printf '%s\n' "${report[@]}"
for name in "${except[@]}"; do
    printf '%-12s %s\n' "$name" "left out of this run (--except)"
done
exit $status
