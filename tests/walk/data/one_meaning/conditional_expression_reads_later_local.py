def f():
    print(s0 if True else 0)
    s0 = "L"
s0 = "G"
f()
