#!/usr/bin/env bash
# A long session of a student, at random: the real reader window built with
# the address and undefined-behaviour sanitizers, on an X server of its own
# (Xvfb), reading aloud through the real PulseAudio path, driven with xdotool:
# play, pause, stop, select (Shift+arrows, a mouse drag), follow links, back
# and forward, larger, smaller, invert, speed, Scandito, the window menu (F10,
# then Esc), Return on a toolbar button, at random intervals; and, during a
# reading, larger, smaller, swapped colours and F10 + Esc, each checked to
# let the reading go on from where it was (the trace keeps advancing, never
# back to the top).
#
#   scripts/soak.sh [SECONDS]     (default 600)
#   BUILD=dir    an asan build folder (default build/asan, built if needed)
#   SEED=n       the random sequence (default: the time)
#
# Passes when the reader never crashed and quit cleanly at the end, the
# sanitizers reported nothing (leaks included), every highlighting tick
# of the trace showed the spoken word (scripts/check-trace.sh --session: fields
# 5 and 6 alike, or a syllable of the word), and every change made during a
# reading let it go on. Prints the figures of the session.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_WANTED=${1:-600}
BUILD=${BUILD:-build/asan}
SEED=${SEED:-$(date +%s)}
RANDOM=$SEED

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "soak: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done
if [ ! -x "$BUILD/reader/orve" ] || [ "${SOAK_REBUILD:-1}" = 1 ]; then
    if [ "$BUILD" = build/asan ]; then
        cmake --preset asan >/dev/null
    fi
    cmake --build "$BUILD" --target orve -j "${JOBS:-2}" >/dev/null
fi

# shellcheck source=bench/lib.sh
source bench/lib.sh
pulse_shared_start

work=$(mktemp -d)
orve_pid=""
xvfb_pid=""
cleanup() {
    [ -n "$orve_pid" ] && kill "$orve_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# An X display of our own.
display=""
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "soak: no free X display" >&2; exit 2; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# The speech configuration and the student's settings stay in the work folder.
mkdir -p "$work/root/ZORVELLA" "$work/config"
cp examples/ZORVELLA/SPEECH.CFG "$work/root/ZORVELLA/"
export QUELVOX_ROOT="$work/root" XDG_CONFIG_HOME="$work/config" QUELVOX_AUDIO=pulse
export ASAN_OPTIONS="detect_leaks=1:log_path=$work/asan:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:log_path=$work/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer.supp:print_suppressions=0"

"$BUILD/reader/orve" --course examples/course --trace "$work/trace.tsv" >"$work/orve.out" 2>"$work/orve.err" &
orve_pid=$!
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "ORVE" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$orve_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] || { echo "soak: the reader window did not appear" >&2; cat "$work/orve.err" >&2; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 2 # the first page comes one second after its load
eval "$(xdotool getwindowgeometry --shell "$window")"
page_top=$((Y + 90))
page_bottom=$((Y + HEIGHT - 30))

pause() { sleep "$(printf '0.%02d' $((RANDOM % 100)))"; [ $((RANDOM % 4)) -eq 0 ] && sleep 1 || true; }
key() { xdotool key --clearmodifiers "$@" 2>/dev/null || true; }
click_page() {
    xdotool mousemove $((X + 20 + RANDOM % (WIDTH - 60))) $((page_top + RANDOM % (page_bottom - page_top))) \
        click 1 2>/dev/null || true
}

# The trace's spoken ticks (a word in field 6), and the page position
# (field 4) of the last one.
spoken_ticks() { awk -F'\t' 'NF >= 7 && $6 !~ /^ *$/' "$work/trace.tsv" 2>/dev/null | wc -l; }
last_place() { awk -F'\t' 'NF >= 7 && $6 !~ /^ *$/ { p = $4 } END { print p + 0 }' "$work/trace.tsv" 2>/dev/null; }
wait_ticks_beyond() { # COUNT TENTHS: until more than COUNT spoken ticks, at most TENTHS tenths of a second
    for _ in $(seq "$2"); do [ "$(spoken_ticks)" -gt "$1" ] && return 0; sleep 0.1; done
    return 1
}

# A change during a reading: a reading from the page's start (a click in the
# page's left margin drops any selection first), the change once the voice
# speaks, then the reading must go on from the same place.
went_on=0
went_back=0
stopped=0
not_started=0
mid_reading() {
    xdotool mousemove $((X + 6)) $((page_top + 12)) click 1 2>/dev/null || true
    key Escape
    key space
    local before
    before=$(spoken_ticks)
    if ! wait_ticks_beyond $((before + 5)) 40; then
        not_started=$((not_started + 1))
        return
    fi
    local place ticks
    place=$(last_place)
    ticks=$(spoken_ticks)
    case $1 in
    mid_larger) key ctrl+equal ;;
    mid_smaller) key ctrl+minus ;;
    mid_invert) key ctrl+i ;;
    mid_f10) key F10; sleep 0.3; key Escape ;;
    esac
    if ! wait_ticks_beyond "$ticks" 80; then
        stopped=$((stopped + 1))
        echo "$1: the reading stopped at page position $place" >>"$work/mid.txt"
        return
    fi
    local now
    now=$(awk -F'\t' -v n="$ticks" 'NF >= 7 && $6 !~ /^ *$/ && ++k > n { print $4; exit }' "$work/trace.tsv")
    # The word the reading goes on from starts at or a little before the
    # position last highlighted (a syllable's start within it, Scandito on).
    if [ "${now:-0}" -ge $((place - 40)) ]; then
        went_on=$((went_on + 1))
    else
        went_back=$((went_back + 1))
        echo "$1: from page position $place back to $now" >>"$work/mid.txt"
    fi
}

