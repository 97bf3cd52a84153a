#!/usr/bin/env bash
# Installs the build dependencies, builds the plug-ins in Release and installs them where hosts
# look for them: ~/.vst3 and ~/.lv2.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

"$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_TOOLS=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)"

mkdir -p "$HOME/.vst3" "$HOME/.lv2"

for artefacts in "$build"/*/*_artefacts/Release; do
    for bundle in "$artefacts"/VST3/*.vst3; do
        rm -rf "$HOME/.vst3/$(basename "$bundle")"
        cp -R "$bundle" "$HOME/.vst3/"
        echo "Installed $HOME/.vst3/$(basename "$bundle")"
    done
    for bundle in "$artefacts"/LV2/*.lv2; do
        rm -rf "$HOME/.lv2/$(basename "$bundle")"
        cp -R "$bundle" "$HOME/.lv2/"
        echo "Installed $HOME/.lv2/$(basename "$bundle")"
    done
done
