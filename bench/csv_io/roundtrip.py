import csv
import sys

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
    csv.writer(f).writerows(rows)
print(len(rows) - 1)
