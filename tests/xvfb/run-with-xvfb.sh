#!/usr/bin/env bash
# Runs a command against a virtual X server of its own: starts Xvfb on a free display number
# with a 2560 x 1440 screen, runs the command with DISPLAY pointing at it (for at most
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

# -displayfd: the server picks a free display number and writes it once it accepts clients.
# -noreset keeps the server's atoms when a client leaves.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 2560x1440x24 -noreset -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!

display_number=""
if ! read -r -t 20 display_number <"$scratch/display" || [ -z "$display_number" ]; then
    echo "run-with-xvfb.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display_number"
status=0
timeout --kill-after=10 "${QIREL_XVFB_TIMEOUT:-300}" "$@" || status=$?
[ "$status" -ne 124 ] || echo "run-with-xvfb.sh: '$*' timed out" >&2
exit "$status"
