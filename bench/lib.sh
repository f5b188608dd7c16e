# shellcheck shell=bash
# What every benchmark script (and the soak) shares; sourced, never run, from
# the top of the source tree.
#   BUILD=dir    build folder of bench_build (default build/bench)
#   SOURCE=dir   the source tree to configure (default: this one)
#   JOBS=n       build jobs (2)
#   REPEAT=n     runs of each command timed with best (3)

# bench_build TARGET...: configures the release build in $BUILD (without the
# tests) and builds the targets. (The default is set here, not on sourcing:
# a test run sources this file through scripts/pulse-server.sh.)
bench_build() {
    : "${BUILD:=build/bench}"
    cmake -S "${SOURCE:-.}" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BUILD" --target "$@" -j "${JOBS:-2}" >/dev/null
}

# best_times COMMAND...: the best of $REPEAT (3) runs, as "wall cpu" in seconds
# (cpu = user + system time of the command and its children; the machine may
# be shared, so the wall time alone can mislead).
best_times() {
    local bw="" bc="" out w c
    for _ in $(seq "${REPEAT:-3}"); do
        out=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
        out=$(echo "$out" | tail -n 1)
        w=$(echo "$out" | awk '{ print $1 }')
        c=$(echo "$out" | awk '{ printf "%.3f", $2 + $3 }')
        if [ -z "$bw" ] || awk -v a="$w" -v b="$bw" 'BEGIN { exit !(a < b) }'; then bw=$w; fi
        if [ -z "$bc" ] || awk -v a="$c" -v b="$bc" 'BEGIN { exit !(a < b) }'; then bc=$c; fi
    done
    echo "$bw $bc"
}

# best COMMAND...: the best wall time of $REPEAT runs, in seconds.
best() {
    best_times "$@" | awk '{ print $1 }'
}

# Reading a benchmark program's "name value" lines, and the table rows.
value() { awk -v k="$1" '$1 == k { print $2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v a="$1" -v t="$2" 'BEGIN { print (a <= t ? "ok" : "OVER") }'; }
row() { printf '%-44s %12s %12s %8s  %s\n' "$@"; }

# pulse_server_start DIR SINK [MODULE-ARGS] [KEEPALIVE-MS] [MODULE]: a
# headless PulseAudio server of our own below DIR, started unless one answers
# there already, with one null sink SINK as the default (or a sink of MODULE,
# e.g. module-pipe-sink); exports XDG_RUNTIME_DIR, PULSE_SERVER, and
# ORVE_PULSE_STARTED (1 when this call started it). One silent stream stays
# open on the sink (with KEEPALIVE-MS of latency when given; none when it is
# "off"): an idle null sink stalls a new stream for a second or two.
pulse_server_start() {
    local dir=$1 sink=$2 args=${3:-} keep_ms=${4:-} module=${5:-module-null-sink} keepalive
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; return 1; }
    mkdir -p "$dir" && chmod 700 "$dir"
    export XDG_RUNTIME_DIR=$dir
    export PULSE_SERVER=unix:$dir/pulse/native
    export ORVE_PULSE_STARTED=0
    if ! pactl info >/dev/null 2>&1; then
        ORVE_PULSE_STARTED=1
        pulseaudio -D --exit-idle-time=-1 -n --system=false --disallow-exit --use-pid-file=yes \
            --load="$module sink_name=$sink $args" --load=module-native-protocol-unix \
            --log-target=file:"$dir/pulse.log" 2>/dev/null
        for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    if ! pactl info >/dev/null 2>&1; then
        echo "PulseAudio did not start; see $dir/pulse.log" >&2
        return 1
    fi
    pactl set-default-sink "$sink" >/dev/null 2>&1 || true
    [ "$keep_ms" = off ] && return 0
    keepalive=$dir/keepalive.pid
    if [ ! -f "$keepalive" ] || ! kill -0 "$(cat "$keepalive")" 2>/dev/null; then
        (pacat --playback ${keep_ms:+--latency-msec="$keep_ms"} --device="$sink" --raw --format=s16le \
            --rate=22050 --channels=1 </dev/zero >/dev/null 2>&1 &
         echo $! >"$keepalive")
    fi
}

