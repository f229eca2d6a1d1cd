#!/usr/bin/env bash
# Installs the Debian packages that a command of ./build.sh needs, those of
# them that are missing, with apt-get: as root directly, otherwise through
# sudo, which it asks for this alone. ./build.sh runs it first in every
# command; run alone, it installs or names them the same way:
#   scripts/install-packages.sh COMMAND [STAGE...]         install what is missing
#   scripts/install-packages.sh --list COMMAND [STAGE...]  name them, on one line
# COMMAND is one of ./build.sh's: run, test, bench, windows, web, release,
# format; after test, the stages that will run. The services that the
# server packages bring (sshd on port 22, inetd, the web terminal on every
# interface) are neither started nor enabled: a policy-rc.d forbids starting
# them while apt-get installs, and each new one is disabled afterwards.
set -euo pipefail

# Debian's unversioned names, so that every release gets its own compilers.
# The program itself needs only these.
program_packages=(g++ cmake make)
# clang-format lays out the C++ sources (./build.sh format, the format stage).
format_packages=(clang-format)
# The test build: GoogleTest, libvterm (the terminal the tests read the
# program through) and ncursesw (the benchmarks' reference, whose unit tests
# are built with the rest).
test_build_packages=(pkg-config libgtest-dev libgmock-dev libvterm-dev libncurses-dev)
# strace holds up system calls for the tests of slow moments (end-to-end,
# and the launcher's hosting test).
strace_packages=(strace)
# ansilove renders the documentation's pictures of the screens
# (doc/screenshots.sh, whose test runs with the end-to-end tests).
picture_packages=(ansilove)
# clang for the sanitized build and the fuzzers.
sanitizer_packages=(clang libclang-rt-dev)
# Headless Chromium, for the tests of the web page and the web terminal, and
# a font for the text of their pages (Chromium only recommends one, and
# without any its buttons are laid out so that taps miss them).
browser_packages=(chromium fonts-dejavu-core)
# The hosting tests' servers and clients: sshd and ssh, telnetd and telnet;
# the web terminal's test adds a web terminal server, the browser and
# Debian's python3. web-terminal stands for the web terminal servers (see
# install_missing).
login_packages=(openssh-server openssh-client inetutils-telnetd inetutils-telnet)
# The web receiver's servers: nginx in front, fcgiwrap running the receiver,
# and HAProxy as the balancer of several receiver hosts; the hosting tests
# run them (and GNU time measures the receiver's memory), and so do the
# page's tests that send it its file.
web_inbox_packages=(nginx fcgiwrap haproxy time)
web_terminal_packages=("${browser_packages[@]}" python3 web-terminal)
# Debian's python3 reads kyxapp-inbox's export back with its own csv and
# json modules (tests/inbox, a unit test).
reader_test_packages=(python3)
# Only the benchmarks count instructions.
bench_packages=(valgrind)
# The Windows program's cross compiler, and Wine, which runs its tests.
windows_packages=(g++-mingw-w64-x86-64-posix)
wine_packages=(wine)
# The release: Debian's hardening flags and the package's dependencies
# (dpkg-dev), zip for the Windows program and the web edition; the tests
# check the package with lintian and read the zip files with unzip, and
# run doc/hosting.md's reading lines through sudo as an administrator and
# its web page's set-up against nginx -t.
release_packages=(dpkg-dev zip)
package_test_packages=(lintian unzip sudo nginx)
# The web page: Emscripten's compiler, ansilove (the page's font is taken
# from it at build time) and python3 for the page's build steps. Its tests
# run it in the browser and compare with ansilove's pictures.
web_packages=(emscripten ansilove python3)
# The page's other engines, Firefox ESR (driven through Marionette) and WPE
# WebKit (its WebDriver with the cog browser), and console-data's VGA
# console font, the second source its glyphs are checked against. WPE
# WebKit's web process opens libGLESv2 when it starts, which no package
# depends on (without it the page's renderer crashes at once): libgles2.
web_engine_packages=(firefox-esr wpewebkit-driver cog libgles2 console-data)

