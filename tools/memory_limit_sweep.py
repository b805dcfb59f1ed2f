#!/usr/bin/env python3
"""Runs scripts of several shapes under a sweep of address-space limits (`ulimit -v`) crossed with
stack limits (`ulimit -s`) on every road by which tovik-tl reads or runs a script, and counts how
each run ended. A run that ends by a signal is the fault the sweep looks for, on every road and
shape alike; so is a run that ends in a way its shape does not allow:

  recursion   recursions without end: the out-of-memory error or the call-depth error
  callback    recursions through a native's call back (a sort key, 映射, a 文本 method that
              formats itself): those, or the error of call backs nested too deep
  nesting     source nested deep (interpolations, brackets) or a long chain of operators: the
              syntax error of nesting too deep, the out-of-memory error, or the script's end
  ordinary    the examples and a script holding much: the script's end, or the out-of-memory error
              only where the walker ran out of memory under the same limits too
  smallest    one print, for the smallest limits a program starts under: the script's end or the
              out-of-memory error (a timed or sandboxed run's in its one document), on every road
  after_fill  scripts that fill the heap with a share of the limit (in a loop or a comprehension),
              or until memory runs out, free it, and then recurse, call back through a native or
              make one large list (the REPL: fill and free in one input, the rest in the next
              ones; a fill that runs out is an input of its own): wherever the fill fits, what
              follows runs as it does in the same script without the fill, under the same limits
              on the same road, to the byte
  after_failure  sessions that go on after an input that ran out of memory: the REPL, the debug
              adapter (a launch), the agent server and the language server (requests) take what
              worked, then a failing large input, then what worked again: the answers to what
              comes again are those of the same session without the failing input, to the byte
              (the durations aside)

The sessions' roads are repl, dap, mcp_run (the agent server, whatever its tools) and lsp.

Each road ends with its own status: 1 for a failed run, 0 for the REPL, which goes on with its
next input, for the debug adapter (whose program exits with 1), the language server and the agent
server. The language server, 格式化 and 源码静态检查 only read a script, and read every shape.

Under limits too small for the system's loader to start the program at all (status 127 and the
loader's own words) a run counts as not started, which is no fault: the program never ran.

usage: tools/memory_limit_sweep.py [--from KIB] [--to KIB] [--step KIB] [--limits KIB,...]
           [--stacks KIB|unlimited,...] [--roads NAME,...] [--shapes NAME,...] [--repeat N]
           [--jobs N] [--tovik PATH] [--log FILE]

The tree that --walk reads is written by walk_tree_json, built with the tests beside tovik-tl;
--walk skips a shape whose tree cannot be made (one the parser refuses).
"""
import argparse
import collections
import concurrent.futures
import glob
import itertools
import json
import os
import re
import resource
import select
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROADS = ("machine", "stdin", "walk", "debug", "debug_no_entry_stop", "dap", "dap_entry_stop", "repl", "mcp_run",
         "mcp_eval", "sandbox", "json_result", "lsp", "format", "check")
# Roads that only read the script.
READING_ROADS = ("lsp", "format", "check")
# How long one run may take before it counts as hung.
RUN_SECONDS = 300


def nested_interpolations(n):
    text = "1"
    for _ in range(n):
        text = "`{" + text + "}`"
    return "x = " + text + "\n打印(x)\n"


SHAPES = {
    "plain": ("recursion", "函数 深(n)：\n    返回 深(n + 1)\n\n深(0)\n"),
    # A closure that calls itself through the call that returns it.
    "closure": ("recursion", "函数 造()：\n    函数 内(n)：\n        返回 造()(n + 1)\n    返回 内\n\n造()(0)\n"),
    # A method that recurses through 超().
    "super": ("recursion", "类 甲：\n    函数 走(自身, n)：\n        返回 自身.走(n + 1)\n\n"
                           "类 乙 继承 甲：\n    函数 走(自身, n)：\n        返回 超().走(n + 1)\n\n乙().走(0)\n"),
    "sort_key": ("callback", "函数 k(x)：\n    返回 [x, x + 1].排序按(k)[0]\n\nk(1)\n"),
    "map": ("callback", "函数 m(x)：\n    返回 [x].映射(m)\n\nm(1)\n"),
    "text_method": ("callback", "类 甲：\n    函数 文本(自身)：\n        返回 `{自身}`\n\n打印(甲())\n"),
    "interpolations": ("nesting", nested_interpolations(3000)),
    "brackets": ("nesting", "x = " + "[" * 100000 + "]" * 100000 + "\n打印(长度(x))\n"),
    "chain": ("nesting", "x = 1" + "+1" * 999 + "\n打印(x)\n"),
    # Much held and nothing deep: the room the stacks were sized for goes to the heap.
    "holding": ("ordinary", "表 = []\n遍历 i 在 范围(200000)：\n    表.追加([i, 文本(i)])\n打印(长度(表))\n"),
    "one_line": ("smallest", "打印(1)\n"),
}

