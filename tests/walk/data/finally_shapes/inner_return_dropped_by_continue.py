def f():
    try:
        return "outer"
    finally:
        i = 0
        while i < 3:
            i = i + 1
            try:
                return "inner"
            finally:
                print("continue at", i)
                continue
        print("after loop")
    print("never after try")
print(f())
print("end")
