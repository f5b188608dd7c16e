#!/usr/bin/env bash
# The highlight against the sound that actually played (release build).
#
# A private headless PulseAudio server with one null sink (22050 Hz mono, so
# nothing is resampled) is started for the run and stopped at its end. While
# the reader (orve --read --quit-at-end --trace) reads a page to that sink, the
# sink's monitor is recorded; every recorded fragment is stamped on the
# monotonic clock with the record stream's own latency taken off, the same
# clock as the trace's field 8. Each word's start is found in the recording
# and compared with the moment the highlight first moved to the word.
#   - pauses: 40 words each spoken alone (a full stop after each): a word
#     starts where sound begins after at least 120 ms of digital silence;
#   - speech: a normal paragraph. espeak-ng itself renders the text with the
#     reader's voice and speed ("sync_bench reference") and says at which
#     sample each word starts; the 60 ms of its samples from that start are
#     looked for in the recording within 300 ms of the highlight (bit for bit,
#     else by normalised cross-correlation of at least 0.95), which places the
#     word's start in the recording to the sample. Words not found so are left
#     out and counted. The pauses page is measured this way too, as a check
#     of the method against the onsets.
# The first word of a reading is left out: it is highlighted at Play.
# The peer is espeak-ng's own playback mode on the same sink (the same texts,
# voice and speed, its word events stamped when they reach the callback).
# Targets for the reader: |mean| <= 10 ms and p95 of |highlight - start| <= 20 ms.
# The machine may be busy with other work: the reader and the peer run with
# real-time scheduling (chrt -f 10; the reading takes a few per cent of one
# core), as a desktop's sound server does, so that the figure is the
# program's and not the queue's; the reader is also measured at normal
# priority, for comparison.
#
# Then against the true play time, which trusts no sound server: a private
# server whose sink is a pipe (module-pipe-sink, 22050 Hz) that "sync_bench
# drain" plays as a sound card would, taking each 1 ms slot of frames at its
# moment on CLOCK_MONOTONIC (real-time priority when allowed), so a sample's
# play time is its slot. The pipe's size and format set the sink's latency
# (rows at about 10 ms and 250 ms in float on six channels, and 1 s in 16-bit
# mono, whose sink renders 93 ms at a time); the sink is idle before each
# reading, as a desktop's is after silence. The same on PipeWire
# (pipewire-pulse), whose pipe sink keeps its own pace and reports no latency
# of its own: there a frame counts as played when it entered the pipe, as
# PipeWire counts it, and the true play time is shown below the row. The
# page of words spoken alone is read; the figure is the highlight minus the
# word's start located in what played.
# Targets there: mean within 0..6 ms, p95 of |highlight - start| <= 10 ms,
# every word located.
#   BUILD=dir        build folder (default build/bench)
#   RUNS=n           readings of each page; the figures are the medians (3)
#   SYNC_PARTS=...   "recorded", "truth" or both (default)
#   SYNC_ROWS=regex  only the true play time rows whose label matches
#   SYNC_VERBOSE=1   every word's figures, on standard error
set -euo pipefail
cd "$(dirname "$0")/../.."
SRC=$PWD
source bench/lib.sh
RUNS=${RUNS:-3}
bench_build sync_bench orve
BENCH=$PWD/$BUILD/bench/sync/sync_bench
for tool in pulseaudio pactl pacat; do
    command -v "$tool" >/dev/null || { echo "sync: skipped ($tool is not installed)"; exit 0; }
done

PARTS=${SYNC_PARTS:-recorded truth}
work=$(mktemp -d)
truth_dir=""
cleanup() {
    pulse_server_stop "$work/run"
    truth_stop
    rm -rf "$work"
}
trap cleanup EXIT

# The pages, as one-page courses, and the speech configuration.
page() {
    mkdir -p "$work/$1"
    { echo '<html><head><meta charset="utf-8"><title>Sincronia</title></head><body><p>'
      cat "$2"
      echo '</p></body></html>'; } >"$work/$1/index.htm"
}
page pauses "$SRC/bench/sync/pause_words.txt"
page speech "$SRC/bench/sync/normal_text.txt"
# The voice's own samples and word starts for each text, which analyse
# locates in the recordings.
"$BENCH" reference "$SRC/bench/sync/pause_words.txt" "$work/ref-pauses" >"$work/ref-pauses.log"
"$BENCH" reference "$SRC/bench/sync/normal_text.txt" "$work/ref-speech" >"$work/ref-speech.log"
mkdir -p "$work/root/ZORVELLA" "$work/config"
cp "$SRC/examples/ZORVELLA/SPEECH.CFG" "$work/root/ZORVELLA/"

