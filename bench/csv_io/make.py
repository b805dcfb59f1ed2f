"""Writes a CSV file of about 10 MB with quoted fields, commas, doubled
quotes, Chinese text and numbers: the input of the csv_files benchmark."""
import random
import sys

rng = random.Random(7)
words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(2, 8))) for _ in range(500)]
with open(sys.argv[1], "w", encoding="utf-8", newline="") as out:
    out.write("编号,名字,数量,备注\r\n")
    size, i = 0, 0
    while size < 10_000_000:
        note = " ".join(rng.choices(words, k=rng.randint(1, 6)))
        if i % 7 == 0:
            note = '"' + note.replace(",", "") + ',说""好""' + '"'
        line = f"{i},中文名字{i % 97},{rng.random() * 1000:.3f},{note}\r\n"
        out.write(line)
        size += len(line.encode())
        i += 1
