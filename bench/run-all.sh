#!/usr/bin/env bash
# Runs every benchmark script in turn; each prints its own figures and ratios.
set -u
cd "$(dirname "$0")"
status=0
for script in */run.sh; do
    echo "===== ${script%/run.sh}"
    bash "$script" || status=1
done
exit $status
