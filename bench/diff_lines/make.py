"""Writes two texts of the given number of lines that differ in one line
near the middle (the input of the diff_80k and diff_1m benchmarks), or in
the given number of lines spread evenly over the text (diff_200k_3000).
Lines repeat every 1,000, as lines of real files often do."""
import sys

count, old_path, new_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
replaced = int(sys.argv[4]) if len(sys.argv) > 4 else 0
lines = [f"第 {i % 1000} 行：一些内容 {i % 37}\n" for i in range(count)]
with open(old_path, "w", encoding="utf-8") as out:
    out.writelines(lines)
if replaced == 0:
    lines[count // 2 + 1] = "改过的一行\n"
for k in range(replaced):
    lines[count * (2 * k + 1) // (2 * replaced)] = f"改过的第 {k} 行\n"
with open(new_path, "w", encoding="utf-8") as out:
    out.writelines(lines)
