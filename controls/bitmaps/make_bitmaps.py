#!/usr/bin/python3
"""Writes the pickers' NFC_ bitmaps from the pixel maps below.

Every picture is a 16-colour BMP (4 bits per pixel, uncompressed, bottom-up).
One character stands for one palette colour; '.' is the background, pure blue
in the classic set and navy in the "95" set. The pickers replace every pixel of
exactly the bottom-left pixel's colour, so that pixel is always background and
no picture uses blue or navy for anything else.

    make_bitmaps.py [--out DIR] [--preview FILE.png]

--preview writes an enlarged sheet of all pictures on white and on a selection
blue, for looking at them.
"""

import argparse
import os
import struct
import sys
import zlib

# The 16-colour palette, in index order.
PALETTE = [
    (0, 0, 0),  # 0 black
    (128, 0, 0),  # 1 maroon
    (0, 128, 0),  # 2 green
    (128, 128, 0),  # 3 olive
    (0, 0, 128),  # 4 navy
    (128, 0, 128),  # 5 purple
    (0, 128, 128),  # 6 teal
    (192, 192, 192),  # 7 silver
    (128, 128, 128),  # 8 grey
    (255, 0, 0),  # 9 red
    (0, 255, 0),  # 10 lime
    (255, 255, 0),  # 11 yellow
    (0, 0, 255),  # 12 blue
    (255, 0, 255),  # 13 fuchsia
    (0, 255, 255),  # 14 aqua
    (255, 255, 255),  # 15 white
]
CLASSIC_KEY = 12
NEW_LOOK_KEY = 4

# Map characters; '.' is resolved per set.
INK = {
    "k": 0,
    "r": 1,
    "g": 2,
    "o": 3,
    "p": 5,
    "t": 6,
    "s": 7,
    "d": 8,
    "R": 9,
    "G": 10,
    "y": 11,
    "m": 13,
    "c": 14,
    "w": 15,
}

