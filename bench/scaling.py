#!/usr/bin/env python3
"""The idioms of the scaling sweep (bench/run.py --scaling): ordinary ways of using the language and
its library, each generated as a 青简 program and its Python twin from one row of a table of
operations × kinds of data × places, and timed at n, 4n and 16n. An idiom whose cost grows faster
than CPython's shows it here, long before anyone notices a slow script.

A row of the table (an `Op`) holds the operation as three pieces of code for each language: setup
(not timed), the timed work, and the result it prints. The pieces may use:
  «d»      the place the data lives: a function's local, a module name, an item of a list, or an
           attribute of an object (PLACES); the program is framed to match;
  «P»      the piece of text of a text kind (TEXT_KINDS);
  «dir»    a directory the program may write files in;
and the preludes a row asks for (`needs`), which the setup gets first:
  keys     键们 / keys: n distinct values of the kind (KINDS), in the order they are made;
  missing  缺们 / missing: n more values of the kind, none of them among the keys;
  items    项们 / items: n values with repeats (keys[j % (n // 4 + 1)]), for the tallies;
  shuffled 乱键们 / shuffled: the keys in a random order (fixed seed, the same on both sides);
  order    序 / order: the positions 0..n-1 in the row's order (insertion, reverse or random);
  lines    行们 / lines: n lines of text of the kind (ascii or 中文), to write or to search.
Every program has 和 / acc = 0 ready for a checksum. The timed work runs between two readings of
the language's clock (时间.高精度时间, time.perf_counter), so start-up, compiling and the setup are not
in the time; the program prints the result (which both sides must print alike) and then a line
"@时 SECONDS", which the runner takes as the time.

Run as a script, this file checks the table: `bench/scaling.py --try [WORD ...]` runs every
idiom (or those whose name holds a word) once at a small size on the machine, the walker and CPython
and reports failures and outputs that differ; `--list` prints the names.
"""
import math
import os
import subprocess
import sys
import tempfile
import time

# The sizes every idiom runs at, as multiples of its n.
SIZES = (1, 4, 16)
# An idiom is flagged when its growth from n to 16n is more than this many times CPython's.
LIMIT = 1.5
# CPython's own growth from n to 16n above this (between 16, linear, and 256, quadratic) marks a
# row whose work is quadratic in CPython too: it is named so and not flagged. Linear work over data
# that outgrows the processor's caches (a list of floats read in a random order) grows by 30 to 80.
QUADRATIC = 128
# n is chosen so that CPython's run at 16n takes this long, within TARGET_LOW..TARGET_HIGH.
TARGET = 0.5
TARGET_LOW, TARGET_HIGH = 0.2, 1.0
# The cap on one run, in seconds (bench/run.py --cap); a run that passes it is a "timeout".
CAP = 60.0
# The cap on CPython's runs while n is chosen: a run this long is far past the target and tells no
# more than that n must shrink, which a row whose work is quadratic in CPython would otherwise learn
# a whole cap at a time.
CALIBRATION_CAP = 8 * TARGET_HIGH
# Whether the time of the timed work is the elapsed time (the language's clock, 时间.高精度时间 and
# time.perf_counter) rather than the time the process spent on a processor (read from the kernel's
# /proc/self/schedstat, where there is one), which a machine busy with other work disturbs far less.
# The kernel brings that count up to date only when the process leaves the processor or at the
# scheduler's tick (every 4 ms here), so the programs sleep a microsecond before they read it.
USE_WALL = False
TIME_MARK = "@时"


# ---------------------------------------------------------------------------------------------
# Kinds of data, places, and the helpers every program carries.

# Kinds of keys and items: the expression of the i-th value in each language.
KINDS = {
    "int": ("i", "i"),
    "ascii": ('"k" + 文本(i)', '"k" + str(i)'),
    "中文": ('"键" + 文本(i)', '"键" + str(i)'),
    "frac": ("i * 0.5 + 0.25", "i * 0.5 + 0.25"),
    "big": ("i + 9007199254740993", "i + 9007199254740993"),
    "mixed": ("混(i)", "mix(i)"),
    # Numbers of three kinds, which order among themselves (for sorting and the statistics).
    "mixnum": ("混数(i)", "mixnum(i)"),
}
KEY_KINDS = ("int", "ascii", "中文", "frac", "big", "mixed")
NUMBER_KINDS = ("int", "frac", "big", "mixnum")
ORDERABLE_KINDS = ("int", "ascii", "中文", "frac", "big", "mixnum")

# Kinds of text: the piece a growing text is grown by, and the lines of a file or a subject.
TEXT_KINDS = {"ascii": '"ab"', "中文": '"中文"'}
LINES = {
    "ascii": ("`line {i} user{i % 500}@example.com on 20{i % 90 + 10}-{i % 12 + 10}-{i % 18 + 10} apple "
              "and banana, state ok ok code E{i % 30} the the end`",
              'f"line {i} user{i % 500}@example.com on 20{i % 90 + 10}-{i % 12 + 10}-{i % 18 + 10} apple '
              'and banana, state ok ok code E{i % 30} the the end"'),
    "中文": ("`第{i}行 用户{i % 500}@example.com 在 20{i % 90 + 10}-{i % 12 + 10}-{i % 18 + 10} 记录 苹果 "
           "与 香蕉，状态 正常 正常 错误码 E{i % 30} 的 的 结束`",
           'f"第{i}行 用户{i % 500}@example.com 在 20{i % 90 + 10}-{i % 12 + 10}-{i % 18 + 10} 记录 苹果 '
           '与 香蕉，状态 正常 正常 错误码 E{i % 30} 的 的 结束"'),
}

PLACES = ("local", "module", "item", "attr")
ORDERS = ("insertion", "reverse", "random")

HELPERS_TVK = """\
导入 时间
导入 文件 为 时钟文件
函数 处理器秒()：
    时间.睡眠(0.000001)
    如果 时钟文件.文件存在("/proc/self/schedstat")：
        返回 整数(时钟文件.读文本("/proc/self/schedstat").拆分(" ")[0]) / 1000000000
    返回 -1
函数 混(i)：
    余 = i % 4
    如果 余 == 0：
        返回 i
    如果 余 == 1：
        返回 "k" + 文本(i)
    如果 余 == 2：
        返回 i * 0.5 + 0.25
    返回 i + 9007199254740993
函数 混数(i)：
    余 = i % 3
    如果 余 == 0：
        返回 i
    如果 余 == 1：
        返回 i * 0.5 + 0.25
    返回 i + 9007199254740993
函数 乱序(n)：
    序 = [i 遍历 i 在 范围(n)]
    s = 12345
    遍历 i 在 范围(n - 1, 0, -1)：
        s = (s * 1103515245 + 12345) % 2147483648
        j = s % (i + 1)
        t = 序[i]
        序[i] = 序[j]
        序[j] = t
    返回 序
函数 顺序(n, 方式)：
    如果 方式 == "insertion"：
        返回 [i 遍历 i 在 范围(n)]
    如果 方式 == "reverse"：
        返回 [i 遍历 i 在 范围(n - 1, -1, -1)]
    返回 乱序(n)
"""

HELPERS_PY = """\
import time
def cpu_seconds():
    time.sleep(0.000001)
    try:
        with open("/proc/self/schedstat") as f:
            return int(f.read().split()[0]) / 1000000000
    except OSError:
        return -1
def mix(i):
    r = i % 4
    if r == 0:
        return i
    if r == 1:
        return "k" + str(i)
    if r == 2:
        return i * 0.5 + 0.25
    return i + 9007199254740993
def mixnum(i):
    r = i % 3
    if r == 0:
        return i
    if r == 1:
        return i * 0.5 + 0.25
    return i + 9007199254740993
def shuffled_range(n):
    order = [i for i in range(n)]
    s = 12345
    for i in range(n - 1, 0, -1):
        s = (s * 1103515245 + 12345) % 2147483648
        j = s % (i + 1)
        t = order[i]
        order[i] = order[j]
        order[j] = t
    return order
def ordering(n, how):
    if how == "insertion":
        return [i for i in range(n)]
    if how == "reverse":
        return [i for i in range(n - 1, -1, -1)]
    return shuffled_range(n)
"""


def preludes(needs, kind, order):
    """The setup lines of the preludes a row needs, for 青简 and for Python."""
    tvk, py = ["和 = 0"], ["acc = 0"]
    if kind in KINDS:
        expr_tvk, expr_py = KINDS[kind]
    if "keys" in needs or "items" in needs or "shuffled" in needs:
        tvk.append("键们 = [%s 遍历 i 在 范围(n)]" % expr_tvk)
        py.append("keys = [%s for i in range(n)]" % expr_py)
    if "missing" in needs:
        tvk.append("缺们 = [%s 遍历 i 在 范围(n, 2 * n)]" % expr_tvk)
        py.append("missing = [%s for i in range(n, 2 * n)]" % expr_py)
    if "items" in needs:
        tvk.append("项们 = [键们[j % (n // 4 + 1)] 遍历 j 在 范围(n)]")
        py.append("items = [keys[j % (n // 4 + 1)] for j in range(n)]")
    if "shuffled" in needs:
        tvk.append("乱键们 = [键们[j] 遍历 j 在 乱序(n)]")
        py.append("shuffled = [keys[j] for j in shuffled_range(n)]")
    if "order" in needs:
        tvk.append('序 = 顺序(n, "%s")' % order)
        py.append('order = ordering(n, "%s")' % order)
    if "lines" in needs:
        tvk.append("行们 = [%s 遍历 i 在 范围(n)]" % LINES[kind][0])
        py.append("lines = [%s for i in range(n)]" % LINES[kind][1])
    return "\n".join(tvk), "\n".join(py)


