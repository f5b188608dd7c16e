#!/usr/bin/env bash
# Starts or stops a private, headless PipeWire (the daemon, WirePlumber,
# pipewire-pulse and a session bus of its own, as Debian's desktop plays
# sound) with a null sink "null" at 22050 Hz, for trying the real sound path
# on PipeWire by hand. tests/pipewire starts one of its own for the test.
#   source scripts/pipewire-server.sh start   -> exports XDG_RUNTIME_DIR,
#                                                PULSE_SERVER and PULSE_SINK
#   scripts/pipewire-server.sh stop
# Everything lives below $ORVE_PIPEWIRE_DIR (/tmp/orve-pipewire): the tests'
# PulseAudio server (scripts/pulse-server.sh) is not touched.
set -u
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../bench/lib.sh"
ORVE_PIPEWIRE_DIR=${ORVE_PIPEWIRE_DIR:-/tmp/orve-pipewire}

case "${1:-}" in
    start)
        pipewire_server_start "$ORVE_PIPEWIRE_DIR" &&
            pactl load-module module-null-sink sink_name=null rate=22050 channels=1 >/dev/null &&
            export PULSE_SINK=null &&
            echo "PipeWire running: $PULSE_SERVER"
        ;;
    stop) pipewire_server_stop "$ORVE_PIPEWIRE_DIR" ;;
    *) echo "usage: scripts/pipewire-server.sh start|stop" >&2; return 2 2>/dev/null || exit 2 ;;
esac
