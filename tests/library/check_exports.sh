#!/usr/bin/env bash
# The library exports exactly the functions of its symbol list, and the
# symbol list names exactly the functions the public header declares.
set -euo pipefail
lib=$1 map=$2 header=$3

exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
listed=$(sed -n 's/^ *\(QV_[A-Za-z0-9_]*\);$/\1/p' "$map" | sort)
declared=$(grep -o '^QV_API [^(]*(' "$header" | sed 's/.*[ *]\(QV_[A-Za-z0-9_]*\)($/\1/' | sort)

status=0
if [ "$exported" != "$listed" ]; then
    echo "exports of $lib differ from $map (< listed, > exported):"
    diff <(echo "$listed") <(echo "$exported") || true
    status=1
fi
if [ "$declared" != "$listed" ]; then
    echo "$map differs from $header (< listed, > declared):"
    diff <(echo "$listed") <(echo "$declared") || true
    status=1
fi
[ $status = 0 ] && echo "$(echo "$listed" | wc -l) exports match"
exit $status
