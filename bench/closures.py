# Closures: making functions, capturing outer variables, higher-order functions.
from functools import reduce

def add(n):
    return lambda x: x + n

def accumulator():
    total = [0]
    def plus(x):
        total[0] += x
        return total[0]
    return plus

acc = accumulator()
result = 0
for i in range(300000):
    f = add(i % 10)
    result = acc(f(i)) % 1000003
nums = list(range(100000))
squares = reduce(lambda a, b: (a + b) % 1000003, filter(lambda x: x % 3 == 0, map(lambda x: x * x, nums)), 0)
print(result, squares)
