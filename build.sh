#!/usr/bin/env bash
# Set-up, build and test on Debian, from nothing: installs what is missing.
# Run it as yourself: it asks sudo only for the packages it installs.
#   ./build.sh run    build, then start kyxapp in this terminal, in the
#                     current directory (where the application file lands)
#   ./build.sh test   build and run every test, then again built with
#                     AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
#                     where the whole-form fuzzer runs for a short while too
#   ./build.sh bench  build and run the benchmarks (figures, not tests)
#   ./build.sh windows  cross-build the Windows program, build-windows/kyxapp.exe
#   ./build.sh release  everything a group hands out, in dist/, the same bytes
#                       on every run from the same commit
# With no argument it prints its usage and what each command installs.
set -euo pipefail
# It builds in its own folder, wherever it is started from; kyxapp runs in
# the folder it was started from.
started_in=$PWD
root=$(cd "$(dirname "$0")" && pwd -P)
cd "$root"

# Debian's unversioned names, so that every release gets its own compilers.
# The program itself needs only these; install_missing installs what the
# array holds, and each command below adds its own.
packages=(g++ cmake make)
# The tests: GoogleTest, libvterm, clang for the sanitized build and the
# fuzzers, ncursesw for the benchmarks' reference; strace holds up system
# calls for the end-to-end tests of slow moments; ansilove renders the
# documentation's pictures of the screens (doc/screenshots.sh, its test).
test_packages=(pkg-config libgtest-dev libgmock-dev libvterm-dev
               clang libclang-rt-dev libncurses-dev strace ansilove)
# The hosting tests' servers and clients; web-terminal stands for the web
# terminal server (see install_missing).
hosting_packages=(openssh-server openssh-client inetutils-telnetd inetutils-telnet
                  chromium fonts-dejavu-core python3 web-terminal)
# Only the benchmarks count instructions.
bench_packages=(valgrind)
# The Windows program's cross compiler, and Wine, which runs its tests.
windows_packages=(g++-mingw-w64-x86-64-posix)
wine_packages=(wine)
# The release: Debian's hardening flags and the package's dependencies
# (dpkg-dev), zip for the Windows program and the web edition; the tests
# check the package with lintian and read the zip files with unzip.
release_packages=(dpkg-dev zip)
package_test_packages=(lintian unzip)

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

# Warnings are errors in CI (CI=true), not on a developer's machine: decided
# here once for every build below.
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

# Each step's output goes to its own log in build-logs/; a failed step shows
# its log. step LOG COMMAND...
logs=$PWD/build-logs
step() {
    local log=$logs/$1.log
    shift
    mkdir -p "$logs"
    if ! "$@" >"$log" 2>&1; then
        echo "failed: $* (log: ${log#"$PWD"/})" >&2
        tail -n 60 "$log" >&2
        return 1
    fi
}

