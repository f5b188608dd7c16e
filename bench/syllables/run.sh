#!/usr/bin/env bash
# Builds bench_syllables (release) and prints its figures: syllabifying 1 MB of
# Italian text (the sample course's pages, repeated) as UTF-8 and as UTF-16,
# best of REPEAT runs. Target: under 100 ms each. For scale, libhyphen alone
# cutting the same words with the same file in the same run; the same for
# 1 MB of invented words that never repeat (each word is cut once a call, so
# this is the worst case); and the time to load the Italian and American
# English pattern files.
# Then scan mode as heard: how long after its first sample is heard each
# syllable's event reaches the owner (the engine benchmark's word-event figure,
# read syllable by syllable), against the same text read word by word in the
# same run; on the silent sink at real pace and on the sound server when one
# answers. Targets as for words: mean <= 5 ms, p99 <= 15 ms.
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (5)
#   SENTENCES=n  sentences read for the scan-mode figures (6)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
REPEAT=${REPEAT:-5}
bench_build bench_syllables engines_bench
SENTENCES=${SENTENCES:-6}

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

echo "Scan mode: events late against the heard sample ($SENTENCES sentences):"
lateness() {
    local label=$1 out words scan mean p99 verdict
    shift
    words=$(env "$@" "$BUILD/bench/engines/engines_bench" timing "$SENTENCES")
    scan=$(env "$@" "$BUILD/bench/engines/engines_bench" timing "$SENTENCES" scan)
    for figure in mean p99; do
        local target=5
        [ $figure = p99 ] && target=15
        out=$(echo "$scan" | awk -v k="late_${figure}_ms" '$1 == k { print $2 }')
        peer=$(echo "$words" | awk -v k="late_${figure}_ms" '$1 == k { print $2 }')
        verdict=$(awk -v a="$out" -v t="$target" 'BEGIN { print (a <= t) ? "PASS" : "FAIL" }')
        [ "$verdict" = PASS ] || status=1
        printf '  %-12s %-4s %6.2f ms over %4d syllables  (by words %6.2f ms over %4d words)  target <= %d ms  %s\n' \
            "$label" "$figure" "$out" "$(echo "$scan" | awk '$1 == "words" { print $2 }')" "$peer" \
            "$(echo "$words" | awk '$1 == "words" { print $2 }')" "$target" "$verdict"
        echo "RESULT syllables_scan_${label// /_}_$figure $out $verdict" >>"$work/results"
    done
}
lateness "silent sink" QUELVOX_AUDIO=null QUELVOX_NULL_SPEED=1
if pactl info >/dev/null 2>&1; then
    lateness "sound server" QUELVOX_AUDIO=pulse
else
    echo "  (no PulseAudio server answers: source scripts/pulse-server.sh start for the sound-server figures)"
fi
cat "$work/results"
exit $status
