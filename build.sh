#!/usr/bin/env bash
# Set-up, build and test on Debian, from nothing: installs what is missing.
# Run it as yourself: it asks sudo only for the packages it installs.
#   ./build.sh run    build, then start kyxapp in this terminal, in the
#                     current directory (where the application file lands)
#   ./build.sh test   build and run every test, then again sanitized
#                     (build-asan), with the fuzzers for a short while
#   ./build.sh test STAGE...  only those stages, with only what they need
#   ./build.sh bench  build and run the benchmarks (figures, not tests)
#   ./build.sh windows  cross-build the Windows program, build-windows/kyxapp.exe
#   ./build.sh web    build the web page, build-web/index.html (open it from disk
#                     or copy the folder to any static web host); with
#                     KYX_WEB_INBOX=/apply in the environment, F10 sends the
#                     file to that address on the page's own host
#   ./build.sh release  everything a group hands out, in dist/, the same bytes
#                       on every run from the same commit
#   ./build.sh format   lay the C++ sources out as .clang-format says (the
#                       test command checks that they are)
# With no argument it prints its usage and what each command installs.
# This script holds the commands and the test stages; the jobs they share
# are in scripts/: the packages (install-packages.sh), luit
# (fetch-luit.sh), the build folders (build-folders.sh), the release
# (release.sh) and the layout of the sources (format.sh).
set -euo pipefail
# It builds in its own folder, wherever it is started from; kyxapp runs in
# the folder it was started from.
started_in=$PWD
scripts=$(cd "$(dirname "$0")" && pwd -P)/scripts
# shellcheck source=scripts/build-folders.sh
source "$scripts/build-folders.sh"

# install_for COMMAND [STAGE...]: what is missing of the packages it needs.
install_for() { "$scripts/install-packages.sh" "$@"; }

# luit 2.0 for the code page 437 converter's end-to-end test, unpacked into
# the build tree, not installed.
luit=$PWD/build/luit/usr/bin/luit

# The test stages, in the order they run.
test_stages=(format unit e2e wine hosting web package asan fuzz)

