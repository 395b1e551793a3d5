#!/usr/bin/env python3
"""Inflates every <name>.z in a folder with Python's zlib and compares it with <name>.raw."""
import sys
import zlib
from pathlib import Path

folder = Path(sys.argv[1])
streams = sorted(folder.glob("*.z"))
bad = 0
for z in streams:
    raw = z.with_suffix(".raw").read_bytes()
    try:
        same = zlib.decompress(z.read_bytes()) == raw
    except zlib.error as e:
        print(f"{z.name}: {e}")
        same = False
    if not same:
        bad += 1
        print(f"{z.name}: does not inflate to its input")
print(f"{len(streams) - bad} passed, {bad} failed")
sys.exit(1 if bad or not streams else 0)
