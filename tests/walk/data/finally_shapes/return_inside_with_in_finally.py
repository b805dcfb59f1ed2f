class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        print("enter", self.name)
        return self
    def __exit__(self, *exc):
        print("exit", self.name)
def f():
    try:
        return 1
    finally:
        with Ctx("a") as a:
            with Ctx("b") as b:
                print("inside both")
        with Ctx("c") as c:
            return 2
print(f())
print("end")
