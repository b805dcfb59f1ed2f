def 留下(存, v):
    存.append(v)
    return v
def 建(n):
    存 = []
    s = ""
    a = []
    for i in range(n):
        s = s + (str(i) + "好")
        s = s + "|"
        a = a + [i]
        a = a + [str(i)]
        if i == 2:
            另 = s
            表 = a
            留下(存, s)
            留下(存, a)
            字 = {"s": s, "a": a}
    print(s, 另, 存[0], 字["s"])
    print(a, 表, 存[1], 字["a"])
    s = s + s
    s = s + s
    a = a + [a]
    a = a + a
    print(len(s), len(a), a[0], a[-1])
    t = "x"
    t = t + 留下(存, t)
    t = t + 留下(存, t)
    b = [0]
    b = b + 留下(存, b)
    b = b + 留下(存, [b])
    print(t, b, 存[2:])
    u = "p"
    v = u
    u = v + "q"
    v = u + "r"
    print(u, v)
    return s
建(5)
print(len(建(3)))
