#!/bin/sh
# check-options.sh PAGE PROGRAM: the long options PROGRAM --help lists and
# those the manual page PAGE describes under OPTIONS must be the same, and
# each argument --help names under "Arguments:" must have its entry
# (".I NAME") under the page's ARGUMENTS, so the page cannot fall behind the program. Exits 1 with the
# difference.
set -eu
page=$1
program=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$program" --help | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u > "$tmp/program"
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -E '^\.(B|BI|BR|IP|TP)' |
    sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u > "$tmp/page"
if ! diff -u "$tmp/program" "$tmp/page" > "$tmp/diff"; then
    echo "$page and $program --help list different options (- only in --help, + only in the page):"
    cat "$tmp/diff"
    exit 1
fi
"$program" --help | sed -n '/^Arguments:/,$p' | sed -n 's/^  \([A-Z][A-Z]*\) .*/\1/p' > "$tmp/arguments"
for argument in $(cat "$tmp/arguments"); do
    if ! sed -n '/^\.SH ARGUMENTS/,/^\.SH /p' "$page" | grep -qx -- ".I $argument"; then
        echo "$page: the argument $argument of $program --help has no entry under ARGUMENTS"
        exit 1
    fi
done
echo "$page: $(wc -l < "$tmp/page") options and $(wc -l < "$tmp/arguments") arguments, as $program --help lists them"