# The shapes that fill and free first: each a function of the limit (in KiB) and of whether the
# fill is there; the fill takes a share of the limit in texts of 1000 characters (some 1.15 KB
# each with their record), made in a loop or by a comprehension, or fills until memory runs out
# (an endless fill, share None). "填完" marks where what follows the fill begins.
FILLS = {
    "loop": "块 = []\n令 i = 0\n当 i < %d：\n    块.追加(\"x\" * 1000)\n    i += 1\n",
    "comprehension": "块 = [\"x\" * 1000 遍历 _ 在 范围(%d)]\n",
    "endless": "块 = []\n当 真：\n    块.追加(\"x\" * 1000 + 文本(长度(块)))\n",
}


def fill_text(how, share, kib, with_fill):
    # Without the fill, a fill of nothing in the same words: the REPL reads the same inputs.
    if not with_fill:
        return "块 = []\n" if share is None else FILLS[how] % 0
    return FILLS[how] if share is None else FILLS[how] % int(kib * share / 1.15)


def filled(share, rest, how="loop"):
    def source(kib, with_fill=True):
        return fill_text(how, share, kib, with_fill) + "块 = 空\n打印(\"填完\")\n" + rest(kib)
    source.how, source.share, source.rest = how, share, rest
    return source


# The length of one large list: 2/5 of the limit, which fits without a fill (after a fill that
# needs half the limit too), or 1/4 (beside the rest of what works in a session).
def large_length(kib, share=0.4):
    return int(kib * 1024 * share / 16)


def large_list(kib, share=0.4):
    """One large list, made after the fill is freed."""
    return "大 = [0] * %d\n打印(长度(大))\n" % large_length(kib, share)


RECURSION = "函数 深(n)：\n    如果 n == 0：\n        返回 0\n    返回 1 + 深(n - 1)\n"
CALL_BACK = "函数 回(n)：\n    如果 n == 0：\n        返回 0\n    返回 [n].映射(函数(x)：回(x - 1) + 1)[0]\n"
FILLED = {
    # The example of the room that never came back: a fill freed, then 3,000 calls deep.
    "fill_recurse": filled(0.5, lambda kib: RECURSION + "打印(深(3000))\n"),
    "fill_most_recurse": filled(0.7, lambda kib: RECURSION + "打印(深(3000))\n"),
    # As deep as the limit allows without the fill, or failing as it does there.
    "fill_deep": filled(0.4, lambda kib: RECURSION + "打印(深(20000))\n"),
    # Calls back from a native nested 100 deep.
    "fill_call_back": filled(0.5, lambda kib: CALL_BACK + "打印(回(100))\n"),
    # One large list where the fill was.
    "fill_large": filled(0.5, large_list),
    # A comprehension's list: the same, and 3,000 calls deep.
    "comprehension_large": filled(0.4, large_list, "comprehension"),
    "comprehension_recurse": filled(0.5, lambda kib: RECURSION + "打印(深(3000))\n", "comprehension"),
    # A fill that runs out: the run ends there; the REPL goes on with what follows.
    "endless_fill_then": filled(None, lambda kib: RECURSION + "打印(深(3000))\n" + large_list(kib), "endless"),
}
# The REPL takes the fill and the free as one input, then each call as an input of its own.
REPL_INPUTS = {
    "fill_recurse": ("打印(深(3000))", "打印(深(6000))"),
    "fill_most_recurse": ("打印(深(3000))",),
    "fill_deep": ("打印(深(20000))",),
    "fill_call_back": ("打印(回(100))", "打印(回(150))"),
}
for name in FILLED:
    SHAPES[name] = ("after_fill", None)


