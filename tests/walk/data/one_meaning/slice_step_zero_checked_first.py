def cut(l):
    return l[1:"x":0]
print(cut([1, 2, 3]))
