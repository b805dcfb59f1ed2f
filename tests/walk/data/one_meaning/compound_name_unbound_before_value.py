def value():
    print("值")
    return 1
x = 1
def f():
    x += value()
f()
