#!/usr/bin/env bash
# The reader is built in layers, each a folder of reader/ and a library of its
# own: course files, the page document, reading, the window, the program. A
# layer may include headers of its own folder and of the layers below it,
# never of one above, so that the document model and the reading engine
# build without the window. The static libraries given after the folder
# (the document model's, the reading engine's) must not call into a widget.
#   check_layer_includes.sh READER_DIR [LIBRARY...]
set -euo pipefail
reader=${1:?usage: check_layer_includes.sh READER_DIR [LIBRARY...]}
shift
layers=(course document pdf ocr epub reading ui app)
rank() {
    local i
    for i in "${!layers[@]}"; do
        if [ "${layers[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}
# Which layer each header of the reader lies in.
declare -A home
for layer in "${layers[@]}"; do
    [ -d "$reader/$layer" ] || { echo "missing layer folder $reader/$layer"; exit 1; }
    while IFS= read -r header; do
        home[$(basename "$header")]=$layer
    done < <(find "$reader/$layer" -name '*.h')
done
# Files of the reader outside the layers would escape the rule.
stray=$(find "$reader" -maxdepth 1 -type f ! -name CMakeLists.txt)
if [ -n "$stray" ]; then
    echo "files outside the layer folders: $stray"
    exit 1
fi
bad=0
checked=0
for layer in "${layers[@]}"; do
    own=$(rank "$layer")
    while IFS= read -r file; do
        while IFS= read -r included; do
            target=${home[$included]:-}
            [ -n "$target" ] || continue # not a reader header (Qt, the library, platform)
            checked=$((checked + 1))
            if [ "$(rank "$target")" -gt "$own" ]; then
                echo "${file#"$reader"/} includes $included from $target/, a layer above $layer/"
                bad=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" | xargs -r -n1 basename)
    done < <(find "$reader/$layer" -name '*.h' -o -name '*.cpp' | sort)
done
for library in "$@"; do
    widgets=$(nm -C --undefined-only "$library" | grep -E 'QWidget::|QTextEdit::|QMenu::|QDialog::|QAbstractButton' || true)
    if [ -n "$widgets" ]; then
        echo "$(basename "$library") calls into widgets:"
        echo "$widgets" | sort -u | head -20
        bad=1
    fi
done
[ "$bad" = 0 ] || exit 1
echo "$checked includes of reader headers, none from a layer above; $# libraries without widgets"
