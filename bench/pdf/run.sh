#!/usr/bin/env bash
# Builds bench_pdf (release), has it write a 300-page textbook-like PDF (two
# columns on half the pages, a running header and the page number on every
# page, ligature characters, words hyphenated at line ends), and prints:
#  - all its text in reading order (the voice's text of the whole book) as
#    a process, against pdftotext (poppler-utils) on the same file in the
#    same run, best of REPEAT each: ratio, target <= 1.5. The reader reads a
#    book's words in the background with a document per thread; the target
#    is checked with THREADS of them (2), the one-thread ratio shown beside.
#    Both are CPU-bound: on a machine busy with other work the wall times
#    (and so the ratios) move; the user CPU seconds are printed too;
#  - the first page shown (open, its words, its picture at 150 dpi), target
#    <= 1000 ms; opening; a page's words and their reading order; a page's
#    picture at 150 dpi (mean and worst of every tenth page).
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (3)   PAGES=n (300)
#   THREADS=n  documents reading the book's words at once (2)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
REPEAT=${REPEAT:-3}
PAGES=${PAGES:-300}
THREADS=${THREADS:-2}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_pdf -j "${JOBS:-2}" >/dev/null
command -v pdftotext >/dev/null || { echo "pdftotext (poppler-utils) is not installed"; exit 1; }
export QT_QPA_PLATFORM=offscreen
bench=$BUILD/bench/pdf/bench_pdf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" write "$work/book.pdf" "$PAGES" 2>/dev/null
echo "Book: $PAGES pages, $(($(stat -c %s "$work/book.pdf") / 1024)) KiB"

# Best wall time of REPEAT runs of a command, in ms.
best_ms() {
    local best="" start end ms
    for _ in $(seq "$REPEAT"); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        ms=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

# User CPU seconds of one run of a command.
cpu_s() {
    /usr/bin/time -f '%U' -o "$work/cpu" "$@" >/dev/null 2>&1
    cat "$work/cpu"
}

status=0
peer=$(best_ms pdftotext "$work/book.pdf" "$work/peer.txt")
single=$(best_ms "$bench" extract "$work/book.pdf" 1)
ours=$(best_ms "$bench" extract "$work/book.pdf" "$THREADS")
words=$("$bench" extract "$work/book.pdf" 2>&1 >/dev/null | awk '$1 == "words" { print $2 }')
ratio=$(awk -v o="$ours" -v p="$peer" 'BEGIN { printf "%.2f", o / p }')
single_ratio=$(awk -v o="$single" -v p="$peer" 'BEGIN { printf "%.2f", o / p }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5) ? "PASS" : "FAIL" }')
[ "$verdict" = PASS ] || status=1
printf 'All text in reading order (%d words): %d ms with %d threads, %d ms with one; pdftotext %d ms
' \
    "$words" "$ours" "$THREADS" "$single" "$peer"
printf '  ratio %s (one thread %s)  target <= 1.5  %s\n' "$ratio" "$single_ratio" "$verdict"
printf '  user CPU: ours %s s (one thread), pdftotext %s s\n' "$(cpu_s "$bench" extract "$work/book.pdf" 1)" \
    "$(cpu_s pdftotext "$work/book.pdf" "$work/peer.txt")"
echo "RESULT pdf_extract_ratio $ratio $verdict" >>"$work/results"

declare -A figure
while read -r name value; do
    figure[$name]=$value
done < <("$bench" timings "$work/book.pdf" "$REPEAT" 2>/dev/null)
verdict=$(awk -v t="${figure[first_page_ms]}" 'BEGIN { print (t <= 1000) ? "PASS" : "FAIL" }')
[ "$verdict" = PASS ] || status=1
printf 'First page shown (open, words, picture at 150 dpi): %.1f ms  target <= 1000 ms  %s\n' \
    "${figure[first_page_ms]}" "$verdict"
echo "RESULT pdf_first_page_ms ${figure[first_page_ms]} $verdict" >>"$work/results"
printf 'Open %.1f ms; a page'"'"'s words %.2f ms and their reading order %.2f ms; a picture at 150 dpi %.1f ms mean, %.1f ms worst\n' \
    "${figure[open_ms]}" "${figure[page_words_ms]}" "${figure[page_order_ms]}" "${figure[render_mean_ms]}" \
    "${figure[render_worst_ms]}"
cat "$work/results"
exit $status
