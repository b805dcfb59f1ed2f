def f():
    try:
        return 1
    finally:
        try:
            print("nested")
        finally:
            print("nested finally")
        return 2
print(f())
print("end")
