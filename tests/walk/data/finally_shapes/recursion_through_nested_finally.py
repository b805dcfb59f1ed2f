def f(n):
    try:
        if n == 0:
            return "base"
        return f(n - 1) + "+"
    finally:
        try:
            print("unwind", n)
        finally:
            print("unwound", n)
print(f(2))
print(f(0))
print("end")
