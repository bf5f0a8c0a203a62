#!/usr/bin/env bash
# The main job: sets up the machine, builds the stand-in AAX host and renders audio through the
# plug-in natively with a few bands switched on. Extra arguments go to `qirel-host render`
# (for example --in song.wav); the result lands in out/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/run"
out="$root/out"

"$root/scripts/bootstrap.sh"

echo "== building qirel-host in $build =="
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQIREL_JUCE_ASSERTIONS=OFF >/dev/null
cmake --build "$build" --target qirel-host -j "$(nproc)"

mkdir -p "$out"
settings=(
    --set filtersOn=1 --set highPassOn=1 --set highPass=60
    --set eqOn=1
    --set lowOn=1 --set lowFreq=120 --set lowGain=4
    --set mid1On=1 --set mid1Freq=900 --set mid1Gain=-6 --set mid1Q=1.5
    --set highMidOn=1 --set highMidFreq=4500 --set highMidGain=3 --set highMidQ=0.8
    --set outputGain=-2
)

echo "== rendering through the plug-in's native process procedure =="
"$build/qirel-host" render --out "$out/render.wav" --save-state "$out/render-state.bin" "${settings[@]}" "$@"
