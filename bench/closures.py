# Closures and higher-order functions: making closures, capturing outer variables, map/filter/reduce
# with script functions (into lists, as the other two languages build them).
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
for i in range(600000):
    f = add(i % 10)
    result = acc(f(i)) % 1000003
nums = list(range(600000))
squares = reduce(lambda a, b: (a + b) % 1000003, list(filter(lambda x: x % 3 == 0, list(map(lambda x: x * x, nums)))), 0)
print(result, squares)
