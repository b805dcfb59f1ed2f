# Grows a report a line at a time in a function: s += line
def build(n):
    s = ""
    for i in range(n):
        s += "第" + str(i) + "行：" + "数据" * 10 + "\n"
    return s
s = build(1000000)
print(len(s), s[-30:-1])
