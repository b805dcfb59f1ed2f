def 读(文):
    return 文
print("起")
print(len("乙"), float(读("甲")))
