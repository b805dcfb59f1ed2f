def 写成JSON(v):
    import json
    return json.dumps(v)
def 同(a, b):
    return "真" if a is b else "假"
def 尾(n):
    表 = [[1], [2]]
    for i in range(n):
        表[-1] = 表[-1] + 表
        表[0] = 表[0] + 表
    return 表
class G:
    def __init__(自己):
        自己.行 = [[1], "t"]
        自己.项 = [0]
    def 长(自己):
        自己.行[0] = 自己.行[0] + 自己.行
        return 自己.行
l = [[1]]
l[0] = l[0] + l
print(l, 写成JSON(l))
m = [[1]]
m[0] = m[0] + m
print(m)
g = G()
g.行[0] = g.行[0] + g.行
print(g.行, g.长())
print(尾(1), 尾(2))
嵌 = [[[1]]]
嵌[0][0] = 嵌[0][0] + 嵌[0]
嵌[0][0] = 嵌[0][0] + 嵌
print(嵌)
for i in range(3):
    l[-1] = l[-1] + l
print(l)
n = [[1]]
n[0] = n[0] + [n]
print(n, 同(n[0][1], n))
深 = [[1]]
深[0] = 深[0] + [[深]]
print(深, 同(深[0][1][0], 深))
d = {"k": [1]}
d["k"] = d["k"] + [d]
print(d, 同(d["k"][1], d))
o = G()
o.项 = o.项 + [o]
print(len(o.项), 同(o.项[1], o))
x = [1]
x = x + [x]
print(x)