# Each stage runs whether or not an earlier one failed (unless what it needs
# failed to build), into its own log; the summary names the failed ones.
# stage NAME COMMAND...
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
ctest_stage() { (cd "$1" && shift && ctest --output-on-failure --no-tests=error -j "$jobs" "$@"); }
summary() {
    echo
    echo "stages: ${#stages_passed[@]} passed, ${#stages_failed[@]} failed"
    if ((${#stages_failed[@]})); then
        echo "failed stages: ${stages_failed[*]} (logs in ${logs#"$PWD"/}/)"
        return 1
    fi
}

# The stages chosen for this run; wanted STAGE... says whether one of them is.
chosen=()
wanted() {
    local name
    for name in "$@"; do [[ " ${chosen[*]} " == *" $name "* ]] && return 0; done
    return 1
}

# The chosen stages, each with only the builds it needs: format none, wine
# the Windows program's, web the page's, the stages of the plain build
# build/ (unit to package), asan and fuzz build-asan/.
run_stages() {
    rm -rf "$logs"
    if wanted format; then stage format "$scripts/format.sh" --check; fi
    local windows_built="" web_built="" main_built=""
    if wanted wine; then
        windows_built=yes
        build_windows || windows_built=
    fi
    if wanted web; then
        web_built=yes
        build_web || web_built=
    fi
    if wanted unit e2e wine hosting web package; then
        # The Wine and the web tests are part of build/ only when their
        # program has been built for this run.
        local exe=(-DKYX_WINDOWS_EXE= -DKYX_WEB_PAGE=)
        [[ -n $windows_built ]] && exe[0]=-DKYX_WINDOWS_EXE="$PWD/build-windows/kyxapp.exe"
        [[ -n $web_built ]] && exe[1]=-DKYX_WEB_PAGE="$PWD/build-web/index.html"
        main_built=yes
        { configure -DKYX_TESTS=ON "${exe[@]}" -DKYX_LUIT="$luit" &&
            step build cmake --build build -j "$jobs"; } || main_built=
    fi
    if [[ -n $main_built ]]; then
        rm -f build/hosting-figures.txt
        if wanted unit; then stage unit ctest_stage build -L '^unit$'; fi
        if wanted e2e; then stage e2e ctest_stage build -L '^e2e$'; fi
        if wanted wine; then
            if [[ -n $windows_built ]]; then
                stage wine ctest_stage build -L '^(wine|windows)$'
            else
                stage_not_built wine "the Windows cross-build failed, log: build-logs/build-windows.log"
            fi
        fi
        if wanted hosting; then stage hosting ctest_stage build -L '^hosting$'; fi
        if wanted web; then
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
        fi
        if [[ -s build/hosting-figures.txt ]]; then
            echo "Hosting figures:"
            cat build/hosting-figures.txt
        fi
        if wanted package; then stage package ctest_stage build -L '^package$'; fi
    else
        local name
        for name in unit e2e wine hosting web package; do
            if wanted "$name"; then stage_not_built "$name" "the build failed, log: build-logs/build.log"; fi
        done
    fi
    if wanted asan fuzz; then
        if configure_sanitized -DKYX_LUIT="$luit" && step build-asan cmake --build build-asan -j "$jobs"; then
            export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
            export UBSAN_OPTIONS=print_stacktrace=1
            if wanted asan; then stage asan ctest_stage build-asan -LE '^fuzz$'; fi
            if wanted fuzz; then stage fuzz ctest_stage build-asan -L '^fuzz$'; fi
        else
            local name
            for name in asan fuzz; do
                if wanted "$name"; then stage_not_built "$name" "the sanitized build failed, log: build-logs/build-asan.log"; fi
            done
        fi
    fi
    summary
}

usage="usage: ./build.sh run | test [STAGE...] | bench | windows | web | release | format"
case "${1:-}" in
    run)
        if ((EUID == 0)) && [[ -n ${SUDO_USER:-} ]]; then
            echo "./build.sh run need not run as root: run as $SUDO_USER, it asks sudo only for the packages it installs."
        fi
        install_for run
        configure -DKYX_TESTS=OFF -DKYX_BENCH=OFF
        # Everything that `cmake --install build` installs, not the program alone.
        step build cmake --build build -j "$jobs"
        cd "$started_in"
        exec "$root/build/kyxapp"
        ;;
    test)
        shift
        chosen=("$@")
        ((${#chosen[@]})) || chosen=("${test_stages[@]}")
        for name in "${chosen[@]}"; do
            if [[ " ${test_stages[*]} " != *" $name "* ]]; then
                echo "./build.sh test: no stage $name; the stages: ${test_stages[*]}" >&2
                exit 2
            fi
        done
        install_for test "${chosen[@]}"
        # The code page 437 converter's test runs in the end-to-end tests,
        # and again sanitized.
        if wanted e2e asan; then "$scripts/fetch-luit.sh" build/luit; fi
        run_stages
        ;;
    bench)
        install_for bench
        configure -DKYX_TESTS=ON -DKYX_BENCH=ON
        cmake --build build -j "$jobs" --target bench
        ;;
    windows)
        install_for windows
        build_windows
        ;;
    web)
        install_for web
        build_web -DKYX_WEB_INBOX="${KYX_WEB_INBOX:-}"
        echo "The web page: build-web/index.html"
        ;;
    release)
        install_for release
        "$scripts/release.sh"
        ;;
    format)
        install_for format
        "$scripts/format.sh"
        ;;
    "" | help | -h | --help)
        # list COMMAND [STAGE...]: its packages, wrapped below the first line.
        list() {
            "$scripts/install-packages.sh" --list "$@" |
                sed 's/web-terminal/shellinabox ttyd (each where the release has it)/' | fmt -w 66 | sed '2,$s/^/           /'
        }
        cat <<EOF
$usage
  run      build build/kyxapp and start it in this terminal, in the current directory
  test     build and run every test, then again with the sanitizers and fuzzers
  test STAGE...  only these of its stages, with only the packages they
           need: ${test_stages[*]}
  bench    build and run the benchmarks
  windows  cross-build the Windows program, build-windows/kyxapp.exe
  web      build the web page, build-web/index.html (open it from disk or
           copy the folder to any static web host); KYX_WEB_INBOX=/apply
           ./build.sh web makes F10 send the file to /apply on its host
  release  build the .deb, the Windows program's zip, the web page's zip
           and SHA256SUMS into dist/
  format   lay the C++ sources out as .clang-format says (clang-format -i on
           each file it would change); the test command checks them
Run it as yourself: it needs root only to install packages, and asks sudo
for that alone (as root, it installs them directly). On Debian, each command
first installs what is missing of these packages:
  run:     $(list run)
  windows: $(list windows)
  web:     $(list web)
  release: $(list release)
  bench:   $(list bench)
  format:  $(list format)
  test:    $(list test "${test_stages[@]}"),
           and unpacks Debian's luit package into build/luit (not installed)
  test STAGE: scripts/install-packages.sh --list test STAGE names them
EOF
        ;;
    *)
        echo "$usage (./build.sh alone says more)" >&2
        exit 2
        ;;
esac
