def f():
    def g(h = lambda: w):
        return h()
    print(g())
    w = 3
w = "G"
f()
