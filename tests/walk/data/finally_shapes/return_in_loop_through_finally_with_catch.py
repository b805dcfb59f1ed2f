def f():
    for i in range(5):
        try:
            if i == 1:
                return i * 10
        finally:
            for j in range(2):
                try:
                    if j == 1:
                        raise ValueError("j")
                    print("j", j)
                except ValueError:
                    print("caught j")
            print("finally of", i)
print(f())
print("end")
