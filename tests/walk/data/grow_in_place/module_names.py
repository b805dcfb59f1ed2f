def 留下(v):
    存.append(v)
    return v
def 读():
    return 报告
存 = []
报告 = ""
表 = []
for i in range(6):
    报告 = 报告 + ("第" + str(i) + "行\n")
    报告 = 报告 + "😀"
    表 = 表 + [i, str(i)]
    表 = 表 + [[i]]
    if i == 1:
        旧报告 = 报告
        旧表 = 表
    if i == 3:
        留下(报告)
        留下(表)
        看 = 读()
print(报告, 旧报告, 存[0], 看)
print(表, 旧表, 存[1])
报告 = 报告 + 读()
报告 = 报告 + 留下(报告)
表 = 表 + 留下(表)
print(len(报告), len(表), len(存[-1]))
文 = "a"
for i in range(4):
    文 = 文 + 文
print(文, len(存[2]))
