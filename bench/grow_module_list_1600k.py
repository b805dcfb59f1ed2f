# Grows a list at module level: t += [str(i)]
t = []
for i in range(1600000):
    t += [str(i)]
print(len(t), t[-1])
