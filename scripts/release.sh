#!/usr/bin/env bash
# The release, dist/: the Debian package, the Windows program and the web
# edition as zip files, and SHA256SUMS. Everything it holds comes from the
# sources alone: the time is the last commit's (SOURCE_DATE_EPOCH, unless
# set already), no build path is recorded, and the archives list their
# files in name order with fixed times and permissions, so that every run
# from the same commit gives the same bytes. It builds in build-release/ and
# build-release-windows/, not in the folders of run and test (the web
# edition is the page of ./build.sh web, rebuilt reproducibly). ./build.sh
# release installs the packages it needs first, then runs it.
#   scripts/release.sh
set -euo pipefail
# shellcheck source=scripts/build-folders.sh
source "$(dirname "$0")/build-folders.sh"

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

# The web edition in the release: build-web/ as kyxapp-VERSION-web.zip.
# release_web VERSION
release_web() {
    build_web -DKYX_REPRODUCIBLE=ON
    local web=build-release/stage/kyxapp-$1-web
    cp -R build-web "$web"
    cp LICENSE "$web"/LICENSE.txt
    zip_folder "$web" "dist/kyxapp-$1-web.zip"
}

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
version=$(sed -n 's/^project(kyxapp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
rm -rf dist build-release/stage build-release/cpack
mkdir -p dist build-release/stage

configure_in build-release -DKYX_TESTS=OFF -DKYX_BENCH=OFF -DKYX_REPRODUCIBLE=ON
step build-release cmake --build build-release -j "$jobs"
step package-release cpack --config build-release/CPackConfig.cmake -G DEB -B "$root/build-release/cpack"
mv build-release/cpack/*.deb dist/

build_windows build-release-windows -DKYX_REPRODUCIBLE=ON
windows=build-release/stage/kyxapp-$version-windows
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
