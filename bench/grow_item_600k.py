# Grows a list that a dict holds: d["k"] += [i]
d = {"k": []}
for i in range(600000):
    d["k"] += [i]
print(len(d["k"]), d["k"][-1])
