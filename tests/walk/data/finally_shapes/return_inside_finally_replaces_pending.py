def f():
    try:
        return 1
    finally:
        try:
            return 2
        finally:
            try:
                print("deepest body")
            finally:
                print("deepest finally")
            print("inner finally done")
        print("never")
print(f())
print("end")
