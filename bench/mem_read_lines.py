# Memory: a file of seven hundred thousand lines read as a list of lines (the file is written first
# in blocks, which takes little memory).
path = "/tmp/tovik_bench_mem_lines.txt"
with open(path, "w", encoding="utf-8") as out:
    for block in range(700):
        out.write("".join(f"line {i}: abcdefghijklmnopqrstu\n" for i in range(block * 1000, block * 1000 + 1000)))
with open(path, encoding="utf-8") as f:
    lines = f.read().splitlines()
print(len(lines), lines[699999])
