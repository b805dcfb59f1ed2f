def f():
    try:
        return "outer"
    finally:
        try:
            try:
                return "inner"
            finally:
                raise ValueError("drop")
        except ValueError:
            print("caught inside finally")
        print("finally goes on")
    print("never after try")
print(f())
print("end")
