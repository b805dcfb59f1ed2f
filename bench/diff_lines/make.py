"""Writes two texts of the given number of lines that differ in one line
near the middle: the input of the diff_80k and diff_1m benchmarks. Lines
repeat every 1,000, as lines of real files often do."""
import sys

count, old_path, new_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lines = [f"第 {i % 1000} 行：一些内容 {i % 37}\n" for i in range(count)]
with open(old_path, "w", encoding="utf-8") as out:
    out.writelines(lines)
lines[count // 2 + 1] = "改过的一行\n"
with open(new_path, "w", encoding="utf-8") as out:
    out.writelines(lines)
