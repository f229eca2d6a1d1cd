#!/usr/bin/env bash
# hosting_doc_reading.sh SOURCE_DIR BIN SCRATCH: doc/hosting.md's lines that
# read the inbox and collect it, run word for word by an administrator who
# is not root, on an inbox of the applicants' account as the doc sets it up.
# Its own file, as it must run in a mount namespace of its own, as root
# (hosting_doc_test.sh starts it with unshare): the accounts, sudo's rules
# and /srv exist only there, so that nothing of the machine changes.
#   - /etc/passwd, group, shadow and sudoers are copies with the account kyx
#     and the administrator kyx-admin, who may use sudo as anyone, and
#     /etc/hosts a copy that names the machine where it does not;
#   - /srv is a tmpfs, /usr/local/bin the installed programs (BIN);
#   - each reading line must exit 0, say nothing on standard error and name
#     both applications, and each file the lines write must be 0600 and the
#     administrator's; a symbolic link to /etc/shadow in a session folder
#     must not reach the output; the collection leaves an archive that holds
#     the applications, and no finished session in the inbox.
set -euo pipefail
(($# == 3)) || { echo "usage: hosting_doc_reading.sh SOURCE_DIR BIN SCRATCH" >&2; exit 2; }
source_dir=$1 bin=$2 scratch=$3
doc=$source_dir/doc/hosting.md
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The code lines of one section of the doc (from its "## " heading to the
# next), continued lines joined; a line "--" between two blocks.
section_code() {
    awk -v heading="## $1" '
        /^## / { inside = ($0 == heading); next }
        !inside { next }
        /^(    |\t)/ && (blank || block) {
            line = substr($0, 5)
            if (held != "") { line = held " " line; held = "" }
            if (line ~ /\\$/) { held = substr(line, 1, length(line) - 1); next }
            print line; block = 1; next
        }
        { if (block) print "--"; block = 0; blank = ($0 ~ /^[[:space:]]*$/) }' "$doc"
}
mapfile -t reading < <(section_code "Reading applications" | sed '/^--$/d')
mapfile -t collecting < <(section_code "Collecting the applications" | sed '/^--$/q' | sed '/^--$/d')
((${#reading[@]} && ${#collecting[@]})) ||
    { echo "FAIL: no reading lines (${#reading[@]}) or collection lines (${#collecting[@]}) in doc/hosting.md" >&2; exit 1; }

# A free id from 61000 on, in both /etc/passwd and /etc/group.
free_id() {
    local id=61000
    while getent passwd "$id" >/dev/null || getent group "$id" >/dev/null || [[ " $* " == *" $id "* ]]; do
        id=$((id + 1))
    done
    echo "$id"
}
kyx_id=$(free_id) admin_id=$(free_id "$kyx_id")
mkdir -p "$scratch/etc"
grep -vE '^(kyx|kyx-admin):' /etc/passwd >"$scratch/etc/passwd"
grep -vE '^(kyx|kyx-admin):' /etc/group >"$scratch/etc/group"
grep -vE '^(kyx|kyx-admin):' /etc/shadow >"$scratch/etc/shadow"
echo "kyx:x:$kyx_id:$kyx_id::/srv/kyx:/usr/local/bin/kyxapp-shell" >>"$scratch/etc/passwd"
echo "kyx-admin:x:$admin_id:$admin_id::/srv/kyx-admin:/bin/bash" >>"$scratch/etc/passwd"
echo "kyx:x:$kyx_id:" >>"$scratch/etc/group"
echo "kyx-admin:x:$admin_id:" >>"$scratch/etc/group"
printf '%s:*:19000:0:99999:7:::\n' kyx kyx-admin >>"$scratch/etc/shadow"
cat >"$scratch/etc/sudoers" <<'EOF'
Defaults env_reset, !syslog, lecture=never, timestampdir=/srv/.sudo
Defaults secure_path="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
root ALL=(ALL:ALL) ALL
kyx-admin ALL=(ALL:ALL) NOPASSWD: ALL
EOF
chmod 0440 "$scratch/etc/sudoers"
chmod 0640 "$scratch/etc/shadow"
# sudo looks up the machine's own name and warns on standard error where it
# finds none: where /etc/hosts leaves it out, a copy names it.
for file in passwd group shadow sudoers; do mount --bind "$scratch/etc/$file" "/etc/$file"; done
if [[ -f /etc/hosts ]] && ! getent hosts "$(hostname)" >/dev/null; then
    cp /etc/hosts "$scratch/etc/hosts"
    echo "127.0.1.1 $(hostname)" >>"$scratch/etc/hosts"
    mount --bind "$scratch/etc/hosts" /etc/hosts
fi
mount -t tmpfs -o mode=755 kyx-srv /srv
mount --bind -o ro "$bin" /usr/local/bin

# The account and its inbox as the doc makes them, two finished sessions.
install -d -o kyx -g kyx -m 755 /srv/kyx
install -d -o kyx -g kyx -m 700 /srv/kyx/inbox
install -d -o kyx-admin -g kyx-admin -m 700 /srv/kyx-admin
quasar=/srv/kyx/inbox/20261222-143005.123456789-Xk3aPq bjork=/srv/kyx/inbox/20261222-150000.000000000-Ab12Cd
install -d -o kyx -g kyx -m 700 "$quasar" "$bjork"
install -o kyx -g kyx -m 600 "$source_dir/tests/data/worked_example.app" "$quasar/Quasar.app"
install -o kyx -g kyx -m 600 "$source_dir/tests/data/typed_form.app" "$bjork/Björk.app"

# as_admin LINE: the line in the administrator's shell, in its home.
as_admin() {
    (cd /srv/kyx-admin && setpriv --reuid=kyx-admin --regid=kyx-admin --init-groups \
        env -i HOME=/srv/kyx-admin USER=kyx-admin LOGNAME=kyx-admin SHELL=/bin/bash LANG=C.UTF-8 \
        PATH=/usr/local/bin:/usr/bin:/bin bash -c "$1")
}
# written_only_by_admin: whether every file in the administrator's home, and
# at least one, is the administrator's alone (0600).
written_only_by_admin() {
    local name owner mode files=0
    while read -r name owner mode; do
        [[ $owner == kyx-admin && $mode == 600 ]] || { fail "$name is $owner's, mode $mode, after: $1"; return; }
        files=$((files + 1))
    done < <(find /srv/kyx-admin -mindepth 1 -printf '%P %u %m\n')
    ((files)) || fail "no file written by: $1"
}

if as_admin 'ls /srv/kyx/inbox' >/dev/null 2>&1; then
    fail "the administrator reads the inbox without sudo: the test does not test what it should"
fi
for line in "${reading[@]}"; do
    before=$(ls /srv/kyx-admin)
    status=0
    as_admin "$line" >"$scratch/out" 2>"$scratch/err" || status=$?
    written=$(cd /srv/kyx-admin && comm -13 <(echo "$before") <(ls) | xargs -r cat)
    ((status == 0)) || fail "as the administrator, status $status: $line"
    [[ ! -s $scratch/err ]] || fail "as the administrator, errors from: $line: $(cat "$scratch/err")"
    for handle in Quasar Björk; do
        grep -q "$handle" "$scratch/out" || [[ $written == *"$handle"* ]] ||
            fail "as the administrator, no $handle in what this gave: $line"
    done
done
written_only_by_admin "the reading lines"

# A link in a session folder: whatever a reading line gives, not the file
# it leads to.
ln -s /etc/shadow "$quasar/shadow.app"
for line in "${reading[@]}"; do
    as_admin "$line" >"$scratch/out" 2>&1 || true
    ! cat "$scratch/out" /srv/kyx-admin/* 2>/dev/null | grep '^root:' >/dev/null || fail "the shadow file through a link, from: $line"
done
rm "$quasar/shadow.app"
find /srv/kyx-admin -mindepth 1 -delete

for line in "${collecting[@]}"; do
    status=0
    as_admin "$line" >"$scratch/out" 2>&1 || status=$?
    ((status == 0)) || fail "as the administrator, status $status: $line: $(cat "$scratch/out")"
done
written_only_by_admin "the collection lines"
archive=$(find /srv/kyx-admin -name 'applications-*.tar.gz')
[[ -n $archive ]] && tar -tzf "$archive" | grep '/Quasar\.app$' >/dev/null || fail "no archive that holds Quasar.app: ${archive:-none}"
[[ -z $(find /srv/kyx/inbox -mindepth 2 -name '*.app') ]] || fail "finished sessions left in the inbox after the collection"

# The timer's service moves a finished session aside and leaves one under
# way: its ExecStart as systemd unquotes it (%% a %, \\ a \), run as root.
move_aside=$(sed -n 's/^    ExecStart=\/bin\/sh -c "\(.*\)"$/\1/p' "$doc" | sed -e 's/%%/%/g' -e 's/\\\\/\\/g')
[[ -n $move_aside ]] || fail "no ExecStart of the timer's service in doc/hosting.md"
install -d -o kyx -g kyx -m 700 "$quasar" /srv/kyx/inbox/20261222-160000.000000000-Un3fin
install -o kyx -g kyx -m 600 "$source_dir/tests/data/worked_example.app" "$quasar/Quasar.app"
/bin/sh -c "$move_aside" || fail "the timer's service failed: $move_aside"
[[ -f /srv/kyx/collected/${quasar##*/}/Quasar.app && -d /srv/kyx/inbox/20261222-160000.000000000-Un3fin ]] ||
    fail "the timer's service did not move the finished session aside alone: $(find /srv/kyx -mindepth 2)"

((failures == 0)) || exit 1
echo "doc/hosting.md: ${#reading[@]} reading lines and ${#collecting[@]} collection lines, run by an administrator who is not root; what they wrote is 0600; the timer's move aside"
