def f():
    try:
        raise ValueError("body")
    finally:
        try:
            print("nested in finally")
        finally:
            print("nested finally")
        print("rest of finally")
try:
    f()
except ValueError:
    print("caught body error")
print("end")
