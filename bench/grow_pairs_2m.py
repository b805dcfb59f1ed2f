# Grows a list two items at a time in a function: t += [i, i]
def build(n):
    t = []
    for i in range(n):
        t += [i, i]
    return t
t = build(2000000)
print(len(t), t[-1])