def indent(text, level):
    pad = " " * level
    return "\n".join(pad + line if line.strip() else line for line in text.strip("\n").split("\n"))


def frame(side, place, imports, setup, timed, result, n):
    """One whole program: the helpers, the imports, then setup, the timed work between two readings
    of the clock, the result and the time line, at the place: inside a function (local, item), at
    module level (module) or inside a method (attr)."""
    if side == "tvk":
        head = HELPERS_TVK + "".join("导入 %s\n" % name for name in imports)
        clock = ("起 = 时间.高精度时间()\n起核 = 处理器秒()", "止核 = 处理器秒()\n止 = 时间.高精度时间()",
                 '打印("%s", 止 - 起, 止核 - 起核 如果 起核 >= 0 否则 -1)' % TIME_MARK)
        spot = {"local": "d", "module": "d", "item": "盒[0]", "attr": "自身.d"}[place]
        first = "盒 = [空]\n" if place == "item" else ""
    else:
        head = HELPERS_PY + "".join("import %s\n" % name for name in imports)
        clock = ("start = time.perf_counter()\nstart_cpu = cpu_seconds()", "stop_cpu = cpu_seconds()\nstop = time.perf_counter()",
                 'print("%s", stop - start, stop_cpu - start_cpu if start_cpu >= 0 else -1)' % TIME_MARK)
        spot = {"local": "d", "module": "d", "item": "box[0]", "attr": "self.d"}[place]
        first = "box = [None]\n" if place == "item" else ""
    body = "\n".join([first + setup, clock[0], timed, clock[1], result, clock[2]])
    if side == "tvk" and "文本" in imports:
        # The module 文本 would hide the builtin 文本() that the keys are made with.
        head = head.replace("导入 文本\n", "导入 文本 为 文本库\n")
        body = body.replace("文本.", "文本库.")
    body = body.replace("«d»", spot)
    if place == "module":
        start = ("n = %d\n" % n)
        return head + start + indent(body, 0) + "\n"
    if place == "attr":
        if side == "tvk":
            return head + "类 箱：\n    函数 跑(自身, n)：\n" + indent(body, 8) + "\n箱().跑(%d)\n" % n
        return head + "class Box:\n    def run(self, n):\n" + indent(body, 8) + "\nBox().run(%d)\n" % n
    if side == "tvk":
        return head + "函数 跑(n)：\n" + indent(body, 4) + "\n跑(%d)\n" % n
    return head + "def run(n):\n" + indent(body, 4) + "\nrun(%d)\n" % n


class Idiom:
    """One row of the sweep: a name, the n its sizes are multiples of (CPython's 16n run should take
    TARGET_LOW..TARGET_HIGH seconds), and the programs at a given n."""

    def __init__(self, name, n, op, kind, place, order):
        self.name = name
        self.n = n
        self.op = op
        self.kind = kind
        self.place = place
        self.order = order

    def programs(self, n, directory):
        """(青简 program, Python program) at size n, writing files (if any) under `directory`."""
        op = self.op
        pre_tvk, pre_py = preludes(op.needs, self.kind, self.order)
        texts = []
        for side, code, pre, imports in (("tvk", op.tvk, pre_tvk, op.imports_tvk),
                                         ("py", op.py, pre_py, op.imports_py)):
            setup, timed, result = split_code(code)
            texts.append(frame(side, self.place, imports, pre + "\n" + setup, timed, result, n))
        piece = TEXT_KINDS.get(self.kind, '""')
        return tuple(text.replace("«P»", piece).replace("«dir»", directory) for text in texts)


def split_code(code):
    parts = [[]]
    for line in code.strip("\n").split("\n"):
        if line == "---":
            parts.append([])
        else:
            parts[-1].append(line)
    parts = ["\n".join(part) for part in parts]
    if len(parts) != 3:
        raise ValueError("a row's code needs three parts, setup --- timed --- result:\n" + code)
    return parts


class Op:
    """An operation: its name (with {kind}, {place} and {order} filled in per idiom), its code in each
    language (setup --- timed --- result), what preludes it needs, the kinds, places and orders it is
    generated for, the n of its first try, and the modules each side imports."""

    def __init__(self, family, name, tvk, py, kinds=("int",), places=("local",), orders=(None,), n=10000,
                 needs=(), imports_tvk=(), imports_py=()):
        self.family = family
        self.name = name
        self.tvk = tvk
        self.py = py
        self.kinds = kinds
        self.places = places
        self.orders = orders
        self.n = n
        self.needs = needs
        self.imports_tvk = imports_tvk
        self.imports_py = imports_py

    def idioms(self):
        for kind in self.kinds:
            for place in self.places:
                for order in self.orders:
                    name = "%s: %s" % (self.family, self.name.replace("{order}", str(order)))
                    name += " · %s · %s" % (kind, place)
                    yield Idiom(name, self.n, self, kind, place, order)


# ---------------------------------------------------------------------------------------------
# The table.

def text_grown_then_read():
    """A text grown by a piece each step and read each step: the idioms of a report built up line by
    line with a size cap, or of a parser that looks back at what it has."""
    reads = (
        ("长度(s)", "和 += 长度(«d»)", "acc += len(«d»)", PLACES),
        ("s[-1]", "如果 «d»[-1] == «P»[-1]：\n        和 += 1", "if «d»[-1] == «P»[-1]:\n        acc += 1", ("local", "attr")),
        ("s[j]", "和 += 长度(«d»[j])", "acc += len(«d»[j])", ("local",)),
        ("s[长度(s) // 2]", "和 += 长度(«d»[长度(«d») // 2])", "acc += len(«d»[len(«d») // 2])", ("local",)),
        ("s[-3:]", "和 += 长度(«d»[-3:])", "acc += len(«d»[-3:])", ("local",)),
        ("s.查找", '和 += «d».查找("点")', 'acc += «d».find("点")', ("local",)),
        ("s.结尾是", "如果 «d».结尾是(«P»)：\n        和 += 1", "if «d».endswith(«P»):\n        acc += 1", ("local",)),
        ("在 s", '如果 "点" 在 «d»：\n        和 += 1', 'if "点" in «d»:\n        acc += 1', ("local",)),
    )
    for name, tvk_read, py_read, places in reads:
        yield Op("text", "s += piece, then " + name, """
«d» = "起点"
---
遍历 j 在 范围(n)：
    «d» += «P»
    %s
---
打印(长度(«d»), 和)
""" % tvk_read, """
«d» = "起点"
---
for j in range(n):
    «d» += «P»
    %s
---
print(len(«d»), acc)
""" % py_read, kinds=tuple(TEXT_KINDS), places=places, n=20000)


def list_grown_then_read():
    """A list grown by 追加 (or +=) and read each step."""
    reads = (
        ("长度(表)", "和 += 长度(«d»)", "acc += len(«d»)", PLACES),
        ("表[-1]", "如果 «d»[-1] == 键们[j]：\n        和 += 1", "if «d»[-1] == keys[j]:\n        acc += 1", ("local",)),
        ("表[长度(表) // 2]", "如果 «d»[长度(«d») // 2] == 键们[(j + 1) // 2]：\n        和 += 1",
         "if «d»[len(«d») // 2] == keys[(j + 1) // 2]:\n        acc += 1", ("local",)),
        ("表[-3:]", "和 += 长度(«d»[-3:])", "acc += len(«d»[-3:])", ("local",)),
        ("在 表 (found first)", "如果 键们[0] 在 «d»：\n        和 += 1", "if keys[0] in «d»:\n        acc += 1", ("local",)),
        ("表.索引 (found first)", "和 += «d».索引(键们[0])", "acc += «d».index(keys[0])", ("local",)),
    )
    for name, tvk_read, py_read, places in reads:
        yield Op("list", "表.追加(x), then " + name, """
«d» = []
---
遍历 j 在 范围(n)：
    «d».追加(键们[j])
    %s
---
打印(长度(«d»), 和)
""" % tvk_read, """
«d» = []
---
for j in range(n):
    «d».append(keys[j])
    %s
---
print(len(«d»), acc)
""" % py_read, kinds=KEY_KINDS if name == "长度(表)" else ("int", "ascii", "frac"), places=places, n=100000,
                 needs=("keys",))
    yield Op("list", "表 += [x], then 长度(表)", """
«d» = []
---
遍历 j 在 范围(n)：
    «d» += [键们[j]]
    和 += 长度(«d»)
---
打印(长度(«d»), 和)
""", """
«d» = []
---
for j in range(n):
    «d» += [keys[j]]
    acc += len(«d»)
---
print(len(«d»), acc)
""", kinds=("int",), places=PLACES, n=100000, needs=("keys",))


