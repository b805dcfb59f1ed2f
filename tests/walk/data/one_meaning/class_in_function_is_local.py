class A:
    pass
def f():
    print(A)
    class A:
        pass
f()
