#!/usr/bin/env bash
# Starts or stops a private, headless PulseAudio server with a null sink, for
# the tests of the real sound path.
#   source scripts/pulse-server.sh start   -> exports XDG_RUNTIME_DIR / PULSE_SERVER,
#                                             and ORVE_PULSE_STARTED=1 when it started one
#   scripts/pulse-server.sh stop
# While it runs, one idle stream stays open on it: an idle null sink stalls a
# new stream for a second or two.
set -u
# shellcheck source=bench/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../bench/lib.sh"

pulse_start() {
    pulse_shared_start || return 1
    echo "PulseAudio running: $PULSE_SERVER"
}

pulse_stop() {
    pulse_server_stop "$ORVE_PULSE_DIR"
}

case "${1:-}" in
    start) pulse_start ;;
    stop) pulse_stop ;;
    *) echo "usage: scripts/pulse-server.sh start|stop" >&2; return 2 2>/dev/null || exit 2 ;;
esac
