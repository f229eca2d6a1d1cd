#!/usr/bin/env bash
# hosting_doc_test.sh SOURCE_DIR BUILD_DIR SCRATCH: doc/hosting.md's set-up
# against what is really installed, in both ways the doc covers: the Debian
# package (unpacked into a folder) and `cmake --install` with the build's
# own prefix (/usr/local unless told) into a DESTDIR.
# From the doc's code blocks (indented or fenced) it takes
#   - every path of kyxapp's own under /usr: there after each installation,
#     under /usr for the package and with /usr read as the prefix after
#     `cmake --install`, as the doc's rule says;
#   - every kyxapp command: a program in bin with its manual page;
#   - every file under /etc/kyxapp: the configuration that the installed
#     kyxapp-shell reads.
# The installed examples name the programs of their own installation. Then
# (as root, which it needs to make accounts in a mount namespace of its own)
# hosting_doc_reading.sh runs the doc's reading and collection lines as an
# administrator who is not root, with the programs of `cmake --install`.
set -euo pipefail
(($# == 3)) || { echo "usage: hosting_doc_test.sh SOURCE_DIR BUILD_DIR SCRATCH" >&2; exit 2; }
source_dir=$(realpath "$1") build_dir=$(realpath "$2") scratch=$(realpath -m "$3")
doc=$source_dir/doc/hosting.md
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")
DESTDIR=$scratch/destdir cmake --install "$build_dir" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install"; exit 1; }
(cd "$build_dir" && cpack -G DEB -B "$scratch/cpack") >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log"; fail "cpack"; exit 1; }
dpkg-deb -x "$scratch"/cpack/*.deb "$scratch/package"

# The lines of the doc's code blocks: between ``` fences, or indented by four
# spaces or a tab after a blank line (and the lines that follow them).
code=$(awk '/^```/ { fenced = !fenced; next }
            fenced { print; next }
            /^(    |\t)/ && (blank || block) { print; block = 1; next }
            { block = 0; blank = ($0 ~ /^[[:space:]]*$/) }' "$doc")
# The doc's /usr/local paths are cmake --install's own, checked against that
# installation as they stand; all other /usr paths against both.
mapfile -t paths < <(grep -oE '/usr/[A-Za-z0-9._/+-]*kyxapp[A-Za-z0-9._/+-]*' <<<"$code" | grep -v '^/usr/local/' | sort -u)
mapfile -t local_paths < <(grep -oE '/usr/local/[A-Za-z0-9._/+-]*kyxapp[A-Za-z0-9._/+-]*' <<<"$code" | sort -u)
# A command is a word of its own, not part of a name (sshd_config.kyxapp,
# 10-kyxapp-limits.conf, /etc/kyxapp/); the programs named by their path
# count too.
mapfile -t commands < <({ grep -oP '(?<![^\s("'"'"'|;&])kyxapp(-[a-z]+)*(?![^\s"'"'"')|;&])' <<<"$code" || true
                          printf '%s\n' "${paths[@]}" | sed -n 's|^/usr/bin/||p'; } | sort -u)
mapfile -t settings < <(grep -oE '/etc/kyxapp/[A-Za-z0-9._-]+' <<<"$code" | sort -u)
((${#paths[@]} && ${#commands[@]} && ${#settings[@]})) ||
    fail "found too little in the code blocks of doc/hosting.md: paths ${paths[*]}, commands ${commands[*]}, files in /etc ${settings[*]}"

# check NAME ROOT USR: the doc against one installation, ROOT the folder it
# went into and USR where the doc's /usr is in it.
check() {
    local name=$1 root=$2 usr=$3 path command setting example told
    for path in "${paths[@]}"; do
        [[ -e $usr${path#/usr} ]] || fail "$name: the doc's $path is not installed (looked for ${usr#"$root"}${path#/usr})"
    done
    for command in "${commands[@]}"; do
        [[ -x $usr/bin/$command ]] || fail "$name: the doc's command $command is not installed in ${usr#"$root"}/bin"
        [[ -f $usr/share/man/man1/$command.1.gz ]] || fail "$name: the doc's command $command has no manual page"
    done
    # Where the file is missing, as here, kyxapp-shell names the file it reads.
    for setting in "${settings[@]}"; do
        if [[ -e $setting ]]; then
            echo "$setting exists on this machine: not checked against kyxapp-shell"
        else
            told=$("$usr/bin/kyxapp-shell" </dev/null 2>&1) || true
            [[ $told == *"$setting"* ]] || fail "$name: the installed kyxapp-shell reads no $setting (it says: $told)"
        fi
    done
    for example in "$usr"/share/doc/kyxapp/examples/*; do
        for path in $(grep -oE '/usr/[A-Za-z0-9._/+-]*kyxapp[A-Za-z0-9._/+-]*' "$example" || true); do
            [[ -e $root$path ]] || fail "$name: the installed example $(basename "$example") names $path, which is not installed"
        done
    done
}
if [[ $prefix == /usr/local ]]; then
    for path in "${local_paths[@]}"; do
        [[ -e $scratch/destdir$path ]] || fail "cmake --install: the doc's $path is not installed"
    done
fi
check "the Debian package" "$scratch/package" "$scratch/package/usr"
check "cmake --install (prefix $prefix)" "$scratch/destdir" "$scratch/destdir$prefix"

# The set-up commands of "The web page with an inbox" (those that install
# the examples), run for each installation with its root for /usr and a
# scratch folder for /etc, sudo run as it is and systemctl recorded; then
# nginx -t on the site they put in place, which must name the installed
# receiver, and the units in place.
web_setup=$(awk '/^## / { inside = ($0 == "## The web page with an inbox"); next }
                 inside && /^    sudo install -m 644 \/usr/' "$doc")
# run_web_setup NAME ROOT DOC_USR: DOC_USR is /usr or /usr/local, the commands' form for that installation.
run_web_setup() {
    local name=$1 root=$2 doc_usr=$3 etc=$scratch/web-setup${3//\//-}/etc lines
    lines=$(grep -F "$doc_usr/share/doc/kyxapp/examples/" <<<"$web_setup" |
            { [[ $doc_usr == /usr ]] && grep -vF /usr/local/ || cat; } || true)
    (($(wc -l <<<"$lines") == 2)) || { fail "$name: not two set-up commands for $doc_usr in the web page's section: $lines"; return; }
    mkdir -p "$etc/systemd/system" "$etc/nginx/sites-enabled"
    cp /etc/nginx/fastcgi_params "$etc/nginx/"
    local script
    script=$(sed -e "s#$doc_usr/share/#$root$doc_usr/share/#g" -e "s# /etc/# $etc/#g" <<<"$lines")
    (sudo() { "$@"; }; systemctl() { echo "systemctl $*" >>"$etc/systemctl.log"; }; eval "$script") ||
        { fail "$name: the web page's set-up commands failed"; return; }
    [[ $(cat "$etc/systemctl.log") == $'systemctl enable --now kyx-receive.socket\nsystemctl reload nginx' ]] ||
        fail "$name: the set-up's systemctl calls: $(cat "$etc/systemctl.log")"
    [[ -f $etc/systemd/system/kyx-receive.socket && -f $etc/systemd/system/kyx-receive.service ]] ||
        fail "$name: the receiver's units are not in place"
    grep -q '^ExecStart=/usr/sbin/fcgiwrap ' "$etc/systemd/system/kyx-receive.service" ||
        fail "$name: the receiver's service does not run fcgiwrap"
    local site=$etc/nginx/sites-enabled/kyxapp receiver
    receiver=$(sed -n 's/^ *fastcgi_param SCRIPT_FILENAME \(.*\);$/\1/p' "$site")
    [[ $receiver == "$doc_usr/bin/kyxapp-receive" && -x $root$receiver ]] ||
        fail "$name: the site runs $receiver, not the installed $doc_usr/bin/kyxapp-receive"
    mkdir -p "$etc/nginx/temp"
    printf 'pid %s/nginx.pid;\nerror_log %s/error.log;\nevents {}\nhttp {\n    access_log off;\n    client_body_temp_path %s/temp/body;\n    fastcgi_temp_path %s/temp/fastcgi;\n    proxy_temp_path %s/temp/proxy;\n    uwsgi_temp_path %s/temp/uwsgi;\n    scgi_temp_path %s/temp/scgi;\n    include %s;\n}\n' \
        "$etc" "$etc" "$etc/nginx" "$etc/nginx" "$etc/nginx" "$etc/nginx" "$etc/nginx" "$site" >"$etc/nginx/nginx.conf"
    nginx -t -q -p "$etc/nginx" -e "$etc/error.log" -c "$etc/nginx/nginx.conf" ||
        fail "$name: nginx -t refuses the site that the set-up put in place"
}
if ! command -v nginx >/dev/null; then
    fail "the web page's set-up needs nginx (the package stage installs it)"
else
    run_web_setup "the Debian package" "$scratch/package" /usr
    [[ $prefix != /usr/local ]] || run_web_setup "cmake --install" "$scratch/destdir" /usr/local
fi

if ((EUID != 0)); then
    echo "not run: the doc's reading lines as an administrator, which needs root to make the accounts"
elif ! { command -v sudo && command -v unshare && command -v setpriv; } >/dev/null; then
    fail "the doc's reading lines need sudo, unshare and setpriv (the package stage installs sudo)"
else
    unshare --mount --propagation private "$(dirname "$(realpath "$0")")/hosting_doc_reading.sh" \
        "$source_dir" "$scratch/destdir$prefix/bin" "$scratch/reading" || fail "the doc's reading lines"
fi

((failures == 0)) || exit 1
echo "doc/hosting.md: ${#paths[@]} paths, ${#commands[@]} commands (${commands[*]}) and ${#settings[@]} files in /etc/kyxapp, as installed by the package and by cmake --install into $prefix"
