#!/usr/bin/env bash
# Builds htmswap (release) and prints its figures:
#  1. 2,000 pages of 50 KB, "capitolo" replaced by "Sezione" in any letter case,
#     copies into another folder: htmswap against sed doing the same, timed in
#     the same run (one sed per file into the other folder, and one sed -i over
#     a copy of the folder); best of REPEAT runs each. Target: ratio <= 1.0
#     against the faster sed. The outputs are compared byte for byte.
#  2. One line of "a" with "aa" -> "a", 1 MB against 100 KB. Target: <= 15.
#   BUILD=dir    build folder (default build/bench)
#   PAGES=n      number of pages (2000), KB=n their size (50), REPEAT=n (3)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh
PAGES=${PAGES:-2000}
KB=${KB:-50}
REPEAT=${REPEAT:-3}
bench_build htmswap bench_htmswap
HTMSWAP=$PWD/$BUILD/htmswap/htmswap
BENCH=$PWD/$BUILD/bench/htmswap/bench_htmswap

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pages"
"$BENCH" pages "$work/pages" "$PAGES" "$KB"

run_htmswap() {
    "$HTMSWAP" --pattern '*.htm' --search capitolo --replace Sezione --dir "$work/pages" >/dev/null
}
run_sed_each() {
    rm -rf "$work/sed1" && mkdir "$work/sed1"
    for f in "$work"/pages/*.htm; do
        sed 's/capitolo/Sezione/gI' "$f" >"$work/sed1/${f##*/}"
    done
}
run_sed_inplace() {
    rm -rf "$work/sed2" && mkdir "$work/sed2"
    cp "$work"/pages/*.htm "$work/sed2/"
    sed -i 's/capitolo/Sezione/gI' "$work"/sed2/*.htm
}

cat "$work"/pages/*.htm >/dev/null # warm the cache
read -r w_ours c_ours < <(best_times run_htmswap)
read -r w_sed1 c_sed1 < <(best_times run_sed_each)
read -r w_sed2 c_sed2 < <(best_times run_sed_inplace)
diff -rq "$work/pages/nuovi" "$work/sed1" >/dev/null || { echo "htmswap and sed disagree"; exit 1; }
diff -rq "$work/pages/nuovi" "$work/sed2" >/dev/null || { echo "htmswap and sed -i disagree"; exit 1; }

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
w_ratio=$(div "$w_ours" "$(min "$w_sed1" "$w_sed2")")
c_ratio=$(div "$c_ours" "$(min "$c_sed1" "$c_sed2")")
mb=$(du -sm --apparent-size "$work/pages/nuovi" | cut -f1)
echo "$PAGES pages of $KB KB ($mb MB), \"capitolo\" -> \"Sezione\", any letter case, copies in another folder"
echo "(best of $REPEAT; outputs identical byte for byte):"
printf '                             %9s %9s\n' "wall s" "cpu s"
printf '  htmswap                    %9.3f %9.3f\n' "$w_ours" "$c_ours"
printf '  sed, one per file          %9.3f %9.3f\n' "$w_sed1" "$c_sed1"
printf '  cp + sed -i                %9.3f %9.3f\n' "$w_sed2" "$c_sed2"
printf '  ratio htmswap / best sed   %9.3f %9.3f   (target <= 1.0)\n' "$w_ratio" "$c_ratio"
verdict=$(awk -v r="$w_ratio" 'BEGIN { print (r <= 1.0) ? "PASS" : "FAIL" }')
echo "RESULT pages_ratio $w_ratio $verdict"
echo
"$BENCH" line
