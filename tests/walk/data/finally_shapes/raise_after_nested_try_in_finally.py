def f():
    try:
        return 1
    finally:
        try:
            print("inner body")
        finally:
            print("inner finally")
        raise ValueError("fin")
try:
    print(f())
except ValueError:
    print("caught fin")
print("end")
