class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        print("enter", self.name)
        return self
    def __exit__(self, *exc):
        print("exit", self.name)
def run():
    n = 0
    while n < 3:
        n = n + 1
        try:
            if n == 2:
                continue
            print("body", n)
        finally:
            with Ctx("c") as c:
                print("with", n)
            print("finally end", n)
    print("after loop")
run()
print("end")
