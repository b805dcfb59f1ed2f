#!/usr/bin/env python3
"""Times the language server on one generated document of about 5,000 lines: how
long after an incremental edit its diagnostics arrive, and how long the
requests that re-read the whole document (semantic tokens, completion,
formatting) take on it. Each row gives the median and the best elapsed
time from the write of the message to the read of its answer, and the
server's mean CPU time per message (which moves far less on a busy machine).

With --batch N (repeatable), it then sends one didChange of N changes spread
evenly from the top of the document to the bottom, each against the text the
one before left (a replace-all is such a batch): a blank put at the end of a
line. It gives the elapsed time until the diagnostics and the server's CPU
time for that one message.

With --line-ends crlf or cr, the document's lines end with CR LF or a lone CR
instead of LF (the server counts all three as line ends).

usage: bench/lsp_edit.py [--tovik PATH] [--edits N] [--lines N] [--batch N ...] [--line-ends lf|crlf|cr]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

from format_check import BLOCK, ROOT, generate


class Server:
    def __init__(self, tovik):
        self.proc = subprocess.Popen([tovik, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, method, params, request=False):
        message = {"jsonrpc": "2.0", "method": method, "params": params}
        if request:
            self.next_id += 1
            message["id"] = self.next_id
        body = json.dumps(message, ensure_ascii=False).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        self.proc.stdin.flush()
        return message.get("id")

    def read(self):
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("the server closed its output")
            if line in (b"\r\n", b"\n"):
                break
            name, _, value = line.decode().partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        return json.loads(self.proc.stdout.read(length))

    def wait(self, predicate):
        while True:
            message = self.read()
            if predicate(message):
                return message

    def request(self, method, params):
        id_ = self.send(method, params, request=True)
        return self.wait(lambda m: m.get("id") == id_)

    def close(self):
        self.request("shutdown", None)
        self.send("exit", None)
        self.proc.wait()


def cpu_ms(pid):
    """The CPU time (user + system) the process has used, in milliseconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def timed(action, repeats, pid):
    times = []
    cpu_before = cpu_ms(pid)
    for i in range(repeats):
        start = time.perf_counter()
        action(i)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times), (cpu_ms(pid) - cpu_before) / repeats


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    parser.add_argument("--edits", type=int, default=50)
    parser.add_argument("--lines", type=int, default=5000)
    parser.add_argument("--batch", type=int, action="append", default=[])
    parser.add_argument("--line-ends", choices=["lf", "crlf", "cr"], default="lf")
    args = parser.parse_args()
    if not os.access(args.tovik, os.X_OK):
        sys.exit("no tovik-tl at %s (build with: cmake --workflow --preset release)" % args.tovik)

    block = len(BLOCK.splitlines())
    lf_text = generate(-(-args.lines // block) * block)  # whole groups, so that the text parses
    text = lf_text.replace("\n", {"lf": "\n", "crlf": "\r\n", "cr": "\r"}[args.line_ends])
    uri = "file:///bench/大文件.tvk"
    server = Server(args.tovik)
    server.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    server.send("initialized", {})
    server.send("textDocument/didOpen",
                {"textDocument": {"uri": uri, "languageId": "tovik", "version": 1, "text": text}})
    is_diagnostics = lambda m: m.get("method") == "textDocument/publishDiagnostics"
    first = server.wait(is_diagnostics)
    print("%d lines, %d bytes, %d diagnostics" % (lf_text.count("\n"), len(text.encode()), len(first["params"]["diagnostics"])))

    middle = args.lines // 2
    # Edits type a blank at the end of a line in the middle, then take it away.
    position = {"line": middle, "character": len(lf_text.split("\n")[middle].encode("utf-16-le")) // 2}
    def edit(i):
        change = {"range": {"start": position, "end": position}, "text": " "} if i % 2 == 0 else \
            {"range": {"start": position, "end": dict(position, character=position["character"] + 1)}, "text": ""}
        server.send("textDocument/didChange",
                    {"textDocument": {"uri": uri, "version": i + 2}, "contentChanges": [change]})
        server.wait(is_diagnostics)

    document = {"textDocument": {"uri": uri}}
    rows = [
        ("diagnostics after an edit", lambda i: edit(i)),
        ("semantic tokens", lambda i: server.request("textDocument/semanticTokens/full", document)),
        ("completion", lambda i: server.request("textDocument/completion",
                                                dict(document, position={"line": middle, "character": 2}))),
        ("formatting", lambda i: server.request("textDocument/formatting",
                                                dict(document, options={"tabSize": 4, "insertSpaces": True}))),
    ]
    for label, action in rows:
        median, best, cpu = timed(action, args.edits, server.proc.pid)
        print("%-26s median %7.2f ms  best %7.2f ms  server CPU %7.2f ms" % (label, median, best, cpu))

    version = args.edits + 2
    for count in args.batch:
        lines = lf_text.count("\n")
        # Past the line's end reads as its end, so no line length is needed.
        changes = [{"range": {"start": {"line": k * lines // count, "character": 1 << 30},
                              "end": {"line": k * lines // count, "character": 1 << 30}}, "text": " "}
                   for k in range(count)]
        cpu_before = cpu_ms(server.proc.pid)
        start = time.perf_counter()
        server.send("textDocument/didChange",
                    {"textDocument": {"uri": uri, "version": version}, "contentChanges": changes})
        server.wait(is_diagnostics)
        elapsed = time.perf_counter() - start
        print("one didChange of %6d changes  elapsed %8.1f ms  server CPU %8.1f ms"
              % (count, elapsed * 1000, cpu_ms(server.proc.pid) - cpu_before))
        version += 1
    server.close()


if __name__ == "__main__":
    main()