def repl_text(shape, kib, with_fill):
    """What the REPL reads for a fill-then shape: the fill (and the free, when the fill ends) as one
    input, the rest one input each."""
    source = FILLED[shape]
    if shape in REPL_INPUTS:
        text = source(kib, with_fill).split("打印(深(")[0].split("打印(回(")[0]
        return text + "\n" + "\n".join(REPL_INPUTS[shape]) + "\n"
    # A blank line ends an input; a definition and the fill are one each.
    rest = source.rest(kib)
    definitions, calls = "", rest
    if rest.startswith("函数"):
        cut = rest.index("\n打印") + 1
        definitions, calls = rest[:cut] + "\n", rest[cut:]
    fill = fill_text(source.how, source.share, kib, with_fill)
    if source.share is None:
        # The fill that runs out is an input of its own; the free and what follows go on.
        head = fill + "\n块 = 空\n\n打印(\"填完\")\n"
    else:
        # A block that a blank line ends keeps the fill and the free one input, as a script
        # keeps them together: what an input between them kept would lie above the fill.
        head = "如果 真：\n" + "".join("    " + line + "\n" for line in fill.splitlines()) + "块 = 空\n打印(\"填完\")\n\n"
    return head + definitions + "".join(line + "\n\n" for line in calls.splitlines())


def filled_expression(kib, with_fill=True, large=False):
    """The agent server's evaluation: one expression that holds a fill, lets it go, then calls back
    (or makes one large list)."""
    count = int(kib * 0.5 / 1.15) if with_fill else 0
    after = "长度([0] * %d)" % large_length(kib) if large else "[1, 2, 3].映射(函数(x)：x * 2)"
    return "[长度([\"x\" * 1000 遍历 _ 在 范围(%d)]) > -1, %s]" % (count, after)


def shape_source(shape, kib, road, with_fill=True):
    category, source = SHAPES[shape]
    if category != "after_fill":
        return source
    if road == "mcp_eval":
        return filled_expression(kib, with_fill, FILLED[shape].rest is large_list)
    if road == "repl":
        return repl_text(shape, kib, with_fill)
    return FILLED[shape](kib, with_fill)


for example in sorted(glob.glob(os.path.join(ROOT, "examples", "*.tvk"))):
    with open(example, encoding="utf-8") as f:
        SHAPES["example:" + os.path.basename(example)[:-4]] = ("ordinary", f.read())


def framed(body):
    data = body.encode()
    return b"Content-Length: %d\r\n\r\n" % len(data) + data


def read_until(proc, out, done, deadline):
    """Reads the process's output onto `out` until done(out), its end or the deadline."""
    while not done(out) and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
    return out


def finish(proc, out, deadline):
    """Closes the input, reads what is left and waits; kills a process past the deadline."""
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    out = read_until(proc, out, lambda _: False, deadline)
    try:
        proc.wait(max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return out, True
    return out, False


def send(proc, data):
    try:
        proc.stdin.write(data)
        proc.stdin.flush()
    except BrokenPipeError:
        pass


def run_dap(proc, path, stop_at_entry, deadline):
    """Drives the adapter through one launch; its input stays open until the session ends (an
    input that ends stops the run first) or the launch is refused."""
    send(proc, framed('{"seq": 1, "type": "request", "command": "initialize", "arguments": {}}') +
         framed('{"seq": 2, "type": "request", "command": "launch", "arguments": {"program": %s, '
                '"stopOnEntry": %s}}' % (json.dumps(path), json.dumps(stop_at_entry))) +
         framed('{"seq": 3, "type": "request", "command": "configurationDone"}'))
    ended = lambda out: b'"event": "terminated"' in out or b'"success": false' in out
    out = read_until(proc, b"", lambda out: ended(out) or (stop_at_entry and b'"event": "stopped"' in out), deadline)
    if stop_at_entry and not ended(out):
        send(proc, framed('{"seq": 4, "type": "request", "command": "continue", "arguments": {"threadId": 1}}'))
        out = read_until(proc, out, ended, deadline)
    return finish(proc, out, deadline)


def run_lsp(proc, source, deadline):
    """Opens the script in the language server, asks for its symbols (which the server answers
    after the document is read, whether it could publish diagnostics or not) and ends the
    session."""
    uri = "file:///sweep.tvk"
    send(proc, framed('{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}}') +
         framed('{"jsonrpc": "2.0", "method": "initialized", "params": {}}') +
         framed(json.dumps({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
             "uri": uri, "languageId": "tovik", "version": 1, "text": source}}})) +
         framed(json.dumps({"jsonrpc": "2.0", "id": 2, "method": "textDocument/documentSymbol",
                            "params": {"textDocument": {"uri": uri}}})))
    out = read_until(proc, b"", lambda out: b'"id": 2' in out, deadline)
    send(proc, framed('{"jsonrpc": "2.0", "id": 3, "method": "shutdown"}') +
         framed('{"jsonrpc": "2.0", "method": "exit"}'))
    return finish(proc, out, deadline)


def mcp_call(tool, arguments):
    return (json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                        "params": {"name": tool, "arguments": arguments}}) + "\n").encode()


