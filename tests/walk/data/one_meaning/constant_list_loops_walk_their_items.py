def expand(n):
    if n == 0:
        return "."
    text = ""
    for x in ["甲", "乙"]:
        text = text + x + expand(n - 1)
    return text
def first_above(k):
    for x in [5, 1, 7]:
        if x > k:
            return x
    return -1
def pairs():
    out = []
    for a in [1, 2, 3]:
        for b in [1, 2, 3]:
            if b > a:
                break
            if b == 2:
                continue
            out.append(a * 10 + b)
    return out
lst = [1, 2]
for y in lst:
    if y < 5:
        lst.append(y + 2)
truthy = 0
for v in [True, None, 0, "", 2.5]:
    if v:
        truthy += 1
for w in [7, 8]:
    truthy += 0
print(expand(2), first_above(4), first_above(6), first_above(9), pairs(), lst, [z * 2 for z in [3, 4]], truthy, w)
