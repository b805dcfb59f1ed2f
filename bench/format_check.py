#!/usr/bin/env python3
"""Times the formatter and the static checker on one generated source of
10,000 lines (functions, classes, loops, comments, multi-line strings and
bracketed continuations, written with uneven spacing and two-blank
indentation so that the formatter has work on most lines).

usage: bench/format_check.py [--tovik PATH] [--runs N] [--lines N] [--keep FILE]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

BLOCK = '''# 第 {n} 组：计数、累加和一个小类
函数 累加_{n}(起点,终点=10)：
  """把起点到终点的整数加起来
  返回它们的和"""
  和=0
  遍历 i 在 范围(起点,终点)：
    如果 i%2==0 ：
      和+=i*2   # 偶数加倍
    否则：
      和 += -i
  返回 和
类 计数器_{n}：
  函数 初始化(自身,初值=0)：
    自身.值=初值
  函数 加(自身,步长)：
    自身.值=自身.值+步长
    返回 自身.值
表_{n} = [累加_{n}(1,5),
        累加_{n}(2 ,8),
        {{ "键":{n},'名':「第{n}组」 }}]
打印(`结果：{{表_{n}[0]}}`, 长度(表_{n}))
'''


def generate(lines):
    out = []
    n = 0
    while len(out) < lines:
        out.extend(BLOCK.format(n=n).splitlines())
        n += 1
    return "\n".join(out[:lines]) + "\n"


def best_time(cmd, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(cmd, capture_output=True)
        elapsed = time.perf_counter() - start
        if done.returncode not in (0, 1):
            sys.exit("%s failed with status %d:\n%s" % (" ".join(cmd), done.returncode, done.stderr.decode()))
        best = elapsed if best is None else min(best, elapsed)
    return best, done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--lines", type=int, default=10000)
    parser.add_argument("--keep", help="also write the generated source to this file")
    args = parser.parse_args()
    if not os.access(args.tovik, os.X_OK):
        sys.exit("no tovik-tl at %s (build with: cmake --workflow --preset release)" % args.tovik)

    source = generate(args.lines)
    if args.keep:
        with open(args.keep, "w", encoding="utf-8") as f:
            f.write(source)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "大文件.tvk")
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        print("%d lines, %d bytes" % (source.count("\n"), len(source.encode())))
        for label, cmd in (
            ("格式化", [args.tovik, "格式化", path]),
            ("格式化 --check", [args.tovik, "格式化", path, "--check"]),
            ("静态检查", [args.tovik, "静态检查", path]),
            ("静态检查 --json", [args.tovik, "静态检查", path, "--json"]),
        ):
            elapsed, done = best_time(cmd, args.runs)
            print("%-18s %8.3fs  (status %d)" % (label, elapsed, done.returncode))


if __name__ == "__main__":
    main()