# record OUT COMMAND...: records the sink while COMMAND runs, with RECORDER
# (a command that takes OUT last).
RECORDER=("$BENCH" record orvesync.monitor)
record() {
    local out=$1 rec_pid
    shift
    "${RECORDER[@]}" "$out" >"$out.log" 2>&1 &
    rec_pid=$!
    for _ in $(seq 100); do grep -q recording "$out.log" 2>/dev/null && break; sleep 0.05; done
    # The first stamps of a record stream settle within a second.
    sleep 1.2
    "$@" >/dev/null 2>&1 || true
    # What the sink still holds plays after the command ends (a pipe sink
    # holds up to 1.5 s).
    sleep "${RECORD_TAIL:-0.3}"
    kill -INT "$rec_pid" 2>/dev/null || true
    wait "$rec_pid" || true
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }
row() { printf '%-48s %9s %9s %9s %7s %s\n' "$@"; }

# figures LABEL MODE MAKER: RUNS recordings; MAKER N writes the events of run N.
# With FIGURE=located the pauses page's figure is highlight - located start
# (the onset's is printed below it), and the pipe's mean content is shown.
figures() {
    local label=$1 mode=$2 maker=$3 n out means="" p95s="" counts="" spread="" lmeans="" lp95s="" gaps="" others="" located=""
    local main=mean_ms main_p95=p95_abs_ms second=located_mean_ms second_p95=located_p95_abs_ms pipe=""
    local second_label="    same, highlight - located start" what=matched truemeans="" truep95s=""
    if [ "${FIGURE:-}" = located ]; then
        main=located_mean_ms main_p95=located_p95_abs_ms second=mean_ms second_p95=p95_abs_ms
        second_label="    same, highlight - onset" what=located
    fi
    for n in $(seq "$RUNS"); do
        "$maker" "$n" "$mode" || continue
        out=$("$BENCH" analyse "$work/rec-$n" "$work/events-$n" "$mode" "$work/ref-$mode") || continue
        [ -n "${SYNC_VERBOSE:-}" ] && echo "$out" | grep '^word' >&2
        means+="$(echo "$out" | value "$main")"$'\n'
        p95s+="$(echo "$out" | value "$main_p95")"$'\n'
        spread+="$(echo "$out" | value clock_spread_p95_ms)"$'\n'
        pipe+="$(value pipe_mean_ms <"$work/rec-$n.log")"$'\n'
        # Stamped as the sink counts (the pipe's content as latency): the
        # same recording against the true play time too.
        if [ "${SYNC_PIPE_AS_LATENCY:-}" = 1 ]; then
            local truth
            truth=$(SYNC_PIPE_AS_LATENCY=0 "$BENCH" analyse "$work/rec-$n" "$work/events-$n" "$mode" "$work/ref-$mode") ||
                true
            truemeans+="$(echo "$truth" | value "$main")"$'\n'
            truep95s+="$(echo "$truth" | value "$main_p95")"$'\n'
        fi
        if [ "$mode" = pauses ]; then
            counts+="$(echo "$out" | value "$what")/$(echo "$out" | value words)"$'\n'
            lmeans+="$(echo "$out" | value "$second")"$'\n'
            located+="$(echo "$out" | value located)/$(echo "$out" | value words) "
            lp95s+="$(echo "$out" | value "$second_p95")"$'\n'
            gaps+="$(echo "$out" | value onset_minus_start_mean_ms)"$'\n'
            others+="$(echo "$out" | value onset_minus_start_not_sfv_p95_abs_ms)"$'\n'
        else
            counts+="$(echo "$out" | value located)/$(echo "$out" | value words)"
            counts+="($(echo "$out" | value located_exact) exact, $(echo "$out" | value located_twice) twice)"$'\n'
        fi
    done
    local m p s
    m=$(printf '%s' "$means" | median)
    p=$(printf '%s' "$p95s" | median)
    s=$(printf '%s' "$spread" | median)
    [ "$mode" = pauses ] || what=located
    [ -n "$(printf '%s' "$pipe" | tr -d '\n')" ] && s="pipe $(printf '%s' "$pipe" | median)"
    row "$label" "$m" "$p" "$s" "$(cut -d' ' -f1 /proc/loadavg)" \
        "words $what per run: $(printf '%s' "$counts" | tr '\n' ' ')"
    if [ -n "$truemeans" ]; then
        row "    same, against the true play time" "$(printf '%s' "$truemeans" | median)" \
            "$(printf '%s' "$truep95s" | median)" "" "" "the pipe's content, which the sink does not report, left in"
    fi
    if [ "$mode" = pauses ]; then
        row "$second_label" "$(printf '%s' "$lmeans" | median)" \
            "$(printf '%s' "$lp95s" | median)" "" "" \
            "located: ${located}; onset - start: mean $(printf '%s' "$gaps" | median) ms; p95 |.| without s/f/v $(printf '%s' "$others" | median) ms"
    fi
    echo "$m $p $(printf '%s' "$counts" | tr '\n' ' ')" >"$work/last"
}

