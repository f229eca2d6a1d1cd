# shellcheck shell=bash
# How each build folder is configured and built, for ./build.sh and
# scripts/release.sh, which source this file: build/ (the program and its
# tests), build-windows/ (the Windows program, cross-built), build-emscripten/
# (the web page, placed in build-web/) and build-asan/ (sanitized, with the
# fuzzers); the release's own folders take the same steps. Each step's
# output goes to its own log in build-logs/, and a failed step shows its
# log's end. Sourcing it makes the project's folder the current one.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
cd "$root" || exit 1
jobs=$(nproc)

# Warnings are errors in CI (CI=true), not on a developer's machine: decided
# here once for every build below.
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

# step LOG COMMAND...: COMMAND, its output into build-logs/LOG.log.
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

# The web page, build-web/index.html with the font's licence beside it; the
# compiler's own build tree is build-emscripten. Debian's emscripten runs its
# tools with node, which finds Debian's node modules only through NODE_PATH
# when it is a node from outside Debian.
# The page names no inbox unless the options do (-DKYX_WEB_INBOX=/apply).
# build_web [CMAKE_OPTIONS...]
build_web() {
    local node_path=/usr/share/nodejs
    [[ -n ${NODE_PATH:-} ]] && node_path=$NODE_PATH:$node_path
    step configure-web env NODE_PATH="$node_path" emcmake cmake -S . -B build-emscripten \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DKYX_TESTS=OFF -DKYX_WERROR="$werror" -DKYX_WEB_OUTPUT="$PWD/build-web" -DKYX_WEB_INBOX= "$@" &&
        step build-web env NODE_PATH="$node_path" cmake --build build-emscripten -j "$jobs" --target kyxapp
}

# The hardened build: clang, sanitizers on everything, and the fuzzers.
# configure_sanitized [CMAKE_OPTIONS...]
configure_sanitized() {
    step configure-asan env CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKYX_WERROR="$werror" -DKYX_SANITIZE=ON -DKYX_FUZZ=ON "$@"
}
