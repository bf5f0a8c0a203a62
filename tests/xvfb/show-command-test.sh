#!/usr/bin/env bash
# qirel-host show as a user meets it: one line and status 2 with no display; under an X server
# (run through run-with-xvfb.sh) a window of the editor's size that plays until it is closed,
# here by a terminate signal or a hang-up, after which the command ends normally.
set -euo pipefail

host=${1:?usage: show-command-test.sh PATH/TO/qirel-host}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qirel-show-XXXXXX")
show_pid=""
cleanup() {
    if [ -n "$show_pid" ]; then kill -KILL "$show_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$XDG_CONFIG_HOME"

fail() { echo "show-command-test: $*" >&2; exit 1; }

# A JUCE built with its debug checks greets on stderr ("JUCE v8..."); that line is not the command's.
without_banner() { grep -v '^JUCE v[0-9]' "$1" || true; }

expect_no_display() {
    local status=0
    "$@" >"$scratch/out" 2>"$scratch/all-err" || status=$?
    without_banner "$scratch/all-err" >"$scratch/err"
    [ "$status" -eq 2 ] || fail "'$*' ended with $status, not 2"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "'$*' wrote more than one error line: $(cat "$scratch/err")"
    grep -q '^qirel-host: no display' "$scratch/err" || fail "'$*' said: $(cat "$scratch/err")"
    [ ! -s "$scratch/out" ] || fail "'$*' printed: $(cat "$scratch/out")"
}
expect_no_display env -u DISPLAY "$host" show
expect_no_display env DISPLAY=:65000 "$host" show

# A bad argument is reported as such, display or not.
status=0
env -u DISPLAY "$host" show --set noSuchParameter=1 2>"$scratch/err" || status=$?
[ "$status" -eq 2 ] && grep -q "unknown parameter ID 'noSuchParameter'" "$scratch/err" \
    || fail "a bad --set gave status $status: $(cat "$scratch/err")"

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run this through run-with-xvfb.sh"

# Closing by a terminate signal or a hang-up ends the command normally, as the close button does.
open_and_stop_with() {
    local signal=$1 status=0
    "$host" show --set eqOn=1 --set mid1On=1 --set mid1Gain=6 >"$scratch/out" 2>"$scratch/err" &
    show_pid=$!
    timeout 30 xdotool search --sync --onlyvisible --name '^Qirel-EQ$' >"$scratch/window" \
        || fail "no window appeared: $(cat "$scratch/err")"
    geometry=$(xdotool getwindowgeometry "$(head -n 1 "$scratch/window")")
    grep -q 'Geometry: 1600x760' <<<"$geometry" || fail "the window is not 1600 x 760: $geometry"
    sleep 1
    kill -0 "$show_pid" 2>/dev/null || fail "show ended while its window was open: $(cat "$scratch/err")"

    kill "-$signal" "$show_pid"
    timeout 20 tail --pid="$show_pid" -f /dev/null || fail "show did not end after SIG$signal"
    wait "$show_pid" || status=$?
    show_pid=""
    [ "$status" -eq 0 ] || fail "show ended with $status after SIG$signal: $(cat "$scratch/err")"
    grep -q '^qirel-host show: playing built-in test signal.* in a loop, silently' "$scratch/out" \
        && grep -q 'drive' "$scratch/out" && grep -q 'the meters and the spectrum' "$scratch/out" \
        || fail "show printed: $(cat "$scratch/out")"
    [ -z "$(without_banner "$scratch/err")" ] || fail "show wrote errors: $(cat "$scratch/err")"
}
open_and_stop_with TERM
open_and_stop_with HUP

# Under a file-size limit of 0, resizing the window saves its size to the settings file, which
# fails unreported: the window goes on, and no temporary settings file is left behind.
show_alive() {
    local status=0
    kill -0 "$show_pid" 2>/dev/null && return 0
    wait "$show_pid" || status=$?
    show_pid=""
    fail "show ended with $status under 'ulimit -f 0' $1"
}
resize_under_file_size_limit() {
    local status=0 window position x y cat_pid
    rm -rf "$XDG_CONFIG_HOME/Quorvane"
    # Errors through a FIFO, which the limit does not apply to.
    rm -f "$scratch/err.fifo"
    mkfifo "$scratch/err.fifo"
    cat "$scratch/err.fifo" >"$scratch/err" &
    cat_pid=$!
    (ulimit -f 0 && exec "$host" show >/dev/null 2>"$scratch/err.fifo") &
    show_pid=$!
    timeout 30 xdotool search --sync --onlyvisible --name '^Qirel-EQ$' >"$scratch/window" \
        || fail "no window appeared under 'ulimit -f 0'"
    window=$(head -n 1 "$scratch/window")
    sleep 1
    show_alive "as its window opened"
    position=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    read -r x y <<<"$position"
    # The editor's resize corner, dragged up and to the left.
    xdotool mousemove $((x + 1596)) $((y + 756)) mousedown 1 mousemove $((x + 1400)) $((y + 650)) \
        sleep 0.2 mouseup 1
    sleep 1.5   # the size is saved half a second after the last change
    show_alive "as it saved its size"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" -lt 1600 ] || fail "the window was not resized (still $WIDTH x $HEIGHT)"

    kill -TERM "$show_pid"
    timeout 20 tail --pid="$show_pid" -f /dev/null || fail "show did not end after SIGTERM"
    wait "$show_pid" || status=$?
    show_pid=""
    wait "$cat_pid" || true
    [ "$status" -eq 0 ] || fail "show ended with $status under 'ulimit -f 0': $(cat "$scratch/err")"
    [ -z "$(without_banner "$scratch/err")" ] || fail "show reported the failed settings write: $(cat "$scratch/err")"
    [ -z "$(find "$XDG_CONFIG_HOME" -type f)" ] || fail "a settings file was left: $(find "$XDG_CONFIG_HOME" -type f)"
}
resize_under_file_size_limit
echo "show-command-test: passed"
