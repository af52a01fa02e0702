#!/usr/bin/env bash
# Set-up, build and run for a fresh Debian 12 machine.
#   ./run.sh demo   build both plug-ins, install them into ~/.vst3, render a sung phrase through Tavine
#   ./run.sh test   build everything and run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build pkg-config juce-modules-source libgtest-dev libgmock-dev
          libbenchmark-dev fonts-dejavu-core ccache python3 xvfb xauth libflac-dev libvorbis-dev git)

install_packages()
{
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# build [target...]: everything when no target is named.
build()
{
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build build -j "$(nproc)" "${targets[@]}"
}

install_bundles()
{
    mkdir -p ~/.vst3
    for b in build/Tavine_artefacts/Release/VST3/Tavine.vst3 "build/KavroKey_artefacts/Release/VST3/Kavro Key.vst3"; do
        rm -rf ~/.vst3/"$(basename "$b")"
        cp -r "$b" ~/.vst3/
    done
}

case "${1:-}" in
    demo)
        install_packages
        build Tavine_VST3 KavroKey_VST3 trobe_render # only what the demo runs, not the tests
        install_bundles
        mkdir -p build/demo
        build/tools/trobe_render --plugin ~/.vst3/Tavine.vst3 --out build/demo/tavine_phrase.wav
        ;;
    test)
        install_packages
        python3 tools/check_layers.py # no include from a lower folder to a higher one
        build
        cd build
        ctest --output-on-failure -j "$(nproc)" --timeout 600
        ;;
    *)
        echo "usage: $0 demo|test" >&2
        exit 2
        ;;
esac