# RT: a command prefix for real-time scheduling when this user may have it.
RT=()
if command -v chrt >/dev/null && chrt -f 10 true 2>/dev/null; then RT=(chrt -f 10); fi
reader_run() {
    local orve=$1 n=$2 mode=$3
    shift 3
    record "$work/rec-$n" "$@" env QT_QPA_PLATFORM=offscreen QUELVOX_AUDIO=pulse QUELVOX_ROOT="$work/root" \
        XDG_CONFIG_HOME="$work/config" "$orve" --course "$work/$mode" --read --quit-at-end \
        --trace "$work/trace-$n.tsv"
    "$BENCH" trace "$work/trace-$n.tsv" "$work/events-$n"
}
ours() { reader_run "$SRC/$BUILD/reader/orve" "$@" "${RT[@]}"; }
ours_normal() { reader_run "$SRC/$BUILD/reader/orve" "$@"; }
peer() {
    local n=$1 mode=$2 text
    text=$SRC/bench/sync/pause_words.txt
    [ "$mode" = speech ] && text=$SRC/bench/sync/normal_text.txt
    record "$work/rec-$n" "${RT[@]}" "$BENCH" peer "$text" "$work/peer-$n"
    tail -n +2 "$work/peer-$n" >"$work/events-$n"
}

