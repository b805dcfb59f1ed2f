def f():
    try:
        raise KeyError("k")
    except KeyError:
        return "from handler"
    finally:
        try:
            print("nested")
        finally:
            print("nested finally")
        print("finally end")
print(f())
print("end")
