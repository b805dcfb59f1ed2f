def f():
    class A:
        def m(self):
            return y
    print(A().m())
    y = "L"
y = "G"
f()
