#!/usr/bin/env bash
# Starts or stops a private, headless PulseAudio server with a null sink, for
# the tests of the real sound path.
#   source scripts/pulse-server.sh start   -> exports XDG_RUNTIME_DIR / PULSE_SERVER,
#                                             and ORVE_PULSE_STARTED=1 when it started one
#   scripts/pulse-server.sh stop
# While it runs, one idle stream stays open on it: an idle null sink stalls a
# new stream for a second or two.
set -u
ORVE_PULSE_DIR=${ORVE_PULSE_DIR:-/tmp/orve-pulse}

pulse_start() {
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; return 1; }
    mkdir -p "$ORVE_PULSE_DIR" && chmod 700 "$ORVE_PULSE_DIR"
    export XDG_RUNTIME_DIR="$ORVE_PULSE_DIR"
    export PULSE_SERVER="unix:$ORVE_PULSE_DIR/pulse/native"
    export ORVE_PULSE_STARTED=0
    if ! pactl info >/dev/null 2>&1; then
        ORVE_PULSE_STARTED=1
        pulseaudio -D --exit-idle-time=-1 -n --system=false --disallow-exit \
            --load=module-null-sink --load="module-native-protocol-unix" \
            --log-target=file:"$ORVE_PULSE_DIR/pulse.log" 2>/dev/null
        for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    if ! pactl info >/dev/null 2>&1; then
        echo "PulseAudio did not start; see $ORVE_PULSE_DIR/pulse.log" >&2
        return 1
    fi
    pactl set-default-sink null >/dev/null 2>&1 || true
    if [ ! -f "$ORVE_PULSE_DIR/keepalive.pid" ] || ! kill -0 "$(cat "$ORVE_PULSE_DIR/keepalive.pid")" 2>/dev/null; then
        (pacat --playback --device=null --raw --format=s16le --rate=22050 --channels=1 < /dev/zero >/dev/null 2>&1 &
         echo $! > "$ORVE_PULSE_DIR/keepalive.pid")
    fi
    export ORVE_REAL_PULSE=1
    echo "PulseAudio running: $PULSE_SERVER"
}

pulse_stop() {
    export XDG_RUNTIME_DIR="$ORVE_PULSE_DIR"
    if [ -f "$ORVE_PULSE_DIR/keepalive.pid" ]; then
        kill "$(cat "$ORVE_PULSE_DIR/keepalive.pid")" 2>/dev/null || true
        rm -f "$ORVE_PULSE_DIR/keepalive.pid"
    fi
    pulseaudio --kill 2>/dev/null || true
    for pid in "$ORVE_PULSE_DIR"/pulse/pid; do
        [ -f "$pid" ] && kill "$(cat "$pid" 2>/dev/null)" 2>/dev/null || true
    done
}

case "${1:-}" in
    start) pulse_start ;;
    stop) pulse_stop ;;
    *) echo "usage: scripts/pulse-server.sh start|stop" >&2; return 2 2>/dev/null || exit 2 ;;
esac
