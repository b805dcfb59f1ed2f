def f():
    try:
        return "done"
    finally:
        for x in range(3):
            try:
                print("x =", x)
            finally:
                print("inner", x)
        print("after loop")
print(f())
print("end")
