#!/usr/bin/env bash
# Runs a command against a virtual X server of its own: starts Xvfb on a free display number
# (64 or above) with a 2560 x 1440 screen, runs the command with DISPLAY pointing at it (for at most
# QIREL_XVFB_TIMEOUT seconds, default 300), and stops the server however the command ends.
# Exits with the command's status.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: run-with-xvfb.sh COMMAND [ARGUMENTS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "run-with-xvfb.sh: Xvfb is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qirel-xvfb-XXXXXX")
xvfb_pid=""
stop_server() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Display numbers from 64 up: JUCE connects to :0 when DISPLAY is unset, so other tests running
# at the same time must not find this server there (nor a developer's own display be taken).
# -displayfd reports when the server accepts clients; -noreset keeps its atoms when a client leaves.
start_server() {
    local number ready
    for number in $(seq 64 127); do
        [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
        rm -f "$scratch/ready"
        mkfifo "$scratch/ready"
        Xvfb ":$number" -displayfd 3 -screen 0 2560x1440x24 -noreset -nolisten tcp \
            3>"$scratch/ready" 2>"$scratch/xvfb.log" &
        xvfb_pid=$!
        ready=""
        if read -r -t 20 ready <"$scratch/ready" && [ "$ready" = "$number" ]; then
            display_number=$number
            return 0
        fi
        # Taken by a server that started meanwhile, or the server failed: try the next number.
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    done
    return 1
}

display_number=""
if ! start_server; then
    echo "run-with-xvfb.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display_number"
status=0
timeout --kill-after=10 "${QIREL_XVFB_TIMEOUT:-300}" "$@" || status=$?
[ "$status" -ne 124 ] || echo "run-with-xvfb.sh: '$*' timed out" >&2
exit "$status"
