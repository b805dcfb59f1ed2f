class 甲:
    x = 1
    y = x + 1
    z = 未定义 if x > y - 2 else x
print(甲.z)
