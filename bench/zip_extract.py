#!/usr/bin/env python3
"""Times extracting a deflated zip archive of about 50 MB with tovik-tl
(压缩.解压) and with unzip, checks that both produce the same files, and
prints the best time of each and their ratio (tovik-tl time / unzip time;
below 1 means tovik-tl is faster).

The archive is made by `zip` (deflate, level 6) from generated files: prose,
CSV with Chinese fields, repeated random blocks (far back-references),
low-entropy bytes and incompressible bytes (stored blocks), in a few
directories.

usage: bench/zip_extract.py [--tovik PATH] [--runs N] [--megabytes N]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_corpus(root, total_bytes):
    rng = random.Random(2024)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    made, index = 0, 0
    while made < total_bytes:
        size = rng.randint(200_000, 3_000_000)
        kind = index % 5
        if kind == 0:
            data = " ".join(rng.choices(words, k=size // 6)).encode()
        elif kind == 1:
            data = "".join(f"{j},{rng.random():.6f},{rng.choice(words)},中文字段{j % 97}\n"
                           for j in range(size // 40)).encode()
        elif kind == 2:
            data = rng.randbytes(size // 8) * 8
        elif kind == 3:
            data = bytes(b & 7 for b in rng.randbytes(size))
        else:
            data = rng.randbytes(size // 4)
        folder = os.path.join(root, f"目录{index % 4}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"file{index:03d}.dat"), "wb") as f:
            f.write(data)
        made += len(data)
        index += 1
    return made


def best_time(cmd, out_dir, runs, cwd):
    best = None
    for _ in range(runs):
        shutil.rmtree(out_dir, ignore_errors=True)
        start = time.perf_counter()
        done = subprocess.run(cmd, capture_output=True, cwd=cwd)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("%s failed with status %d:\n%s" % (" ".join(cmd), done.returncode, done.stderr.decode()))
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=50)
    args = parser.parse_args()
    if not os.access(args.tovik, os.X_OK):
        sys.exit("no tovik-tl at %s (build with: cmake --workflow --preset release)" % args.tovik)
    for tool in ("zip", "unzip"):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed" % tool)

    with tempfile.TemporaryDirectory(prefix="tovik-zip-bench-") as work:
        made = make_corpus(os.path.join(work, "corpus"), args.megabytes * 1_000_000)
        subprocess.run(["zip", "-q", "-r", "archive.zip", "corpus"], cwd=work, check=True)
        with open(os.path.join(work, "extract.tvk"), "w", encoding="utf-8") as f:
            f.write('导入 压缩\n压缩.解压("archive.zip", "out-tovik")\n')
        archive_size = os.path.getsize(os.path.join(work, "archive.zip"))

        t_unzip = best_time(["unzip", "-q", "-o", "archive.zip", "-d", "out-unzip"],
                            os.path.join(work, "out-unzip"), args.runs, work)
        t_tovik = best_time([args.tovik, "extract.tvk"], os.path.join(work, "out-tovik"), args.runs, work)
        same = subprocess.run(["diff", "-r", "out-unzip", "out-tovik"], cwd=work, capture_output=True).returncode == 0

    print("archive: %.1f MB holding %.1f MB" % (archive_size / 1e6, made / 1e6))
    print("%-10s %9.3fs" % ("unzip", t_unzip))
    print("%-10s %9.3fs" % ("tovik-tl", t_tovik))
    print("ratio      %9.2f%s" % (t_tovik / t_unzip, "" if same else "  (extracted files differ!)"))
    if not same:
        sys.exit(1)


if __name__ == "__main__":
    main()
