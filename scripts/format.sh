#!/usr/bin/env bash
# The C++ sources' layout, as .clang-format holds it. Alone, it lays out
# with clang-format every C++ source that clang-format would change, and
# names each one (./build.sh format installs clang-format, then runs it);
# with --check it changes nothing, shows in a diff what it would change, and
# fails when there is anything (the format stage of ./build.sh test). The
# sources are the tracked .cpp and .h files; in a copy of the tree without
# git, those outside the build and release folders (where the generated
# sources are).
#   scripts/format.sh [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$root"

# The C++ sources, each ended by a NUL.
cpp_sources() {
    if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$root" ]]; then
        git ls-files -z -- '*.cpp' '*.h'
    else
        find . \( -path './build*' -o -path ./dist -o -path ./.git \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0' | LC_ALL=C sort -z
    fi
}
# Those of them that clang-format would change, each ended by a NUL. One
# that clang-format cannot read counts as changed, its complaint on stderr.
unformatted_sources() {
    local file
    while IFS= read -r -d '' file; do
        [[ -f $file ]] || continue
        clang-format --style=file -- "$file" | cmp -s - "$file" || printf '%s\0' "$file"
    done < <(cpp_sources)
}
# --check: every C++ source as clang-format lays it out. The diff shows
# what it would change in each of the others.
check_format() {
    clang-format --version
    local file unformatted=()
    while IFS= read -r -d '' file; do
        unformatted+=("$file")
        diff -u --label "$file" --label "$file as clang-format lays it out" \
            "$file" <(clang-format --style=file -- "$file") || true
    done < <(unformatted_sources)
    if ((${#unformatted[@]})); then
        printf 'failed: not as .clang-format lays it out: %s\n' "${unformatted[@]}"
        echo "failed: ./build.sh format lays out these ${#unformatted[@]} files"
        return 1
    fi
    echo "every C++ source as .clang-format lays it out"
}
# clang-format lays out the sources it would change, and names them.
format_sources() {
    local file count=0
    while IFS= read -r -d '' file; do
        clang-format -i --style=file -- "$file"
        echo "laid out: $file"
        count=$((count + 1))
    done < <(unformatted_sources)
    echo "$count files laid out anew"
}

case ${1:-} in
    --check) check_format ;;
    "") format_sources ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
