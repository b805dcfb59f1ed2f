# Memory: fifty thousand texts of a thousand bytes and more, each a repeated text added to str(i).
chunks = []
i = 0
while i < 50000:
    chunks.append("x" * 1000 + str(i))
    i += 1
print(len(chunks), len(chunks[49999]))
