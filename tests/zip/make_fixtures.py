#!/usr/bin/python3
"""Makes the archives that the zip tests read, with Info-ZIP zip and Python's zipfile,
and unpacks each with Info-ZIP unzip as the reference to compare against.

    make_fixtures.py <folder>

<folder>/archives/<name>.zip, <folder>/reference/<name>/..., <folder>/list.txt
(one line per archive: name, password or "-", whether unzip's result is the reference).
"""
import os
import random
import shutil
import subprocess
import sys
import zipfile

out = os.path.abspath(sys.argv[1])
shutil.rmtree(out, ignore_errors=True)
src = os.path.join(out, "src")
archives = os.path.join(out, "archives")
reference = os.path.join(out, "reference")
for d in (src, archives, reference):
    os.makedirs(d)

rnd = random.Random(7)
text = "".join("line %d of a text file\n" % i for i in range(5000)).encode()
binary = bytes(rnd.getrandbits(8) for _ in range(200_000))


def put(rel, data, mode=0o644, mtime=1_700_000_000):
    path = os.path.join(src, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    os.utime(path, (mtime, mtime))


put("text.txt", text, mtime=1_650_000_001)  # odd second: only UT keeps it
put("random.bin", binary)
put("empty.txt", b"")
put("sub/deep/file.txt", b"deep\n")
put("readonly.txt", b"read only\n", mode=0o444)
put("\u66f4\u65b0.txt", "\u4e2d\u6587\n".encode())
os.makedirs(os.path.join(src, "emptydir"))

listing = []


def zip_src(name, *options, password=None):
    target = os.path.join(archives, name + ".zip")
    cmd = ["zip", "-q", "-r"] + list(options)
    if password:
        cmd += ["-P", password]
    subprocess.run(cmd + [target, "."], cwd=src, check=True)
    listing.append((name, password))


zip_src("iz_deflate")
zip_src("iz_stored", "-0")
zip_src("iz_noextra", "-X")
zip_src("iz_crypt", password="secret")

# Streamed input to a pipe: data descriptors, name "-".
with open(os.path.join(archives, "iz_stream.zip"), "wb") as f:
    subprocess.run("zip -q - - < text.txt | cat", shell=True, cwd=src, check=True, stdout=f)
listing.append(("iz_stream", None))

# Self-extractor style: bytes in front, offsets left as they were and adjusted.
with open(os.path.join(archives, "iz_deflate.zip"), "rb") as f:
    plain = f.read()
stub = b"MZ" + bytes(rnd.getrandbits(8) for _ in range(4094))
with open(os.path.join(archives, "sfx.zip"), "wb") as f:
    f.write(stub + plain)
listing.append(("sfx", None))
with open(os.path.join(archives, "sfx_adjusted.zip"), "wb") as f:
    f.write(stub + plain)
subprocess.run(["zip", "-q", "-A", os.path.join(archives, "sfx_adjusted.zip")], check=True)
listing.append(("sfx_adjusted", None))


def py_zip(name, entries, comment=b"", stream=False):
    """entries: (name, data or None for a folder, DOS attributes, method, zip64)."""
    path = os.path.join(archives, name + ".zip")
    if stream:
        # A non-seekable target makes zipfile write data descriptors.
        class Pipe:
            def __init__(self, f):
                self.f = f

            def write(self, b):
                return self.f.write(b)

            def flush(self):
                self.f.flush()

        target = open(path, "wb")
        z = zipfile.ZipFile(Pipe(target), "w")
    else:
        target = None
        z = zipfile.ZipFile(path, "w")
    for ename, data, attributes, method, zip64 in entries:
        info = zipfile.ZipInfo(ename, date_time=(2024, 2, 29, 13, 37, 58))
        info.create_system = 0
        info.external_attr = attributes
        info.compress_type = method
        if data is None:
            z.writestr(info, b"")
        else:
            with z.open(info, "w", force_zip64=zip64) as w:
                w.write(data)
    z.comment = comment
    z.close()
    if target:
        target.close()
    listing.append((name, None))


D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
py_zip("py_dos", [("dir/", None, 0x10, S, False),
                  ("dir/ro.txt", b"read only on DOS\n", 0x21, D, False),
                  ("hidden.txt", b"hidden\n", 0x22, S, False),
                  ("text.txt", text, 0x20, D, False)])
# Every entry host 0 with attributes 0, as some tools write them: a folder is marked by
# its trailing '/' alone, and every entry after the folders must arrive.
py_zip("py_zero_attr", [("META-INF/", None, 0, S, False),
                        ("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n", 0, D, False),
                        ("empty-dir/", None, 0, S, False),
                        ("dir/", None, 0, S, False),
                        ("dir/a.txt", text, 0, D, False),
                        ("z.txt", b"last\n", 0, S, False)])
py_zip("py_stream", [("a.txt", text, 0x20, D, False), ("b.bin", binary, 0x20, S, False)],
       stream=True)
# zipfile writes zip64 records only past its limits: lower them for one archive, so
# the sizes, offsets and the end record all take their zip64 forms.
limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1000, 1
py_zip("py_zip64", [("a.txt", text, 0x20, D, True), ("b.bin", binary, 0x20, S, True)])
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits
py_zip("py_comment", [("a.txt", text, 0x20, D, False)], comment=b"c" * 65535)
py_zip("py_empty", [])

for name, password in listing:
    dest = os.path.join(reference, name)
    os.makedirs(dest)
    cmd = ["unzip", "-q", "-o"] + (["-P", password] if password else [])
    # unzip warns (status 1) about bytes in front of an archive; 2 and up are errors.
    status = subprocess.run(cmd + [os.path.join(archives, name + ".zip"), "-d", dest],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    if status > 1:
        sys.exit("unzip failed on %s: %d" % (name, status))

with open(os.path.join(out, "list.txt"), "w") as f:
    for name, password in listing:
        f.write("%s %s\n" % (name, password or "-"))
