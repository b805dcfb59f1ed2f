"""Writes a text of the given number of lines, drawn from 1,000 distinct
ones, and the same text with lines taken out: every other line (`half`,
the input of diff_200k_half) or 10 blocks of a fortieth of the lines each,
spread evenly (`blocks`, diff_200k_blocks). The old text then holds the
new one in order, and the diff only deletes."""
import sys

count, shape, old_path, new_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
state = 12345
lines = []
for _ in range(count):
    state = (state * 1103515245 + 12345) % 2**31
    lines.append(f"第 {(state >> 16) % 1000} 行：一些内容\n")
with open(old_path, "w", encoding="utf-8") as out:
    out.writelines(lines)
if shape == "half":
    kept = lines[::2]
else:
    block, stride = count // 40, count // 10
    kept = [line for i, line in enumerate(lines) if i % stride >= block]
with open(new_path, "w", encoding="utf-8") as out:
    out.writelines(kept)