def list_operations():
    """Searching, removing, inserting and whole-list work on a list of n values."""
    search = (
        ("x 在 表 (absent), 20 times", "循环 20 次：\n    如果 缺们[0] 在 «d»：\n        和 += 1",
         "for _ in range(20):\n    if missing[0] in «d»:\n        acc += 1"),
        ("表.索引(last), 20 times", "循环 20 次：\n    和 += «d».索引(键们[n - 1])",
         "for _ in range(20):\n    acc += «d».index(keys[n - 1])"),
        ("表.计数(x), 20 times", "循环 20 次：\n    和 += «d».计数(键们[0])",
         "for _ in range(20):\n    acc += «d».count(keys[0])"),
        ("表.包含(x) (absent), 20 times", "循环 20 次：\n    如果 «d».包含(缺们[0])：\n        和 += 1",
         "for _ in range(20):\n    if missing[0] in «d»:\n        acc += 1"),
    )
    for name, tvk, py in search:
        yield Op("list", name, "«d» = 键们\n---\n%s\n---\n打印(和)" % tvk, "«d» = keys\n---\n%s\n---\nprint(acc)" % py,
                 kinds=KEY_KINDS, n=200000, needs=("keys", "missing"))
    removal = (
        ("表.弹出() until empty", "遍历 j 在 范围(n)：\n    «d».弹出()", "for j in range(n):\n    «d».pop()", PLACES),
        ("表.弹出(0) until empty", "遍历 j 在 范围(n)：\n    «d».弹出(0)", "for j in range(n):\n    «d».pop(0)", ("local",)),
        ("表.弹出(-2) while 2 or more", "遍历 j 在 范围(n - 1)：\n    «d».弹出(-2)", "for j in range(n - 1):\n    «d».pop(-2)", ("local",)),
        ("表.移除(表[0]) until empty", "遍历 j 在 范围(n)：\n    «d».移除(«d»[0])", "for j in range(n):\n    «d».remove(«d»[0])", ("local",)),
        ("表.插入(0, x)", "«d» = []\n遍历 j 在 范围(n)：\n    «d».插入(0, j)", "«d» = []\nfor j in range(n):\n    «d».insert(0, j)", ("local",)),
        ("表.插入(-1, x)", "«d» = [0]\n遍历 j 在 范围(n)：\n    «d».插入(-1, j)", "«d» = [0]\nfor j in range(n):\n    «d».insert(-1, j)", ("local",)),
    )
    for name, tvk, py, places in removal:
        yield Op("list", name, "«d» = [x 遍历 x 在 键们]\n---\n%s\n---\n打印(长度(«d»))" % tvk,
                 "«d» = [x for x in keys]\n---\n%s\n---\nprint(len(«d»))" % py, places=places, n=100000, needs=("keys",))
    whole = (
        ("反转(表), 表[::-1], 表[:], 表 + 表, 表 * 2", ORDERABLE_KINDS,
         "循环 5 次：\n    和 += 长度(反转(«d»)) + 长度(«d»[::-1]) + 长度(«d»[:]) + 长度(«d» + «d») + 长度(«d» * 2)",
         "for _ in range(5):\n    acc += len(list(reversed(«d»))) + len(«d»[::-1]) + len(«d»[:]) + len(«d» + «d») + len(«d» * 2)"),
        ("最大(表), 最小(表)", ORDERABLE_KINDS,
         "循环 5 次：\n    和 += 长度(文本(最大(«d»))) + 长度(文本(最小(«d»)))",
         "for _ in range(5):\n    acc += len(str(max(«d»))) + len(str(min(«d»)))"),
        ("总和(表)", ("int", "frac"), "循环 5 次：\n    和 += 整数(总和(«d»))", "for _ in range(5):\n    acc += int(sum(«d»))"),
        ("遍历 x 在 表", KEY_KINDS, "遍历 x 在 «d»：\n    如果 x == x：\n        和 += 1", "for x in «d»:\n    if x == x:\n        acc += 1"),
        ("遍历 带下标(表), 配对(表, 表)", ("int",),
         "遍历 i, x 在 带下标(«d»)：\n    和 += i\n遍历 对 在 配对(«d», «d»)：\n    和 += 对[0]",
         "for i, x in enumerate(«d»):\n    acc += i\nfor p in zip(«d», «d»):\n    acc += p[0]"),
        ("[f(x) 遍历 x 在 表 如果 …]", ("int",), "r = [x * 2 遍历 x 在 «d» 如果 x % 3 != 0]\n和 += 长度(r)",
         "r = [x * 2 for x in «d» if x % 3 != 0]\nacc += len(r)"),
        ("表.映射, 表.过滤, 表.归约", ("int",),
         "和 += 长度(«d».映射(函数(x)：x + 1)) + 长度(«d».过滤(函数(x)：x % 2 == 0)) + «d».归约(函数(a, x)：a + x, 0)",
         "acc += len(list(map(lambda x: x + 1, «d»))) + len(list(filter(lambda x: x % 2 == 0, «d»))) + "
         "functools.reduce(lambda a, x: a + x, «d», 0)"),
        ("表 == 表的副本", KEY_KINDS, "e = [x 遍历 x 在 «d»]\n循环 5 次：\n    如果 «d» == e：\n        和 += 1",
         "e = [x for x in «d»]\nfor _ in range(5):\n    if «d» == e:\n        acc += 1"),
    )
    for name, kinds, tvk, py in whole:
        setup_tvk, setup_py = "«d» = 键们", "«d» = keys"
        if "最大" in name or "总和" in name or "反转" in name:
            setup_tvk, setup_py = "«d» = 乱键们", "«d» = shuffled"
        yield Op("list", name, "%s\n---\n%s\n---\n打印(和)" % (setup_tvk, tvk), "%s\n---\n%s\n---\nprint(acc)" % (setup_py, py),
                 kinds=kinds, n=200000, needs=("keys", "shuffled"), imports_py=("functools",))


def dict_operations():
    """Dicts keyed by every kind: insertion, lookup and removal in each order, a sliding window,
    the pop-and-add-again of a cache, and the whole-dict methods."""
    filled_tvk = "«d» = {}\n遍历 j 在 范围(n)：\n    «d»[键们[j]] = j"
    filled_py = "«d» = {}\nfor j in range(n):\n    «d»[keys[j]] = j"
    yield Op("dict", "d[k] = j", "«d» = {}\n---\n遍历 j 在 范围(n)：\n    «d»[键们[j]] = j\n---\n打印(长度(«d»))",
             "«d» = {}\n---\nfor j in range(n):\n    «d»[keys[j]] = j\n---\nprint(len(«d»))",
             kinds=KEY_KINDS, places=PLACES, n=200000, needs=("keys",))
    yield Op("dict", "{k: j 遍历 …}", "---\n«d» = {键们[j]: j 遍历 j 在 范围(n)}\n---\n打印(长度(«d»))",
             "---\n«d» = {keys[j]: j for j in range(n)}\n---\nprint(len(«d»))", kinds=KEY_KINDS, n=200000, needs=("keys",))
    lookups = (
        ("k 在 d, {order} order", "如果 键们[j] 在 «d»：\n        和 += 1", "if keys[j] in «d»:\n        acc += 1", ORDERS),
        ("d[k], {order} order", "和 += «d»[键们[j]]", "acc += «d»[keys[j]]", ("random",)),
        ("d.获取(k, 0) of absent keys", "和 += «d».获取(缺们[j], 1)", "acc += «d».get(missing[j], 1)", ("insertion",)),
        ("k 在 d of absent keys", "如果 缺们[j] 在 «d»：\n        和 += 1", "if missing[j] in «d»:\n        acc += 1", ("insertion",)),
        ("d[k] += 1, {order} order", "«d»[键们[j]] += 1", "«d»[keys[j]] += 1", ("random",)),
    )
    for name, tvk, py, orders in lookups:
        yield Op("dict", name, "%s\n---\n遍历 j 在 序：\n    %s\n---\n打印(长度(«d»), 和)" % (filled_tvk, tvk),
                 "%s\n---\nfor j in order:\n    %s\n---\nprint(len(«d»), acc)" % (filled_py, py),
                 kinds=KEY_KINDS, orders=orders, n=200000, needs=("keys", "missing", "order"))
    yield Op("dict", "(j * 0.5 + 0.25) 在 d (absent fractions)",
             "%s\n---\n遍历 j 在 范围(n)：\n    如果 (j * 0.5 + 0.25) 在 «d»：\n        和 += 1\n---\n打印(和)" % filled_tvk,
             "%s\n---\nfor j in range(n):\n    if (j * 0.5 + 0.25) in «d»:\n        acc += 1\n---\nprint(acc)" % filled_py,
             kinds=("int", "ascii"), n=200000, needs=("keys",))
    for order in ORDERS:
        yield Op("dict", "d.弹出(k) of every key, {order} order",
                 "%s\n---\n遍历 j 在 序：\n    和 += «d».弹出(键们[j])\n---\n打印(长度(«d»), 和)" % filled_tvk,
                 "%s\n---\nfor j in order:\n    acc += «d».pop(keys[j])\n---\nprint(len(«d»), acc)" % filled_py,
                 kinds=KEY_KINDS, places=PLACES if order == "insertion" else ("local",), orders=(order,), n=200000,
                 needs=("keys", "order"))
    yield Op("dict", "sliding window of 64 (d[k] = j, d.弹出(old))", """
«d» = {}
---
遍历 j 在 范围(n)：
    «d»[键们[j]] = j
    如果 j >= 64：
        和 += «d».弹出(键们[j - 64])
---
打印(长度(«d»), 和)
""", """
«d» = {}
---
for j in range(n):
    «d»[keys[j]] = j
    if j >= 64:
        acc += «d».pop(keys[j - 64])
---
print(len(«d»), acc)
""", kinds=KEY_KINDS, places=("local", "attr"), n=200000, needs=("keys",))
    yield Op("dict", "cache: d[k] = d.弹出(k) + 1, random order",
             "%s\n---\n遍历 j 在 序：\n    k = 键们[j]\n    «d»[k] = «d».弹出(k) + 1\n---\n打印(长度(«d»), 总和(«d».值()))" % filled_tvk,
             "%s\n---\nfor j in order:\n    k = keys[j]\n    «d»[k] = «d».pop(k) + 1\n---\nprint(len(«d»), sum(«d».values()))" % filled_py,
             kinds=KEY_KINDS, orders=("random",), n=200000, needs=("keys", "order"))
    whole = (
        ("遍历 k 在 d", "遍历 k 在 «d»：\n    和 += «d»[k]", "for k in «d»:\n    acc += «d»[k]"),
        ("d.键(), d.值(), 5 times", "循环 5 次：\n    和 += 长度(«d».键()) + 长度(«d».值())",
         "for _ in range(5):\n    acc += len(list(«d».keys())) + len(list(«d».values()))"),
        ("d.更新(e), d.合并(e)", "e = {}\ne.更新(«d»)\n和 += 长度(e) + 长度(e.合并(«d»))",
         "e = {}\ne.update(«d»)\nacc += len(e) + len({**e, **«d»})"),
        ("d == 副本, 5 times", "e = {}\ne.更新(«d»)\n循环 5 次：\n    如果 «d» == e：\n        和 += 1",
         "e = {}\ne.update(«d»)\nfor _ in range(5):\n    if «d» == e:\n        acc += 1"),
    )
    for name, tvk, py in whole:
        yield Op("dict", name, "%s\n---\n%s\n---\n打印(和)" % (filled_tvk, tvk), "%s\n---\n%s\n---\nprint(acc)" % (filled_py, py),
                 kinds=KEY_KINDS, n=200000, needs=("keys",))


