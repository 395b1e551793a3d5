#!/usr/bin/env python3
"""Draws the updater's icon (update.ico) and dialog banner (banner.bmp) at build time,
so the repository holds no binary pictures.

usage: make_art.py <output folder>
"""
import struct
import sys
from pathlib import Path

BANNER_W, BANNER_H = 488, 86


def lerp(a, b, t):
    return tuple(int(x + (y - x) * t) for x, y in zip(a, b))


def banner_pixel(x, y):
    # A blue band that lightens to the right, with a pale stripe and a row of arrows
    # pointing down (something arriving).
    base = lerp((24, 70, 140), (90, 150, 215), x / (BANNER_W - 1))
    if abs(y - BANNER_H * 0.72) < 1.5:
        return (225, 235, 250)
    cx, cy = (x - 20) % 60, y - 34
    if x >= 20 and 0 <= cy < 24 and (abs(cx - 12) < 4 and cy < 14 or abs(cx - 12) < 24 - cy and cy >= 14):
        return (245, 248, 255)
    return base


def bmp24(width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header, bytes(data)


def icon_pixel(size):
    def pixel(x, y):
        # A rounded blue square with a white down arrow.
        m = size / 32.0
        inside = 2 * m <= x < 30 * m and 2 * m <= y < 30 * m
        if not inside:
            return None
        cx, cy = x / m, y / m
        arrow = (13 <= cx < 19 and 6 <= cy < 17) or (cy >= 17 and cy < 26 and abs(cx - 16) < 26 - cy)
        return (255, 255, 255) if arrow else (40, 110, 190)
    return pixel


def icon_image(size):
    px = icon_pixel(size)
    pixels = bytearray()
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(size):
            p = px(x, y)
            if p is None:
                pixels += bytes((0, 0, 0, 0))
                row[x // 8] |= 0x80 >> (x % 8)
            else:
                pixels += bytes((p[2], p[1], p[0], 255))
        mask += row
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    header, data = bmp24(BANNER_W, BANNER_H, banner_pixel)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(data), 0, 0, 14 + len(header))
    (out / "banner.bmp").write_bytes(file_header + header + data)

    images = [icon_image(32), icon_image(16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    (out / "update.ico").write_bytes(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
