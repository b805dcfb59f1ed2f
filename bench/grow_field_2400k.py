# Grows an instance's list in a method: self.items += [x]
class Collect:
    def __init__(self):
        self.items = []
    def add(self, x):
        self.items += [x]
c = Collect()
for i in range(2400000):
    c.add(i)
print(len(c.items), c.items[-1])
