# Grows a text a digit at a time in a function: s = s + str(i % 10)
def build(n):
    s = ""
    for i in range(n):
        s = s + str(i % 10)
    return s
s = build(1500000)
print(len(s), s[-12:])