# fmt: off
PICTURES = {
    # Drives: a grey drive with what tells it apart. Classic 16x11.
    "NFC_FLOPPY": [
        "...kkkkkkkkkkk..",
        "...kkssssdsskkk.",
        "...kkssssdsskkk.",
        "...kkkkkkkkkkkk.",
        ".wwkkwwwwwwwwkwk",
        ".wsdddddddddddsk",
        ".wssssssssssssdk",
        ".wssssssssssGGdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
    ],
    "NFC_HARD": [
        "................",
        "................",
        "................",
        ".wwwwwwwwwwwwwwk",
        ".wssssssssssssdk",
        ".wsddddddddddsdk",
        ".wssssssssssssdk",
        ".wsddddddddGGsdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
    ],
    "NFC_NETWORK": [
        ".wwwwwwwwwwwwwk.",
        ".wssssssssssGdk.",
        ".wsddddddddssdk.",
        ".wssssssssssssk.",
        ".kkkkkkkkkkkkkk.",
        ".......kk.......",
        ".......kk.......",
        "kkkkkkkkkkkkkkkk",
        "gGGGGGGGGGGGGGGG",
        "kkkkkkkkkkkkkkkk",
        "................",
    ],
    "NFC_CDROM": [
        ".....kkkkkk.....",
        "...kkcwswsmkk...",
        "..kwcwskkswmmk..",
        "..kcwwkkkkswyk..",
        ".wwwwwwwwwwwwwwk",
        ".wssssssssssssdk",
        ".wsskkkkkkkksssk",
        ".wssssssssssGsdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
    ],
    "NFC_RAM": [
        "................",
        "................",
        "kkkkkkkkkkkkkkkk",
        "kggggggggggggggk",
        "kgkkkgkkkgkkkggk",
        "kgkkkgkkkgkkkgRk",
        "kgkkkgkkkgkkkggk",
        "kggggggggggggggk",
        "kkkkkkkkkkkkkkkk",
        ".ysysysysysysys.",
        ".ysysysysysysys.",
    ],
    # New look, 16x14 / 16x15.
    "NFC_FLOPPY95": [
        "..kkkkkkkkkkkk..",
        "..kkssssdsskkkk.",
        "..kkssssdsskkkk.",
        "..kkssssdsskkkk.",
        "..kkkkkkkkkkkkk.",
        "..kkwwwwwwwwwkk.",
        "..kkwwwwwwwwwkk.",
        ".wwwwwwwwwwwwwwk",
        ".wsdddddddddddsk",
        ".wssssssssssssdk",
        ".wssssssssssGGdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
    ],
    "NFC_HARD95": [
        "................",
        "................",
        "................",
        "................",
        "..wwwwwwwwwwwwwk",
        ".wssssssssssssdk",
        ".wwwwwwwwwwwwwdk",
        ".wssssssssssssdk",
        ".wsddddddddddsdk",
        ".wssssssssssssdk",
        ".wsddddddddGGsdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
    ],
    "NFC_NETWORK95": [
        "..wwwwwwwwwwwwk.",
        ".wssssssssssssdk",
        ".wsddddddddddsdk",
        ".wssssssssssGGdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
        "........kk......",
        "........kk......",
        "......kkkkkk....",
        "......kGGGGk....",
        "kkkkkkkGGGGkkkkk",
        "ggggggkkkkkkgggg",
        "kkkkkkkkkkkkkkkk",
        "................",
    ],
    "NFC_CDROM95": [
        ".....kkkkkk.....",
        "...kkwcwwsmkk...",
        "..kwcwwssswmmk..",
        ".kcwwwskksswwyk.",
        ".kwwwskddksswyk.",
        ".kcwwwskksswwwk.",
        "..kccwwssswwkk..",
        "..wwkkkkkkkkwwk.",
        ".wssssssssssssdk",
        ".wsskkkkkkkksddk",
        ".wssssssssssssdk",
        ".wssssssssssGGdk",
        ".wssssssssssssdk",
        ".wdddddddddddddk",
        ".kkkkkkkkkkkkkkk",
    ],
    "NFC_RAM95": [
        "................",
        "................",
        "................",
        "kkkkkkkkkkkkkkkk",
        "kggggggggggggggk",
        "kgkkkgkkkgkkkggk",
        "kgkdkgkdkgkdkgRk",
        "kgkkkgkkkgkkkggk",
        "kgkkkgkkkgkkkggk",
        "kggggggggggggggk",
        "kkkkkkkkkkkkkkkk",
        ".ysysysysysysys.",
        ".ysysysysysysys.",
        "................",
    ],
    # Folders. Classic 16x15.
    "NFC_CLOSEDFOLDER": [
        "................",
        "................",
        "................",
        "..kkkkk.........",
        ".kyyyyyk........",
        "kyyyyyyykkkkkkk.",
        "kwwwwwwwwwwwwwyk",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kooooooooooooook",
        ".kkkkkkkkkkkkkkk",
        "................",
    ],
    "NFC_OPENFOLDER": [
        "................",
        "................",
        "................",
        "..kkkkk.........",
        ".kyyyyyk........",
        "kyyyyyyykkkkkkk.",
        "kyoooooooooooyk.",
        "kyokkkkkkkkkkkkk",
        "kyokyyyyyyyyyyyk",
        "kykyyyyyyyyyyyok",
        "kykyyyyyyyyyyok.",
        "kkyyyyyyyyyyyok.",
        "kkyyyyyyyyyyook.",
        ".kkkkkkkkkkkkk..",
        "................",
    ],
    "NFC_CURRENTFOLDER": [
        "................",
        "....kkkkkkkk....",
        "....kwwwwwwkk...",
        "..kkkwkkkkwwwk..",
        ".kyykwwwwwwwwk..",
        "kyyykwkkkkkkwk..",
        "kyookwwwwwwwwkk.",
        "kyokkkkkkkkkkkkk",
        "kyokyyyyyyyyyyyk",
        "kykyyyyyyyyyyyok",
        "kykyyyyyyyyyyok.",
        "kkyyyyyyyyyyyok.",
        "kkyyyyyyyyyyook.",
        ".kkkkkkkkkkkkk..",
        "................",
    ],
    # New look, 16x14.
    "NFC_CLOSEDFOLDER95": [
        "................",
        "................",
        "..kkkkk.........",
        ".kyyyyyk........",
        "kyyyyyyykkkkkkk.",
        "kwwwwwwwwwwwwwyk",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kwyyyyyyyyyyyyok",
        "kooooooooooooook",
        ".kkkkkkkkkkkkkkk",
        "................",
    ],
    "NFC_OPENFOLDER95": [
        "................",
        "................",
        "..kkkkk.........",
        ".kyyyyyk........",
        "kyyyyyyykkkkkkk.",
        "kyoooooooooooyk.",
        "kyokkkkkkkkkkkkk",
        "kyokyyyyyyyyyyyk",
        "kykyyyyyyyyyyyok",
        "kykyyyyyyyyyyok.",
        "kkyyyyyyyyyyyok.",
        "kkyyyyyyyyyyook.",
        ".kkkkkkkkkkkkk..",
        "................",
    ],
    "NFC_CURRENTFOLDER95": [
        "....kkkkkkkk....",
        "....kwwwwwwkk...",
        "..kkkwkkkkwwwk..",
        ".kyykwwwwwwwwk..",
        "kyyykwkkkkkkwk..",
        "kyookwwwwwwwwkk.",
        "kyokkkkkkkkkkkkk",
        "kyokyyyyyyyyyyyk",
        "kykyyyyyyyyyyyok",
        "kykyyyyyyyyyyok.",
        "kkyyyyyyyyyyyok.",
        "kkyyyyyyyyyyook.",
        ".kkkkkkkkkkkkk..",
        "................",
    ],
}
# fmt: on

