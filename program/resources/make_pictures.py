#!/usr/bin/env python3
"""Builds the program's pictures from the text pixel map diskette.txt.

  make_pictures.py            writes shrink.bmp and MAINICON.ico beside this script
  make_pictures.py --preview DIR
                              also writes enlarged PNG views of both into DIR

shrink.bmp: 16 x 16, 24 bits per pixel, uncompressed (822 bytes).
MAINICON.ico: one 32 x 32 image, 16 colours (the standard palette), every pixel
of the map doubled; outside the outline transparent, grey inside silver.
Standard library only, so the pictures can be rebuilt anywhere.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAP = os.path.join(HERE, "diskette.txt")

GLYPH_COLOURS = {".": (191, 191, 191), "-": (191, 191, 191), "#": (0, 0, 0), "o": (127, 127, 0)}

# The 16-colour palette in its standard order.
PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
ICON_INDEX = {"#": 0, "o": 3, "-": 7, ".": 7}
GLYPH_SIZE = 16
ICON_SIZE = 32


def read_map():
    rows = []
    with open(MAP, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith(";"):
                continue
            rows.append(line)
    if len(rows) != GLYPH_SIZE or any(len(r) != GLYPH_SIZE for r in rows):
        sys.exit("diskette.txt: expected 16 rows of 16 pixels")
    for r in rows:
        for c in r:
            if c not in GLYPH_COLOURS:
                sys.exit("diskette.txt: unknown pixel %r" % c)
    if rows[-1][0] != ".":
        sys.exit("diskette.txt: the bottom-left pixel must be background")
    return rows


def outside(rows):
    """Pixels reachable from the border through background alone."""
    n = len(rows)
    seen = set()
    stack = [(x, y) for y in range(n) for x in range(n)
             if (x in (0, n - 1) or y in (0, n - 1)) and rows[y][x] == "."]
    while stack:
        x, y = stack.pop()
        if (x, y) in seen or not (0 <= x < n and 0 <= y < n) or rows[y][x] != ".":
            continue
        seen.add((x, y))
        stack += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    return seen


def bitmap_info_header(width, height, bits, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 0, 0, 0, 0)


def glyph_bmp(rows):
    stride = (GLYPH_SIZE * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for c in row:
            r, g, b = GLYPH_COLOURS[c]
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    return file_header + bitmap_info_header(GLYPH_SIZE, GLYPH_SIZE, 24, len(pixels)) + bytes(pixels)


def icon_pixels(rows):
    """The doubled map as (palette index, transparent) per pixel, top row first."""
    out = outside(rows)
    grid = []
    for y in range(ICON_SIZE):
        line = []
        for x in range(ICON_SIZE):
            sx, sy = x // 2, y // 2
            if (sx, sy) in out:
                line.append((0, True))
            else:
                line.append((ICON_INDEX[rows[sy][sx]], False))
        grid.append(line)
    return grid


def main_icon(rows):
    grid = icon_pixels(rows)
    xor = bytearray()
    mask = bytearray()
    for line in reversed(grid):  # bottom-up
        for x in range(0, ICON_SIZE, 2):
            xor.append(line[x][0] << 4 | line[x + 1][0])
        bits = 0
        for x in range(ICON_SIZE):
            bits = bits << 1 | (1 if line[x][1] else 0)
        mask += struct.pack(">I", bits)  # 32 pixels: already a 4-byte-aligned row
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE16)
    # The image's height counts the colour rows and the mask rows.
    image = (bitmap_info_header(ICON_SIZE, ICON_SIZE * 2, 4, len(xor) + len(mask))
             + palette + bytes(xor) + bytes(mask))
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", ICON_SIZE, ICON_SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rgba_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def preview(rows, directory, scale=12):
    checker = lambda x, y: (255, 200, 255, 255) if (x // 4 + y // 4) % 2 else (230, 255, 230, 255)
    glyph = []
    for y in range(GLYPH_SIZE * scale):
        c = rows[y // scale]
        glyph.append([GLYPH_COLOURS[c[x // scale]] + (255,) for x in range(GLYPH_SIZE * scale)])
    grid = icon_pixels(rows)
    icon = []
    for y in range(ICON_SIZE * scale // 2):
        line = []
        for x in range(ICON_SIZE * scale // 2):
            index, transparent = grid[y * 2 // scale][x * 2 // scale]
            line.append(checker(x, y) if transparent else PALETTE16[index] + (255,))
        icon.append(line)
    for name, picture in (("shrink.png", glyph), ("MAINICON.png", icon)):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(png(len(picture[0]), len(picture), picture))


def main():
    rows = read_map()
    with open(os.path.join(HERE, "shrink.bmp"), "wb") as f:
        f.write(glyph_bmp(rows))
    with open(os.path.join(HERE, "MAINICON.ico"), "wb") as f:
        f.write(main_icon(rows))
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview(rows, sys.argv[2])


if __name__ == "__main__":
    main()
