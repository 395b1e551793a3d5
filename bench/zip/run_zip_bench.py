#!/usr/bin/python3
"""Makes the benchmark archives once (a ~200 MB single-entry archive, one of ~8,000 small
files in 40 folders and one of 1,000 small files in 20 folders, with Info-ZIP zip),
times Info-ZIP unzip on them natively, then runs zip_unpack_bench.exe under Wine on the
same archives and prints both; the Wine side also times a plain create/write loop over
the same files.

    run_zip_bench.py <build bin folder> [work folder]
"""
import os
import random
import shutil
import subprocess
import sys
import time

bin_dir = os.path.abspath(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(bin_dir, "zip-bench"))
os.makedirs(work, exist_ok=True)
large = os.path.join(work, "large.zip")
small = os.path.join(work, "small.zip")
many = os.path.join(work, "many.zip")

if not os.path.exists(large):
    rnd = random.Random(1)
    words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
             for _ in range(5000)]
    chunk = " ".join(rnd.choice(words) for _ in range(700_000)).encode()
    src = os.path.join(work, "large-src")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "large.bin"), "wb") as f:
        for i in range(40):
            f.write(chunk[i * 997:] + chunk[:i * 997])
    subprocess.run(["zip", "-q", large, "large.bin"], cwd=src, check=True)
    shutil.rmtree(src)



def small_files(archive, seed, files, folders):
    if os.path.exists(archive):
        return
    rnd = random.Random(seed)
    src = os.path.join(work, "small-src")
    shutil.rmtree(src, ignore_errors=True)
    for i in range(files):
        folder = os.path.join(src, "d%02d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%04d.txt" % i), "wb") as f:
            f.write(("file %d " % i).encode() * rnd.randint(50, 800))
    subprocess.run(["zip", "-q", "-r", archive, "."], cwd=src, check=True)
    shutil.rmtree(src)


small_files(small, 2, 8000, 40)
small_files(many, 3, 1000, 20)


def unzip_seconds(archive):
    best = 1e30
    for _ in range(3):
        target = os.path.join(work, "unzip-out")
        shutil.rmtree(target, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run(["unzip", "-q", "-o", archive, "-d", target], check=True)
        best = min(best, time.perf_counter() - start)
        shutil.rmtree(target, ignore_errors=True)
    return best


print("unzip (native):")
for archive in (large, small, many):
    out = subprocess.run(["unzip", "-Z", "-t", archive], capture_output=True, text=True).stdout
    files, size = int(out.split()[0]), int(out.split()[2])
    s = unzip_seconds(archive)
    print("%-24s %6d files %9.1f MB  %7.3f s  %8.1f MB/s  %8.0f files/s"
          % (os.path.basename(archive), files, size / 1e6, s, size / 1e6 / s, files / s))
sys.stdout.flush()

print("folder unpacker (Wine):")
wine_work = "Z:" + work.replace("/", "\\")
subprocess.run(["/usr/lib/wine/wine64", os.path.join(bin_dir, "zip_unpack_bench.exe"), wine_work,
                wine_work + "\\large.zip", wine_work + "\\small.zip", wine_work + "\\many.zip"],
               check=True)
