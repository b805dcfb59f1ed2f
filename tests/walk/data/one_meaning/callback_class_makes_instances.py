import functools
class 包:
    def __init__(self, x=0):
        self.x = x
    def __str__(self):
        return "包" + str(self.x)
class 子包(包):
    def 加一(self):
        return self.x + 1
class 空类:
    pass
def show(v):
    return "[" + ", ".join(str(x) for x in v) + "]" if type(v) is list else str(v)
print(show([包(x) for x in [1, 2]]), [子包(x) for x in [1, 2]][1].加一())
print(show(sorted([3, 1, 2], key=lambda x: 包(x).x)), show([x for x in [0, 1, 2] if 包(x)]),
      functools.reduce(lambda a, b: 包(a.x + b), [1, 2], 包()))
print(sum(1 for x in [0, 1, 2] if 子包(x)))
[空类(x) for x in [1]]
