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
#    picture at 150 dpi (mean and worst of every tenth page);
#  - the book read in the reader's window (bench_book_play, the Italian
#    voice on the tests' PulseAudio null sink, its monitor recorded): Play
#    -> first sound on every STEP-th page and the last, target <= 300 ms on
#    any page, beside espeak-ng started on the same page's text; each page
#    read READ_MS and stopped: the words highlighted in order (target >=
#    99.5%) and every tick on the spoken word (scripts/check-trace.sh); the
#    window's peak memory with the whole book open and read through it
#    (target <= 300 MB), beside pdftotext's on the book.
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (3)   PAGES=n (300)
#   THREADS=n  documents reading the book's words at once (2)
#   STEP=n (10)  READ_MS=n (6000)  BOOK_VERBOSE=1: each page's figures
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
BUILD=${BUILD:-build/bench}
REPEAT=${REPEAT:-3}
PAGES=${PAGES:-300}
THREADS=${THREADS:-2}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target bench_pdf bench_book_play -j "${JOBS:-2}" >/dev/null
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
# The work itself, which the machine's load does not move: instructions in
# user space of one run each (one thread), where perf may count them.
instructions() {
    perf stat -x, -e instructions:u -o "$work/perf" "$@" >/dev/null 2>&1 || return 1
    # A virtual machine may have no counters ("<not supported>"): no figure.
    awk -F, '$3 ~ /instructions/ && $1 ~ /^[0-9]+$/ { print $1 }' "$work/perf"
}
if command -v perf >/dev/null && ours_i=$(instructions "$bench" extract "$work/book.pdf" 1) &&
    peer_i=$(instructions pdftotext "$work/book.pdf" "$work/peer.txt") && [ -n "$ours_i" ] && [ -n "$peer_i" ]; then
    printf '  instructions (user, one thread): ours %.2f G, pdftotext %.2f G, ratio %s  (load %s)\n' \
        "$(awk -v i="$ours_i" 'BEGIN { print i / 1e9 }')" "$(awk -v i="$peer_i" 'BEGIN { print i / 1e9 }')" \
        "$(ratio "$ours_i" "$peer_i")" "$(cut -d' ' -f1 /proc/loadavg)"
fi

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

# The book in the reader's window.
if command -v parec >/dev/null && command -v espeak-ng >/dev/null; then
    pulse_shared_start
    mkdir -p "$work/root/ZORVELLA" "$work/config"
    cp examples/ZORVELLA/SPEECH.CFG "$work/root/ZORVELLA/"
    unset figure
    declare -A figure
    while read -r name value _; do
        figure[$name]=$value
    done < <(QUELVOX_AUDIO=pulse QUELVOX_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" \
        "$BUILD/bench/pdf/bench_book_play" "$work/book.pdf" "$PWD/examples/course" "$work/book-trace.tsv" \
        "${STEP:-10}" "${READ_MS:-6000}" || true)
    load=$(cut -d' ' -f1 /proc/loadavg)
    worst=${figure[play_sound_worst_ms]:--1}
    verdict=$(awk -v t="$worst" 'BEGIN { print (t >= 0 && t <= 300) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    printf 'Play -> first sound on %s pages: median %s ms, p90 %s ms, worst %s ms  target <= 300 ms on any page  %s\n' \
        "${figure[pages]:-0}" "${figure[play_sound_median_ms]:--}" "${figure[play_sound_p90_ms]:--}" "$worst" "$verdict"
    printf '  espeak-ng started on the page'"'"'s text: median %s ms, worst %s ms; ratio of the medians %s  (load %s)\n' \
        "${figure[peer_sound_median_ms]:--}" "${figure[peer_sound_worst_ms]:--}" \
        "$(awk -v o="${figure[play_sound_median_ms]:-0}" -v p="${figure[peer_sound_median_ms]:-0}" \
            'BEGIN { printf "%.2f", (p > 0 ? o / p : 0) }')" "$load"
    echo "RESULT pdf_play_first_sound_worst_ms $worst $verdict" >>"$work/results"
    share=$(awk -v a="${figure[words_in_order]:-0}" -v b="${figure[words]:-0}" 'BEGIN { printf "%.2f", (b > 0 ? 100 * a / b : 0) }')
    verdict=$(awk -v s="$share" 'BEGIN { print (s >= 99.5) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    printf 'Words read in order: %s of %s (%s%%)  target >= 99.5%%  %s\n' "${figure[words_in_order]:-0}" \
        "${figure[words]:-0}" "$share" "$verdict"
    echo "RESULT pdf_words_in_order_pct $share $verdict" >>"$work/results"
    ticks=$(bash scripts/check-trace.sh --session "$work/book-trace.tsv" 2>/dev/null | head -n 1 | awk '{ print $1 }') || true
    verdict=$(awk -v t="$ticks" 'BEGIN { split(t, f, "/"); print (f[2] > 0 && f[1] == f[2]) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    printf 'Ticks on the spoken word (check-trace.sh): %s  target all  %s\n' "$ticks" "$verdict"
    echo "RESULT pdf_ticks_on_word $ticks $verdict" >>"$work/results"
    peak_mb=$(awk -v k="${figure[peak_kb]:-0}" 'BEGIN { printf "%.1f", k / 1024 }')
    peer_kb=$(/usr/bin/time -f '%M' pdftotext "$work/book.pdf" "$work/peer.txt" 2>&1 >/dev/null | tail -n 1)
    verdict=$(awk -v m="$peak_mb" 'BEGIN { print (m > 0 && m <= 300) ? "PASS" : "FAIL" }')
    [ "$verdict" = PASS ] || status=1
    printf 'Peak memory, the book open and read through: %s MB  target <= 300 MB  %s  (pdftotext on the book: %.1f MB)\n' \
        "$peak_mb" "$verdict" "$(awk -v k="$peer_kb" 'BEGIN { print k / 1024 }')"
    echo "RESULT pdf_peak_mb $peak_mb $verdict" >>"$work/results"
else
    echo "The book in the window: skipped (parec or espeak-ng is not installed)"
fi
echo "(load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)"
cat "$work/results"
exit $status
