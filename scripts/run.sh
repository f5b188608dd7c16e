#!/usr/bin/env bash
# Installs what ORVE needs, builds it and starts the reader on the sample
# course. Extra arguments go to orve (for example --read).
# The speech configuration is the user's own when $QUELVOX_ROOT is set or
# ~/.config/ZORVELLA/SPEECH.CFG exists; otherwise the sample in examples/ZORVELLA.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT_DIR=$(pwd)

if [ "${ORVE_SKIP_INSTALL:-0}" != 1 ]; then
    bash scripts/install-deps.sh
fi

cmake --preset release
cmake --build --preset release -j "$(nproc)"

if [ -z "${QUELVOX_ROOT:-}" ] && [ ! -f "${XDG_CONFIG_HOME:-$HOME/.config}/ZORVELLA/SPEECH.CFG" ]; then
    export QUELVOX_ROOT="$ROOT_DIR/build/release/speech-root"
    mkdir -p "$QUELVOX_ROOT/ZORVELLA"
    cp "$ROOT_DIR/examples/ZORVELLA/SPEECH.CFG" "$QUELVOX_ROOT/ZORVELLA/SPEECH.CFG"
    if [ -d "$ROOT_DIR/examples/ZORVELLA/SpeechModules" ]; then
        mkdir -p "$QUELVOX_ROOT/ZORVELLA/SpeechModules"
        cp -n "$ROOT_DIR"/examples/ZORVELLA/SpeechModules/* "$QUELVOX_ROOT/ZORVELLA/SpeechModules/" 2>/dev/null || true
    fi
fi

exec "$ROOT_DIR/build/release/reader/orve" --course "$ROOT_DIR/examples/course" "$@"
