#!/usr/bin/env python3
"""Runs recursions without end under a sweep of address-space limits (`ulimit -v`) on every way
tovik-tl runs a script, and counts how each run ended. Every run must end with the out-of-memory
error (or the call-depth error, where a run reaches the depth bound first) and the engine's status:
1, or 0 for the REPL, which goes on with its next input, and for the debug adapter, whose program
exits with 1. A run that ends by a signal is the fault the sweep looks for.

usage: tools/memory_limit_sweep.py [--from KIB] [--to KIB] [--step KIB] [--limits KIB,...]
           [--engines NAME,...] [--shapes NAME,...] [--repeat N] [--jobs N] [--tovik PATH]

The tree that --walk reads is written by walk_tree_json, built with the tests beside tovik-tl.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import resource
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINES = ("machine", "walk", "debug", "debug_no_entry_stop", "dap", "dap_entry_stop", "repl")
SHAPES = {
    "plain": "函数 深(n)：\n    返回 深(n + 1)\n\n深(0)\n",
    # A closure that calls itself through the call that returns it.
    "closure": "函数 造()：\n    函数 内(n)：\n        返回 造()(n + 1)\n    返回 内\n\n造()(0)\n",
    # A method that recurses through 超().
    "super": "类 甲：\n    函数 走(自身, n)：\n        返回 自身.走(n + 1)\n\n"
             "类 乙 继承 甲：\n    函数 走(自身, n)：\n        返回 超().走(n + 1)\n\n乙().走(0)\n",
}


def framed(body):
    data = body.encode()
    return b"Content-Length: %d\r\n\r\n" % len(data) + data


def run_dap(proc, path, stop_at_entry):
    """Drives the adapter through one launch; its input stays open until the session ends (an
    input that ends stops the run first)."""
    proc.stdin.write(framed('{"seq": 1, "type": "request", "command": "initialize", "arguments": {}}') +
                     framed('{"seq": 2, "type": "request", "command": "launch", "arguments": {"program": %s, '
                            '"stopOnEntry": %s}}' % (json.dumps(path), json.dumps(stop_at_entry))) +
                     framed('{"seq": 3, "type": "request", "command": "configurationDone"}'))
    proc.stdin.flush()
    out, continued = b"", False
    while b'"event": "terminated"' not in out:
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
        if stop_at_entry and not continued and b'"event": "stopped"' in out:
            continued = True
            proc.stdin.write(framed('{"seq": 4, "type": "request", "command": "continue", '
                                    '"arguments": {"threadId": 1}}'))
            proc.stdin.flush()
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    out += proc.stdout.read()
    proc.wait()
    return out


def run(tovik, files, engine, shape, kib):
    """How one run ended: "signal N", "wrong: ..." or "ok" with what ended it."""
    path, tree = files[shape]
    commands = {
        "machine": ([path], b""),
        "walk": (["--walk", tree, path], b""),
        "debug": (["调试", path], "继续\n".encode()),
        "debug_no_entry_stop": (["调试", "--不停在入口", path], b""),
        "repl": ([], (SHAPES[shape] + "\n打印(\"还在\")\n").encode()),
        "dap": (["dap"], None),
        "dap_entry_stop": (["dap"], None),
    }
    words, stdin = commands[engine]
    limit = kib * 1024
    proc = subprocess.Popen([tovik] + words, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    out = run_dap(proc, path, engine == "dap_entry_stop") if stdin is None else proc.communicate(stdin)[0]
    text = out.decode("utf-8", "replace")
    if proc.returncode < 0:
        return "signal %d" % -proc.returncode
    ended = "out of memory" if "内存不够用了" in text else "call depth" if "调用层数太深" in text else None
    status = 0 if engine in ("repl", "dap", "dap_entry_stop") else 1
    if engine.startswith("dap") and '"exitCode": 1' not in text:
        ended = None
    if engine == "repl" and "还在" not in text:
        ended = None
    if ended is None or proc.returncode != status:
        return "wrong: status %d, %s" % (proc.returncode, text[-300:].replace("\n", " "))
    return "ok, " + ended


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--from", dest="low", type=int, default=30000)
    parser.add_argument("--to", dest="high", type=int, default=200000)
    parser.add_argument("--step", type=int, default=2000)
    parser.add_argument("--limits", help="a list of limits in KiB instead of the range")
    parser.add_argument("--engines", default=",".join(ENGINES))
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    args = parser.parse_args()
    tovik = os.path.abspath(args.tovik)
    limits = ([int(k) for k in args.limits.split(",")] if args.limits
              else list(range(args.low, args.high + 1, args.step)))
    engines, shapes = args.engines.split(","), args.shapes.split(",")
    work = tempfile.mkdtemp(prefix="memory_limit_sweep")
    files = {}
    for shape in shapes:
        path, tree = os.path.join(work, shape + ".tvk"), os.path.join(work, shape + ".json")
        with open(path, "w") as f:
            f.write(SHAPES[shape])
        if "walk" in engines:
            with open(tree, "w") as f:
                subprocess.run([os.path.join(os.path.dirname(tovik), "tests", "walk_tree_json"), path],
                               stdout=f, check=True)
        files[shape] = (path, tree)
    runs = [(e, s, k) for e in engines for s in shapes for k in limits for _ in range(args.repeat)]
    counts, faults = collections.Counter(), []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for (engine, shape, kib), ended in zip(runs, pool.map(lambda r: run(tovik, files, *r), runs)):
            counts[engine, shape, ended.split(":")[0]] += 1
            if not ended.startswith("ok"):
                faults.append("%s %s ulimit -v %d: %s" % (engine, shape, kib, ended))
    for (engine, shape, ended), n in sorted(counts.items()):
        print("%-20s %-8s %-20s %d" % (engine, shape, ended, n))
    print("\n".join(faults))
    print("signals: %d of %d runs" % (sum(n for (_, _, e), n in counts.items() if e.startswith("signal")), len(runs)))
    return 1 if faults else 0


if __name__ == "__main__":
    raise SystemExit(main())
