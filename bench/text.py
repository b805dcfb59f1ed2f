# Text: concatenation, splitting, replacing and searching.
pieces = []
for i in range(200000):
    pieces.append("第" + str(i) + "行")
whole = ""
for piece in pieces[:5000]:
    whole = whole + piece + ","
parts = whole.split(",")
count = 0
for part in parts:
    if "9" in part:
        count += 1
replaced = whole.replace("行", "列")
print(len(pieces), len(parts), count, replaced.find("第4999列"))
