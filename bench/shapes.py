"""The data shapes of the memory sweep (bench/run.py --memory --sweep): each a 青简 program and its
Python twin that build or read one shape of data many times over, print the same line, and hold it
all at the end, so that the peak resident memory of each side is what that shape costs it.

A shape is a Shape (name, setup, tovik program, python program, aim): setup(directory), when not
None, writes the input files the programs read (a JSON or CSV file, lines), in the directory whose
path the programs' texts hold in place of {dir}. The counts are chosen so that the data, not the
start-up, makes most of the peak (tens of MiB in CPython), and each side runs in a second or two.
"""
import collections
import csv
import json
import os

# The bound the sweep holds a shape to: the peak of 青简 at most this many times CPython's.
AIM = 1.2
# The bound of a shape held mostly in list slots of small integers: a slot here is a value of 16
# bytes, CPython's a pointer of 8, and CPython's small integers are shared objects.
AIM_SLOTS = 1.6


class Shape(collections.namedtuple("Shape", "name setup tovik python aim timed")):
    """One row of the sweep; `aim` is the bound its ratio is held to, and `timed` whether its 青简
    program also runs through --sandbox and --json-result (whose policy refuses some modules)."""

    def __new__(cls, name, setup, tovik, python, aim=AIM, timed=True):
        return super().__new__(cls, name, setup, tovik, python, aim, timed)


def dict_literal(keys):
    return "{" + ", ".join('"%s": i' % key for key in keys) + "}"


def dicts():
    """Dicts of 0 to 40 keys, each key holding the loop's integer, in a list built by a comprehension."""
    for k in (0, 1, 2, 4, 8, 9, 12, 16, 20, 30, 40):
        n = 2_000_000 // (k + 4)
        literal = dict_literal(["k%d" % j for j in range(k)])
        yield Shape("dicts of %d keys" % k, None,
                    "行们 = [%s 遍历 i 在 范围(%d)]\n打印(长度(行们), 长度(行们[-1]))\n" % (literal, n),
                    "rows = [%s for i in range(%d)]\nprint(len(rows), len(rows[-1]))\n" % (literal, n))


def texts():
    """Texts of 0 to 300 characters, ASCII or Chinese (a number, then the letter or character
    repeated), every one counted once (长度 / len); those past 64 characters are also read by an
    index near their end, which finds a character past the first stride."""
    for script, char, unit in (("ASCII", "a", 1), ("Chinese", "中", 3)):
        for length in (0, 1, 2, 5, 10, 20, 50, 64, 100, 200, 300):
            n = 50_000_000 // (length * unit + 60)
            read = ""
            py_read = ""
            if length > 64:
                read = "    如果 t[%d] == \"%s\"：\n        总 = 总 + 1\n" % (length - 2, char)
                py_read = "    if t[%d] == \"%s\":\n        total = total + 1\n" % (length - 2, char)
            yield Shape("texts of %d %s characters" % (length, script), None,
                        "基 = \"%s\" * %d\n表 = [(文本(i) + 基)[0:%d] 遍历 i 在 范围(%d)]\n总 = 0\n遍历 t 在 表：\n"
                        "    总 = 总 + 长度(t)\n%s打印(长度(表), 总)\n" % (char, length, length, n, read),
                        "base = \"%s\" * %d\ntexts = [(str(i) + base)[0:%d] for i in range(%d)]\ntotal = 0\nfor t in texts:\n"
                        "    total = total + len(t)\n%sprint(len(texts), total)\n" % (char, length, length, n, py_read))


