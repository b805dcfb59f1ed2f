# Dicts: text keys inserted, updated, looked up and iterated (counting how often words occur).
counts = {}
for i in range(750000):
    word = "词" + str((i * 7919) % 150001)
    counts[word] = counts.get(word, 0) + 1
hits = 0
total = 0
for i in range(300000):
    word = "词" + str(i)
    if word in counts:
        hits += 1
        total += counts[word] * i
kinds = 0
most = 0
for word in counts:
    kinds += 1
    if counts[word] > most:
        most = counts[word]
print(kinds, hits, total % 1000003, most)
