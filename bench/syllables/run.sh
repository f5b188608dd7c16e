#!/usr/bin/env bash
# Builds bench_syllables (release) and prints its figures: syllabifying 1 MB of
# Italian text (the sample course's pages, repeated) as UTF-8 and as UTF-16,
# best of REPEAT runs. Target: under 100 ms each. For scale, libhyphen alone
# cutting the same words with the same file in the same run; the same for
# 1 MB of invented words that never repeat (each word is cut once a call, so
# this is the worst case); and the time to load the Italian and American
# English pattern files.
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (5)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
REPEAT=${REPEAT:-5}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_syllables -j "${JOBS:-2}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The pages' text: tags and entities out, one paragraph a line.
for page in examples/course/*.htm; do
    sed -e 's/<[^>]*>/ /g' -e 's/&[a-z]*;/ /g' "$page"
done | tr -s ' \t' '  ' | grep -v '^ *$' >"$work/text.txt"

declare -A ms detail
while read -r name value rest; do
    ms[$name]=$value
    detail[$name]=$rest
done < <("$BUILD/bench/syllables/bench_syllables" "$work/text.txt" "$REPEAT")

status=0
echo "Syllabify $((${ms[bytes]} / 1024)) KiB of Italian text (best of $REPEAT):"
for unit in utf8 utf16; do
    name=split_$unit
    verdict=$(awk -v t="${ms[$name]}" 'BEGIN { print (t < 100) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    ratio=$(awk -v o="${ms[$name]}" -v p="${ms[libhyphen_alone]}" 'BEGIN { printf "%.2f", o / p }')
    printf '  %-6s %8.2f ms  %7d syllables  (libhyphen alone %.2f ms, ratio %s)  target < 100 ms  %s\n' \
        "$unit" "${ms[$name]}" "${detail[$name]}" "${ms[libhyphen_alone]}" "$ratio" "$verdict"
    echo "RESULT syllables_$name ${ms[$name]} $verdict" >>"$work/results"
done
ratio=$(awk -v o="${ms[split_distinct]}" -v p="${ms[libhyphen_distinct]}" 'BEGIN { printf "%.2f", o / p }')
printf '  1 MiB of words never repeated (worst case, for information): %.2f ms, %d syllables (libhyphen alone %.2f ms, ratio %s)\n' \
    "${ms[split_distinct]}" "${detail[split_distinct]}" "${ms[libhyphen_distinct]}" "$ratio"
printf '  load the Italian patterns %.2f ms, the American English ones %.2f ms (completed before loading)\n' \
    "${ms[load_it]}" "${ms[load_en_US]}"
cat "$work/results"
exit $status