declare -A done_count=()
actions=(play pause stop select_keys select_mouse link back forward larger smaller invert faster slower scandito
    menu_f10 toolbar_return mid_larger mid_smaller mid_invert mid_f10)
start=$(date +%s)
crashed=0
boxes=0
while [ $(($(date +%s) - start)) -lt "$SECONDS_WANTED" ]; do
    if ! kill -0 "$orve_pid" 2>/dev/null; then
        crashed=1
        break
    fi
    # Reading is what a student mostly does: play and pause come more often.
    r=$((RANDOM % 20))
    if [ $r -lt 4 ]; then action=play; elif [ $r -lt 7 ]; then action=pause; else
        action=${actions[$((RANDOM % ${#actions[@]}))]}
    fi
    # A message box (a course document the machine has no program for) is
    # read and closed, as a student would.
    box=$(xdotool search --onlyvisible --name "^Dislessia - ORVE\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$box" ]; then
        xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
        boxes=$((boxes + 1))
        sleep 0.2
    fi
    xdotool windowfocus "$window" 2>/dev/null || true
    case $action in
    play) key space ;;
    pause) key space ;;
    stop) key Escape ;;
    select_keys)
        click_page
        for _ in $(seq $((1 + RANDOM % 12))); do key shift+Right; done
        ;;
    select_mouse)
        x1=$((X + 20 + RANDOM % (WIDTH / 2))); y1=$((page_top + RANDOM % (page_bottom - page_top)))
        xdotool mousemove "$x1" "$y1" mousedown 1 mousemove $((x1 + 40 + RANDOM % 300)) $((y1 + RANDOM % 60)) \
            mouseup 1 2>/dev/null || true
        ;;
    link)
        # Into the page and along its links; Return follows the one reached.
        click_page
        for _ in $(seq $((1 + RANDOM % 6))); do key Tab; done
        key Return
        ;;
    back) key alt+Left ;;
    forward) key alt+Right ;;
    larger) key ctrl+equal ;;
    smaller) key ctrl+minus ;;
    invert) key ctrl+i ;;
    faster) key ctrl+Up ;;
    slower) key ctrl+Down ;;
    scandito) key ctrl+s ;;
    menu_f10)
        # The window menu from the keyboard, and closed again.
        key F10
        sleep 0.3
        key Escape
        ;;
    toolbar_return)
        # Back from the page into the toolbar, and Return on the button reached.
        for _ in $(seq $((1 + RANDOM % 11))); do key shift+Tab; done
        key Return
        sleep 0.3
        # The window menu, when that is the button, is closed again.
        menu=$(xdotool search --onlyvisible --class "orve" 2>/dev/null | grep -vx "$window" | head -n 1 || true)
        [ -n "$menu" ] && key Escape
        ;;
    mid_larger | mid_smaller | mid_invert | mid_f10) mid_reading "$action" ;;
    esac
    done_count[$action]=$((${done_count[$action]:-0} + 1))
    # When each action was taken, in microseconds since boot: about the
    # monotonic clock of the trace's field 8.
    printf '%s\t%s\n' "$(awk '{ printf "%.0f", $1 * 1e6 }' /proc/uptime)" "$action" >>"$work/actions.tsv"
    pause
