#!/usr/bin/env bash
# Prints, one a line, the tests of a ctest log (a run with --repeat
# until-pass:N) that failed at least once and then passed.
#   scripts/ctest-reruns.sh LOG
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: scripts/ctest-reruns.sh LOG" >&2
    exit 2
fi
# A result line: "[k/n ]Test #12: Name .......   Passed    0.10 sec" or
# "***Failed", "***Timeout", "***Exception: ...". Skipped tests are no reruns.
sed -nE 's/^ *([0-9]+\/[0-9]+ )?Test +#([0-9]+): (.*[^ .]) *\.+ *(\*\*\*[A-Za-z]+|Passed).*$/\2\t\4\t\3/p' "$1" |
    awk -F'\t' '
        $2 == "***Failed" || $2 == "***Timeout" || $2 == "***Exception" { failed[$1] = 1; next }
        $2 == "Passed" && ($1 in failed) && !($1 in named) { named[$1] = 1; print $3 }
    '
