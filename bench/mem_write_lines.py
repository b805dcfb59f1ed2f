# Memory: four hundred thousand texts written as the four hundred thousand lines of one file.
import os

lines = [f"line {i}: abcdefghijklmnopqrstuvwxyz" for i in range(400000)]
with open("/tmp/tovik_bench_mem_out.txt", "w", encoding="utf-8") as out:
    out.write("\n".join(lines))
    out.write("\n")
print(len(lines), os.path.getsize("/tmp/tovik_bench_mem_out.txt"))