def set_operations():
    """Sets of every kind: adding, membership, removal in each order, a sliding window, removing and
    adding again, and the set algebra."""
    filled_tvk = "«d» = 集合(键们)"
    filled_py = "«d» = set(keys)"
    yield Op("set", "s.添加(k)", "«d» = 集合()\n---\n遍历 j 在 范围(n)：\n    «d».添加(键们[j])\n---\n打印(长度(«d»))",
             "«d» = set()\n---\nfor j in range(n):\n    «d».add(keys[j])\n---\nprint(len(«d»))",
             kinds=KEY_KINDS, places=PLACES, n=200000, needs=("keys",))
    yield Op("set", "集合(表) of repeated items", "---\n«d» = 集合(项们)\n---\n打印(长度(«d»))",
             "---\n«d» = set(items)\n---\nprint(len(«d»))", kinds=KEY_KINDS, n=400000, needs=("items",))
    lookups = (
        ("k 在 s, {order} order", "如果 键们[j] 在 «d»：\n        和 += 1", "if keys[j] in «d»:\n        acc += 1", ("random",)),
        ("k 在 s of absent keys", "如果 缺们[j] 在 «d»：\n        和 += 1", "if missing[j] in «d»:\n        acc += 1", ("insertion",)),
        ("s.丢弃(k) of absent keys", "«d».丢弃(缺们[j])", "«d».discard(missing[j])", ("insertion",)),
    )
    for name, tvk, py, orders in lookups:
        yield Op("set", name, "%s\n---\n遍历 j 在 序：\n    %s\n---\n打印(长度(«d»), 和)" % (filled_tvk, tvk),
                 "%s\n---\nfor j in order:\n    %s\n---\nprint(len(«d»), acc)" % (filled_py, py),
                 kinds=KEY_KINDS, orders=orders, n=200000, needs=("keys", "missing", "order"))
    for order in ORDERS:
        yield Op("set", "s.移除(k) of every member, {order} order",
                 "%s\n---\n遍历 j 在 序：\n    «d».移除(键们[j])\n---\n打印(长度(«d»))" % filled_tvk,
                 "%s\n---\nfor j in order:\n    «d».remove(keys[j])\n---\nprint(len(«d»))" % filled_py,
                 kinds=KEY_KINDS, places=("local", "item") if order == "insertion" else ("local",), orders=(order,),
                 n=200000, needs=("keys", "order"))
    yield Op("set", "sliding window of 64 (s.添加(k), s.移除(old))", """
«d» = 集合()
---
遍历 j 在 范围(n)：
    «d».添加(键们[j])
    如果 j >= 64：
        «d».移除(键们[j - 64])
---
打印(长度(«d»))
""", """
«d» = set()
---
for j in range(n):
    «d».add(keys[j])
    if j >= 64:
        «d».remove(keys[j - 64])
---
print(len(«d»))
""", kinds=KEY_KINDS, n=200000, needs=("keys",))
    yield Op("set", "s.移除(k), s.添加(k), random order",
             "%s\n---\n遍历 j 在 序：\n    «d».移除(键们[j])\n    «d».添加(键们[j])\n---\n打印(长度(«d»))" % filled_tvk,
             "%s\n---\nfor j in order:\n    «d».remove(keys[j])\n    «d».add(keys[j])\n---\nprint(len(«d»))" % filled_py,
             kinds=KEY_KINDS, orders=("random",), n=200000, needs=("keys", "order"))
    algebra = (
        ("s.并集(t)", "长度(«d».并集(t))", "len(«d».union(t))"),
        ("s.交集(t)", "长度(«d».交集(t))", "len(«d».intersection(t))"),
        ("s.差集(t)", "长度(«d».差集(t))", "len(«d».difference(t))"),
        ("s.对称差(t)", "长度(«d».对称差(t))", "len(«d».symmetric_difference(t))"),
        ("遍历 x 在 s, s.转列表(), s.复制()", "长度(«d».转列表()) + 长度(«d».复制()) + 长度([x 遍历 x 在 «d»])",
         "len(list(«d»)) + len(«d».copy()) + len([x for x in «d»])"),
    )
    for name, tvk, py in algebra:
        yield Op("set", name, "%s\nt = 集合(键们[n // 2:] + 缺们[:n // 2])\n---\n循环 3 次：\n    和 += %s\n---\n打印(和)" % (filled_tvk, tvk),
                 "%s\nt = set(keys[n // 2:] + missing[:n // 2])\n---\nfor _ in range(3):\n    acc += %s\n---\nprint(acc)" % (filled_py, py),
                 kinds=KEY_KINDS, n=100000, needs=("keys", "missing"))


def tallies():
    """The tallies and groupings of 容器, 迭代 and 统计, over n items of which a quarter are distinct."""
    rows = (
        ("容器.计数(项们)", KEY_KINDS, "r = 容器.计数(«d»)\n和 += 长度(r) + r[«d»[0]]",
         "r = collections.Counter(«d»)\nacc += len(r) + r[«d»[0]]"),
        ("容器.分组(项们, 函数(x)：x)", KEY_KINDS, "r = 容器.分组(«d», 函数(x)：x)\n和 += 长度(r) + 长度(r[«d»[0]])",
         "r = {}\nfor x in «d»:\n    r.setdefault(x, []).append(x)\nacc += len(r) + len(r[«d»[0]])"),
        ("容器.最多(项们, 3)", KEY_KINDS, "r = 容器.最多(«d», 3)\n和 += 总和([对[1] 遍历 对 在 r])",
         "r = collections.Counter(«d»).most_common(3)\nacc += sum([p[1] for p in r])"),
        ("容器.按值排序(计数)", KEY_KINDS, "r = 容器.按值排序({键们[j]: j % 7 遍历 j 在 范围(n)})\n和 += r[0][1] + r[-1][1] + 长度(r)",
         "r = sorted({keys[j]: j % 7 for j in range(n)}.items(), key=lambda kv: kv[1], reverse=True)\nacc += r[0][1] + r[-1][1] + len(r)"),
        ("迭代.去重(项们)", KEY_KINDS, "和 += 长度(迭代.去重(«d»))", "acc += len(list(dict.fromkeys(«d»)))"),
        ("迭代.计数(项们, 条件)", ("int", "ascii"), "首 = «d»[0]\n和 += 迭代.计数(«d», 函数(x)：x == 首)",
         "first = «d»[0]\nacc += sum(1 for x in «d» if x == first)"),
        ("迭代.滑窗(项们, 3), 迭代.分组(项们, 3)", ("int", "ascii"), "和 += 长度(迭代.滑窗(«d», 3)) + 长度(迭代.分组(«d», 3))",
         "acc += len([«d»[i:i + 3] for i in range(len(«d») - 2)]) + len([«d»[i:i + 3] for i in range(0, len(«d»), 3)])"),
        ("统计.众数(项们)", ("int", "frac"), "打印(统计.众数(«d»))", "print(statistics.mode(«d»))"),
        ("统计.中位数(项们)", ("int", "frac"), "和 += 整数(统计.中位数(«d» + [«d»[0]]) * 4)",
         "acc += int(statistics.median(«d» + [«d»[0]]) * 4)"),
        ("统计.平均(项们), 迭代.求和(项们)", ("int",), "和 += 整数(统计.平均(«d»)) + 迭代.求和(«d»)",
         "acc += int(statistics.mean(«d»)) + sum(«d»)"),
    )
    for name, kinds, tvk, py in rows:
        yield Op("tally", name, "«d» = 项们\n---\n%s\n---\n打印(和)" % tvk, "«d» = items\n---\n%s\n---\nprint(acc)" % py,
                 kinds=kinds, n=200000, needs=("keys", "items"), imports_tvk=("容器", "迭代", "统计"),
                 imports_py=("collections", "statistics"))
    yield Op("tally", "迭代.展开(表的表)", "«d» = [[j, j] 遍历 j 在 范围(n)]\n---\n和 += 长度(迭代.展开(«d»))\n---\n打印(和)",
             "«d» = [[j, j] for j in range(n)]\n---\nacc += len([x for row in «d» for x in row])\n---\nprint(acc)",
             n=200000, imports_tvk=("迭代",))