# configure [CMAKE_OPTIONS...]: the build folder build/.
configure() { configure_in build "$@"; }
# configure_in FOLDER [CMAKE_OPTIONS...]: build-NAME's log is configure-NAME.
configure_in() {
    local folder=$1 log=configure
    shift
    [[ $folder == build ]] || log=configure-${folder#build-}
    step "$log" cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYX_WERROR="$werror" "$@"
}

# The static, stripped Windows program, cross-built with mingw-w64.
# build_windows [FOLDER [CMAKE_OPTIONS...]]: in build-windows unless told;
# build-NAME's logs are configure-NAME and build-NAME.
build_windows() {
    local folder=${1:-build-windows}
    (($#)) && shift
    step "configure-${folder#build-}" cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKYX_TESTS=OFF -DKYX_WERROR="$werror" "$@" &&
        step "build-${folder#build-}" cmake --build "$folder" -j "$jobs" --target kyxapp
}

# The release, dist/: the Debian package, the Windows program and the web
# edition as zip files, and SHA256SUMS. Everything it holds comes from the
# sources alone: the time is the last commit's (SOURCE_DATE_EPOCH, unless
# set already), no build path is recorded, and the archives list their
# files in name order with fixed times and permissions. It builds in
# build-release/ and build-release-windows/, not in the folders of run and
# test.
release() {
    # The modes of what it makes, the package's archive members too, are the
    # same whatever the caller's umask.
    umask 022
    if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
        if [[ $(git rev-parse --show-toplevel 2>/dev/null) != "$root" ]]; then
            echo "./build.sh release takes its date from the last commit: this is no git checkout, so set SOURCE_DATE_EPOCH." >&2
            exit 1
        fi
        SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
        [[ -z $(git status --porcelain --untracked-files=no) ]] ||
            echo "./build.sh release: the sources differ from the last commit, whose date the release still takes." >&2
    fi
    export SOURCE_DATE_EPOCH
    local version
    version=$(sed -n 's/^project(kyxapp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    rm -rf dist build-release/stage build-release/cpack
    mkdir -p dist build-release/stage

    configure_in build-release -DKYX_TESTS=OFF -DKYX_BENCH=OFF -DKYX_REPRODUCIBLE=ON
    step build-release cmake --build build-release -j "$jobs"
    step package-release cpack --config build-release/CPackConfig.cmake -G DEB -B "$root/build-release/cpack"
    mv build-release/cpack/*.deb dist/

    build_windows build-release-windows -DKYX_REPRODUCIBLE=ON
    local windows=build-release/stage/kyxapp-$version-windows
    mkdir -p "$windows"
    cp build-release-windows/kyxapp.exe "$windows"/
    # Text for Windows: CR LF line ends.
    sed 's/$/\r/' doc/windows-README.txt >"$windows"/README.txt
    sed 's/$/\r/' LICENSE >"$windows"/LICENSE.txt
    zip_folder "$windows" "dist/kyxapp-$version-windows.zip"

    release_web "$version"

    (cd dist && LC_ALL=C sha256sum -- $(LC_ALL=C ls) >SHA256SUMS)
    echo "Release $version in dist/ (check it with: cd dist && sha256sum -c SHA256SUMS):"
    (cd dist && ls -l)
}

# The web edition in the release: when this script can build it (a function
# build_web that makes build-web/, behind `./build.sh web`, and installs
# nothing itself: the release command adds web_packages to what it
# installs), that folder goes into dist/ as kyxapp-VERSION-web.zip. The
# options given to build_web are for its CMake configuration. Without it,
# the release has no web edition and says so.
# release_web VERSION
release_web() {
    if ! declare -F build_web >/dev/null; then
        echo "./build.sh release: no web edition in this version of build.sh, none in dist/."
        return 0
    fi
    build_web -DKYX_REPRODUCIBLE=ON
    local web=build-release/stage/kyxapp-$1-web
    cp -R build-web "$web"
    cp LICENSE "$web"/LICENSE.txt
    zip_folder "$web" "dist/kyxapp-$1-web.zip"
}

# zip_folder FOLDER ZIP: FOLDER (named so inside) and its files into ZIP, in
# name order, every file with the time SOURCE_DATE_EPOCH and the permissions
# 644 (755 for programs), without the extra fields of owner and exact times.
zip_folder() {
    local folder=$1 zip=$root/$2
    find "$folder" -type d -exec chmod 755 {} +
    find "$folder" -type f -perm -u+x -exec chmod 755 {} +
    find "$folder" -type f ! -perm -u+x -exec chmod 644 {} +
    find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$zip"
    (cd "$(dirname "$folder")" &&
        find "$(basename "$folder")" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$zip" -@)
}

# The hardened build: clang, sanitizers on everything, and the fuzzers.
# configure_sanitized [CMAKE_OPTIONS...]
configure_sanitized() {
    step configure-asan env CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKYX_WERROR="$werror" -DKYX_SANITIZE=ON -DKYX_FUZZ=ON "$@"
}

# The test stages. Each runs whether or not an earlier one failed (unless
# what it needs failed to build), into its own log; the summary names the
# failed ones. stage NAME COMMAND...
stages_passed=() stages_failed=()
stage() {
    local name=$1 log=$logs/$1.log start=$SECONDS
    shift
    mkdir -p "$logs"
    if "$@" >"$log" 2>&1; then
        stages_passed+=("$name")
        printf 'stage %-8s passed in %3d s  %s\n' "$name" $((SECONDS - start)) "$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)"
    else
        stages_failed+=("$name")
        printf 'stage %-8s FAILED in %3d s, log: %s\n' "$name" $((SECONDS - start)) "${log#"$PWD"/}"
        grep -E 'tests passed|\(Failed\)|\*\*\*|Not Run|Timeout|^failed' "$log" | tail -n 30 || true
    fi
}
# A stage whose build failed.
stage_not_built() {
    stages_failed+=("$1")
    printf 'stage %-8s FAILED: not built (%s)\n' "$1" "$2"
}
# ctest_stage DIR [CTEST_OPTIONS...]: the tests of one stage in one build folder.
ctest_stage() {
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
}
summary() {
    echo
    echo "stages: ${#stages_passed[@]} passed, ${#stages_failed[@]} failed"
    if ((${#stages_failed[@]})); then
        echo "failed stages: ${stages_failed[*]} (logs in ${logs#"$PWD"/}/)"
        return 1
    fi
}

jobs=$(nproc)
case "${1:-}" in
    run)
        if ((EUID == 0)) && [[ -n ${SUDO_USER:-} ]]; then
            echo "./build.sh run need not run as root: run as $SUDO_USER, it asks sudo only for the packages it installs."
        fi
        install_missing
        configure -DKYX_TESTS=OFF -DKYX_BENCH=OFF
        # Everything that `cmake --install build` installs, not the program alone.
        step build cmake --build build -j "$jobs"
        cd "$started_in"
        exec "$root/build/kyxapp"
        ;;
    test)
        packages+=("${test_packages[@]}" "${windows_packages[@]}" "${wine_packages[@]}" "${hosting_packages[@]}"
                   "${release_packages[@]}" "${package_test_packages[@]}")
        install_missing
        fetch_luit
        rm -rf "$logs"
        windows_built=yes
        build_windows || windows_built=
        main_built=yes
        exe=()
        [[ -n $windows_built ]] && exe=(-DKYX_WINDOWS_EXE="$PWD/build-windows/kyxapp.exe")
        { configure -DKYX_TESTS=ON "${exe[@]}" -DKYX_LUIT="$luit" &&
            step build cmake --build build -j "$jobs"; } || main_built=
        # Labels of the stages that have their own; the unit stage is the rest.
        labelled='^(e2e|wine|windows|hosting|web|package|fuzz)$'
        if [[ -n $main_built ]]; then
            rm -f build/hosting-figures.txt
            stage unit ctest_stage build -LE "$labelled"
            stage e2e ctest_stage build -L '^e2e$'
            if [[ -n $windows_built ]]; then
                stage wine ctest_stage build -L '^(wine|windows)$'
            else
                stage_not_built wine "the Windows cross-build failed, log: build-logs/build-windows.log"
            fi
            stage hosting ctest_stage build -L '^hosting$'
            if [[ -s build/hosting-figures.txt ]]; then
                echo "Hosting figures:"
                cat build/hosting-figures.txt
            fi
            stage package ctest_stage build -L '^package$'
        else
            for name in unit e2e wine hosting package; do stage_not_built "$name" "the build failed, log: build-logs/build.log"; done
        fi
        if configure_sanitized -DKYX_LUIT="$luit" && step build-asan cmake --build build-asan -j "$jobs"; then
            export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
            export UBSAN_OPTIONS=print_stacktrace=1
            stage asan ctest_stage build-asan -LE '^fuzz$'
            stage fuzz ctest_stage build-asan -L '^fuzz$'
        else
            for name in asan fuzz; do stage_not_built "$name" "the sanitized build failed, log: build-logs/build-asan.log"; done
        fi
        summary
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
    release)
        packages+=("${windows_packages[@]}" "${release_packages[@]}")
        # The web edition's, where this script builds one (release_web).
        if declare -p web_packages >/dev/null 2>&1; then packages+=("${web_packages[@]}"); fi
        install_missing
        release
        ;;
    "" | help | -h | --help)
        cat <<EOF
usage: ./build.sh run | test | bench | windows | release
  run      build build/kyxapp and start it in this terminal, in the current directory
  test     build and run every test, then again with the sanitizers and fuzzers
  bench    build and run the benchmarks
  windows  cross-build the Windows program, build-windows/kyxapp.exe
  release  build the .deb, the Windows program's zip (and the web edition's,
           where there is one) and SHA256SUMS into dist/
Run it as yourself: it needs root only to install packages, and asks sudo
for that alone (as root, it installs them directly). On Debian, each command
first installs what is missing of these packages:
  run:     ${packages[*]}
  windows: the same and ${windows_packages[*]}
  release: the same and ${windows_packages[*]} ${release_packages[*]}
  bench:   the same and ${test_packages[*]} ${bench_packages[*]}
  test:    the same as run and ${test_packages[*]}
           ${windows_packages[*]} ${wine_packages[*]}
           ${hosting_packages[*]/web-terminal/shellinabox and ttyd (each where the release has it)}
           ${release_packages[*]} ${package_test_packages[*]},
           and unpacks Debian's luit package into build/luit (not installed)
EOF
        ;;
    *)
        echo "usage: ./build.sh run | test | bench | windows | release (./build.sh alone says more)" >&2
        exit 2
        ;;
esac
