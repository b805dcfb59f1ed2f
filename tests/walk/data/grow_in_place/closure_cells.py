def 外(n):
    c = "c"
    l = [0]
    def 读():
        return c
    def 读表():
        return l
    长 = lambda: len(c) + len(l)
    快照 = []
    for i in range(n):
        c = c + str(i)
        c = c + "·"
        l = l + [i]
        l = l + [长()]
        if i == 1:
            快照.append(读())
            快照.append(读表())
    print(c, 读(), 快照[0])
    print(l, 读表(), 快照[1])
    c = c + 读()
    l = l + 读表()
    print(c, len(l), 长())
    def 再外():
        def 最里():
            return c + "!"
        return 最里
    最 = 再外()
    保 = 读()
    c = c + "末"
    print(最(), 保, 读())
    return 读
f = 外(4)
g = 外(2)
print(f(), g())
