#!/usr/bin/env bash
# Builds bench_ocr (release) and measures text recognition on an Italian A4
# page drawn at 300 dpi ("scan") and a phone photo of it ("photo": turned 3
# degrees, a shadow from one corner, blurred, noisy, at 60%), against the
# tesseract command on the same images in the same run, one thread each
# (OMP_THREAD_LIMIT=1), with default settings and with Sauvola thresholding
# (-c thresholding_method=1), at the dpi the reader takes each image at.
# Figures: word accuracy (the known words found in order) and CPU seconds per
# page (user + system, model loading included for both), best of REPEAT.
# Targets: accuracy scan >= 99%, photo >= 95%; time on the scan <= 1.2 x
# tesseract with default settings (on the photo the command finds next to no
# text, and takes less time for it: that ratio is for information). The machine may be shared: the load average is printed
# with the figures, and CPU time (not wall time) is compared.
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (3)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
REPEAT=${REPEAT:-3}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_ocr -j "${JOBS:-2}" >/dev/null
bench=$BUILD/bench/ocr/bench_ocr
cores=$(nproc) # before OMP_THREAD_LIMIT, which nproc honours
export QT_QPA_PLATFORM=offscreen
# The command gets the limit; bench_ocr sets it for itself as the reader does.
tess=(env OMP_THREAD_LIMIT=1 tesseract)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo_dpi=$("$bench" write "$work" 2>/dev/null | awk '$1 == "photo_dpi" { print $2 }')

# best_cpu OUT COMMAND...: runs COMMAND REPEAT times (stdout to OUT), prints
# the least user + system seconds.
best_cpu() {
    local out=$1 best="" t
    shift
    for _ in $(seq "$REPEAT"); do
        /usr/bin/time -o "$work/time" -f '%U %S' "$@" >"$out" 2>/dev/null || true
        t=$(awk '{ printf "%.3f", $1 + $2 }' "$work/time")
        best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
    done
    echo "$best"
}

status=0
echo "Text recognition, one A4 page, one thread (load average before: $(cut -d' ' -f1-3 /proc/loadavg), $cores cores)"
for image in scan photo; do
    dpi=300
    [ $image = photo ] && dpi=$photo_dpi
    ours=$(best_cpu "$work/$image.ours" "$bench" read "$work/$image.png")
    plain=$(best_cpu "$work/$image.plain" "${tess[@]}" "$work/$image.png" - -l ita --dpi "$dpi")
    sauvola=$(best_cpu "$work/$image.sauvola" "${tess[@]}" "$work/$image.png" - -l ita --dpi "$dpi" -c thresholding_method=1)
    acc() { "$bench" accuracy "$work/text.txt" "$1" 2>/dev/null; }
    a_ours=$(acc "$work/$image.ours")
    a_plain=$(acc "$work/$image.plain")
    a_sauvola=$(acc "$work/$image.sauvola")
    target=99
    [ $image = photo ] && target=95
    verdict=$(awk -v a="$a_ours" -v t="$target" 'BEGIN { print (a >= t) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    printf '  %-5s words %5.1f%%  (tesseract %5.1f%%, with Sauvola %5.1f%%)  target >= %d%%  %s\n' \
        $image "$a_ours" "$a_plain" "$a_sauvola" $target "$verdict"
    ratio=$(awk -v o="$ours" -v p="$plain" 'BEGIN { printf "%.2f", o / p }')
    ratio_s=$(awk -v o="$ours" -v p="$sauvola" 'BEGIN { printf "%.2f", o / p }')
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "PASS" : "FAIL" }')
    if [ $image = photo ]; then
        verdict="(for information)"
    elif [ "$verdict" != PASS ]; then
        status=1
    fi
    printf '  %-5s cpu %6.2f s  (tesseract %.2f s, ratio %s; with Sauvola %.2f s, ratio %s)  target <= 1.2  %s\n' \
        $image "$ours" "$plain" "$ratio" "$sauvola" "$ratio_s" "$verdict"
    echo "RESULT ocr_${image}_accuracy $a_ours" >>"$work/results"
    echo "RESULT ocr_${image}_cpu_ratio $ratio $verdict" >>"$work/results"
done
threads=$(env -u OMP_THREAD_LIMIT "$bench" read "$work/scan.png" 2>&1 >/dev/null | awk '$1 == "threads_max" { print $2 }')
verdict=$(awk -v t="$threads" 'BEGIN { print (t <= 2) ? "PASS" : "FAIL" }')
[ "$verdict" = PASS ] || status=1
echo "  threads of the process while recognising, OMP_THREAD_LIMIT unset by the caller: $threads (the recogniser runs on the main thread; tesseract would add 3 here)  target <= 2  $verdict"
echo "RESULT ocr_threads $threads $verdict" >>"$work/results"
# A 20-page scanned PDF recognised as the book pane does it: the owning
# thread's longest wait while recognising (target <= 100 ms) and the peak
# memory (target <= 400 MB; the tesseract command's peak on one page beside it).
"$bench" book "$work/scan.png" "${BOOK_PAGES:-20}" >"$work/book" 2>/dev/null || status=1
wait_ms=$(awk '$1 == "longest_wait_ms" { print $2 }' "$work/book")
peak=$(awk '$1 == "peak_mb" { print $2 }' "$work/book")
book_s=$(awk '$1 == "seconds" { print $2 }' "$work/book")
pages=$(awk '$1 == "pages" { print $2 }' "$work/book")
/usr/bin/time -o "$work/time" -f '%M' "${tess[@]}" "$work/scan.png" - -l ita --dpi 300 >/dev/null 2>&1 || true
tess_mb=$(awk '{ printf "%.0f", $1 / 1024 }' "$work/time")
verdict=$(awk -v w="$wait_ms" 'BEGIN { print (w != "" && w <= 100) ? "PASS" : "FAIL" }')
[ "$verdict" = PASS ] || status=1
echo "  book of $pages scanned pages: $book_s s; longest wait of the window's thread while recognising $wait_ms ms  target <= 100 ms  $verdict"
echo "RESULT ocr_book_longest_wait_ms $wait_ms $verdict" >>"$work/results"
verdict=$(awk -v m="$peak" 'BEGIN { print (m != "" && m <= 400) ? "PASS" : "FAIL" }')
[ "$verdict" = PASS ] || status=1
ratio=$(awk -v o="$peak" -v p="$tess_mb" 'BEGIN { printf "%.2f", o / p }')
echo "  peak memory recognising them $peak MB (tesseract on one page $tess_mb MB, ratio $ratio)  target <= 400 MB  $verdict"
echo "RESULT ocr_book_peak_mb $peak $verdict" >>"$work/results"
echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/results"
exit $status
