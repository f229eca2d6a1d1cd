#!/usr/bin/env bash
# Set-up, build and test on Debian, from nothing: installs what is missing.
#   ./build.sh run    build, then start kyxapp in this terminal
#   ./build.sh test   build and run every test
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing ${missing[*]}"
        local sudo=()
        ((EUID == 0)) || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

configure() {
    local werror=OFF
    [[ "${CI:-}" == true ]] && werror=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYX_WERROR="$werror" >/dev/null
}

jobs=$(nproc)
case "${1:-}" in
    run)
        install_missing
        configure
        cmake --build build -j "$jobs" --target kyxapp
        exec build/kyxapp
        ;;
    test)
        install_missing
        configure
        cmake --build build -j "$jobs"
        cd build && ctest --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: ./build.sh run | test" >&2
        exit 2
        ;;
esac
