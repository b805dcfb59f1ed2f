def f():
    try:
        return "outer"
    finally:
        for i in range(3):
            try:
                return "inner"
            finally:
                print("break at", i)
                break
        print("after loop")
    print("never after try")
print(f())
print("end")