verdicts=""
if [[ " $PARTS " == *" recorded "* ]]; then
    # The private server: other sound on the machine never reaches this sink.
    pulse_server_start "$work/run" orvesync "rate=22050 channels=1" 10 ||
        { echo "sync: the private PulseAudio server did not start" >&2; exit 1; }
    export PULSE_SINK=orvesync
    echo "== sync from the recorded sound (private null sink, monitor recorded; medians of $RUNS readings)"
    row "highlight - word start" "mean ms" "p95 |ms|" "clock ms" "load" ""
    for mode in pauses speech; do
        figures "reader, $mode${RT:+ (real-time)}" "$mode" ours
        read -r m p _ <"$work/last"
        if [ ${#RT[@]} -gt 0 ]; then figures "  reader, $mode, normal priority" "$mode" ours_normal; fi
        verdicts+=$(awk -v m="$m" -v p="$p" -v l="$mode" 'BEGIN { a = m < 0 ? -m : m;
            printf "  %s: |mean| %s <= 10 and p95 %s <= 20: %s\n", l, m, p, (m != "-" && a <= 10 && p <= 20) ? "ok" : "OVER" }')$'\n'
        figures "  espeak-ng playback mode, $mode${RT:+ (real-time)}" "$mode" peer
    done
    echo "(clock ms: p95 of how far single fragment stamps stray from the recording's fitted clock;"
    echo " load: the 1-minute load average when the row was printed;"
    echo " reference, normal page: $(cut -d' ' -f2- "$work/ref-speech.log"))"
    pulse_server_stop "$work/run"
fi

# ---- the true play time ------------------------------------------------------

# truth_start KIND BYTES FORMAT CHANNELS: a private server (KIND pulse or
# pipewire) whose sink "orvetruth" is a pipe that "sync_bench drain" plays,
# BYTES long, of FORMAT (float32le or s16le) on CHANNELS.
truth_start() {
    local kind=$1 bytes=$2 args
    local -a TRUTH_FORMAT=("$3" "$4")
    truth_stop
    truth_dir=$work/truth-$kind-$bytes
    mkdir -p "$truth_dir"
    args="file=$truth_dir/fifo format=${TRUTH_FORMAT[0]} rate=22050 channels=${TRUTH_FORMAT[1]}"
    if [ "$kind" = pulse ]; then
        pulse_server_start "$truth_dir/run" orvetruth "$args" off module-pipe-sink || return 1
        # A sound card's sink thread runs at real-time priority; the pipe
        # sink's does not ask for it, so the server gets it here (as the
        # reader and the peer do) when this user may have it.
        [ ${#RT[@]} -gt 0 ] && chrt -a -f -p 5 "$(cat "$truth_dir/run/pulse/pid")" >/dev/null 2>&1
    else
        pipewire_server_start "$truth_dir/pw" || return 1
        # shellcheck disable=SC2086 # the module's arguments, one word each
        pactl load-module module-pipe-sink sink_name=orvetruth $args >/dev/null || return 1
    fi
    export PULSE_SINK=orvetruth
    RECORDER=("$BENCH" drain "$truth_dir/fifo" "$bytes" "${TRUTH_FORMAT[@]}")
    RECORD_TAIL=2
}
truth_stop() {
    [ -n "$truth_dir" ] || return 0
    pulse_server_stop "$truth_dir/run"
    pipewire_server_stop "$truth_dir/pw"
    truth_dir=""
}

# truth_row KIND BYTES LABEL [FORMAT CHANNELS]: the reader and the peer on
# that sink (float32le on six channels unless given). PipeWire's pipe sink
# reports no latency of its own and does not keep its pipe full: a frame
# there counts as played when it entered the pipe (the card stamps each
# slot with how long its frames waited), so the row is what the reader makes
# of PipeWire's reports; the true play time is printed below it.
truth_row() {
    local kind=$1 bytes=$2 label=$3 format=${4:-float32le} channels=${5:-6} m p counts
    [[ "$label" =~ ${SYNC_ROWS:-.} ]] || return 0
    truth_start "$kind" "$bytes" "$format" "$channels" ||
        { echo "sync: $label: the server did not start" >&2; return 0; }
    # The peer's events may come a whole sink latency early.
    export SYNC_SEARCH_MS=2500
    if [ "$kind" = pipewire ]; then export SYNC_PIPE_AS_LATENCY=1; fi
    FIGURE=located figures "reader, $label${RT:+ (real-time)}" pauses ours
    read -r m p counts <"$work/last"
    verdicts+=$(awk -v m="$m" -v p="$p" -v l="$label" -v c="$counts" 'BEGIN {
        all = 1; n = split(c, runs, " "); for (i = 1; i <= n; i++) { split(runs[i], f, "/"); if (f[1] != f[2]) all = 0 }
        printf "  %s: mean %s within 0..6, p95 %s <= 10, every word located (%s): %s\n", l, m, p, c,
            (m != "-" && m >= 0 && m <= 6 && p <= 10 && n > 0 && all) ? "ok" : "OVER" }')$'\n'
    FIGURE=located figures "  espeak-ng playback mode, $label${RT:+ (real-time)}" pauses peer
    unset SYNC_SEARCH_MS SYNC_PIPE_AS_LATENCY
    truth_stop
}

if [[ " $PARTS " == *" truth "* ]]; then
    echo "== sync against the true play time (a pipe sink played at the real pace by the bench; words spoken alone; medians of $RUNS readings)"
    row "highlight - located word start" "mean ms" "p95 |ms|" "pipe ms" "load" ""
    truth_row pulse 8192 "PulseAudio, sink 10 ms"
    truth_row pulse 131072 "PulseAudio, sink 250 ms"
    truth_row pulse 65536 "PulseAudio, sink 1 s" s16le 1
    if command -v pipewire >/dev/null; then
        truth_row pipewire 131072 "PipeWire"
    else
        echo "PipeWire: skipped (pipewire is not installed)"
    fi
    echo "(pipe ms: what the pipe held on average while the sink played, the sink's own latency;"
    echo " the card's priority: $(grep -ho 'real-time priority\|normal priority.*)' "$work"/rec-*.log | sort | uniq -c | tr -s ' ' | tr '\n' ';'))"
fi
echo "(load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)"
printf '%s' "$verdicts"
