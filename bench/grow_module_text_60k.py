# Grows a text at module level: s += "ab" (CPython copies it at every step there)
s = ""
for i in range(60000):
    s += "ab"
print(len(s))
