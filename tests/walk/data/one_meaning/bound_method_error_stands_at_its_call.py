def 取(文):
    return lambda: float(文)
f = 取("甲")
print("起")
print(len("乙"), f())