# pulse_server_stop DIR: stops the silent stream and the server below DIR.
pulse_server_stop() {
    local dir=$1 pid
    export XDG_RUNTIME_DIR=$dir
    if [ -f "$dir/keepalive.pid" ]; then
        kill "$(cat "$dir/keepalive.pid")" 2>/dev/null || true
        rm -f "$dir/keepalive.pid"
    fi
    pulseaudio --kill 2>/dev/null || true
    pid=$dir/pulse/pid
    if [ -f "$pid" ]; then kill "$(cat "$pid" 2>/dev/null)" 2>/dev/null || true; fi
}

# The server the tests use (scripts/pulse-server.sh), shared by the scripts
# that need a sound server but no private one: sink "null" below
# $ORVE_PULSE_DIR (/tmp/orve-pulse); ORVE_REAL_PULSE=1 tells the tests.
ORVE_PULSE_DIR=${ORVE_PULSE_DIR:-/tmp/orve-pulse}
pulse_shared_start() {
    pulse_server_start "$ORVE_PULSE_DIR" null || return 1
    export ORVE_REAL_PULSE=1
}

# pipewire_server_start DIR: PipeWire of our own below DIR, as Debian's
# desktop plays sound (the pipewire daemon, WirePlumber linking streams to
# sinks, pipewire-pulse serving PulseAudio clients), started by hand: there is
# no user session here nor in CI, so a session bus of its own too (WirePlumber
# leaves without one). Its graph runs at 22050 Hz, the speech's rate, so
# nothing is resampled. Exports XDG_RUNTIME_DIR and PULSE_SERVER; sinks are
# loaded with pactl (module-null-sink, module-pipe-sink). Another server (the
# tests' PulseAudio) is not touched: everything lives below DIR.
pipewire_server_start() {
    local dir=$1 name
    for name in pipewire wireplumber pipewire-pulse dbus-daemon; do
        command -v "$name" >/dev/null || { echo "$name is not installed" >&2; return 1; }
    done
    mkdir -p "$dir/run" "$dir/config/pipewire/pipewire.conf.d" && chmod 700 "$dir/run"
    printf '%s\n' 'context.properties = {' '    default.clock.rate = 22050' \
        '    default.clock.allowed-rates = [ 22050 ]' '}' >"$dir/config/pipewire/pipewire.conf.d/orve.conf"
    export XDG_RUNTIME_DIR=$dir/run
    export PULSE_SERVER=unix:$dir/run/pulse/native
    dbus-daemon --session --fork --print-pid=3 --address="unix:path=$dir/run/bus" 3>"$dir/dbus-daemon.pid" ||
        { echo "no session bus for PipeWire" >&2; return 1; }
    # Each daemon in a session of its own (setsid): it outlives the shell
    # that started it, and its PID file says what to stop.
    pipewire_daemon() {
        setsid env XDG_CONFIG_HOME="$dir/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/bus" "$1" \
            >"$dir/$1.log" 2>&1 </dev/null &
        echo $! >"$dir/$1.pid"
    }
    pipewire_daemon pipewire
    for _ in $(seq 50); do [ -S "$dir/run/pipewire-0" ] && break; sleep 0.1; done
    pipewire_daemon wireplumber
    pipewire_daemon pipewire-pulse
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    if ! pactl info 2>/dev/null | grep -q PipeWire; then
        echo "PipeWire did not start; see $dir/*.log" >&2
        pipewire_server_stop "$dir"
        return 1
    fi
}

# pipewire_server_stop DIR: stops the daemons pipewire_server_start started.
pipewire_server_stop() {
    local dir=$1 name
    for name in pipewire-pulse wireplumber pipewire dbus-daemon; do
        if [ -f "$dir/$name.pid" ]; then
            kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
            rm -f "$dir/$name.pid"
        fi
    done
}
