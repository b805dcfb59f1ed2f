# Numeric loop: nested counting loops (for over while), local loads and stores, integer arithmetic.
total = 0
for i in range(9000):
    j = 0
    while j < 1000:
        total = (total + i * j) % 1000003
        j += 1
print(total)