SIZES = {
    "NFC_FLOPPY": (16, 11), "NFC_FLOPPY95": (16, 14),
    "NFC_HARD": (16, 11), "NFC_HARD95": (16, 14),
    "NFC_NETWORK": (16, 11), "NFC_NETWORK95": (16, 15),
    "NFC_CDROM": (16, 11), "NFC_CDROM95": (16, 15),
    "NFC_RAM": (16, 11), "NFC_RAM95": (16, 14),
    "NFC_CLOSEDFOLDER": (16, 15), "NFC_CLOSEDFOLDER95": (16, 14),
    "NFC_OPENFOLDER": (16, 15), "NFC_OPENFOLDER95": (16, 14),
    "NFC_CURRENTFOLDER": (16, 15), "NFC_CURRENTFOLDER95": (16, 14),
}


def key_of(name):
    return NEW_LOOK_KEY if name.endswith("95") else CLASSIC_KEY


def indices(name):
    """The picture as rows of palette indices, top row first."""
    rows = PICTURES[name]
    width, height = SIZES[name]
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{name}: map is not {width}x{height}")
    key = key_of(name)
    out = []
    for row in rows:
        line = []
        for ch in row:
            if ch == ".":
                line.append(key)
            elif ch in INK:
                line.append(INK[ch])
            else:
                sys.exit(f"{name}: unknown map character {ch!r}")
        out.append(line)
    if out[-1][0] != key:
        sys.exit(f"{name}: bottom-left pixel is not background")
    return out


def bmp_bytes(pixels):
    height, width = len(pixels), len(pixels[0])
    stride = ((width * 4 + 31) // 32) * 4
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        packed = bytearray(stride)
        for x, index in enumerate(row):
            packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
        body += packed
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(body), 2835, 2835, 16, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    return header + info + palette + bytes(body)


def png_bytes(rgb_rows):
    height, width = len(rgb_rows), len(rgb_rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rgb_rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def preview(path, scale=8):
    """Classic set on the left, new look on the right; each on white and on
    a selection blue, at 1x and enlarged."""
    names = [n for n in SIZES if not n.endswith("95")]
    backgrounds = [(255, 255, 255), (48, 140, 198)]
    cell_w, cell_h = 16 * scale + 8, 16 * scale + 8
    cols = 2 * len(backgrounds)
    canvas = [[(200, 200, 200)] * (cols * cell_w) for _ in range(len(names) * cell_h)]
    for r, base in enumerate(names):
        for s, name in enumerate((base, base + "95")):
            pixels = indices(name)
            key = key_of(name)
            for b, bg in enumerate(backgrounds):
                x0, y0 = (s * len(backgrounds) + b) * cell_w + 4, r * cell_h + 4
                for y, row in enumerate(pixels):
                    for x, index in enumerate(row):
                        colour = bg if index == key else PALETTE[index]
                        for dy in range(scale):
                            line = canvas[y0 + y * scale + dy]
                            for dx in range(scale):
                                line[x0 + x * scale + dx] = colour
    with open(path, "wb") as f:
        f.write(png_bytes(canvas))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--preview")
    args = parser.parse_args()
    if set(PICTURES) != set(SIZES):
        sys.exit("pictures and sizes name different bitmaps")
    for name in SIZES:
        with open(os.path.join(args.out, name + ".bmp"), "wb") as f:
            f.write(bmp_bytes(indices(name)))
    if args.preview:
        preview(args.preview)


if __name__ == "__main__":
    main()
