def 炸(x):
    if x % 3 == 2:
        raise ValueError("炸")
    return [x]
def 字(x):
    return str(炸(x)[0])
class 盒:
    def __init__(自己):
        自己.项 = [0]
        自己.文 = "o"
def 试(n):
    s = ""
    a = []
    c = "c"
    def 看():
        return c
    for i in range(n):
        try:
            a = a + 炸(i)
            s = s + 字(i)
            c = c + 字(i)
        except ValueError:
            print("炸了", i, a, s, 看())
        try:
            s = s + i
        except TypeError:
            print("加不了", s)
    return [a, s, 看()]
print(试(6))
组 = {"k": [], "t": "t"}
b = 盒()
全 = "g"
for i in range(6):
    try:
        组["k"] = 组["k"] + 炸(i)
        组["t"] = 组["t"] + 字(i)
        b.项 = b.项 + 炸(i)
        b.文 = b.文 + 字(i)
        全 = 全 + 字(i)
    except ValueError:
        print("炸了", i, 组, b.项, b.文, 全)
    try:
        组["t"] = 组["t"] + [i]
    except TypeError:
        print("加不了", 组["t"])
    try:
        b.项 = b.项 + str(i)
    except TypeError:
        print("加不了", b.项)
print(组, b.项, b.文, 全)
