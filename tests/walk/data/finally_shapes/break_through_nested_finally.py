for i in range(3):
    try:
        if i == 1:
            break
        print("body", i)
    finally:
        try:
            print("finally", i)
        finally:
            print("nested finally", i)
        print("finally end", i)
print("after loop")
print("end")
