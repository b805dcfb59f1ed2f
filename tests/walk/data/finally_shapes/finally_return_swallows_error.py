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
        raise ValueError("lost")
    finally:
        with Ctx("c") as c:
            print("cleanup")
        return "swallowed"
print(f())
print("end")