done

# A clean end: the window's own quit key, then the sanitizers' exit report.
status=0
if [ "$crashed" = 0 ]; then
    key ctrl+q
    for _ in $(seq 300); do kill -0 "$orve_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$orve_pid" 2>/dev/null; then
        echo "soak: the reader did not quit within 30 s of Ctrl+Q"
        kill "$orve_pid" 2>/dev/null || true
        status=1
    fi
fi
set +e
wait "$orve_pid"
exit_code=$?
set -e
orve_pid=""

total=0
for a in "${!done_count[@]}"; do total=$((total + done_count[$a])); done
echo "Soak: $SECONDS_WANTED s, seed $SEED, $total actions ($boxes message boxes closed):"
for a in "${actions[@]}"; do printf '  %-14s %5d\n' "$a" "${done_count[$a]:-0}"; done
echo "  changes during a reading: went on $went_on, went back $went_back, stopped $stopped (reading not started: $not_started)"
if [ $((went_back + stopped)) -gt 0 ]; then
    sed 's/^/    /' "$work/mid.txt"
    status=1
fi

# A tick is on the spoken word when the highlight is the text from the
# position to the next blank, or, with Scandito on, the syllable it starts with.
set +e
checked=$(bash scripts/check-trace.sh --session "$work/trace.tsv" 2>"$work/off.txt")
trace_status=$?
set -e
if [ "$trace_status" -eq 2 ]; then
    echo "  no trace was written"
    status=1
else
    ratio=$(sed -n 1p <<<"$checked")
    readings=$(sed -n 's/^readings //p' <<<"$checked")
    echo "  highlighting ticks: ${ratio#*/}, on the spoken word: ${ratio%/*} (readings traced: about $readings)"
    if [ "$trace_status" -ne 0 ]; then
        echo "  ticks off the spoken word:"
        sed 's/^/  /' "$work/off.txt"
        # The session's trace and actions stay for a look at what led there.
        kept=$(mktemp -d /tmp/orve-soak-failed.XXXXXX)
        cp "$work/trace.tsv" "$work/actions.tsv" "$kept/" 2>/dev/null || true
        echo "  trace and actions kept in $kept"
        status=1
    fi
fi

if [ "$crashed" = 1 ]; then
    echo "  the reader ended during the session (exit $exit_code)"
    status=1
elif [ "$exit_code" -ne 0 ]; then
    echo "  the reader quit with exit code $exit_code"
    status=1
fi
reports=$(ls "$work"/asan.* "$work"/ubsan.* 2>/dev/null || true)
if [ -n "$reports" ]; then
    echo "  sanitizer reports:"
    for f in $reports; do head -n 40 "$f" | sed 's/^/    /'; done
    status=1
else
    echo "  sanitizer reports: none (leaks checked at exit)"
fi
if grep -qi "runtime error\|AddressSanitizer\|LeakSanitizer" "$work/orve.err"; then
    echo "  sanitizer output on stderr:"
    grep -i -A20 "runtime error\|AddressSanitizer\|LeakSanitizer" "$work/orve.err" | head -n 40 | sed 's/^/    /'
    status=1
fi
[ "$status" = 0 ] && echo "Soak passed" || echo "Soak FAILED"
exit $status