def sorting():
    """Sorting lists of every orderable kind, from a random, a sorted and a reversed order."""
    starts = (
        ("random", "«d» = [x 遍历 x 在 乱键们]", "«d» = [x for x in shuffled]"),
        ("sorted", "«d» = [x 遍历 x 在 乱键们]\n«d».排序()", "«d» = [x for x in shuffled]\n«d».sort()"),
        ("reversed", "«d» = [x 遍历 x 在 乱键们]\n«d».排序()\n«d».反转()", "«d» = [x for x in shuffled]\n«d».sort()\n«d».reverse()"),
    )
    for start, setup_tvk, setup_py in starts:
        yield Op("sort", "表.排序() of a %s list" % start, "%s\n---\n«d».排序()\n---\n打印(«d»[0], «d»[-1])" % setup_tvk,
                 "%s\n---\n«d».sort()\n---\nprint(«d»[0], «d»[-1])" % setup_py, kinds=ORDERABLE_KINDS,
                 places=PLACES if start == "random" else ("local",), n=100000, needs=("shuffled",))
    yield Op("sort", "表.排序按(函数(x)：x) of a random list", "«d» = 乱键们\n---\nr = «d».排序按(函数(x)：x)\n---\n打印(r[0], r[-1])",
             "«d» = shuffled\n---\nr = sorted(«d», key=lambda x: x)\n---\nprint(r[0], r[-1])", kinds=ORDERABLE_KINDS, n=100000,
             needs=("shuffled",))


def texts():
    """Joining, splitting and searching a long text of n pieces, and reading it a character at a time."""
    pieces = {"ascii": '"p" + 文本(i)', "中文": '"片" + 文本(i)'}
    pieces_py = {"ascii": '"p" + str(i)', "中文": '"片" + str(i)'}
    rows = (
        ("文本.拼接(片们, \",\")", "和 += 长度(文本.拼接(片们, \",\"))", 'acc += len(",".join(pieces))'),
        ("文本.拼接([文本(i) …], \"\")", '和 += 长度(文本.拼接([文本(i) 遍历 i 在 范围(n)], ""))',
         'acc += len("".join([str(i) for i in range(n)]))'),
        ("[`{i}号` 遍历 …]", "和 += 长度([`{i}号` 遍历 i 在 范围(n)])", 'acc += len([f"{i}号" for i in range(n)])'),
        ("s.拆分(\",\")", '和 += 长度(«d».拆分(","))', 'acc += len(«d».split(","))'),
        ("s.拆分()", "和 += 长度(«d».拆分())", 'acc += len([""] + list(«d») + [""])'),
        ("文本.按行拆分(s)", '和 += 长度(文本.按行拆分(«d».替换(",", "\\n")))', 'acc += len(«d».replace(",", "\\n").splitlines())'),
        ("s.替换(\",\", \"；\")", '和 += 长度(«d».替换(",", "；"))', 'acc += len(«d».replace(",", "；"))'),
        ("文本.计数(s, \",\")", '和 += 文本.计数(«d», ",")', 'acc += «d».count(",")'),
        ("s.查找(absent), s.包含(absent), 在", '和 += «d».查找("@@")\n如果 «d».包含("@@") 或 "@@" 在 «d»：\n    和 += 1',
         'acc += «d».find("@@")\nif "@@" in «d» or "@@" in «d»:\n    acc += 1'),
        ("s.查找(near the end)", '和 += «d».查找(片们[-1])', 'acc += «d».find(pieces[-1])'),
        ("s.大写(), s.去空白()", "和 += 长度(«d».大写()) + 长度((\" \" + «d» + \" \").去空白())",
         'acc += len(«d».upper()) + len((" " + «d» + " ").strip())'),
        ("遍历 字 在 s", '遍历 字 在 «d»：\n    如果 字 == ","：\n        和 += 1', 'for c in «d»:\n    if c == ",":\n        acc += 1'),
        ("s[i] for every i", '遍历 i 在 范围(长度(«d»))：\n    如果 «d»[i] == ","：\n        和 += 1',
         'for i in range(len(«d»)):\n    if «d»[i] == ",":\n        acc += 1'),
        ("s[i:i + 3] for every third i", "遍历 i 在 范围(0, 长度(«d»), 3)：\n    和 += 长度(«d»[i:i + 3])",
         "for i in range(0, len(«d»), 3):\n    acc += len(«d»[i:i + 3])"),
        ("s[-i] for every i", '遍历 i 在 范围(1, 长度(«d») + 1)：\n    如果 «d»[-i] == ","：\n        和 += 1',
         'for i in range(1, len(«d») + 1):\n    if «d»[-i] == ",":\n        acc += 1'),
        ("反转(s), s == t", "t = 反转(反转(«d»))\n如果 t == «d»：\n    和 += 长度(t)", "t = «d»[::-1][::-1]\nif t == «d»:\n    acc += len(t)"),
    )
    for name, tvk, py in rows:
        for kind in TEXT_KINDS:
            yield Op("text", name, "片们 = [%s 遍历 i 在 范围(n)]\n«d» = 文本.拼接(片们, \",\")\n---\n%s\n---\n打印(和)" % (pieces[kind], tvk),
                     "pieces = [%s for i in range(n)]\n«d» = \",\".join(pieces)\n---\n%s\n---\nprint(acc)" % (pieces_py[kind], py),
                     kinds=(kind,), places=("local", "module") if name.startswith("s[i]") else ("local",), n=200000,
                     imports_tvk=("文本",))


def json_rows():
    """JSON written and read: lists of numbers and texts, a dict of many keys, a list of records."""
    values = (
        ("ints", "[i 遍历 i 在 范围(n)]", "[i for i in range(n)]"),
        ("fractions", "[i * 0.5 + 0.25 遍历 i 在 范围(n)]", "[i * 0.5 + 0.25 for i in range(n)]"),
        ("big ints", "[i + 9007199254740993 遍历 i 在 范围(n)]", "[i + 9007199254740993 for i in range(n)]"),
        ("ascii texts", '["k" + 文本(i) 遍历 i 在 范围(n)]', '["k" + str(i) for i in range(n)]'),
        ("中文 texts", '["键\\n" + 文本(i) 遍历 i 在 范围(n)]', '["键\\n" + str(i) for i in range(n)]'),
        ("a dict of n keys", '{"k" + 文本(i): i 遍历 i 在 范围(n)}', '{"k" + str(i): i for i in range(n)}'),
        ("records", '[{"id": i, "名": "名" + 文本(i), "分": i * 0.5, "标": ["a", "乙"], "空": 空, "真": 真} 遍历 i 在 范围(n)]',
         '[{"id": i, "名": "名" + str(i), "分": i * 0.5, "标": ["a", "乙"], "空": None, "真": True} for i in range(n)]'),
    )
    for what, tvk_value, py_value in values:
        yield Op("json", "json.转文本(%s)" % what, "«d» = %s\n---\n文 = json.转文本(«d»)\n---\n打印(长度(文))" % tvk_value,
                 "«d» = %s\n---\ntext = json.dumps(«d», ensure_ascii=False)\n---\nprint(len(text))" % py_value,
                 n=100000, imports_tvk=("json",), imports_py=("json",))
        yield Op("json", "json.解析(%s)" % what, "«d» = json.转文本(%s)\n---\n值 = json.解析(«d»)\n---\n打印(长度(值))" % tvk_value,
                 "«d» = json.dumps(%s, ensure_ascii=False)\n---\nvalue = json.loads(«d»)\n---\nprint(len(value))" % py_value,
                 n=100000, imports_tvk=("json",), imports_py=("json",))
    records_tvk, records_py = values[-1][1], values[-1][2]
    yield Op("json", "json.转文本(records, 2)", "«d» = %s\n---\n文 = json.转文本(«d», 2)\n---\n打印(长度(文))" % records_tvk,
             "«d» = %s\n---\ntext = json.dumps(«d», ensure_ascii=False, indent=2)\n---\nprint(len(text))" % records_py,
             n=50000, imports_tvk=("json",), imports_py=("json",))
    yield Op("json", "json.写文件, json.读文件 (records)",
             "«d» = %s\n---\njson.写文件(\"«dir»/记录.json\", «d»)\n值 = json.读文件(\"«dir»/记录.json\")\n---\n打印(长度(值))" % records_tvk,
             "«d» = %s\n---\nwith open(\"«dir»/记录.json\", \"w\", encoding=\"utf-8\") as f:\n    json.dump(«d», f, ensure_ascii=False)\n"
             "with open(\"«dir»/记录.json\", encoding=\"utf-8\") as f:\n    value = json.load(f)\n---\nprint(len(value))" % records_py,
             n=50000, imports_tvk=("json",), imports_py=("json",))


