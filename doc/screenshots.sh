#!/usr/bin/env bash
# The pictures of the four screens, from a real run of the program: its
# screens are recorded as 4000-byte screen images (character and attribute
# per cell, as on the PC) and rendered by Debian's ansilove as VGA text,
# 720 x 400 pixels.
#   doc/screenshots.sh                          remake doc/logo.png, instructions.png,
#                                               form.png and closing.png from build/
#   doc/screenshots.sh CAPTURE KYXAPP OUTDIR    the same with these programs, into OUTDIR
# build/ must have been configured with its tests, as ./build.sh test does.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# == 0)); then
    if [[ ! -f build/CMakeCache.txt ]]; then
        echo "doc/screenshots.sh: build/ is not configured yet: run ./build.sh test first." >&2
        exit 1
    fi
    cmake --build build -j "$(nproc)" --target screen_capture kyxapp >/dev/null
    capture=build/tests/screenshots/screen_capture program=build/kyxapp out=doc
elif (($# == 3)); then
    capture=$1 program=$2 out=$3
else
    sed -n '2,9s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
if ! command -v ansilove >/dev/null; then
    echo "doc/screenshots.sh needs Debian's ansilove (apt-get install ansilove; ./build.sh test installs it)." >&2
    exit 1
fi

images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
"$capture" "$program" "$images"
mkdir -p "$out"
for screen in logo instructions form closing; do
    # 80 columns of 9-pixel cells; the images' blink bits are clear, which
    # ansilove would draw as bright backgrounds.
    ansilove -q -t bin -c 80 -b 9 -o "$out/$screen.png" "$images/$screen.bin" >/dev/null
    # The PNG's header: its width and height, 4 bytes each from byte 16.
    size=$(od -An -tu1 -j16 -N8 "$out/$screen.png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    if [[ $size != 720x400 ]]; then
        echo "doc/screenshots.sh: $out/$screen.png is $size, not 720x400" >&2
        exit 1
    fi
done
echo "$out: logo.png instructions.png form.png closing.png"