# stage_packages STAGE: the packages of one test stage, added to packages.
stage_packages() {
    case $1 in
        format) packages+=("${format_packages[@]}") ;;
        unit) packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${reader_test_packages[@]}") ;;
        e2e) packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${strace_packages[@]}" "${picture_packages[@]}") ;;
        wine) packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${windows_packages[@]}" "${wine_packages[@]}") ;;
        hosting)
            packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${strace_packages[@]}"
                       "${login_packages[@]}" "${web_terminal_packages[@]}" "${web_inbox_packages[@]}") ;;
        web)
            packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${web_packages[@]}"
                       "${browser_packages[@]}" "${web_engine_packages[@]}" "${web_inbox_packages[@]}") ;;
        # ./build.sh release twice, and ./build.sh run.
        package)
            packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${windows_packages[@]}"
                       "${release_packages[@]}" "${web_packages[@]}" "${package_test_packages[@]}") ;;
        # Every test of the plain build but the package's, the Wine and the
        # web tests, and the web terminal's: the end-to-end and the hosting
        # tests, sanitized.
        asan)
            packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${sanitizer_packages[@]}"
                       "${strace_packages[@]}" "${picture_packages[@]}" "${login_packages[@]}"
                       "${reader_test_packages[@]}" "${web_inbox_packages[@]}") ;;
        fuzz) packages+=("${program_packages[@]}" "${test_build_packages[@]}" "${sanitizer_packages[@]}") ;;
        *) echo "scripts/install-packages.sh: no test stage $1" >&2; exit 2 ;;
    esac
}

# command_packages COMMAND [STAGE...]: the packages of one command of
# ./build.sh, into packages.
command_packages() {
    packages=()
    case ${1:-} in
        run) packages=("${program_packages[@]}") ;;
        test)
            shift
            (($#)) || { echo "scripts/install-packages.sh test: name the stages that will run" >&2; exit 2; }
            local stage
            for stage in "$@"; do stage_packages "$stage"; done
            ;;
        bench) packages=("${program_packages[@]}" "${test_build_packages[@]}" "${bench_packages[@]}") ;;
        windows) packages=("${program_packages[@]}" "${windows_packages[@]}") ;;
        web) packages=("${program_packages[@]}" "${web_packages[@]}") ;;
        release) packages=("${program_packages[@]}" "${windows_packages[@]}" "${release_packages[@]}" "${web_packages[@]}") ;;
        format) packages=("${format_packages[@]}") ;;
        *)
            echo "usage: scripts/install-packages.sh [--list] run | test STAGE... | bench | windows | web | release | format" >&2
            exit 2
            ;;
    esac
    # Each name once, in the order first given.
    local name seen=" " unique=()
    for name in "${packages[@]}"; do
        [[ $seen == *" $name "* ]] && continue
        seen+="$name "
        unique+=("$name")
    done
    packages=("${unique[@]}")
}

# Neither reads with grep -q: under pipefail, a grep that stops at its first
# match can make the command before it die of SIGPIPE, and a package
# that is there would count as missing (3 in 200 `apt-cache show` here; a
# fresh machine once went without its web terminals).
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == *'install ok installed'* ]]; }
# The package lists hold a version of it (a name that is only mentioned,
# as ttyd is on Debian 12, has none).
available() { apt-cache show "$1" 2>/dev/null | grep '^Package:' >/dev/null; }

# The hosting tests start their own servers on loopback ports. web-terminal
# stands for each of the web terminal servers that the release has:
# shellinabox (Debian 12 and 13) and ttyd (where the release has it); the
# web terminal's test runs with each one installed. The services of the
# server packages are neither started nor enabled when this script installs
# them.
server_services=(openssh-server:ssh inetutils-inetd:inetutils-inetd shellinabox:shellinabox ttyd:ttyd nginx:nginx
                 fcgiwrap:fcgiwrap haproxy:haproxy)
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

if [[ ${1:-} == --list ]]; then
    shift
    command_packages "$@"
    echo "${packages[*]}"
else
    command_packages "$@"
    install_missing
fi
