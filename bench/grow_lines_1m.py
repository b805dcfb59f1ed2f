# Grows a text a line at a time in a function: s += "第" + str(i) + "行\n"
def build(n):
    s = ""
    for i in range(n):
        s += "第" + str(i) + "行\n"
    return s
s = build(1000000)
print(len(s), s[-12:-1])
