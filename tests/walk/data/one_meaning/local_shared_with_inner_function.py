def f():
    print(x)
    x = 1
    def g():
        return x
x = 2
f()
