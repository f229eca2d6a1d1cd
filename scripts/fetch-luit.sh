#!/usr/bin/env bash
# Unpacks luit 2.0, the independent code page 437 converter that one
# end-to-end test runs the program through, from Debian's package into
# FOLDER (./build.sh test: build/luit), giving FOLDER/usr/bin/luit. It is not
# installed: on Debian 12 the package breaks the old x11-utils that other
# packages need, and that x11-utils' own luit cannot convert code page 437.
# Nothing happens when FOLDER holds it already; it asks sudo (as anyone but
# root) only to fetch the package lists, when apt-get cannot find luit
# without them.
#   scripts/fetch-luit.sh FOLDER
set -euo pipefail
(($# == 1)) || { echo "usage: scripts/fetch-luit.sh FOLDER" >&2; exit 2; }
folder=$1
[[ -x $folder/usr/bin/luit ]] && exit 0
mkdir -p "$folder"
if ! (cd "$folder" && apt-get download -qq luit 2>/dev/null); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    (cd "$folder" && apt-get download -qq luit)
fi
dpkg -x "$folder"/luit_*.deb "$folder"
rm "$folder"/luit_*.deb
