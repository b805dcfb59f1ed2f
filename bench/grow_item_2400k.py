# Grows a list that a dict holds: d["k"] += [i]
d = {"k": []}
for i in range(2400000):
    d["k"] += [i]
print(len(d["k"]), d["k"][-1])