def regex_rows():
    """Regular expressions over a subject of n lines (ASCII or Chinese) and one last line."""
    rows = (
        ("正则.查找全部(literal)", '"E1"'),
        ("正则.查找全部(\\d+)", '"\\\\d+"'),
        ("正则.查找全部(\\d{4}-\\d{2}-\\d{2})", '"\\\\d{4}-\\\\d{2}-\\\\d{2}"'),
        ("正则.查找全部([a-z]+\\d*@[a-z]+\\.com)", '"[a-z]+\\\\d*@[a-z]+\\\\.com"'),
        ("正则.查找全部(alternation)", '"apple|banana|苹果|香蕉|ok|正常"'),
        ("正则.查找全部(\\b(\\w+) \\1\\b)", '"\\\\b(\\\\w+) \\\\1\\\\b"'),
        ("正则.查找全部(.*E2.*)", '".*E2.*"'),
    )
    for name, pattern in rows:
        yield Op("regex", name, "«d» = 文本.拼接(行们, \"\\n\") + \"\\n最后一行\"\n---\n和 += 长度(正则.查找全部(%s, «d»))\n---\n打印(和)" % pattern,
                 "«d» = \"\\n\".join(lines) + \"\\n最后一行\"\n---\nacc += len(re.findall(%s, «d»))\n---\nprint(acc)" % pattern,
                 kinds=tuple(LINES), n=20000, needs=("lines",), imports_tvk=("正则", "文本"), imports_py=("re",))
    others = (
        ("正则.替换((\\d+)-(\\d+)-(\\d+), \\3/\\2/\\1)", '和 += 长度(正则.替换("(\\\\d+)-(\\\\d+)-(\\\\d+)", "\\\\3/\\\\2/\\\\1", «d»))',
         'acc += len(re.sub("(\\\\d+)-(\\\\d+)-(\\\\d+)", "\\\\3/\\\\2/\\\\1", «d»))'),
        ("正则.搜索(the last line), 正则.分组", '和 += 长度(正则.搜索("最后一行", «d»)) + 长度(正则.分组("(最后)(一行)", «d»))',
         'acc += len(re.search("最后一行", «d»).group(0)) + len(re.search("(最后)(一行)", «d»).groups())'),
        ("正则.搜索(absent)", '和 += 长度(正则.搜索("不存在", «d»))', 'm = re.search("不存在", «d»)\nacc += len(m.group(0)) if m else 0'),
        ("正则.拆分(\\n)", '和 += 长度(正则.拆分("\\\\n", «d»))', 'acc += len(re.split("\\\\n", «d»))'),
        ("正则.匹配((.*\\n)*最后)", '如果 正则.匹配("([^\\\\n]*\\\\n)*最后", «d»)：\n    和 += 1',
         'if re.match("([^\\\\n]*\\\\n)*最后", «d»):\n    acc += 1'),
    )
    for name, tvk, py in others:
        yield Op("regex", name, "«d» = 文本.拼接(行们, \"\\n\") + \"\\n最后一行\"\n---\n%s\n---\n打印(和)" % tvk,
                 "«d» = \"\\n\".join(lines) + \"\\n最后一行\"\n---\n%s\n---\nprint(acc)" % py,
                 kinds=tuple(LINES), n=20000, needs=("lines",), imports_tvk=("正则", "文本"), imports_py=("re",))


