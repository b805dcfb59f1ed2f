def 键(k):
    print("键", k)
    return k
组 = {"k": [], "t": "", 7: [7]}
表 = ["a", [1], "b"]
嵌 = [[["x"]], {"y": "y"}]
别 = []
for i in range(5):
    组["k"] = 组["k"] + [i]
    组["t"] = 组["t"] + str(i)
    组[7] = 组[7] + [i]
    表[0] = 表[0] + "好"
    表[-2] = 表[-2] + [i]
    表[-1] = 表[-1] + str(i)
    嵌[0][0] = 嵌[0][0] + [str(i)]
    嵌[1]["y"] = 嵌[1]["y"] + "!"
    if i == 2:
        别.append(组["k"])
        别.append(组["t"])
        别.append(表[1])
        别.append(嵌[0][0])
        共 = {"a": 组[7]}
print(组, 表, 嵌)
print(别, 共)
_k = 键("k")
组[_k] = 组[_k] + [键("v")]
组["t"] = 组["t"] + 组["t"]
组["k"] = 组["k"] + 组["k"]
表[1] = 表[1] + [表[1]]
print(组, 表[1])
try:
    组["无"] = 组["无"] + [1]
except KeyError:
    print("没有这个键", 组)
try:
    表[9] = 表[9] + "x"
except IndexError:
    print("越界", 表[0])
try:
    表[0] = 表[0] + [1]
except TypeError:
    print("不能加", 表[0])
print(组.get("无", "没有"), 表[0])
