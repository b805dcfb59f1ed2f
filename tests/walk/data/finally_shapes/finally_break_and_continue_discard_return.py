class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        print("enter", self.name)
        return self
    def __exit__(self, *exc):
        print("exit", self.name)
def f():
    for i in range(3):
        try:
            return i
        finally:
            with Ctx("c") as c:
                print("in with", i)
            if i < 2:
                continue
            break
    return "after loop"
print(f())
print("end")
