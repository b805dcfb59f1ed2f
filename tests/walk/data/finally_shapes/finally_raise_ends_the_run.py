def f():
    try:
        return 1
    finally:
        try:
            print("nested")
        finally:
            print("nested finally")
        raise KeyError("from finally")
print(f())
