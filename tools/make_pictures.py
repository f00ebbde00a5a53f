#!/usr/bin/env python3
"""Draws the program's pictures: a white power symbol on a blue disc.

Writes windows/resources/tolvane.ico (16, 32 and 48 px, 32-bit with alpha) and
windows/resources/prompt.bmp (23 x 23, 24-bit). Run once; the outputs are committed.
"""
import math
import pathlib
import struct

BLUE = (0x1E, 0x6F, 0xD9)
WHITE = (0xFF, 0xFF, 0xFF)
FACE = (0xF0, 0xF0, 0xF0)  # the usual dialog background behind the bitmap
SAMPLES = 4  # per axis, for smooth edges


def coverage(size):
    """Per pixel: (disc coverage, symbol coverage), both 0..1."""
    c = size / 2.0
    disc_r = size / 2.0 - 0.25
    ring_r = size * 0.27
    stroke = max(1.2, size * 0.09)
    gap = math.radians(40)  # half the opening at the top of the ring
    bar_top, bar_bottom = size * 0.15, c
    result = []
    for y in range(size):
        row = []
        for x in range(size):
            disc = sym = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES - c
                    py = y + (sy + 0.5) / SAMPLES - c
                    d = math.hypot(px, py)
                    if d <= disc_r:
                        disc += 1
                    angle = abs(math.atan2(px, -py))  # 0 straight up
                    on_ring = abs(d - ring_r) <= stroke / 2 and angle >= gap
                    on_bar = abs(px) <= stroke / 2 and bar_top <= py + c <= bar_bottom
                    if on_ring or on_bar:
                        sym += 1
            n = SAMPLES * SAMPLES
            row.append((disc / n, sym / n))
        result.append(row)
    return result


def mix(a, b, t):
    return tuple(round(a[i] * (1 - t) + b[i] * t) for i in range(3))


def icon_image(size):
    """BITMAPINFOHEADER + BGRA rows bottom-up + AND mask, as an .ico entry holds it."""
    cov = coverage(size)
    pixels = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        mask_row = bytearray(mask_stride)
        for x in range(size):
            disc, sym = cov[y][x]
            r, g, b = mix(BLUE, WHITE, sym / disc if disc else 0)
            alpha = round(disc * 255)
            pixels += bytes((b, g, r, alpha))
            if alpha == 0:
                mask_row[x // 8] |= 0x80 >> (x % 8)
        mask += mask_row
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def write_ico(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    path.write_bytes(out)


def write_bmp(path, size):
    cov = coverage(size)
    stride = (size * 3 + 3) & ~3
    rows = bytearray()
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            disc, sym = cov[y][x]
            inner = mix(BLUE, WHITE, sym / disc if disc else 0)
            r, g, b = mix(FACE, inner, disc)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows += row
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    path.write_bytes(head + info + bytes(rows))


def main():
    resources = pathlib.Path(__file__).resolve().parent.parent / "windows" / "resources"
    write_ico(resources / "tolvane.ico", [16, 32, 48])
    write_bmp(resources / "prompt.bmp", 23)


if __name__ == "__main__":
    main()
