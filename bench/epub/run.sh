#!/usr/bin/env bash
# Builds bench_epub (release), has it write a 50-chapter EPUB book (about 8 KB
# of text a chapter, a nav document), and prints:
#  - the book opened with its first chapter shown in the reader's browser
#    (archive, spine, navigation, every chapter inflated; the first decoded,
#    laid out, its text indexed), best of REPEAT, in the process: target
#    <= 500 ms;
#  - the same as a whole process (program start included) against
#    `unzip -p` inflating the same chapters, best of REPEAT each: the ratio.
#   BUILD=dir  build folder (default build/bench)   REPEAT=n (3)   CHAPTERS=n (50)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
REPEAT=${REPEAT:-3}
CHAPTERS=${CHAPTERS:-50}
bench_build bench_epub
command -v unzip >/dev/null || { echo "unzip is not installed"; exit 1; }
export QT_QPA_PLATFORM=offscreen
bench=$BUILD/bench/epub/bench_epub

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" write "$work/libro.epub" "$CHAPTERS" 2>/dev/null
echo "Book: $CHAPTERS chapters, $(($(stat -c %s "$work/libro.epub") / 1024)) KiB"

status=0
first=$("$bench" first "$work/libro.epub" "$REPEAT" 2>/dev/null)
ms=$(echo "$first" | value first_chapter_ms)
open=$(echo "$first" | value open_ms)
v=$(awk -v t="$ms" 'BEGIN { print (t <= 500) ? "PASS" : "FAIL" }')
[ "$v" = PASS ] || status=1
printf 'Opened, first chapter shown: %.1f ms (the book opened: %.1f ms)  target <= 500 ms  %s\n' "$ms" "$open" "$v"

ours=$(best "$bench" first "$work/libro.epub" 1)
peer=$(best unzip -p "$work/libro.epub" 'OEBPS/text/*')
printf 'As a process: %s s; unzip -p of the same chapters %s s; ratio %s\n' "$ours" "$peer" "$(ratio "$ours" "$peer")"
echo "RESULT epub_first_chapter_ms $ms $v"
exit $status
