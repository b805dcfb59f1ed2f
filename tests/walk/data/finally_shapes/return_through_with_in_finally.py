class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        print("enter", self.name)
        return self
    def __exit__(self, *exc):
        print("exit", self.name)
def read_config(path):
    try:
        return "content"
    finally:
        with Ctx(path) as log:
            print("logged")
        print("cleaned up")
print(read_config("x"))
print("end")
