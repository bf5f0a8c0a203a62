#!/usr/bin/env bash
# The main job: sets up the machine, builds the stand-in AAX host and renders audio through the
# plug-in natively with a few bands switched on. Extra arguments go to `qirel-host render`
# (for example --in song.wav) and take the place of this script's own: its output file, its
# saved state, and its settings (any --set or --state of yours replaces all of them). The result
# lands in out/ unless you name other files.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/run"
out="$root/out"

demo_settings=(
    --set filtersOn=1 --set highPassOn=1 --set highPass=60
    --set eqOn=1
    --set lowOn=1 --set lowFreq=120 --set lowGain=4
    --set mid1On=1 --set mid1Freq=900 --set mid1Gain=-6 --set mid1Q=1.5
    --set highMidOn=1 --set highMidFreq=4500 --set highMidGain=3 --set highMidQ=0.8
    --set outputGain=-2
)

# Sets render_arguments to the arguments for `qirel-host render`: the user's, after this script's
# defaults for what the user did not give. An option's value may follow it or be joined with '='.
choose_render_arguments() {
    local given_out=0 given_state=0 given_settings=0 skip_value=0 argument
    for argument in "$@"; do
        if ((skip_value)); then
            skip_value=0
            continue
        fi
        case "$argument" in
            --out | --out=*) given_out=1 ;;
            --save-state | --save-state=*) given_state=1 ;;
            --set | --set=* | --state | --state=*) given_settings=1 ;;
        esac
        case "$argument" in
            --*=*) ;;
            --in | --out | --rate | --block | --layout | --state | --set | --save-state) skip_value=1 ;;
        esac
    done

    render_arguments=()
    ((given_out)) || render_arguments+=(--out "$out/render.wav")
    ((given_state)) || render_arguments+=(--save-state "$out/render-state.bin")
    ((given_settings)) || render_arguments+=("${demo_settings[@]}")
    render_arguments+=("$@")
}

main() {
    "$root/scripts/bootstrap.sh"

    echo "== building qirel-host in $build =="
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIREL_JUCE_ASSERTIONS=OFF >/dev/null
    cmake --build "$build" --target qirel-host -j "$(nproc)"

    mkdir -p "$out"
    choose_render_arguments "$@"
    echo "== rendering through the plug-in's native process procedure =="
    "$build/qirel-host" render "${render_arguments[@]}"
}

# Sourced (by its test), it only defines choose_render_arguments.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    main "$@"
fi
