#!/usr/bin/env bash
# Set-up, build and test on Debian, from nothing: installs what is missing.
#   ./build.sh run    build, then start kyxapp in this terminal
#   ./build.sh test   build and run every test, then again built with
#                     AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
#                     where the whole-form fuzzer runs for a short while too
#   ./build.sh bench  build and run the benchmarks (figures, not tests)
#   ./build.sh windows  cross-build the Windows program, build-windows/kyxapp.exe
# With no argument it prints its usage and what each command installs.
set -euo pipefail
cd "$(dirname "$0")"

# Debian's unversioned names, so that every release gets its own compilers.
# The program itself needs only these; install_missing installs what the
# array holds, and each command below adds its own.
packages=(g++ cmake make)
# The tests: GoogleTest, libvterm, clang for the sanitized build and the
# fuzzers, ncursesw for the benchmarks' reference; strace holds up system
# calls for the end-to-end tests of slow moments.
test_packages=(pkg-config libgtest-dev libgmock-dev libvterm-dev
               clang libclang-rt-dev libncurses-dev strace)
# The hosting tests' servers and clients; web-terminal stands for the web
# terminal server (see install_missing).
hosting_packages=(openssh-server openssh-client inetutils-telnetd inetutils-telnet
                  chromium fonts-dejavu-core python3 web-terminal)
# Only the benchmarks count instructions.
bench_packages=(valgrind)
# The Windows program's cross compiler, and Wine, which runs its tests.
windows_packages=(g++-mingw-w64-x86-64-posix)
wine_packages=(wine)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The package lists hold a version of it (a name that is only mentioned,
# as ttyd is on Debian 12, has none).
available() { apt-cache show "$1" 2>/dev/null | grep -q '^Package:'; }

# The hosting tests start their own servers on loopback ports. web-terminal
# stands for each of the web terminal servers that the release has:
# shellinabox (Debian 12 and 13) and ttyd (Debian 13); the web test runs
# with each one installed. The
# services that these packages bring (sshd on port 22, inetd, the web
# terminal on every interface) are neither started nor enabled when this
# script installs them.
server_services=(openssh-server:ssh inetutils-inetd:inetutils-inetd shellinabox:shellinabox ttyd:ttyd)
web_terminals=(shellinabox ttyd)

install_missing() {
    local missing=() sudo=() p w
    for p in "${packages[@]}"; do
        if [[ $p == web-terminal ]]; then
            # Each one the package lists know of; before any lists, the
            # name stands until they are fetched.
            local known=
            for w in "${web_terminals[@]}"; do
                installed "$w" && known=yes && continue
                available "$w" && known=yes && missing+=("$w")
            done
            [[ -n $known ]] || missing+=("$p")
        else
            installed "$p" || missing+=("$p")
        fi
    done
    ((${#missing[@]})) || return 0
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "./build.sh needs ${missing[*]}: run it as root, or install sudo, or install those packages yourself." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    local new_services=() entry
    for entry in "${server_services[@]}"; do installed "${entry%%:*}" || new_services+=("${entry#*:}"); done
    local resolved=()
    for p in "${missing[@]}"; do
        if [[ $p == web-terminal ]]; then
            for w in "${web_terminals[@]}"; do available "$w" && resolved+=("$w"); done
        else
            resolved+=("$p")
        fi
    done
    missing=("${resolved[@]}")
    echo "Installing ${missing[*]}"
    local policy=/usr/sbin/policy-rc.d placed=
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null && "${sudo[@]}" chmod 755 "$policy" && placed=yes
    fi
    local status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
    [[ -z $placed ]] || "${sudo[@]}" rm -f "$policy"
    for p in "${new_services[@]}"; do
        "${sudo[@]}" deb-systemd-helper disable "$p.service" >/dev/null 2>&1 || true
        "${sudo[@]}" update-rc.d "$p" disable >/dev/null 2>&1 || true
    done
    return "$status"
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

# configure [CMAKE_OPTIONS...]
configure() {
    local werror=OFF
    [[ "${CI:-}" == true ]] && werror=ON
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYX_WERROR="$werror" "$@" >/dev/null
}

# The static, stripped Windows program, cross-built with mingw-w64.
build_windows() {
    local werror=OFF
    [[ "${CI:-}" == true ]] && werror=ON
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKYX_TESTS=OFF -DKYX_WERROR="$werror" >/dev/null
    cmake --build build-windows -j "$jobs" --target kyxapp
}

# The hardened build: clang, sanitizers on everything, and the fuzzers. In CI
# clang's warnings are errors too, as g++'s are.
# configure_sanitized [CMAKE_OPTIONS...]
configure_sanitized() {
    local werror=OFF
    [[ "${CI:-}" == true ]] && werror=ON
    CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYX_WERROR="$werror" \
        -DKYX_SANITIZE=ON -DKYX_FUZZ=ON "$@" >/dev/null
}

jobs=$(nproc)
case "${1:-}" in
    run)
        install_missing
        configure -DKYX_TESTS=OFF -DKYX_BENCH=OFF
        cmake --build build -j "$jobs" --target kyxapp
        exec build/kyxapp
        ;;
    test)
        packages+=("${test_packages[@]}" "${windows_packages[@]}" "${wine_packages[@]}" "${hosting_packages[@]}")
        install_missing
        fetch_luit
        build_windows
        configure -DKYX_TESTS=ON -DKYX_WINDOWS_EXE="$PWD/build-windows/kyxapp.exe" -DKYX_LUIT="$luit"
        cmake --build build -j "$jobs"
        rm -f build/hosting-figures.txt
        (cd build && ctest --output-on-failure -j "$jobs")
        echo "Hosting figures:" && cat build/hosting-figures.txt
        configure_sanitized -DKYX_LUIT="$luit"
        cmake --build build-asan -j "$jobs"
        (cd build-asan &&
            ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
            UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --output-on-failure -j "$jobs")
        ;;
    bench)
        packages+=("${test_packages[@]}" "${bench_packages[@]}")
        install_missing
        configure -DKYX_TESTS=ON -DKYX_BENCH=ON
        cmake --build build -j "$jobs" --target bench
        ;;
    windows)
        packages+=("${windows_packages[@]}")
        install_missing
        build_windows
        ;;
    "" | help | -h | --help)
        cat <<EOF
usage: ./build.sh run | test | bench | windows
  run      build build/kyxapp and start it in this terminal
  test     build and run every test, then again with the sanitizers and fuzzers
  bench    build and run the benchmarks
  windows  cross-build the Windows program, build-windows/kyxapp.exe
On Debian, each first installs what is missing of these packages
(as root, or through sudo):
  run:     ${packages[*]}
  windows: the same and ${windows_packages[*]}
  bench:   the same and ${test_packages[*]} ${bench_packages[*]}
  test:    the same as run and ${test_packages[*]}
           ${windows_packages[*]} ${wine_packages[*]}
           ${hosting_packages[*]/web-terminal/shellinabox and ttyd (each where the release has it)},
           and unpacks Debian's luit package into build/luit (not installed)
EOF
        ;;
    *)
        echo "usage: ./build.sh run | test | bench | windows (./build.sh alone says more)" >&2
        exit 2
        ;;
esac
