#!/usr/bin/env bash
# Set-up, build and test on Debian, from nothing: installs what is missing.
#   ./build.sh run    build, then start kyxapp in this terminal
#   ./build.sh test   build and run every test, then again built with
#                     AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
#                     where the whole-form fuzzer runs for a short while too
#   ./build.sh bench  build and run the benchmarks (figures, not tests)
set -euo pipefail
cd "$(dirname "$0")"

# strace holds up system calls for the end-to-end tests of slow moments.
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev
          clang libclang-rt-14-dev libncurses-dev strace)
# Only the benchmarks count instructions.
bench_packages=(valgrind)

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

# luit 2.0, the independent code page 437 converter one end-to-end test runs
# the program through. Unpacked from Debian's package into the build tree,
# not installed: on Debian 12 the package breaks the old x11-utils that other
# packages need, and that x11-utils' own luit cannot convert code page 437.
luit=$PWD/build/luit/usr/bin/luit
fetch_luit() {
    [[ -x "$luit" ]] && return
    local folder=build/luit
    mkdir -p "$folder"
    if ! (cd "$folder" && apt-get download -qq luit 2>/dev/null); then
        local sudo=()
        ((EUID == 0)) || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        (cd "$folder" && apt-get download -qq luit)
    fi
    dpkg -x "$folder"/luit_*.deb "$folder"
    rm "$folder"/luit_*.deb
}

configure() {
    local werror=OFF
    [[ "${CI:-}" == true ]] && werror=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYX_WERROR="$werror" -DKYX_LUIT="$luit" >/dev/null
}

# The hardened build: clang, sanitizers on everything, and the fuzzer. Its
# warnings are the g++ build's business.
configure_sanitized() {
    CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKYX_SANITIZE=ON -DKYX_FUZZ=ON -DKYX_LUIT="$luit" >/dev/null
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
        fetch_luit
        configure
        cmake --build build -j "$jobs"
        (cd build && ctest --output-on-failure -j "$jobs")
        configure_sanitized
        cmake --build build-asan -j "$jobs"
        (cd build-asan &&
            ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
            UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --output-on-failure -j "$jobs")
        ;;
    bench)
        packages+=("${bench_packages[@]}")
        install_missing
        configure
        cmake --build build -j "$jobs" --target bench
        ;;
    *)
        echo "usage: ./build.sh run | test | bench" >&2
        exit 2
        ;;
esac
