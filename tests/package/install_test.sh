#!/usr/bin/env bash
# install_test.sh SOURCE_DIR BUILD_DIR SCRATCH: what `cmake --install` and
# `cpack -G DEB` make of a build folder as it stands after the build
# (nothing built for them on their own): every program, every manual page
# of doc/, the licence and the changelog, the programs stripped of what
# Debian leaves out; the package lintian-clean and holding the same files.
set -euo pipefail
(($# == 3)) || { echo "usage: install_test.sh SOURCE_DIR BUILD_DIR SCRATCH" >&2; exit 2; }
source_dir=$(realpath "$1") build_dir=$(realpath "$2") scratch=$(realpath -m "$3")
here=$(dirname "$0")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; exit 1; }

expected=(bin/kyxapp bin/kyxapp-session bin/kyxapp-inbox share/doc/kyxapp/copyright share/doc/kyxapp/changelog.gz
          share/doc/kyxapp/examples/sshd_config.kyxapp)
for page in "$source_dir"/doc/*.1; do expected+=("share/man/man1/$(basename "$page").gz"); done
for file in "${expected[@]}"; do
    [[ -f $prefix/$file ]] || fail "cmake --install leaves out $file"
done
# Every program installed has its manual page.
for program in "$prefix"/bin/*; do
    [[ -f $prefix/share/man/man1/$(basename "$program").1.gz ]] || fail "no manual page for bin/$(basename "$program")"
done
for file in "$prefix"/share/man/man1/*.gz "$prefix"/share/doc/kyxapp/changelog.gz; do
    gzip -t "$file" || fail "$file is no gzip file"
done
zcat "$prefix/share/man/man1/kyxapp.1.gz" | cmp -s - "$source_dir/doc/kyxapp.1" || fail "kyxapp.1.gz is not doc/kyxapp.1"
cmp -s "$prefix/share/doc/kyxapp/copyright" "$source_dir/doc/debian/copyright" || fail "copyright is not doc/debian/copyright"
grep -q 'Copyright (c) 2026 The KYX kyxapp developers' "$source_dir/LICENSE" || fail "LICENSE names no copyright holder"
grep -q '^License: Expat' "$prefix/share/doc/kyxapp/copyright" || fail "the copyright file names no licence"

# Installed as Debian would: every compiled program without symbols or debug
# information, without .comment or .note section, bound at start-up behind
# read-only relocations; kyxapp with the stack protector and fortified calls.
for binary in "$prefix"/bin/*; do
    [[ $(head -c 4 "$binary" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] || continue
    name=$(basename "$binary")
    sections=$(readelf -S -W "$binary")
    for section in .symtab .debug_info .comment ' .note '; do
        grep -qF -- "$section" <<<"$sections" && fail "the installed $name keeps its ${section// /} section"
    done
    readelf -d "$binary" | grep 'BIND_NOW' >/dev/null || fail "the installed $name binds lazily (no -z now)"
    readelf -l -W "$binary" | grep 'GNU_RELRO' >/dev/null || fail "the installed $name has no read-only relocations"
done
binary=$prefix/bin/kyxapp
readelf -s -W --dyn-syms "$binary" | grep '__stack_chk_fail' >/dev/null || fail "the installed kyxapp has no stack protector"
readelf -s -W --dyn-syms "$binary" | grep '_chk@' >/dev/null || fail "the installed kyxapp calls no fortified function"

# The package of the same build: lintian-clean, and the same files in /usr;
# packed under a umask that leaves folders to their owner, its folders are
# still 0755.
(umask 077 && cd "$build_dir" && cpack -G DEB -B "$scratch/cpack") >"$scratch/cpack.log" ||
    { cat "$scratch/cpack.log"; fail "cpack"; exit 1; }
deb=$(ls "$scratch"/cpack/*.deb)
"$here/lint_deb.sh" "$deb" || fail "lintian"
packaged=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort)
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ $packaged == "$installed" ]] || fail "the package and cmake --install differ: $(diff <(echo "$packaged") <(echo "$installed"))"
dpkg-deb -f "$deb" Depends | grep libc6 >/dev/null || fail "the package declares no dependency on libc6"

((failures == 0)) || exit 1
echo "install and package: ${#expected[@]} files, $(stat -c %s "$binary") bytes of kyxapp, $(stat -c %s "$deb") bytes of .deb"
