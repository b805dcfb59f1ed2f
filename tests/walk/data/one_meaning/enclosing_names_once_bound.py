def counter():
    n = [0]
    def add():
        n[0] += 1
        return n[0]
    fs = []
    for i in range(3):
        fs.append(lambda: i + n[0])
    return [add(), add()] + [f() for f in fs]
print(counter())
