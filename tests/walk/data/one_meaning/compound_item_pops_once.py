def take(q):
    return q.pop()
q = [1, 2, 3]
d = {1: 0, 2: 0, 3: 0}
d[take(q)] += 10
d[q.pop()] += 100
print(q, d)
