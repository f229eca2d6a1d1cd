#!/usr/bin/python3
"""Builds the browser backend's font table from Debian's ansilove: ansilove draws
all 256 code page 437 characters, white on black, in its IBM PC 80x25 font
(8 pixels wide), and the PNG it writes is decoded here into 16 rows of 8
bits per character. Nothing of the font is kept in the source tree.

usage: vga_font.py ANSILOVE OUTPUT.cpp
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

COLUMNS = 80


def decode_png(data):
    """Width, height and rows of (r, g, b) pixels of a non-interlaced PNG
    of palette or true colour, as ansilove writes them."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    position, idat, palette = 8, b"", []
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    if interlace or colour not in (2, 3, 6) or (colour != 3 and depth != 8):
        raise ValueError("PNG layout not handled: colour type %d, depth %d" % (colour, depth))
    channels = {2: 3, 3: 1, 6: 4}[colour]
    bits_per_pixel = depth * channels
    stride = (width * bits_per_pixel + 7) // 8
    step = max(1, bits_per_pixel // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 0xFF
        pixels = []
        for x in range(width):
            if colour == 3:
                bit = x * depth
                index = (line[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                pixels.append(palette[index])
            else:
                pixels.append(tuple(line[x * channels:x * channels + 3]))
        rows.append(pixels)
        previous = line
    return width, height, rows


def main():
    ansilove, output = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as scratch:
        picture = os.path.join(scratch, "font.bin")
        cells = bytearray()
        for i in range(4 * COLUMNS):
            cells += bytes([i if i < 256 else 0x20, 0x0F])
        with open(picture, "wb") as f:
            f.write(cells)
        png = os.path.join(scratch, "font.png")
        subprocess.run([ansilove, "-q", "-t", "bin", "-c", str(COLUMNS), "-b", "8", "-o", png, picture],
                       check=True, stdout=subprocess.DEVNULL)
        with open(png, "rb") as f:
            width, height, rows = decode_png(f.read())
    if (width, height) != (COLUMNS * 8, 4 * 16):
        sys.exit("vga_font.py: ansilove drew %dx%d pixels, not %dx%d" % (width, height, COLUMNS * 8, 64))
    lines = ["// Generated at build time by vga_font.py from Debian's ansilove: its IBM PC",
             "// 80x25 font (see the page's font licence). Do not edit.",
             '#include "vga_canvas.h"', "", "extern const VgaFont vga_font = {{"]
    for code in range(256):
        x0, y0 = (code % COLUMNS) * 8, (code // COLUMNS) * 16
        glyph = []
        for y in range(16):
            bits = 0
            for x in range(8):
                r, g, b = rows[y0 + y][x0 + x]
                bits = bits << 1 | (1 if r + g + b > 3 * 128 else 0)
            glyph.append("0x%02X" % bits)
        lines.append("    {%s},  // 0x%02X" % (", ".join(glyph), code))
    lines.append("}};")
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
