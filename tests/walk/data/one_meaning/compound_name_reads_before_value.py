def first(l):
    return l[0]
x = 10
x += first([x for x in range(3)])
print(x)
