_lines = iter(["a", "b"])
def input(prompt=""):
    print(prompt, end="")
    return next(_lines)
def ask():
    return input("键？")
counts = {"a": 0, "b": 0}
counts[ask()] += 1
counts[input("键？")] += 10
print(counts)
