#!/usr/bin/env bash
# The reader reaches the voice only through libquelvox: its dynamic section
# names no synthesis, sound or MP3 library of its own.
set -euo pipefail
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
bad=$(echo "$needed" | grep -E '^lib(espeak-ng|pulse[a-z-]*|mp3lame)\.so' || true)
if [ -n "$bad" ]; then
    echo "$program links $(echo $bad | tr '\n' ' ')directly"
    exit 1
fi
if ! echo "$needed" | grep -q '^libquelvox\.so'; then
    echo "$program does not link libquelvox"
    exit 1
fi
echo "$program links $(echo "$needed" | wc -l) libraries, none for speech, sound or MP3"
