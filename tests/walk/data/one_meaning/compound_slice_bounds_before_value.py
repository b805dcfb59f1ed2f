def head():
    print("头")
    return 0
def value():
    print("值")
    return [9]
l = [1, 2, 3]
l[head():2] += value()
print(l)
l[1:"x":0] += value()
