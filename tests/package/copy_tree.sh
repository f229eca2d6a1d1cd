#!/usr/bin/env bash
# copy_tree.sh SOURCE DEST: the project's sources as they stand (committed or
# not) into DEST, without the build folders, dist/ and git's data: a tree
# like a fresh clone's, at another path.
set -euo pipefail
(($# == 2)) || { echo "usage: copy_tree.sh SOURCE DEST" >&2; exit 2; }
mkdir -p "$2"
tar -C "$1" --exclude=./build --exclude='./build-*' --exclude=./dist --exclude=./.git -cf - . | tar -C "$2" -xf -
