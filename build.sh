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
#   ./build.sh web    build the web page, build-web/index.html (open it from disk
#                     or copy the folder to any static web host)
#   ./build.sh release  everything a group hands out, in dist/, the same bytes
#                       on every run from the same commit
#   ./build.sh format   lay the C++ sources out as .clang-format says (the
#                       test command checks that they are)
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
# clang-format lays out the C++ sources (./build.sh format).
format_packages=(clang-format)
# The tests: GoogleTest, libvterm, clang for the sanitized build and the
# fuzzers, ncursesw for the benchmarks' reference; strace holds up system
# calls for the end-to-end tests of slow moments; ansilove renders the
# documentation's pictures of the screens (doc/screenshots.sh, its test);
# clang-format for the format stage.
test_packages=(pkg-config libgtest-dev libgmock-dev libvterm-dev
               clang libclang-rt-dev libncurses-dev strace ansilove "${format_packages[@]}")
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
# The web page: Emscripten's compiler, ansilove (the page's font is taken
# from it at build time) and python3 for the page's build steps. Its tests
# run it in the hosting tests' Chromium, in Firefox ESR and in WPE WebKit
# (its WebDriver with the cog browser) and compare with ansilove's pictures;
# console-data's VGA console font checks ansilove's font.
web_packages=(emscripten ansilove python3)
web_test_packages=(chromium firefox-esr wpewebkit-driver cog console-data)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The package lists hold a version of it (a name that is only mentioned,
# as ttyd is on Debian 12, has none).
available() { apt-cache show "$1" 2>/dev/null | grep -q '^Package:'; }

# The hosting tests start their own servers on loopback ports. web-terminal
# stands for each of the web terminal servers that the release has:
# shellinabox (Debian 12 and 13) and ttyd (where the release has it); the web test runs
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

# The web edition in the release: build-web/ as kyxapp-VERSION-web.zip.
# release_web VERSION
release_web() {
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

# The web page, build-web/index.html with the font's licence beside it; the
# compiler's own build tree is build-emscripten. Debian's emscripten runs its
# tools with node, which finds Debian's node modules only through NODE_PATH
# when it is a node from outside Debian.
# build_web [CMAKE_OPTIONS...]
build_web() {
    local node_path=/usr/share/nodejs
    [[ -n ${NODE_PATH:-} ]] && node_path=$NODE_PATH:$node_path
    step configure-web env NODE_PATH="$node_path" emcmake cmake -S . -B build-emscripten \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DKYX_TESTS=OFF -DKYX_WERROR="$werror" -DKYX_WEB_OUTPUT="$PWD/build-web" "$@" &&
        step build-web env NODE_PATH="$node_path" cmake --build build-emscripten -j "$jobs" --target kyxapp
}

# The hardened build: clang, sanitizers on everything, and the fuzzers.
# configure_sanitized [CMAKE_OPTIONS...]
configure_sanitized() {
    step configure-asan env CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKYX_WERROR="$werror" -DKYX_SANITIZE=ON -DKYX_FUZZ=ON "$@"
}

# The C++ sources that .clang-format lays out, each ended by a NUL: the
# tracked .cpp and .h files; in a copy of the tree without git, those outside
# the build and release folders (where the generated sources are).
cpp_sources() {
    if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$root" ]]; then
        git ls-files -z -- '*.cpp' '*.h'
    else
        find . \( -path './build*' -o -path ./dist -o -path ./.git \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0' | LC_ALL=C sort -z
    fi
}
# Those of them that clang-format would change, each ended by a NUL. One
# that clang-format cannot read counts as changed, its complaint on stderr.
unformatted_sources() {
    local file
    while IFS= read -r -d '' file; do
        [[ -f $file ]] || continue
        clang-format --style=file -- "$file" | cmp -s - "$file" || printf '%s\0' "$file"
    done < <(cpp_sources)
}
# The format stage: every C++ source as clang-format lays it out. The log
# shows what it would change in each of the others.
check_format() {
    clang-format --version
    local file unformatted=()
    while IFS= read -r -d '' file; do
        unformatted+=("$file")
        diff -u --label "$file" --label "$file as clang-format lays it out" \
            "$file" <(clang-format --style=file -- "$file") || true
    done < <(unformatted_sources)
    if ((${#unformatted[@]})); then
        printf 'failed: not as .clang-format lays it out: %s\n' "${unformatted[@]}"
        echo "failed: ./build.sh format lays out these ${#unformatted[@]} files"
        return 1
    fi
    echo "every C++ source as .clang-format lays it out"
}
# ./build.sh format: clang-format lays out the sources it would change, and
# names them.
format_sources() {
    local file count=0
    while IFS= read -r -d '' file; do
        clang-format -i --style=file -- "$file"
        echo "laid out: $file"
        count=$((count + 1))
    done < <(unformatted_sources)
    echo "$count files laid out anew"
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
                   "${release_packages[@]}" "${package_test_packages[@]}"
                   "${web_packages[@]}" "${web_test_packages[@]}")
        install_missing
        fetch_luit
        rm -rf "$logs"
        stage format check_format
        windows_built=yes
        build_windows || windows_built=
        web_built=yes
        build_web || web_built=
        main_built=yes
        exe=()
        [[ -n $windows_built ]] && exe=(-DKYX_WINDOWS_EXE="$PWD/build-windows/kyxapp.exe")
        [[ -n $web_built ]] && exe+=(-DKYX_WEB_PAGE="$PWD/build-web/index.html")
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
            if [[ -n $web_built ]]; then
                rm -f build/web-figures.txt
                stage web ctest_stage build -L '^web$'
                if [[ -s build/web-figures.txt ]]; then
                    echo "Web page figures:"
                    cat build/web-figures.txt
                fi
            else
                stage_not_built web "the web build failed, log: build-logs/build-web.log"
            fi
            if [[ -s build/hosting-figures.txt ]]; then
                echo "Hosting figures:"
                cat build/hosting-figures.txt
            fi
            stage package ctest_stage build -L '^package$'
        else
            for name in unit e2e wine hosting web package; do stage_not_built "$name" "the build failed, log: build-logs/build.log"; done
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
    web)
        packages+=("${web_packages[@]}")
        install_missing
        build_web
        echo "The web page: build-web/index.html"
        ;;
    release)
        packages+=("${windows_packages[@]}" "${release_packages[@]}" "${web_packages[@]}")
        install_missing
        release
        ;;
    format)
        packages=("${format_packages[@]}")
        install_missing
        format_sources
        ;;
    "" | help | -h | --help)
        cat <<EOF
usage: ./build.sh run | test | bench | windows | web | release | format
  run      build build/kyxapp and start it in this terminal, in the current directory
  test     build and run every test, then again with the sanitizers and fuzzers
  bench    build and run the benchmarks
  windows  cross-build the Windows program, build-windows/kyxapp.exe
  web      build the web page, build-web/index.html (open it from disk or
           copy the folder to any static web host)
  release  build the .deb, the Windows program's zip, the web page's zip
           and SHA256SUMS into dist/
  format   lay the C++ sources out as .clang-format says (clang-format -i on
           each file it would change); the test command checks them
Run it as yourself: it needs root only to install packages, and asks sudo
for that alone (as root, it installs them directly). On Debian, each command
first installs what is missing of these packages:
  run:     ${packages[*]}
  windows: the same and ${windows_packages[*]}
  web:     the same and ${web_packages[*]}
  release: the same and ${windows_packages[*]} ${release_packages[*]}
           ${web_packages[*]}
  bench:   the same and ${test_packages[*]} ${bench_packages[*]}
  format:  ${format_packages[*]} alone
  test:    the same as run and ${test_packages[*]}
           ${windows_packages[*]} ${wine_packages[*]}
           ${hosting_packages[*]/web-terminal/shellinabox and ttyd (each where the release has it)}
           ${release_packages[*]} ${package_test_packages[*]}
           ${web_packages[*]} ${web_test_packages[*]},
           and unpacks Debian's luit package into build/luit (not installed)
EOF
        ;;
    *)
        echo "usage: ./build.sh run | test | bench | windows | web | release | format (./build.sh alone says more)" >&2
        exit 2
        ;;
esac
