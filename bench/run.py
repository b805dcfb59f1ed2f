#!/usr/bin/env python3
"""Runs every benchmark script NAME.tvk that has an equivalent NAME.py beside
it, with tovik-tl and with python3, checks that both print the same, and
prints the best time of each and their ratio (tovik-tl time / python3 time;
below 1 means tovik-tl is faster).

usage: bench/run.py [--tovik PATH] [--runs N] [NAME ...]
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def best_time(cmd, runs):
    best, output = None, None
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(cmd, capture_output=True, cwd=HERE)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("%s failed with status %d:\n%s" % (" ".join(cmd), done.returncode, done.stderr.decode()))
        output = done.stdout
        best = elapsed if best is None else min(best, elapsed)
    return best, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if not os.access(args.tovik, os.X_OK):
        sys.exit("no tovik-tl at %s (build with: cmake --workflow --preset release)" % args.tovik)

    names = args.names or sorted(f[:-4] for f in os.listdir(HERE)
                                 if f.endswith(".tvk") and os.path.exists(os.path.join(HERE, f[:-4] + ".py")))
    print("%-14s %10s %10s %8s" % ("benchmark", "tovik-tl", "python3", "ratio"))
    ratios = []
    for name in names:
        t_time, t_out = best_time([args.tovik, name + ".tvk"], args.runs)
        p_time, p_out = best_time([sys.executable, name + ".py"], args.runs)
        note = "" if t_out == p_out else "  (outputs differ: %r vs %r)" % (t_out.decode().strip(), p_out.decode().strip())
        ratio = t_time / p_time
        ratios.append(ratio)
        print("%-14s %9.3fs %9.3fs %8.2f%s" % (name, t_time, p_time, ratio, note))
    if ratios:
        product = 1.0
        for r in ratios:
            product *= r
        print("%-14s %10s %10s %8.2f" % ("geometric mean", "", "", product ** (1.0 / len(ratios))))


if __name__ == "__main__":
    main()
