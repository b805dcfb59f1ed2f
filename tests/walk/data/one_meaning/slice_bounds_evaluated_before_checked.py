def cut(l):
    return l[1.5:undefined_name]
print(cut([1, 2, 3]))
