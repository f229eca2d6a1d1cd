#!/usr/bin/env bash
# The README's test command on a fresh machine: a minimal Debian of SUITE
# (debootstrap --variant=minbase, nothing else installed), a clean clone of
# the current commit in it, and `./build.sh test` run there as root. Prints
# the outcome and how long it took; the exit status is the command's.
#
#   tests/fresh-machine.sh trixie
#   tests/fresh-machine.sh bookworm
#   tests/fresh-machine.sh bookworm --install "g++ make cmake" -- \
#       sh -c 'cmake -S . -B build -DKYX_TESTS=OFF && cmake --build build'
#
# --install PACKAGES puts those packages into the chroot first; a command
# after -- replaces `./build.sh test`. Both run in the clone's folder.
#
# Needs root, debootstrap and a Debian mirror (KYX_MIRROR, default
# http://deb.debian.org/debian). The bootstrapped base of each suite is kept
# as a tarball in KYX_CHROOT_CACHE (default ~/.cache/kyxapp-fresh-machine), so
# only the first run of a suite waits for debootstrap; every run unpacks its
# own copy and deletes it afterwards, together with every mount it made, on
# every way out (failure, Ctrl-C, kill).
set -euo pipefail

usage() {
    echo "usage: tests/fresh-machine.sh SUITE [--install \"PACKAGES\"] [-- COMMAND...]" >&2
    exit 2
}

(($# >= 1)) || usage
suite=$1
shift
[[ "$suite" =~ ^[a-z]+$ ]] || usage
install=""
while (($#)); do
    case "$1" in
        --install) (($# >= 2)) || usage; install=$2; shift 2 ;;
        --) shift; break ;;
        *) usage ;;
    esac
done
command=("$@")
((${#command[@]})) || command=(./build.sh test)

if ((EUID != 0)); then
    echo "tests/fresh-machine.sh needs root (debootstrap, chroot and mounts): run it with sudo." >&2
    exit 2
fi
command -v debootstrap >/dev/null || { echo "debootstrap is missing: apt-get install debootstrap" >&2; exit 2; }

# Run as root on a checkout of another user, git refuses the repository as
# not its own; this script comes from that checkout, so its configuration is
# trusted for the few reading commands here.
repo=$(cd "$(dirname "$0")/.." && pwd)
in_repo() { git -c safe.directory='*' -C "$repo" "$@"; }
commit=$(in_repo rev-parse HEAD)
if [[ -n "$(in_repo status --porcelain --untracked-files=no)" ]]; then
    echo "note: uncommitted changes are not part of the check; it runs commit $commit" >&2
fi
mirror=${KYX_MIRROR:-http://deb.debian.org/debian}
cache=${KYX_CHROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kyxapp-fresh-machine}
base=$cache/$suite-minbase.tar
mkdir -p "$cache"

# Everything of one run lives in $work, and is removed with it.
work=$(mktemp -d "$cache/run-$suite.XXXXXX")
root=$work/root

mounts_under_work() { findmnt -rn -o TARGET | grep "^$work/" | sort -r || true; }

cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    # What the run left behind in the chroot (a server a test started) would
    # hold its mounts.
    local proc
    for proc in /proc/[0-9]*; do
        [[ "$(readlink "$proc/root" 2>/dev/null)" == "$root"* ]] && kill -KILL "${proc#/proc/}" 2>/dev/null
    done
    # Every mount under $work, the deepest first: also those debootstrap
    # makes while it installs, should it be interrupted.
    local target
    while read -r target; do
        [[ -n "$target" ]] || continue
        umount "$target" 2>/dev/null || umount -l "$target" || true
    done < <(mounts_under_work)
    # Never delete through a mount that is still there.
    if [[ -n "$(mounts_under_work)" ]]; then
        echo "fresh-machine: mounts under $work remain; not deleting it" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in_root() { # TYPE TARGET [OPTIONS]
    mkdir -p "$root$2"
    mount -t "$1" ${3:+-o "$3"} "$1" "$root$2"
}

started=$SECONDS
if [[ ! -f "$base" ]]; then
    echo "== bootstrapping a minimal $suite from $mirror (kept in $base)"
    mkdir "$work/bootstrap"
    debootstrap --variant=minbase "$suite" "$work/bootstrap" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 20 "$work/debootstrap.log" >&2
        exit 1
    }
    tar -C "$work/bootstrap" -cf "$base.partial" .
    mv "$base.partial" "$base"
    rm -rf --one-file-system "$work/bootstrap"
fi
mkdir "$root"
tar -C "$root" -xf "$base"
# The chroot's / a mount point of its own, as a machine's root is: WebKit's
# web processes start in bubblewrap's sandbox, which makes / a slave mount
# and fails on a folder that is not one (its renderer never starts).
mount --bind "$root" "$root"
mount --make-private "$root"

# A /dev of its own: the usual nodes, and a private devpts whose ptmx anyone
# may open, for the tests that run the program on pseudo-terminals.
mount_in_root tmpfs /dev mode=0755,nosuid
for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    read -r name major minor <<<"$node"
    mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
done
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount_in_root devpts /dev/pts newinstance,ptmxmode=0666,mode=0620,gid=5
mount_in_root tmpfs /dev/shm mode=1777,nosuid,nodev
mount_in_root proc /proc
mount_in_root sysfs /sys
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# debootstrap writes no /etc/hosts; Debian's installer writes this one, which
# names the machine (sudo warns on every run where its own name resolves to
# nothing).
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" >"$root/etc/hosts"

# The clone comes from a bundle of the commit: cloning the checkout itself
# would meet the same ownership refusal in git's upload-pack.
in_repo bundle create --quiet "$work/kyxapp.bundle" HEAD
git -c advice.detachedHead=false clone --quiet "$work/kyxapp.bundle" "$root/root/kyxapp"
git -C "$root/root/kyxapp" checkout --quiet --detach "$commit"

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-xterm}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
if [[ -n "$install" ]]; then
    echo "== installing $install"
    in_root sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $install" >/dev/null
fi

echo "== $suite, commit ${commit:0:12}: ${command[*]}"
prepared=$SECONDS
status=0
# In the background, so that a signal to this script is acted on at once, not
# once the command is done: the trap ends what runs in the chroot.
in_root sh -c 'cd /root/kyxapp && exec "$@"' sh "${command[@]}" &
wait $! || status=$?
finished=$SECONDS

if ((status == 0)); then outcome=passed; else outcome="FAILED (exit status $status)"; fi
echo "== $suite: ${command[*]} $outcome in $((finished - prepared)) s" \
     "($((prepared - started)) s to prepare the chroot)"
exit "$status"
