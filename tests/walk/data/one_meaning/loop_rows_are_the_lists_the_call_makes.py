def change_source():
    lst = [1, 2, 3]
    out = []
    for i, x in list(enumerate(lst)):
        if i == 0:
            lst.append(4)
            lst[2] = 9
        out.append(i * 10 + x)
    for a, b in list(zip(lst, lst)):
        if a == 1:
            lst.pop()
        out.append(a + b)
    return out
def kept_rows():
    kept = []
    for row in zip([1, 2, 3], "ab"):
        kept.append(list(row))
    kept[0].append("改")
    return kept
def changed_rows():
    out = []
    for row in enumerate(["甲", "乙"], 5):
        row = list(row)
        row.append(row[0] * 2)
        out.append(row)
    for row in enumerate("丙丁"):
        row = list(row)
        row.append(1)
        row.append(2)
        out.append(len(row))
    return out
def names_keep_rows():
    last = None
    before = None
    out = []
    for row in zip([1, 2, 3, 4], [5, 6, 7, 8]):
        row = list(row)
        if before != None:
            out.append([before[0], last[0], row[0], row[1]])
        before = last
        last = row
    return [out, last, before]
def nested_and_break():
    out = []
    for i, x in enumerate("ab"):
        for j, k in enumerate({"k": 1, "m": 2, "n": 3}, 1):
            if j == 3:
                break
            out.append(str(i) + x + str(j) + k)
    for row in zip({3: 0, 1: 0}, [0, 0, 0]):
        out.append(list(row))
    return out
def unpack():
    lst = [1, [2]]
    a, b = lst
    b.append(3)
    c, *d = "xyz"
    return [a, b, lst, c, d]
print(change_source(), kept_rows(), changed_rows(), names_keep_rows(), nested_and_break(), unpack())
print([list(row) for row in zip("ab", [1, 2])], [row[0] + row[1] for row in enumerate([10, 20], 1)], [row for row in enumerate([])])
