#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from the house style
# (.clang-format); prints the files to run clang-format -i on.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=()
while IFS= read -r file; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        bad+=("$file")
    fi
done < <(git ls-files '*.cpp' '*.h' '*.c')
if [ ${#bad[@]} -gt 0 ]; then
    echo "Not in the house style (clang-format -i these):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "Format: every C and C++ file is in the house style"
