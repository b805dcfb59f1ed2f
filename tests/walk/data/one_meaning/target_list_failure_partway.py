def value(x):
    print("值", x)
    return x
a, *b, c = value([1, 2, 3, 4])
print(a, b, c)
for d, *e in [[5], [6, 7]]:
    print(d, e)
a, b = value([5, 6, 7])
