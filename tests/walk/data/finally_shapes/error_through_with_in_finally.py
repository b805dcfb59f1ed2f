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
        raise ValueError("pending")
    finally:
        with Ctx("w") as w:
            print("closing")
        print("finally end")
try:
    f()
except ValueError:
    print("caught pending")
print("end")