def ending(text):
    """What ended a run that did not end as a script's end: the limit it met, or None."""
    if "内存不够用了" in text:
        return "out of memory"
    if "调用层数太深" in text:
        return "call depth"
    if "回调嵌套太深" in text:
        return "nested call backs"
    if "嵌套得太深" in text or "表达式太长" in text:
        return "nesting"
    return None


def launch(tovik, road, source, path, tree, kib, stack):
    """Runs one road on one script under the limits: its output, whether it hung, its status."""
    commands = {
        "machine": ([path], b""),
        "stdin": (["--stdin"], source.encode()),
        "walk": (["--walk", tree or "", path], b""),
        "debug": (["调试", path], "继续\n".encode()),
        "debug_no_entry_stop": (["调试", "--不停在入口", path], b""),
        "repl": ([], (source + "\n打印(\"还在\")\n").encode()),
        "dap": (["dap"], None),
        "dap_entry_stop": (["dap"], None),
        "lsp": (["lsp"], None),
        "mcp_run": (["mcp"], mcp_call("run_script", {"script": source, "timeout": 60})),
        "mcp_eval": (["mcp"], mcp_call("eval_expr", {"expr": source})),
        "sandbox": ([path, "--sandbox", "--timeout", "60"], b""),
        "json_result": ([path, "--json-result", "--timeout", "60"], b""),
        "format": (["格式化", path], b""),
        "check": (["源码静态检查", path], b""),
    }
    words, stdin = commands[road]
    proc, history = start(tovik, words, kib, stack)
    deadline = time.monotonic() + RUN_SECONDS
    if road.startswith("dap"):
        out, hung = run_dap(proc, path, road == "dap_entry_stop", deadline)
    elif road == "lsp":
        out, hung = run_lsp(proc, source, deadline)
    else:
        send(proc, stdin)
        out, hung = finish(proc, b"", deadline)
    os.unlink(history)
    return out.decode("utf-8", "replace"), hung, proc.returncode


def start(tovik, words, kib, stack):
    """tovik-tl with these words under the limits; the process and the REPL's history file."""
    limit = kib * 1024

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        stack_bytes = resource.RLIM_INFINITY if stack == "unlimited" else int(stack) * 1024
        resource.setrlimit(resource.RLIMIT_STACK, (stack_bytes, resource.RLIM_INFINITY))

    # Each REPL keeps a history of its own: one shared by every run would
    # grow with every deep shape fed to it, and its reading would run the
    # next session out of memory before its first input.
    history = tempfile.NamedTemporaryFile(prefix="sweep_history", delete=False)
    history.close()
    env = dict(os.environ, TOVIK_HISTORY=history.name)
    proc = subprocess.Popen([tovik] + words, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            preexec_fn=limited, env=env)
    return proc, history.name


# Sessions that go on after an input that ran out of memory. Each shape gives, for the limit (in
# KiB), what works on each road and the failing input; run_session compares what works, given
# again after the failing input, with the same session without it.
ENDLESS_FILL = FILLS["endless"]
LOCAL_ENDLESS_FILL = "函数 填()：\n    块 = []\n    当 真：\n        块.追加(\"x\" * 1000 + 文本(长度(块)))\n\n填()\n"


def source_of(kib, share):
    """A source of `share` of the limit, in long lines: formatting or checking it takes some
    hundred times its size."""
    unit = "x = 1" + " + 1" * 250 + "\n"
    return unit * int(kib * 1024 * share / len(unit) + 1)


def large_source(kib):
    """A source whose formatting or checking needs more than the limit."""
    return source_of(kib, 1 / 50)


