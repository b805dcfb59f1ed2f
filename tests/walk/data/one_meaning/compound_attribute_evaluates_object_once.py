class A:
    def __init__(self):
        self.v = 1
def index():
    print("下标")
    return 0
def value():
    print("值")
    return 5
table = [A()]
table[index()].v += value()
print(table[0].v)
