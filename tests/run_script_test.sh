#!/usr/bin/env bash
# scripts/run.sh passes its extra arguments to `qirel-host render` in place of its own defaults.
# Usage: run_script_test.sh path/to/scripts/run.sh path/to/qirel-host
set -euo pipefail

run_script=$1
program=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qirel-run-script.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=../scripts/run.sh
source "$run_script"
out=$scratch/out   # run.sh's own output folder, here one of the test's
mkdir "$out"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

count() {
    local wanted=$1 n=0 argument
    shift
    for argument in "$@"; do
        [[ "$argument" == "$wanted" ]] && n=$((n + 1))
    done
    echo "$n"
}

# given arguments | times --out | times --save-state | whether run.sh's settings are kept
check() {
    local outs=$1 states=$2 demo=$3
    shift 3
    choose_render_arguments "$@"
    local joined=" ${render_arguments[*]} "
    local out_count=$(( $(count --out "${render_arguments[@]}") + $(grep -o ' --out=' <<<"$joined" | wc -l) ))
    local state_count=$(( $(count --save-state "${render_arguments[@]}") + $(grep -o ' --save-state=' <<<"$joined" | wc -l) ))
    [[ $out_count == "$outs" ]] || fail "$*: --out $out_count times, not $outs"
    [[ $state_count == "$states" ]] || fail "$*: --save-state $state_count times, not $states"
    local has_demo=0
    [[ "$joined" == *" filtersOn=1 "* ]] && has_demo=1
    [[ $has_demo == "$demo" ]] || fail "$*: run.sh's settings kept: $has_demo, expected $demo"
    [[ "$joined" == *" $* "* || $# == 0 ]] || fail "$*: the user's arguments are not passed on in order"
}

check 1 1 1
check 1 1 1 --in song.wav
check 1 1 1 --block 256 --rate 44100
check 1 1 0 --out mine.wav --set mid1Gain=3
check 1 1 1 --out mine.wav
check 1 1 1 --out=mine.wav
check 1 1 1 --save-state=mine.state
check 1 1 0 --set=eqOn=1
check 1 1 0 --state saved.state
check 1 1 0 --state=saved.state
check 2 1 1 --in --out   # a file named "--out" is the input, not an output

# The program takes what run.sh chose: the user's file is written, run.sh's are not.
choose_render_arguments --out "$scratch/mine.wav" --block 4096
if ! "$program" render "${render_arguments[@]}" >"$scratch/report.txt" 2>&1; then
    fail "render with the user's --out: $(tail -n 1 "$scratch/report.txt")"
fi
[[ -s "$scratch/mine.wav" ]] || fail "the user's --out was not written"
[[ ! -e "$out/render.wav" ]] || fail "run.sh's own --out was written too"

if ((failures)); then
    exit 1
fi
echo "run.sh passes the user's arguments in place of its own"
