def f():
    for i in range(3):
        try:
            raise ValueError("v")
        except ValueError:
            try:
                if i == 2:
                    return "from nested handler"
            finally:
                try:
                    try:
                        print("deep", i)
                    finally:
                        print("deeper", i)
                finally:
                    print("deepest", i)
                print("finally end", i)
    return "fell off"
print(f())
print("end")
