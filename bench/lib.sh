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

# pulse_server_start DIR SINK [MODULE-ARGS] [KEEPALIVE-MS]: a headless
# PulseAudio server of our own below DIR, started unless one answers there
# already, with one null sink SINK as the default; exports XDG_RUNTIME_DIR,
# PULSE_SERVER, and ORVE_PULSE_STARTED (1 when this call started it). One
# silent stream stays open on the sink (with KEEPALIVE-MS of latency when
# given): an idle null sink stalls a new stream for a second or two.
pulse_server_start() {
    local dir=$1 sink=$2 args=${3:-} keep_ms=${4:-} keepalive
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed" >&2; return 1; }
    mkdir -p "$dir" && chmod 700 "$dir"
    export XDG_RUNTIME_DIR=$dir
    export PULSE_SERVER=unix:$dir/pulse/native
    export ORVE_PULSE_STARTED=0
    if ! pactl info >/dev/null 2>&1; then
        ORVE_PULSE_STARTED=1
        pulseaudio -D --exit-idle-time=-1 -n --system=false --disallow-exit --use-pid-file=yes \
            --load="module-null-sink sink_name=$sink $args" --load=module-native-protocol-unix \
            --log-target=file:"$dir/pulse.log" 2>/dev/null
        for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    if ! pactl info >/dev/null 2>&1; then
        echo "PulseAudio did not start; see $dir/pulse.log" >&2
        return 1
    fi
    pactl set-default-sink "$sink" >/dev/null 2>&1 || true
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