def list_shapes(name, k):
    """Lists of k small integers (about three million in all, fewer lists the longer each), built by
    a comprehension, by appending (追加) one at a time and by `+=` of a list of one."""
    n = max(1, 3_000_000 // (k + 5))
    yield Shape("%s by comprehension" % name, None,
                "表 = [[j %% 100 遍历 j 在 范围(%d)] 遍历 i 在 范围(%d)]\n打印(长度(表), 长度(表[-1]))\n" % (k, n),
                "t = [[j %% 100 for j in range(%d)] for i in range(%d)]\nprint(len(t), len(t[-1]))\n" % (k, n),
                AIM_SLOTS)
    for how, tvk_add, py_add in (("appending", "行.追加(j % 100)", "row.append(j % 100)"),
                                 ("+=", "行 += [j % 100]", "row += [j % 100]")):
        yield Shape("%s by %s" % (name, how), None,
                    "表 = []\n遍历 i 在 范围(%d)：\n    行 = []\n    遍历 j 在 范围(%d)：\n        %s\n"
                    "    表.追加(行)\n打印(长度(表), 长度(表[-1]))\n" % (n, k, tvk_add),
                    "t = []\nfor i in range(%d):\n    row = []\n    for j in range(%d):\n        %s\n"
                    "    t.append(row)\nprint(len(t), len(t[-1]))\n" % (n, k, py_add),
                    AIM_SLOTS)


def lists():
    """Lists of 0 items to three million small integers (list_shapes); many short lists, or one long
    one."""
    for k in (0, 1, 2, 5, 10, 50, 1000, 3_000_000):
        yield from list_shapes("lists of %d" % k, k)


# The list lengths between: a geometric series of ratio 1.7 from 1 to 100,000, which lands at every
# place between two steps of a list's growth rather than where one happens to be nearly full.
LIST_LENGTHS = sorted({round(1.7 ** e) for e in range(22)})


def list_lengths():
    """Lists of every length of LIST_LENGTHS (list_shapes)."""
    for k in LIST_LENGTHS:
        yield from list_shapes("lists of %d (×1.7)" % k, k)


def tallies():
    """A million distinct texts counted (容器.计数, collections.Counter), grouped by themselves (容器.分组,
    a dict of lists) and made distinct (迭代.去重, dict.fromkeys); and ten thousand texts of 5 KB
    made distinct. The sandbox refuses 容器 and 迭代: these run plainly only."""
    texts = "导入 容器\n导入 迭代\n表 = [\"k\" + 文本(i) 遍历 i 在 范围(1000000)]\n"
    py_texts = "import collections\nt = [\"k\" + str(i) for i in range(1000000)]\n"
    yield Shape("1,000,000 texts by 容器.计数", None,
                texts + "计 = 容器.计数(表)\n打印(长度(表), 长度(计))\n",
                py_texts + "c = collections.Counter(t)\nprint(len(t), len(c))\n", timed=False)
    yield Shape("1,000,000 texts by 容器.分组", None,
                texts + "组 = 容器.分组(表, 函数(x)：x)\n打印(长度(表), 长度(组))\n",
                py_texts + "g = collections.defaultdict(list)\nfor x in t:\n    g[x].append(x)\nprint(len(t), len(g))\n",
                timed=False)
    yield Shape("1,000,000 texts by 迭代.去重", None,
                texts + "一 = 迭代.去重(表)\n打印(长度(表), 长度(一))\n",
                py_texts + "u = list(dict.fromkeys(t))\nprint(len(t), len(u))\n", timed=False)
    yield Shape("10,000 texts of 5 KB by 迭代.去重", None,
                "导入 迭代\n基 = \"x\" * 5000\n表 = [文本(i) + 基 遍历 i 在 范围(10000)]\n一 = 迭代.去重(表)\n"
                "打印(长度(表), 长度(一))\n",
                "base = \"x\" * 5000\nt = [str(i) + base for i in range(10000)]\nu = list(dict.fromkeys(t))\n"
                "print(len(t), len(u))\n", timed=False)


def json_records(k, n):
    """n records of k members: an id, a name, a nested record, a list of tags, then plain fields."""
    for i in range(n):
        record = {"id": i, "name": "name%d" % i, "place": {"city": "北京", "zip": "%06d" % i}, "tags": ["a", "bc"]}
        for j in range(k - 4):
            record["f%d" % j] = (i * (j + 1)) % 1000 if j % 2 == 0 else "v%d" % (i % 50)
        yield record


def nested_json():
    """Records of 4 to 40 members, nested ones among them, written by json.dump and read back whole."""
    for k in (4, 8, 12, 20, 40):
        n = 1_500_000 // (k + 6)
        name = "records_%d.json" % k

        def setup(directory, k=k, n=n, name=name):
            with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
                json.dump(list(json_records(k, n)), f)

        path = "{dir}/" + name
        yield Shape("JSON records of %d members" % k, setup,
                    "导入 json\n记录 = json.读文件(\"%s\")\n打印(长度(记录), 记录[-1][\"name\"], 记录[-1][\"place\"][\"zip\"])\n" % path,
                    "import json\nwith open(\"%s\", encoding=\"utf-8\") as f:\n    records = json.load(f)\n"
                    "print(len(records), records[-1][\"name\"], records[-1][\"place\"][\"zip\"])\n" % path)


def csv_rows():
    """CSV files of 2 to 32 columns of short fields, read as a list of dicts (表格.读字典表格, csv.DictReader)."""
    for k in (2, 4, 8, 16, 32):
        n = 2_000_000 // (k + 2)
        name = "rows_%d.csv" % k

        def setup(directory, k=k, n=n, name=name):
            with open(os.path.join(directory, name), "w", encoding="utf-8", newline="") as f:
                out = csv.writer(f)
                out.writerow(["c%d" % j for j in range(k)])
                for i in range(n):
                    out.writerow([str(i) if j == 0 else ("" if (i + j) % 3 == 0 else "x%d" % ((i + j) % 7)) for j in range(k)])

        path = "{dir}/" + name
        yield Shape("CSV rows of %d columns" % k, setup,
                    "导入 表格\n行们 = 表格.读字典表格(\"%s\")\n打印(长度(行们), 行们[-1][\"c0\"])\n" % path,
                    "import csv\nwith open(\"%s\", encoding=\"utf-8\", newline=\"\") as f:\n    rows = list(csv.DictReader(f))\n"
                    "print(len(rows), rows[-1][\"c0\"])\n" % path)


def lines():
    """Files of lines of 0 to 80 characters (a number, then letters), read whole as a list of lines."""
    for length in (0, 1, 2, 5, 10, 20, 40, 80):
        n = min(2_000_000, 60_000_000 // (length + 40))
        name = "lines_%d.txt" % length

        def setup(directory, length=length, n=n, name=name):
            with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
                filler = "x" * length
                for start in range(0, n, 10_000):
                    f.write("".join((str(i) + filler)[:length] + "\n" for i in range(start, min(n, start + 10_000))))

        path = "{dir}/" + name
        yield Shape("lines of %d characters" % length, setup,
                    "导入 文件\n行们 = 文件.按行读(\"%s\")\n打印(长度(行们), 行们[-1])\n" % path,
                    "with open(\"%s\", encoding=\"utf-8\") as f:\n    lines = f.read().splitlines()\nprint(len(lines), lines[-1])\n" % path)


def shapes():
    """Every shape of the sweep, in the order of its table."""
    for family in (dicts, texts, lists, list_lengths, nested_json, csv_rows, lines, tallies):
        yield from family()
