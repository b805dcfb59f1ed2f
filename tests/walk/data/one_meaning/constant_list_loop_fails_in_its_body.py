def reciprocal_sum(n):
    total = 0
    for d in [2, 1, 0]:
        print(d)
        total = total + n // d
    return total
print(reciprocal_sum(4))