def working_script(kib):
    """Calls as deep as a fresh start runs them under the limit, and one large list."""
    return RECURSION + "打印(深(%d))\n" % min(kib // 3, 50000) + large_list(kib, 0.25)


# The failing input of each shape on each road (none where the shape has no such input there).
SESSIONS = {
    # A fill that runs out, held by a global (the REPL frees it next) or by a call's local.
    "session_endless_fill": {
        "repl": lambda kib: ENDLESS_FILL + "\n块 = 空\n\n",
        "dap": lambda kib: ENDLESS_FILL,
        "mcp_run": lambda kib: [("eval_expr", {"expr": "[\"x\" * 1000 遍历 _ 在 范围(10000000000)]"}),
                                ("run_script", {"script": ENDLESS_FILL, "timeout": 60})],
    },
    "session_local_endless_fill": {
        "repl": lambda kib: LOCAL_ENDLESS_FILL + "\n",
        "dap": lambda kib: LOCAL_ENDLESS_FILL,
    },
    # A large source the server itself cannot format or check: twice what works, which fails late,
    # and far more, which may fail early.
    "session_large_source": {
        "mcp_run": lambda kib: [("format_source", {"source": source_of(kib, 1 / 150)}),
                                ("check_source", {"source": source_of(kib, 1 / 150)}),
                                ("format_source", {"source": large_source(kib)})],
        "lsp": lambda kib: source_of(kib, 1 / 150),
    },
}
for name in SESSIONS:
    SHAPES[name] = ("after_failure", None)


def session_inputs(road, kib, failing):
    """What the road takes: what works, the failing input (when `failing`), what works again."""
    big = large_length(kib, 0.25)
    if road == "repl":
        works = (RECURSION + "\n打印(深(%d))\n\n大 = [0] * %d\n\n打印(长度(大))\n\n大 = 空\n\n" %
                 (min(kib // 3, 50000), big))
        return works + (failing or "") + "打印(\"再来\")\n\n" + works
    if road == "dap":
        return [working_script(kib)] + ([failing] if failing else []) + [working_script(kib)]
    # The servers: a source formatted (its work takes a good part of the limit), and on the agent server
    # a script run and an expression evaluated in children of its own.
    if road == "mcp_run":
        works = [("format_source", {"source": source_of(kib, 1 / 300)}),
                 ("run_script", {"script": working_script(kib), "timeout": 60}),
                 ("eval_expr", {"expr": "[长度([0] * %d), [1, 2, 3].映射(函数(x)：x * 2)]" % big})]
        return works + (failing or []) + works
    # lsp: each document opened, formatted and listed.
    return [source_of(kib, 1 / 300)] + ([failing] if failing else []) + [source_of(kib, 1 / 300)]


def framed_messages(out):
    """The JSON messages of a stream of framed ones, as far as they came whole."""
    messages = []
    while True:
        head, _, rest = out.partition(b"\r\n\r\n")
        length = re.search(rb"Content-Length: ([0-9]+)", head)
        if not length or len(rest) < int(length.group(1)):
            return messages
        messages.append(json.loads(rest[:int(length.group(1))]))
        out = rest[int(length.group(1)):]


def drive_dap_session(proc, paths, deadline):
    """One adapter, one launch after another: the output and exit code of each."""
    send(proc, framed('{"seq": 1, "type": "request", "command": "initialize", "arguments": {}}'))
    ended = lambda out: b'"event": "terminated"' in out or b'"success": false' in out
    runs, out = [], b""
    for n, path in enumerate(paths):
        send(proc, framed('{"seq": %d, "type": "request", "command": "launch", "arguments": {"program": %s, '
                          '"stopOnEntry": false}}' % (10 * n + 2, json.dumps(path))) +
             framed('{"seq": %d, "type": "request", "command": "configurationDone"}' % (10 * n + 3)))
        out = read_until(proc, b"", ended, deadline)
        messages = framed_messages(out)
        said = "".join(m["body"]["output"] for m in messages if m.get("event") == "output")
        codes = [m["body"]["exitCode"] for m in messages if m.get("event") == "exited"]
        runs.append("%s\nexit %s" % (said, codes))
        if not ended(out):
            break
    rest, hung = finish(proc, out, deadline)
    return runs, hung


def mapped_kib(pid):
    """What the process maps now (VmSize), in KiB; 0 where it cannot be read."""
    try:
        with open("/proc/%d/status" % pid) as f:
            return next((int(line.split()[1]) for line in f if line.startswith("VmSize:")), 0)
    except OSError:
        return 0


def drive_lsp_session(proc, documents, deadline, idle):
    """Each document opened, formatted, listed (the last two answered with ids of their own) and
    closed: the answers, as the client reads them."""
    send(proc, framed('{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}}') +
         framed('{"jsonrpc": "2.0", "method": "initialized", "params": {}}'))
    answers = []
    for n, text in enumerate(documents):
        uri = "file:///sweep%d.tvk" % n
        document = {"textDocument": {"uri": uri}}
        send(proc, framed(json.dumps({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
                 "uri": uri, "languageId": "tovik", "version": 1, "text": text}}})) +
             framed(json.dumps({"jsonrpc": "2.0", "id": 10 * n + 2, "method": "textDocument/formatting",
                                "params": dict(document, options={"tabSize": 4, "insertSpaces": True})})) +
             framed(json.dumps({"jsonrpc": "2.0", "id": 10 * n + 3, "method": "textDocument/documentSymbol",
                                "params": document})))
        out = read_until(proc, b"", lambda out: b'"id": %d' % (10 * n + 3) in out, deadline)
        send(proc, framed(json.dumps({"jsonrpc": "2.0", "method": "textDocument/didClose", "params": document})))
        # The answers without their ids and uris, which differ by place alone.
        answers.append(re.sub(rb'"id": [0-9]+|sweep[0-9]+', b"", re.sub(rb"Content-Length: [0-9]+", b"", out))
                       .decode("utf-8", "replace"))
    # Idle once the last document is closed.
    send(proc, framed('{"jsonrpc": "2.0", "id": 998, "method": "shutdown"}'))
    read_until(proc, b"", lambda out: b'"id": 998' in out, deadline)
    idle.append(mapped_kib(proc.pid))
    send(proc, framed('{"jsonrpc": "2.0", "method": "exit"}'))
    rest, hung = finish(proc, b"", deadline)
    return answers, hung


def run_session(tovik, work, road, shape, kib, stack):
    """How a session that goes on after a failing input ended: as without it, or not."""
    failing = SESSIONS[shape].get(road)
    if failing is None:
        return "ok, no such input on this road"
    endings, idle = [], []
    for with_failure in (True, False):
        inputs = session_inputs(road, kib, failing(kib) if with_failure else None)
        words = {"repl": [], "dap": ["dap"], "mcp_run": ["mcp"], "lsp": ["lsp"]}[road]
        proc, history = start(tovik, words, kib, stack)
        deadline = time.monotonic() + RUN_SECONDS
        if road == "repl":
            send(proc, inputs.encode())
            out, hung = finish(proc, b"", deadline)
            text = out.decode("utf-8", "replace")
            at = text.find("再来")
            answers = [text[at:] if at >= 0 else text]
        elif road == "dap":
            paths = []
            for source in inputs:
                paths.append(os.path.join(work, "%s_%d_%s_%d.tvk" % (shape, kib, stack, next(RUN_NUMBERS))))
                with open(paths[-1], "w", encoding="utf-8") as f:
                    f.write(source)
            answers, hung = drive_dap_session(proc, paths, deadline)
            answers = answers[-1:] if len(answers) == len(inputs) else ["the session ended early: %r" % answers]
            text = "".join(answers)
        elif road == "mcp_run":
            # One request at a time, its answer read before the next is sent: an answer as large
            # as its source fills the pipe while the next request does.
            out = b""
            for tool, arguments in inputs:
                send(proc, mcp_call(tool, arguments))
                count = out.count(b"\n") + 1
                out = read_until(proc, out, lambda out: out.count(b"\n") >= count, deadline)
            idle.append(mapped_kib(proc.pid))
            out, hung = finish(proc, out, deadline)
            text = out.decode("utf-8", "replace")
            lines = text.splitlines()
            answers = [re.sub(r'(\\?"duration_ms\\?": )[0-9.e+-]+', r"\1…", line) for line in lines[-3:]]
            if len(lines) != len(inputs):
                answers.append("%d answers to %d requests" % (len(lines), len(inputs)))
        else:
            answers, hung = drive_lsp_session(proc, inputs, deadline, idle)
            text = "".join(answers)
            answers = answers[-1:]
        os.unlink(history)
        fault = signal_or_hang(text, hung, proc.returncode)
        if fault:
            return fault
        if proc.returncode != 0:
            return "wrong: status %d, %s" % (proc.returncode, text[-300:].replace("\n", " "))
        endings.append(answers)
    if endings[0] != endings[1]:
        return "wrong: differs from the session without the failing input: %s || %s" % (
            str(endings[0])[-300:].replace("\n", " "), str(endings[1])[-300:].replace("\n", " "))
    # A server idle after the same last requests holds about as much with the failed one before them
    # as without it: what that one held went back. The heap keeps up to its spare room, a quarter
    # of the room, free at its top on purpose (support/address_space.h).
    if len(idle) == 2 and idle[0] > idle[1] + kib // 4:
        return "wrong: idle, it maps %d KiB after the failing input, %d KiB without it" % tuple(idle)
    return "ok, ran as without the failed input"


def after_marker(road, text):
    """What a run printed once its fill was freed, without what differs between any two runs (the
    documents' times); none when the run never got there."""
    at = text.find("填完")
    if road == "mcp_eval":
        at = text.find('"result"')
    if at < 0:
        return None
    rest = text[at:]
    rest = re.sub(r'(\\?"duration_ms\\?": )[0-9.e+-]+', r"\1…", rest)
    return rest


def signal_or_hang(text, hung, status):
    """The fault of a run that ended by a signal (its own or a child's) or never ended; None otherwise."""
    if status < 0 and not hung:
        return "signal %d" % -status
    if "子进程异常退出" in text or "运行被信号" in text:
        return "signal in a child: " + text[-200:].replace("\n", " ")
    if hung:
        return "wrong: no end within %d s" % RUN_SECONDS
    return None


def not_started(text, status):
    """Whether the system's loader refused to start the program (no room to map it, its libraries
    or their thread data): status 127 and none of the program's own words."""
    return status == 127 and "内存" not in text and not text.lstrip().startswith("{")


RUN_NUMBERS = itertools.count()


def run_after_fill(tovik, work, road, shape, kib, stack):
    """How a fill-then shape ended: as the same script without the fill does, or not."""
    outputs = []
    for with_fill in (True, False):
        source = shape_source(shape, kib, road, with_fill)
        # A name of its own for every run: repeats of one case run at once,
        # and one writing the script would truncate it under another.
        base = os.path.join(work, "%s_%d_%s_%s_%d" % (shape, kib, stack, "filled" if with_fill else "bare",
                                                      next(RUN_NUMBERS)))
        path, tree = base + ".tvk", None
        with open(path, "w", encoding="utf-8") as f:
            f.write(source)
        if road == "walk":
            tree = base + ".json"
            with open(tree, "w") as f:
                if subprocess.run([os.path.join(os.path.dirname(tovik), "tests", "walk_tree_json"), path],
                                  stdout=f, stderr=subprocess.DEVNULL).returncode != 0:
                    return "wrong: no tree"
        text, hung, status = launch(tovik, road, source, path, tree, kib, stack)
        fault = signal_or_hang(text, hung, status)
        if fault:
            return fault
        outputs.append((after_marker(road, text), status, text))
    (filled_rest, filled_status, filled_text), (bare_rest, bare_status, bare_text) = outputs
    if filled_rest is None:
        if ending(filled_text) != "out of memory":
            return "wrong: the fill failed otherwise: " + filled_text[-300:].replace("\n", " ")
        return "ok, fill did not fit"
    if road == "mcp_eval":
        # The expression's value holds the fill's own answer: its failure is the fill's.
        if '\\"ok\\": true' not in filled_rest:
            return "ok, fill did not fit" if ending(filled_text) == "out of memory" else "wrong: " + filled_rest[:300]
        expected = "[true, %d]" % large_length(kib) if FILLED[shape].rest is large_list else "[true, [2, 4, 6]]"
        return "ok, ran" if expected in filled_rest else "wrong: " + filled_rest[:300]
    if filled_rest != bare_rest or filled_status != bare_status:
        return "wrong: differs from the run without the fill: %s || %s" % (
            filled_rest[-300:].replace("\n", " "), (bare_rest or bare_text)[-300:].replace("\n", " "))
    return "ok, ran as without the fill"


def run(tovik, files, road, shape, kib, stack, work=None):
    """How one run ended: "signal N", "wrong: ..." or "ok, " with what ended it."""
    category, source = SHAPES[shape]
    if category == "after_fill":
        return run_after_fill(tovik, work, road, shape, kib, stack)
    if category == "after_failure":
        return run_session(tovik, work, road, shape, kib, stack)
    path, tree = files[shape]
    text, hung, returncode = launch(tovik, road, source, path, tree, kib, stack)
    fault = signal_or_hang(text, hung, returncode)
    if fault:
        return fault
    if not_started(text, returncode):
        return "ok, not started"
    ended = ending(text)
    if road == "repl" and returncode == 1 and ended == "out of memory" and "青简>" not in text:
        # A REPL short of memory before its first prompt ends as a command that cannot start.
        return "ok, out of memory before the first input"
    if road.startswith("dap"):
        launched = '"exitCode": 0' in text or '"exitCode": 1' in text or '"success": false' in text
        ran = '"exitCode": 0' in text
        # An adapter that cannot read the program for want of memory ends as
        # the command line does.
        status = 1 if not launched and ended == "out of memory" else 0
        launched = launched or status == 1
    elif road.startswith("mcp"):
        launched, ran, status = '"result"' in text, '\\"ok\\": true' in text, 0
    elif road == "repl":
        launched, ran, status = "还在" in text, ended is None, 0
    elif road in ("sandbox", "json_result"):
        # One document for every outcome; the run's error is in it.
        launched, ran = text.lstrip().startswith("{"), '"ok": true' in text
        status = 0 if ran else 1
    elif road == "lsp":
        # A document the server could not read for want of memory goes
        # without diagnostics; the server goes on and ends as asked.
        launched, ran, status = True, "publishDiagnostics" in text, 0
        if not ran and ended is None:
            return "ok, no diagnostics"
    else:
        launched, ran = True, returncode == 0
        status = returncode if ran else 1
    if road in READING_ROADS:
        # A script is read to its end or refused with its error, whatever it would do when run.
        ran = ran and ended is None
    allowed = {
        "recursion": ("out of memory", "call depth"),
        "callback": ("out of memory", "call depth", "nested call backs"),
        "nesting": ("out of memory", "nesting"),
        "ordinary": ("out of memory",),
        "smallest": ("out of memory",),
    }[category]
    if road in READING_ROADS:
        allowed = ("out of memory", "nesting")
    if not launched or returncode != status:
        return "wrong: status %d, %s" % (returncode, text[-300:].replace("\n", " "))
    if ran and (category in ("nesting", "ordinary", "smallest") or road in READING_ROADS):
        return "ok, ran"
    if ended not in allowed:
        return "wrong: %s" % text[-300:].replace("\n", " ")
    return "ok, " + ended


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--from", dest="low", type=int, default=20000)
    parser.add_argument("--to", dest="high", type=int, default=200000)
    parser.add_argument("--step", type=int, default=1000)
    parser.add_argument("--limits", help="a list of limits in KiB instead of the range")
    parser.add_argument("--stacks", default="64,256,8192,unlimited")
    parser.add_argument("--roads", "--engines", dest="roads", default=",".join(ROADS))
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    parser.add_argument("--log", help="a file every run's ending is written to as it comes")
    args = parser.parse_args()
    tovik = os.path.abspath(args.tovik)
    limits = ([int(k) for k in args.limits.split(",")] if args.limits
              else list(range(args.low, args.high + 1, args.step)))
    stacks, roads, shapes = args.stacks.split(","), args.roads.split(","), args.shapes.split(",")
    work = tempfile.mkdtemp(prefix="memory_limit_sweep")
    files = {}
    for shape in shapes:
        if SHAPES[shape][0] in ("after_fill", "after_failure"):
            files[shape] = (None, None)
            continue
        base = os.path.join(work, shape.replace(":", "_"))
        path, tree = base + ".tvk", base + ".json"
        with open(path, "w", encoding="utf-8") as f:
            f.write(SHAPES[shape][1])
        made = False
        if "walk" in roads:
            with open(tree, "w") as f:
                made = subprocess.run([os.path.join(os.path.dirname(tovik), "tests", "walk_tree_json"), path],
                                      stdout=f, stderr=subprocess.DEVNULL).returncode == 0
        files[shape] = (path, tree if made else None)
    runs = [(r, s, k, st) for r in roads for s in shapes for k in limits for st in stacks for _ in range(args.repeat)
            if not (r == "walk" and files[s][1] is None and SHAPES[s][0] != "after_fill")
            and not (r in READING_ROADS and SHAPES[s][0] in ("recursion", "callback", "after_fill"))
            and not (SHAPES[s][0] == "after_failure" and r not in SESSIONS[s])]
    counts, endings = collections.Counter(), {}
    log = open(args.log, "w") if args.log else None

    def timed(r):
        start = time.monotonic()
        return run(tovik, files, *r, work=work), time.monotonic() - start

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for (road, shape, kib, stack), (ended, seconds) in zip(runs, pool.map(timed, runs)):
            counts[road, shape, ended.split(":")[0]] += 1
            endings[road, shape, kib, stack] = ended
            if log:
                log.write("%s %s %d %s %.2fs: %s\n" % (road, shape, kib, stack, seconds, ended))
                log.flush()
    # An ordinary script runs to its end on every road where the walker runs it.
    faults = ["%s %s ulimit -v %d -s %s: %s" % (r, s, k, st, e) for (r, s, k, st), e in sorted(endings.items())
              if not e.startswith("ok")]
    for (road, shape, kib, stack), ended in sorted(endings.items()):
        walked = endings.get(("walk", shape, kib, stack))
        if SHAPES[shape][0] == "ordinary" and walked == "ok, ran" and ended == "ok, out of memory":
            faults.append("%s %s ulimit -v %d -s %s: out of memory where the walker ran it" % (road, shape, kib, stack))
    for (road, shape, ended), n in sorted(counts.items()):
        print("%-20s %-24s %-22s %d" % (road, shape, ended, n))
    print("\n".join(faults))
    signals = sum(n for (_, _, e), n in counts.items() if e.startswith("signal"))
    print("runs: %d, signals: %d, faults: %d" % (len(runs), signals, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    raise SystemExit(main())
