# Regular expressions over about 1 MB of text: literal search, classes, alternation, groups with
# back-references, and a replace.
import re
block = ""
for i in range(1000):
    block = block + f"第{i}行 user{i % 500}@example.com 在 20{i % 90 + 10}-{i % 12 + 10}-{i % 18 + 10} 记录 apple 与 banana，状态 ok ok 数值 {i * 7919 % 100000} 错误码 E{i % 30} the the end\n"
whole = block * 11 + "最后一行"
results = []
for _ in range(3):
    results.append(len(re.findall("错误码 E1", whole)))
    results.append(len(re.search("最后一行", whole).group(0)))
    results.append(len(re.findall("\\d{4}-\\d{2}-\\d{2}", whole)))
    results.append(len(re.findall("[a-z]+\\d*@[a-z]+\\.com", whole)))
    results.append(len(re.findall("apple|banana|cherry|状态|记录", whole)))
    results.append(len(re.findall("\\b(\\w+) \\1\\b", whole)))
    results.append(len(re.sub("(\\d+)-(\\d+)-(\\d+)", "\\3/\\2/\\1", whole)))
print(len(whole), results)
