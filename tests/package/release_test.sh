#!/usr/bin/env bash
# release_test.sh SOURCE_DIR SCRATCH: `./build.sh release` in two copies of
# the sources at paths of different lengths, with other file times and
# umasks, one after the other, gives the same dist/ byte for byte; its SHA256SUMS checks; its .deb is
# lintian-clean; its Windows zip holds the program and its two texts, its web zip
# the page and the two licences.
set -euo pipefail
(($# == 2)) || { echo "usage: release_test.sh SOURCE_DIR SCRATCH" >&2; exit 2; }
source_dir=$(realpath "$1") scratch=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The date of the commit that both runs take; a tree outside git gets a fixed one.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1798113600)
fi
export SOURCE_DATE_EPOCH

rm -rf "$scratch"
first=$scratch/one/kyxapp
second=$scratch/second-copy/of/kyxapp
for tree in "$first" "$second"; do
    "$here/copy_tree.sh" "$source_dir" "$tree"
    # Other file times in the first copy, as a clone made at another time has them.
    [[ $tree == "$first" ]] && find "$tree" -exec touch -h -d '-2 hours' {} +
    # The first under a umask that leaves files and folders to their owner.
    mask=022
    [[ $tree == "$first" ]] && mask=077
    start=$(date +%s%N)
    (umask "$mask" && cd "$tree" && ./build.sh release) >"$tree.log" 2>&1 ||
        { cat "$tree.log"; echo "FAIL: ./build.sh release in $tree" >&2; exit 1; }
    echo "release in $tree: $((($(date +%s%N) - start) / 1000000)) ms"
done

listing() { (cd "$1/dist" && find . -type f | LC_ALL=C sort); }
[[ $(listing "$first") == "$(listing "$second")" ]] ||
    fail "the two releases hold different files: $(diff <(listing "$first") <(listing "$second"))"
for file in $(listing "$first"); do
    cmp "$first/dist/$file" "$second/dist/$file" || fail "$file differs between the two releases"
done

dist=$first/dist
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check"
[[ $(cd "$dist" && ls | grep -vx SHA256SUMS | LC_ALL=C sort) == "$(awk '{print $2}' "$dist/SHA256SUMS")" ]] ||
    fail "SHA256SUMS does not list every file of dist/"
deb=$(ls "$dist"/kyxapp_*.deb)
"$here/lint_deb.sh" "$deb" || fail "lintian"
# Every file time in the package and the zip files is the commit's.
commit_time=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
other_times=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | grep -vF " $commit_time " || true)
[[ -z $other_times ]] || fail "files in the package not of the commit's time $commit_time: $other_times"
for zip in "$dist"/*.zip; do
    # DOS times count in steps of two seconds.
    while read -r stamp name; do
        time=$(TZ=UTC date -d "${stamp:0:8} ${stamp:9:2}:${stamp:11:2}:${stamp:13:2}" +%s)
        ((time - SOURCE_DATE_EPOCH <= 1 && SOURCE_DATE_EPOCH - time <= 1)) ||
            fail "$name in $(basename "$zip") has the time $stamp, not the commit's $commit_time"
    done < <(TZ=UTC unzip -Z -T "$zip" | awk '$1 ~ /^[-d]/ {print $7, $8}')
done
zip=$(ls "$dist"/kyxapp-*-windows.zip)
folder=$(basename "$zip" .zip)
[[ $(unzip -Z1 "$zip") == "$folder/LICENSE.txt"$'\n'"$folder/README.txt"$'\n'"$folder/kyxapp.exe" ]] ||
    fail "the Windows zip holds: $(unzip -Z1 "$zip")"
unzip -p "$zip" "$folder/kyxapp.exe" | cmp -s - "$first/build-release-windows/kyxapp.exe" || fail "the zip's kyxapp.exe is not the one built"
unzip -p "$zip" "$folder/README.txt" | grep $'\r$' >/dev/null || fail "README.txt has no CR LF line ends"
unzip -p "$zip" "$folder/LICENSE.txt" | grep 'MIT License' >/dev/null || fail "LICENSE.txt is not the licence"
# The web edition: the page as built, the font's licence it links to, and the program's.
zip=$(ls "$dist"/kyxapp-*-web.zip)
folder=$(basename "$zip" .zip)
[[ $(unzip -Z1 "$zip") == "$folder/LICENSE.txt"$'\n'"$folder/font-licence.txt"$'\n'"$folder/index.html" ]] ||
    fail "the web zip holds: $(unzip -Z1 "$zip")"
unzip -p "$zip" "$folder/index.html" | cmp -s - "$first/build-web/index.html" || fail "the zip's index.html is not the page built"
# (grep -c reads the whole page: grep -q would end the pipe under unzip early.)
unzip -p "$zip" "$folder/index.html" | grep -c 'href="font-licence.txt"' >/dev/null || fail "the page does not link the font's licence"

((failures == 0)) || exit 1
echo "release: $(cd "$dist" && ls | tr '\n' ' ')the same in both"
