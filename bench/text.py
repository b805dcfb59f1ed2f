# Text: concatenation, interpolation, integers to text, then split, contains, replace and find.
pieces = []
for i in range(300000):
    pieces.append("第" + str(i) + "行")
labels = []
for i in range(300000):
    labels.append(f"{i % 97}号")
whole = ""
for piece in pieces[:5000]:
    whole = whole + piece + ","
parts = whole.split(",")
count = 0
for part in parts:
    if "9" in part:
        count += 1
replaced = whole.replace("行", "列")
print(len(pieces), len(labels[299999]), len(parts), count, replaced.find("第4999列"))
