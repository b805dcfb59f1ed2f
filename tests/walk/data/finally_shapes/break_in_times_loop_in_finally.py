def f():
    try:
        return "kept"
    finally:
        for _ in range(3):
            try:
                print("pass")
                break
            finally:
                print("inner finally")
        print("after times")
print(f())
print("end")