def file_rows():
    """Files written and read by line, through the 文件 module and through file objects."""
    path = '"«dir»/行.txt"'
    written_tvk = "文件.写行(%s, 行们)" % path
    written_py = "with open(%s, \"w\", encoding=\"utf-8\") as f:\n    f.write(\"\".join(x + \"\\n\" for x in lines))" % path
    rows = (
        ("文件.写行(路径, 行们)", "", "文件.写行(%s, 行们)\n和 += 文件.文件大小(%s)" % (path, path),
         "", "with open(%s, \"w\", encoding=\"utf-8\") as f:\n    f.writelines(x + \"\\n\" for x in lines)\nacc += os.path.getsize(%s)" % (path, path)),
        ("文件.按行读(路径)", written_tvk, "和 += 长度(文件.按行读(%s))" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    acc += len(f.read().splitlines())" % path),
        ("文件.读文本(路径)", written_tvk, "和 += 长度(文件.读文本(%s))" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    acc += len(f.read())" % path),
        ("f.写行(行) each line", "", "用 打开(%s, \"写\") 为 f：\n    遍历 行 在 行们：\n        f.写行(行)\n和 += 文件.文件大小(%s)" % (path, path),
         "", "with open(%s, \"w\", encoding=\"utf-8\") as f:\n    for line in lines:\n        f.write(line + \"\\n\")\nacc += os.path.getsize(%s)" % (path, path)),
        ("遍历 行 在 f", written_tvk, "用 打开(%s) 为 f：\n    遍历 行 在 f：\n        和 += 长度(行)" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    for line in f:\n        acc += len(line) - 1" % path),
        ("f.读行() until 空", written_tvk, "用 打开(%s) 为 f：\n    行 = f.读行()\n    当 行 != 空：\n        和 += 长度(行)\n        行 = f.读行()" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    line = f.readline()\n    while line != \"\":\n        acc += len(line) - 1\n        line = f.readline()" % path),
        ("f.读所有行()", written_tvk, "用 打开(%s) 为 f：\n    和 += 长度(f.读所有行())" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    acc += len(f.readlines())" % path),
        ("f.读(1000) until \"\"", written_tvk, "用 打开(%s) 为 f：\n    块 = f.读(1000)\n    当 块 != \"\"：\n        和 += 长度(块)\n        块 = f.读(1000)" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    chunk = f.read(1000)\n    while chunk != \"\":\n        acc += len(chunk)\n        chunk = f.read(1000)" % path),
        ("f.读行(), f.位置() each line", written_tvk, "用 打开(%s) 为 f：\n    行 = f.读行()\n    当 行 != 空：\n        和 += f.位置() %% 7\n        行 = f.读行()" % path,
         written_py, "with open(%s, encoding=\"utf-8\") as f:\n    pos = 0\n    line = f.readline()\n    while line != \"\":\n        pos += len(line)\n        acc += pos %% 7\n        line = f.readline()" % path),
        ("文件.追加文本(路径, 行) each line", "文件.写文本(%s, \"\")" % path, "遍历 行 在 行们：\n    文件.追加文本(%s, 行 + \"\\n\")\n和 += 文件.文件大小(%s)" % (path, path),
         "open(%s, \"w\").close()" % path, "for line in lines:\n    with open(%s, \"a\", encoding=\"utf-8\") as f:\n        f.write(line + \"\\n\")\nacc += os.path.getsize(%s)" % (path, path)),
    )
    for name, setup_tvk, tvk, setup_py, py in rows:
        n = 2000 if "追加文本" in name else 50000
        yield Op("file", name, "%s\n---\n%s\n---\n打印(和)" % (setup_tvk, tvk), "%s\n---\n%s\n---\nprint(acc)" % (setup_py, py),
                 kinds=tuple(LINES), n=n, needs=("lines",), imports_tvk=("文件",), imports_py=("os",))


def other_library():
    """Other library work on a long text: encodings and digests."""
    rows = (
        ("编码.base64编码, 编码.base64解码", "和 += 长度(编码.base64编码(«d»)) + 长度(编码.base64解码(编码.base64编码(«d»)))",
         "acc += len(base64.b64encode(«d».encode())) + len(base64.b64decode(base64.b64encode(«d».encode())))"),
        ("编码.十六进制编码", "和 += 长度(编码.十六进制编码(«d»))", "acc += len(«d».encode().hex())"),
        ("加密.sha256", "和 += 长度(加密.sha256(«d»))", "acc += len(hashlib.sha256(«d».encode()).hexdigest())"),
    )
    for name, tvk, py in rows:
        yield Op("library", name, "«d» = 文本.拼接(行们, \"\\n\")\n---\n%s\n---\n打印(和)" % tvk,
                 "«d» = \"\\n\".join(lines)\n---\n%s\n---\nprint(acc)" % py, kinds=tuple(LINES), n=20000, needs=("lines",),
                 imports_tvk=("编码", "加密", "文本"), imports_py=("base64", "hashlib"))


def language():
    """The language's own work, for a baseline: calls, objects, errors caught, comprehensions."""
    rows = (
        ("a function called n times", "函数 加一(x)：\n    返回 x + 1", "遍历 j 在 范围(n)：\n    和 = 加一(和)",
         "def add_one(x):\n    return x + 1", "for j in range(n):\n    acc = add_one(acc)"),
        ("an error raised and caught n times", "", "遍历 j 在 范围(n)：\n    尝试：\n        抛出 值错误(\"坏\")\n    捕获 值错误：\n        和 += 1",
         "", "for j in range(n):\n    try:\n        raise ValueError(\"bad\")\n    except ValueError:\n        acc += 1"),
        ("a closure made and called n times", "", "遍历 j 在 范围(n)：\n    f = 函数(x)：x + j\n    和 += f(1) - j",
         "", "for j in range(n):\n    f = lambda x: x + j\n    acc += f(1) - j"),
    )
    for name, setup_tvk, tvk, setup_py, py in rows:
        yield Op("language", name, "%s\n---\n%s\n---\n打印(和)" % (setup_tvk, tvk), "%s\n---\n%s\n---\nprint(acc)" % (setup_py, py),
                 n=300000)


FAMILIES = (text_grown_then_read, list_grown_then_read, list_operations, dict_operations, set_operations, tallies,
            sorting, texts, json_rows, regex_rows, file_rows, other_library, language)


def idioms():
    """Every idiom of the sweep, in the order of its table."""
    for family in FAMILIES:
        for op in family():
            yield from op.idioms()


# ---------------------------------------------------------------------------------------------
# Running.

class Sample:
    """The runs of one side at one size: their times, what they printed, or why one failed."""

    def __init__(self):
        self.times = []
        self.output = None
        self.failure = None
        self.timeout = False

    @property
    def best(self):
        return min(self.times) if self.times else None


def gist(text):
    lines = [line.strip() for line in text.splitlines() if any(c.isalnum() for c in line)]
    if not lines:
        return ""
    return lines[0] if len(lines) == 1 else lines[0] + " … " + lines[-1]


def run_program(argv, cwd, cap):
    """Runs one program; returns (seconds, output without the time line) or raises RuntimeError
    ("timeout" or the reason it failed)."""
    try:
        done = subprocess.run(argv, cwd=cwd, capture_output=True, timeout=cap, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise RuntimeError("timeout")
    except OSError as error:
        raise RuntimeError(str(error))
    out = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise RuntimeError("exit status %d: %s" % (done.returncode, gist(done.stderr.decode(errors="replace") + "\n" + out)))
    kept, seconds = [], None
    for line in out.splitlines():
        if line.startswith(TIME_MARK + " "):
            wall, cpu = (float(word) for word in line.split()[1:3])
            seconds = wall if USE_WALL or cpu < 0 else cpu
        else:
            kept.append(line)
    if seconds is None:
        raise RuntimeError("printed no time line")
    return seconds, "\n".join(kept)


class Workspace:
    """A directory for one idiom's programs, trees and files, and how each side runs there."""

    def __init__(self, directory, interpreters, tree_tool):
        self.directory = directory
        self.interpreters = interpreters
        self.tree_tool = tree_tool

    def prepare(self, idiom, n):
        """Writes the programs at size n (and the walker's tree); returns {side: argv} or raises
        RuntimeError when the tree cannot be made (a syntax error of the generated program)."""
        tvk, py = idiom.programs(n, self.directory)
        paths = {}
        for side, text, suffix in (("tvk", tvk, ".tvk"), ("py", py, ".py")):
            paths[side] = os.path.join(self.directory, "p%d%s" % (n, suffix))
            with open(paths[side], "w", encoding="utf-8") as f:
                f.write(text)
        argv = {"python": [self.interpreters["python"], paths["py"]], "machine": [self.interpreters["tovik"], paths["tvk"]]}
        if self.tree_tool:
            tree = os.path.join(self.directory, "p%d.json" % n)
            with open(tree, "wb") as out:
                try:
                    made = subprocess.run([self.tree_tool, paths["tvk"]], stdout=out, stderr=subprocess.PIPE)
                except OSError as error:
                    raise RuntimeError("no tree: %s" % error)
            if made.returncode != 0:
                raise RuntimeError("no tree: " + gist(made.stderr.decode(errors="replace")))
            argv["walk"] = [self.interpreters["tovik"], "--walk", tree, paths["tvk"]]
        return argv


def nice(n):
    """n rounded to two significant digits, at least 1."""
    if n < 10:
        return max(1, int(round(n)))
    scale = 10 ** (int(math.log10(n)) - 1)
    return int(round(n / scale)) * scale


def calibrate(idiom, workspace, cap):
    """Chooses n so that CPython's run at 16n takes TARGET_LOW..TARGET_HIGH seconds, starting from the
    row's n (or, when no n gets there in five tries, the n that came closest); returns (n, the
    (seconds, output) of that run), or (n, RuntimeError) when CPython fails."""
    n = idiom.n
    seen = []
    good = None
    for _ in range(5):
        try:
            argv = workspace.prepare(idiom, n * SIZES[-1])
            seconds, output = run_program(argv["python"], workspace.directory, min(cap, CALIBRATION_CAP))
            seconds = max(seconds, 1e-9)
        except RuntimeError as error:
            if str(error) != "timeout" or n < 16:
                return n, error
            # The run's setup (not timed, but inside the cap) may be what took so long: an n that
            # ran already is kept rather than looked for again between it and this one.
            if good is not None:
                return good
            seconds, output = 4 * min(cap, CALIBRATION_CAP), None
        if output is not None and (good is None or abs(math.log(seconds / TARGET)) < abs(math.log(good[1][0] / TARGET))):
            good = n, (max(seconds, 1e-9), output)
        if TARGET_LOW <= seconds <= TARGET_HIGH:
            return n, (seconds, output)
        # A run that timed out gives no time to go by: cut n as if the work were quadratic.
        exponent = 2.0 if output is None else 1.0
        if output is not None:
            seen.append((n, max(seconds, 1e-5)))
            if len(seen) >= 2 and seen[-1][0] != seen[-2][0]:
                exponent = math.log(seen[-1][1] / seen[-2][1]) / math.log(seen[-1][0] / seen[-2][0])
                exponent = min(2.5, max(0.7, exponent))
        factor = (TARGET / seconds) ** (1 / exponent)
        factor = min(64.0, max(1 / 64.0, factor))
        new_n = nice(n * factor)
        if new_n == n and output is not None:
            return n, (seconds, output)
        n = min(new_n, n - 1) if output is None else new_n
    if good is None:
        return n, RuntimeError("timeout")
    return good


SIDES = ("python", "machine", "walk")
SIDE_TITLES = {"python": "CPython", "machine": "机器", "walk": "--walk"}


class Result:
    def __init__(self, idiom):
        self.idiom = idiom
        self.n = idiom.n
        self.samples = {side: {size: Sample() for size in SIZES} for side in SIDES}
        self.problem = None
        self.cuts = 0

    def growth(self, side, size):
        first, last = self.samples[side][SIZES[0]], self.samples[side][size]
        if first.best is None or last.best is None or first.best <= 0:
            return None
        return last.best / first.best

    def timed_out(self, side):
        return any(sample.timeout for sample in self.samples[side].values())

    def failed(self, side):
        return next((sample.failure for sample in self.samples[side].values() if sample.failure), None)

    def quadratic_in_python(self):
        g = self.growth("python", SIZES[-1])
        return g is not None and g > QUADRATIC

    def ratio(self, side):
        mine, base = self.growth(side, SIZES[-1]), self.growth("python", SIZES[-1])
        if mine is None or base is None or base <= 0:
            return None
        return mine / base

    def mismatches(self):
        notes = []
        for size in SIZES:
            printed = {side: self.samples[side][size].output for side in SIDES
                       if self.samples[side][size].output is not None}
            if len(set(printed.values())) > 1:
                notes.append("outputs differ at %dn: %s" % (size, ", ".join(
                    "%s %r" % (SIDE_TITLES[side], text[:60]) for side, text in printed.items())))
        return notes

    def flags(self):
        """Why the row is flagged ([] when it is not), for the tovik sides."""
        notes = []
        if self.problem:
            return [self.problem]
        for side in SIDES:
            if self.timed_out(side):
                mine, base = self.growth(side, SIZES[1]), self.growth("python", SIZES[1])
                if mine is not None and base is not None:
                    notes.append("%s timeout at %dn (×%d: %s, CPython %s)" % (SIDE_TITLES[side], SIZES[-1], SIZES[1],
                                                                            growth_text(mine), growth_text(base)))
                else:
                    notes.append("%s timeout" % SIDE_TITLES[side])
            elif self.failed(side):
                notes.append("%s failed: %s" % (SIDE_TITLES[side], self.failed(side)))
        notes += self.mismatches()
        if not self.quadratic_in_python():
            for side in SIDES[1:]:
                value = self.ratio(side)
                if value is not None and value > LIMIT:
                    notes.append("%s grows %.1f× CPython's" % (SIDE_TITLES[side], value))
        return notes

    def severity(self):
        """How bad a flagged row is, for the list at the end: timeouts and failures first."""
        if self.problem or any(self.timed_out(side) or self.failed(side) for side in SIDES):
            return float("inf")
        values = [self.ratio(side) for side in SIDES[1:]]
        return max([value for value in values if value is not None] or [0.0])


def measure(idiom, workspace, runs, cap, sides):
    """Times the idiom at each size on each side (measure_at). When a side cannot finish at n or 4n,
    the row is measured again at n / 16 (twice at most), so that its growth shows."""
    n, first = calibrate(idiom, workspace, cap)
    if isinstance(first, RuntimeError):
        result = Result(idiom)
        result.n = n
        result.samples["python"][SIZES[-1]].failure = str(first)
        result.problem = "CPython failed: %s" % first
        return result
    cuts = 0
    while True:
        result = measure_at(idiom, workspace, n, first, runs, cap, sides)
        result.cuts = cuts
        if cuts == 2 or n < 16 or not any(result.samples[side][size].timeout for side in sides for size in SIZES[:2]):
            return result
        n //= 16
        first = None
        cuts += 1


def measure_at(idiom, workspace, n, first, runs, cap, sides):
    """Times the idiom at n, 4n and 16n on each side, the rounds interleaved (after the first, only
    while the row looks flagged); `first` is CPython's run
    at 16n from the calibration, when there is one. A side that times out or fails at one size is not
    run at the larger ones, nor at 16n when its times at n and 4n foretell more than three caps."""
    result = Result(idiom)
    result.n = n
    argvs = {}
    try:
        for size in SIZES:
            argvs[size] = workspace.prepare(idiom, n * size)
    except RuntimeError as error:
        result.problem = str(error)
        return result
    if first is not None:
        python_last = result.samples["python"][SIZES[-1]]
        python_last.times.append(first[0])
        python_last.output = first[1]
    for round_number in range(runs):
        # One round settles a row that grows as CPython's does; a row that looks flagged gets the
        # other rounds, and the best times of all count.
        if round_number > 0 and not any("grows" in note for note in result.flags()):
            break
        for size in SIZES:
            for side in sides:
                sample = result.samples[side][size]
                if first is not None and side == "python" and size == SIZES[-1] and round_number == 0:
                    continue
                smaller = [result.samples[side][other] for other in SIZES if other < size]
                if sample.failure or sample.timeout or any(other.timeout or other.failure for other in smaller):
                    continue
                if len(smaller) >= 2 and smaller[0].best and smaller[-1].best:
                    t1, t2 = smaller[0].best, smaller[-1].best
                    foretold = t2 * (t2 / t1) ** (math.log(size / SIZES[-2]) / math.log(SIZES[-2] / SIZES[0]))
                    if foretold > 3 * cap:
                        sample.timeout = True
                        continue
                try:
                    seconds, output = run_program(argvs[size][side], workspace.directory, cap)
                except RuntimeError as error:
                    if str(error) == "timeout":
                        sample.timeout = True
                    else:
                        sample.failure = str(error)
                    continue
                sample.times.append(seconds)
                sample.output = output
    return result


COLUMNS = (("idiom", 66, True), ("n", 7, False),
           ("CPython 16n", 11, False), ("×4", 5, False), ("×16", 6, False),
           ("机器 16n", 10, False), ("×4", 5, False), ("×16", 6, False),
           ("walk 16n", 10, False), ("×4", 5, False), ("×16", 6, False),
           ("机器/Py", 8, False), ("walk/Py", 8, False), ("note", 0, True))


def width(text):
    import unicodedata
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def cell(text, size, left):
    pad = " " * max(0, size - width(text))
    return text + pad if left else pad + text


def table_row(texts):
    return "| " + " | ".join(cell(text, size, left) for text, (_, size, left) in zip(texts, COLUMNS)) + " |"


def seconds_text(sample):
    if sample.timeout:
        return "timeout"
    if sample.failure:
        return "failed"
    return "—" if sample.best is None else "%.3f" % sample.best


def growth_text(value):
    return "—" if value is None else ("%.1f" % value if value < 100 else "%.0f" % value)


def row_texts(result):
    texts = [result.idiom.name, str(result.n)]
    for side in SIDES:
        texts.append(seconds_text(result.samples[side][SIZES[-1]]))
        texts += [growth_text(result.growth(side, size)) for size in SIZES[1:]]
    quadratic = result.quadratic_in_python()
    for side in SIDES[1:]:
        value = result.ratio(side)
        mark = " !" if value is not None and value > LIMIT and not quadratic else ""
        if result.timed_out(side) or result.failed(side):
            mark = " !"
        texts.append(("—" if value is None else "%.2f" % value) + mark)
    notes = []
    if result.cuts:
        notes.append("n cut by %d: tovik-tl timed out at the n before" % (16 ** result.cuts))
    if quadratic:
        notes.append("CPython n²")
    notes += [note for note in result.flags() if "grows" not in note]
    texts.append("; ".join(notes))
    return texts


def main(args, interpreters, patterns, tree_tool, cap=CAP):
    """bench/run.py --scaling: every idiom (or those whose name holds one of `patterns`) at n, 4n and
    16n on CPython, the machine and the walker; prints the table and the flagged rows, worst first.
    Returns the exit status: 1 when a row is flagged."""
    global USE_WALL
    USE_WALL = args.wall
    chosen = [idiom for idiom in idioms() if not patterns or any(pattern in idiom.name for pattern in patterns)]
    if not chosen:
        sys.exit("no idiom's name holds %s; bench/scaling.py --list prints them" % " or ".join(patterns))
    sides = SIDES if tree_tool else SIDES[:2]
    print("%s; %d idioms; the best of %d runs at n, 4n and 16n; %s seconds of the timed work alone, read inside "
          "the program (no start-up, no setup); ×4 and ×16 are the time at 4n and 16n over the time at n; 机器/Py "
          "and walk/Py are the growth to 16n over CPython's, marked ! above %.1f; a run is capped at %g s" % (
              os.path.relpath(interpreters["tovik"], os.getcwd()), len(chosen), args.runs,
              "elapsed" if args.wall else "processor", LIMIT, cap))
    print(table_row([title for title, _, _ in COLUMNS]))
    print("|" + "|".join("-" * (max(3, size) + 2) for _, size, _ in COLUMNS) + "|")
    flagged = []
    with tempfile.TemporaryDirectory(prefix="tovik_scaling") as directory:
        workspace = Workspace(directory, interpreters, tree_tool)
        for idiom in chosen:
            result = measure(idiom, workspace, args.runs, cap, sides)
            print(table_row(row_texts(result)), flush=True)
            if result.flags():
                flagged.append(result)
            for entry in os.listdir(directory):
                os.remove(os.path.join(directory, entry))
    flagged.sort(key=lambda result: -result.severity())
    print()
    print("%d of %d idioms flagged%s" % (len(flagged), len(chosen), ", the worst first:" if flagged else ""))
    for result in flagged:
        print("    %-66s %s" % (result.idiom.name, "; ".join(result.flags())))
    return 1 if flagged else 0


def try_all(patterns, tovik, python, tree_tool):
    """--try: every idiom once at a small size, on each side; reports failures and disagreements."""
    bad = 0
    with tempfile.TemporaryDirectory(prefix="tovik_scaling") as directory:
        workspace = Workspace(directory, {"tovik": tovik, "python": python}, tree_tool)
        for idiom in idioms():
            if patterns and not any(pattern in idiom.name for pattern in patterns):
                continue
            n = max(4, min(idiom.n // 100, 300))
            try:
                argvs = workspace.prepare(idiom, n)
            except RuntimeError as error:
                print("! %s: %s" % (idiom.name, error))
                bad += 1
                continue
            outputs = {}
            for side, argv in argvs.items():
                try:
                    outputs[side] = run_program(argv, directory, 60)[1]
                except RuntimeError as error:
                    outputs[side] = "FAILED " + str(error)
            if len(set(outputs.values())) > 1 or any(text.startswith("FAILED") for text in outputs.values()):
                print("! %s: %s" % (idiom.name, outputs))
                bad += 1
            for entry in os.listdir(directory):
                os.remove(os.path.join(directory, entry))
    print("%d idioms with trouble" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    import argparse
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="The idiom table of bench/run.py --scaling.")
    parser.add_argument("--list", action="store_true", help="print the idioms' names")
    parser.add_argument("--try", dest="try_them", action="store_true",
                        help="run each idiom once at a small size and report failures and disagreements")
    parser.add_argument("--show", action="store_true", help="print the programs of the idioms named, at their n")
    parser.add_argument("--tovik", default=os.path.join(os.path.dirname(here), "build", "release", "tovik-tl"))
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("names", nargs="*")
    options = parser.parse_args()
    if options.list:
        for idiom in idioms():
            print(idiom.name)
    elif options.show:
        for idiom in idioms():
            if any(name in idiom.name for name in options.names):
                tvk, py = idiom.programs(idiom.n, "/tmp")
                print("=== %s\n%s\n--- python\n%s" % (idiom.name, tvk, py))
    elif options.try_them:
        tool = os.path.join(os.path.dirname(options.tovik), "tests", "walk_tree_json")
        sys.exit(try_all(options.names, os.path.abspath(options.tovik), options.python,
                         tool if os.access(tool, os.X_OK) else None))
    else:
        parser.print_help()
