# Objects: constructing instances, reading and updating attributes, calling methods through inheritance and super().
class Vector:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def add(self, other):
        return Vector(self.x + other.x, self.y + other.y)

    def dot(self, other):
        return self.x * other.x + self.y * other.y

class CountingVector(Vector):
    def __init__(self, x, y):
        super().__init__(x, y)
        self.count = 0

    def bump(self):
        self.count += 1
        return self.count

acc = Vector(0, 0)
step = CountingVector(1, 2)
total = 0
for i in range(1500000):
    acc = acc.add(step)
    total = (total + acc.dot(step) + step.bump()) % 1000003
print(acc.x, acc.y, total)
