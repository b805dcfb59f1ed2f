# Memory: two hundred thousand small dicts of four keys.
rows = []
for i in range(200000):
    rows.append({"名": "n" + str(i), "城": "北京", "分": i, "值": 1.5})
print(len(rows), rows[199999]["名"], rows[199999]["分"])
