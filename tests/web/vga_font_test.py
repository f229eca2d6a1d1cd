#!/usr/bin/python3
"""The page's font checked by a second source. The page's glyphs and the
reference pictures of the browser tests both come from ansilove, so a fault
in ansilove's font would pass them all. Here the font table that the page
is built with (vga_font.py's output) is compared glyph by glyph with an
independent copy of the VGA font: the 8x16 code page 437 console font of
Debian's console-data (default8x16.psf.gz, the data package of kbd's
tools), read from its PSF file here.

The two are not one font: that font was read out of a VGA card's ROM (its
README says "from my hardware"), a clone of IBM's, and clones redrew some
glyphs. Each difference is listed below with its reason; the test fails
on any other difference, and on a listed one that no longer differs.

usage: vga_font_test.py FONT_SCRIPT ANSILOVE CONSOLE_FONT.psf.gz
"""
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devtools"))
from devtools import check, outcome  # noqa: E402

FONT_SCRIPT, ANSILOVE, CONSOLE_FONT = sys.argv[1:4]

# The glyphs of code page 437 0x01-0x1F and 0x7F, which Python's codec
# reads as control codes.
GRAPHIC = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
          "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"


def cp437(code):
    return GRAPHIC[code - 1] if 1 <= code < 32 else "\u2302" if code == 0x7F else bytes([code]).decode("cp437")


# Where the console font differs from the page's, and why. WIDE: the console
# font draws across all eight pixel columns where the VGA glyph leaves the
# eighth blank (the VGA's ninth column is the gap between characters, so
# these look wider and closer to their neighbours). MOVED: the same shape,
# one pixel row or column off. The rest are drawn differently, as said.
WIDE, MOVED = "eight columns wide", "moved"
KNOWN = {
    0x1D: WIDE, 0x4D: WIDE, 0x54: WIDE, 0x56: WIDE, 0x57: WIDE, 0x58: WIDE, 0x59: WIDE, 0x5A: WIDE,
    0x6D: WIDE, 0x76: WIDE, 0x77: WIDE, 0x78: WIDE, 0x91: WIDE, 0x9B: WIDE, 0x9D: WIDE, 0x9E: WIDE,
    0xAB: WIDE, 0xF1: WIDE,
    0x66: MOVED, 0x7E: MOVED, 0xA6: MOVED, 0xA7: MOVED, 0xFA: MOVED, 0xFC: MOVED,
    0x2D: "one pixel shorter", 0xFE: "one pixel narrower",
    0x30: "slashed, where the VGA's zero has a dot inside",
    0x7C: "a broken bar, where the VGA's is solid",
    0x40: "one row taller", 0x60: "one row higher, another slant",
    0x80: "another cedilla, the C one row shorter", 0x87: "another cedilla, a smaller c",
    0x8F: "the ring apart from the A, another bar", 0x90: "another accent and E",
    0x9F: "its tail two rows longer", 0xAC: "another 1 and 4", 0xFD: "another 2",
    0xF4: "its hook one row longer", 0xF5: "its hook one row higher", 0xF6: "the dots two rows tall",
    0xE3: "one row taller", 0xE4: "one row shorter", 0xE6: "one row shorter and higher",
    0xE8: "one row shorter", 0xE9: "one row shorter",
}


def page_font():
    """The 256 glyphs, 16 rows of 8 bits, of the table the page is built
    with: vga_font.py's output, from Debian's ansilove."""
    with tempfile.TemporaryDirectory() as scratch:
        table = os.path.join(scratch, "vga_font.cpp")
        subprocess.run([sys.executable, FONT_SCRIPT, ANSILOVE, table], check=True)
        with open(table) as f:
            rows = re.findall(r"^\s*\{(0x[^}]*)\},\s*// 0x([0-9A-F]{2})$", f.read(), re.M)
    assert [int(code, 16) for _, code in rows] == list(range(256)), "vga_font.py's table is not 256 glyphs"
    return [bytes(int(v, 16) for v in glyph.split(",")) for glyph, _ in rows]


def read_psf(path):
    """(width, height, glyphs, characters of each glyph) of a PSF file,
    version 1 or 2, gzipped."""
    with gzip.open(path) as f:
        data = f.read()
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count, width, start, has_table = 512 if mode & 1 else 256, 8, 4, mode & 2
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, _, start, flags, count, _, height, width = struct.unpack("<8I", data[:32])
        has_table = flags & 1
    else:
        raise ValueError("%s: not a PSF font" % path)
    size = height * ((width + 7) // 8)
    glyphs = [data[start + i * size:start + (i + 1) * size] for i in range(count)]
    table, characters = data[start + count * size:], []
    if has_table and data[:2] == b"\x36\x04":
        entry = []
        for (value,) in struct.iter_unpack("<H", table[:len(table) // 2 * 2]):
            if value == 0xFFFF:
                characters.append(set(chr(c) for c in entry))
                entry = []
            elif value != 0xFFFE:
                entry.append(value)
    elif has_table:
        characters = [set(entry.split(b"\xfe")[0].decode()) for entry in table.split(b"\xff")[:count]]
    return width, height, glyphs, characters


def picture(glyph):
    return ["".join("#" if bits & (0x80 >> x) else "." for x in range(8)) for bits in glyph]


def shifted(glyph, rows, columns):
    moved = bytes(rows) + glyph[:16 - rows] if rows >= 0 else glyph[-rows:] + bytes(-rows)
    return bytes((b >> columns if columns >= 0 else b << -columns) & 0xFF for b in moved)


def main():
    page = page_font()
    width, height, console, characters = read_psf(CONSOLE_FONT)
    check((width, height) == (8, 16) and len(console) >= 256, "%s is an 8x16 font of at least 256 glyphs: %dx%d, %d"
          % (os.path.basename(CONSOLE_FONT), width, height, len(console)))
    # Its own table of characters says that it is in code page 437's order.
    misplaced = [code for code in range(1, 256) if len(characters) < 256 or cp437(code) not in characters[code]]
    check(not misplaced, "the console font holds code page 437 in its order: %s"
          % " ".join("%02X" % c for c in misplaced))
    differ = {code for code in range(256) if console[code] != page[code]}
    print("%d of 256 glyphs differ: %s" % (len(differ), " ".join("%02X" % c for c in sorted(differ))))
    for code in sorted(differ - set(KNOWN)):
        print("0x%02X %s, page (ansilove) | console font:" % (code, cp437(code)))
        for a, b in zip(picture(page[code]), picture(console[code])):
            print("    %s  %s" % (a, b))
    check(differ <= set(KNOWN), "every glyph that differs is a known difference: new ones %s"
          % " ".join("%02X" % c for c in sorted(differ - set(KNOWN))))
    check(set(KNOWN) <= differ, "every known difference still differs: %s"
          % " ".join("%02X" % c for c in sorted(set(KNOWN) - differ)))
    for code in sorted(differ & set(KNOWN)):
        if KNOWN[code] == WIDE:
            check(not any(b & 1 for b in page[code]) and any(b & 1 for b in console[code]),
                  "0x%02X %s: the console font uses the eighth column, which the VGA glyph leaves blank"
                  % (code, cp437(code)))
        elif KNOWN[code] == MOVED:
            check(any(shifted(console[code], r, c) == page[code] for r in (-1, 0, 1) for c in (-1, 0, 1)),
                  "0x%02X %s: the same shape, one row or column off" % (code, cp437(code)))
    return outcome()


if __name__ == "__main__":
    sys.exit(main())
