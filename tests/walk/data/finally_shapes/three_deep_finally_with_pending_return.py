def f():
    try:
        return 1
    finally:
        print("level 1")
        try:
            print("level 1 body")
        finally:
            print("level 2")
            try:
                print("level 2 body")
            finally:
                print("level 3")
            print("after level 3")
        print("after level 2")
print(f())
print("end")
