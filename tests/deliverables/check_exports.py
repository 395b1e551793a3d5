#!/usr/bin/env python3
"""Checks the export directory of a shipped 32-bit deliverable: machine, module name,
and exactly the expected names at their ordinals, nothing more.

usage: check_exports.py <dist folder> <deliverable file name>
"""
import struct
import sys
from pathlib import Path

# file -> (module name in the export directory, {ordinal: export name})
EXPECTED = {
    "VELOR_DLL.dll": ("VELOR_DLL.dll", {
        3: "GenChar",
        4: "GetVersionNum",
        5: "Match2Fp",
    }),
    "vornissystemcore.pbx": ("vornissystemcore.pbx", {
        1: "_PBX_CreateNonVisualObject@16",
        2: "_PBX_CreateVisualObject@16",
        3: "_PBX_GetDescription@0",
        4: "_PBX_GetVersion@0",
    }),
}

IMAGE_FILE_MACHINE_I386 = 0x14C


def read_exports(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    machine, sections, _, _, _, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    if struct.unpack_from("<H", data, opt)[0] != 0x10B:
        raise ValueError("not a 32-bit (PE32) image")
    export_rva, export_size = struct.unpack_from("<II", data, opt + 96)
    table = pe + 24 + opt_size
    spans = []
    for i in range(sections):
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((va, max(vsize, rawsize), rawptr))

    def at(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("address outside the sections")

    def text(rva):
        start = at(rva)
        return data[start:data.index(b"\0", start)].decode("ascii")

    if export_rva == 0:
        return machine, None, {}
    d = at(export_rva)
    name_rva, base, n_funcs, n_names, funcs, names, ords = struct.unpack_from("<IIIIIII", data, d + 12)
    exports = {}
    for i in range(n_names):
        name = text(struct.unpack_from("<I", data, at(names) + 4 * i)[0])
        index = struct.unpack_from("<H", data, at(ords) + 2 * i)[0]
        exports[base + index] = name
    live = sum(1 for i in range(n_funcs) if struct.unpack_from("<I", data, at(funcs) + 4 * i)[0])
    if live != len(exports):
        raise ValueError(f"{live} exported addresses but {len(exports)} names")
    return machine, text(name_rva), exports


def main():
    dist, file_name = Path(sys.argv[1]), sys.argv[2]
    module, expected = EXPECTED[file_name]
    machine, name, exports = read_exports((dist / file_name).read_bytes())
    problems = []
    if machine != IMAGE_FILE_MACHINE_I386:
        problems.append(f"machine {machine:#x}, not i386")
    if name != module:
        problems.append(f"module name {name!r}, expected {module!r}")
    if exports != expected:
        problems.append(f"exports {exports}, expected {expected}")
    for p in problems:
        print(f"{file_name}: {p}")
    if not problems:
        print(f"{file_name}: {len(exports)} exports as expected")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
