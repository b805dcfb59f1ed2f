# Memory: a CSV file of a hundred thousand rows and four columns read as dicts (the file is written
# first in blocks, which takes little memory).
import csv

path = "/tmp/tovik_bench_mem.csv"
with open(path, "w", encoding="utf-8") as out:
    out.write("编号,名字,城市,分数\n")
    for block in range(100):
        out.write("".join(f"{i},名字{i},北京,{i * 7 % 1000}\n" for i in range(block * 1000, block * 1000 + 1000)))
with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
print(len(rows), rows[99999]["名字"], rows[99999]["分数"])
