#!/usr/bin/env python3
"""Times the benchmark programs of bench/ in 青简 (tovik-tl), CPython and Lua 5.4 side by side.

A benchmark is one of:
  NAME.tvk + NAME.py [+ NAME.lua]   the same program in each language, run as a script;
  NAME.cmd                           shell commands for each side (see parse_cmd_file);
a NAME.cmd takes the place of scripts of the same name.

Every run is a whole process, start-up included; each side is run N times (rounds interleave the
sides, so a busy spell of the machine hits all of them) and the best time is kept. Times are CPU
seconds of the process and its children by default, which a machine shared with other work
disturbs far less than elapsed time; --wall measures elapsed time instead. The outputs of the
sides must agree byte for byte; a row whose outputs differ or whose run fails is flagged and makes
the exit status 1.

The table shows each side's time and the ratios 青简/CPython and Lua/CPython (below 1 means faster
than CPython), and the geometric mean of each ratio column over the rows that have it. Without a
Lua 5.4 interpreter, or for a benchmark that has no Lua side, the Lua cells show "—".

With --engines the table compares tovik-tl with itself instead: each script benchmark run on the machine
(a plain run), on the tree walker (--walk) and under the debugger (调试 --不停在入口), with the two
walker times as multiples of the machine's; those runs are pinned to one processor and timed by
their median.

With --memory the table shows the peak resident memory of each side instead of its time: the
programs named mem_* (what a script that holds much data needs), each beside its Python twin, the
rounds interleaved as for the times, the lowest peak of each side kept, and the ratio 青简/CPython.
The other tables leave the mem_* programs out unless they are named. The peak is taken through GNU
time where there is one (/usr/bin/time), so that it starts from the command's own pages.

With --sweep the memory table is of generated data shapes instead (bench/shapes.py: dicts of 0 to 40
keys, texts of 0 to 300 characters, lists of every length, JSON and CSV records, lines, tallies), each
a 青简 program, run plainly and through --sandbox and --json-result, beside its Python twin; a shape
above its aim (1.2 times CPython's peak, 1.6 for lists of small integers) is marked with "!" and
listed again at the end, the worst first. NAMEs then pick the shapes whose name holds one of them
("dicts", "JSON").

usage: bench/run.py [--runs N] [--wall] [--engines [--cpu N] | --memory | --sweep] [--tovik PATH] [--python PATH]
                    [--lua PATH] [NAME ...]
"""
import argparse
import json
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SIDES = ("tovik", "python", "lua")
SIDE_TITLES = {"tovik": "青简", "python": "CPython", "lua": "Lua"}
SCRIPT_SUFFIXES = {"tovik": ".tvk", "python": ".py", "lua": ".lua"}
CMD_KEYS = ("setup",) + SIDES
DASH = "—"
# The programs of the memory table; the other tables leave them out unless named.
MEMORY_PREFIX = "mem_"


class Benchmark:
    """One row of the table: how to run each side. A side is an argv list (a script) or a shell
    text (a .cmd file); a side that is missing is None. `problem` holds why the row cannot run."""

    def __init__(self, name):
        self.name = name
        self.sides = dict.fromkeys(SIDES)
        self.setup = None
        self.problem = None


def parse_cmd_file(path, name):
    """Reads a NAME.cmd file: lines `KEY: shell command` with KEY one of setup, tovik, python, lua;
    blank lines and lines starting with # are ignored. tovik and python are required, lua is
    optional, setup runs once before the timed runs (to make input data, say) and is not timed.
    The commands run under /bin/sh in bench/ with $TOVIK, $PYTHON and $LUA naming the interpreters."""
    bench = Benchmark(name)
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            key, colon, command = line.partition(":")
            key = key.strip()
            if not colon or key not in CMD_KEYS or not command.strip():
                bench.problem = "%s line %d: expected `KEY: command` with KEY one of %s" % (
                    os.path.basename(path), number, ", ".join(CMD_KEYS))
                return bench
            if key == "setup":
                bench.setup = command.strip()
            else:
                bench.sides[key] = command.strip()
    missing = [side for side in ("tovik", "python") if bench.sides[side] is None]
    if missing:
        bench.problem = "%s has no %s command" % (os.path.basename(path), " or ".join(missing))
    return bench


def discover():
    """All benchmarks in bench/, by name."""
    files = set(os.listdir(HERE))
    found = {}
    for file in sorted(files):
        name, suffix = os.path.splitext(file)
        if suffix == ".cmd":
            found[name] = parse_cmd_file(os.path.join(HERE, file), name)
        elif suffix == ".tvk" and name + ".py" in files and name not in found:
            bench = Benchmark(name)
            for side, script_suffix in SCRIPT_SUFFIXES.items():
                if name + script_suffix in files:
                    bench.sides[side] = [name + script_suffix]
            found[name] = bench
    return dict(sorted(found.items()))


def find_lua(requested):
    """The Lua 5.4 interpreter to use, or None. Older Lua lacks integer division and utf8."""
    candidates = [requested] if requested else [shutil.which("lua5.4"), shutil.which("lua")]
    for lua in candidates:
        if not lua:
            continue
        try:
            banner = subprocess.run([lua, "-v"], capture_output=True, text=True, timeout=10)
        except OSError:
            continue
        if "Lua 5.4" in banner.stdout + banner.stderr:
            return lua
    if requested:
        sys.exit("%s is not a Lua 5.4 interpreter" % requested)
    return None


class Outcome:
    """The time of one side (the best of its runs, or with --engines their median) and what it
    printed, or why it failed."""

    def __init__(self):
        self.best = None
        self.times = []
        self.output = None
        self.failure = None


def gist(stderr):
    """The lines of an error report worth a table note: the first and the last that say something
    (a 青简 report leads with its error, a Python traceback ends with it)."""
    lines = [line.strip() for line in stderr.decode(errors="replace").splitlines() if any(c.isalnum() for c in line)]
    if not lines:
        return ""
    return ": " + (lines[0] if len(lines) == 1 else lines[0] + " … " + lines[-1])


def default_python():
    """The system's CPython: a distribution build is the usual reference, and unlike a version
    manager's shim or a private build it runs no wrapper script and no extra site hooks."""
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


# GNU time, which reports the peak of the command it starts (with -f %M, in KiB). A process forked
# from this runner starts out holding the runner's own pages, and the kernel counts them in its peak
# (ru_maxrss keeps the highest mark of the image it had before exec): a side that needs less than
# the runner (some 13 MiB) would show the runner's size. Forked from the small time instead, it
# starts from almost nothing.
PEAK_TOOL = "/usr/bin/time"


def run_for_peak(command, env, timeout):
    """Runs a command (an argv list, or a text for the shell) once; returns (peak resident bytes, stdout)
    or raises RuntimeError with the reason. The peak is the kernel's account of the process when it is
    reaped (wait4), which covers the children it waited for, so a shell's command counts too: through
    GNU time where there is one (see PEAK_TOOL), else as this runner's own child, whose peak is then
    at least this runner's size."""
    argv = ["/bin/sh", "-c", command] if isinstance(command, str) else command
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r", prefix="peak") as report:
        timed = os.access(PEAK_TOOL, os.X_OK)
        if timed:
            argv = [PEAK_TOOL, "-f", "%M", "-o", report.name] + argv
        try:
            proc = subprocess.Popen(argv, cwd=HERE, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
        except OSError as error:
            raise RuntimeError(str(error))
        deadline = time.monotonic() + timeout
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                os.killpg(proc.pid, 9)
                os.wait4(proc.pid, 0)
                proc.returncode = -9
                raise RuntimeError("did not finish in %g s" % timeout)
            time.sleep(0.005)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if proc.returncode != 0:
            raise RuntimeError("exit status %d%s" % (proc.returncode, gist(err.read())))
        if not timed:
            return usage.ru_maxrss * 1024, out.read()  # Linux counts ru_maxrss in KiB
        lines = report.read().split()
        if not lines or not lines[-1].isdigit():
            raise RuntimeError("%s reported no peak" % PEAK_TOOL)
        return int(lines[-1]) * 1024, out.read()


def run_once(command, env, timeout, wall, cpu=None):
    """Runs a command (an argv list, or a text for the shell) once, on processor `cpu` alone when
    given; returns (seconds, stdout) or raises RuntimeError with the reason."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
    try:
        done = subprocess.run(command, shell=isinstance(command, str), cwd=HERE, env=env, capture_output=True, timeout=timeout,
                              stdin=subprocess.DEVNULL, preexec_fn=pin)
    except subprocess.TimeoutExpired:
        raise RuntimeError("did not finish in %g s" % timeout)
    except OSError as error:
        raise RuntimeError(str(error))
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise RuntimeError("exit status %d%s" % (done.returncode, gist(done.stderr)))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return (elapsed if wall else cpu), done.stdout


def measure(commands, env, args, clean=None, cpu=None, median=False, peak=False):
    """Runs each command ({side: argv list or shell text}) args.runs times, the rounds interleaved,
    all on processor `cpu` when given; returns {side: Outcome} with the best time of each side, or
    with `median` the median, or with `peak` the lowest peak resident memory (in bytes) instead of a
    time. `clean(side, output)`, when given, is what of an output counts."""
    outcomes = {side: Outcome() for side in commands}
    for _ in range(args.runs):
        for side, command in commands.items():
            outcome = outcomes[side]
            if outcome.failure:
                continue
            try:
                if peak:
                    seconds, output = run_for_peak(command, env, args.timeout)
                else:
                    seconds, output = run_once(command, env, args.timeout, args.wall, cpu)
            except RuntimeError as error:
                outcome.failure = str(error)
                continue
            outcome.times.append(seconds)
            outcome.best = statistics.median(outcome.times) if median else min(outcome.times)
            outcome.output = clean(side, output) if clean else output
    return outcomes


def commands_of(bench, interpreters):
    """The command of each side of a benchmark that can run here: a script after its interpreter,
    a .cmd line as it is; no Lua side without a Lua 5.4 interpreter."""
    return {side: [interpreters[side]] + command if isinstance(command, list) else command
            for side, command in bench.sides.items() if command is not None and interpreters[side] is not None}


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def cell(text, size, left=False):
    pad = " " * max(0, size - width(text))
    return text + pad if left else pad + text


COLUMNS = (("benchmark", 20), ("青简", 10), ("CPython", 10), ("Lua", 10), ("青简/CPython", 14), ("Lua/CPython", 13))


def row(texts, columns=COLUMNS):
    return " ".join(cell(text, size, left=(i == 0)) for i, (text, (_, size)) in enumerate(zip(texts, columns))).rstrip()


def time_text(outcome):
    """A side's cell: its best time, "failed", or a dash where it was not run."""
    if outcome is None:
        return DASH
    return "failed" if outcome.failure else "%.3fs" % outcome.best


def peak_text(outcome):
    """A side's cell in the memory table: its lowest peak in MiB, "failed", or a dash."""
    if outcome is None:
        return DASH
    return "failed" if outcome.failure else "%.1f MiB" % (outcome.best / 2**20)


def ratio(outcomes, side, base_side):
    mine, base = outcomes.get(side), outcomes.get(base_side)
    if mine is None or base is None or mine.failure or base.failure or base.best <= 0:
        return None
    return mine.best / base.best


def shorten(output):
    text = output.decode(errors="replace").strip()
    return repr(text if len(text) <= 60 else text[:57] + "...")


def problems_of(outcomes, titles):
    """The notes to print under a row: failures, then a disagreement of the outputs."""
    notes = ["%s %s" % (titles[side], outcome.failure) for side, outcome in outcomes.items() if outcome.failure]
    printed = {side: outcome.output for side, outcome in outcomes.items() if not outcome.failure}
    if len(set(printed.values())) > 1:
        notes.append("outputs differ: " + ", ".join("%s printed %s" % (titles[side], shorten(output))
                                                    for side, output in printed.items()))
    return notes


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def ratio_text(value):
    return DASH if value is None else "%.2f" % value


def print_table(columns, sides, base, compared, rows, cell_text=time_text):
    """Prints the table: the titles, then for each (name, outcomes, notes) of `rows`, as it comes, the
    best time (or what `cell_text` shows) of each of `sides` and the ratio of each of `compared` to
    `base`, with the notes under it, and the geometric mean of each ratio column. Returns the exit
    status: 1 when a row has notes."""
    print(row([title for title, _ in columns], columns))
    ratios = {side: [] for side in compared}
    troubled = False
    shown = 0
    for name, outcomes, notes in rows:
        shown += 1
        row_ratios = [ratio(outcomes, side, base) for side in compared]
        for side, value in zip(compared, row_ratios):
            if value is not None:
                ratios[side].append(value)
        texts = [name] + [cell_text(outcomes.get(side)) for side in sides] + [ratio_text(v) for v in row_ratios]
        print(row(texts, columns), flush=True)
        for note in notes:
            print("    ! " + note, flush=True)
        troubled = troubled or bool(notes)
    if shown > 1:
        print(row(["geometric mean"] + [""] * len(sides) + [ratio_text(geometric_mean(ratios[side])) for side in compared],
                  columns))
    return 1 if troubled else 0


def version_line(interpreters):
    python = subprocess.run([interpreters["python"], "--version"], capture_output=True, text=True).stdout.strip()
    lua = "no Lua 5.4 (apt-get install -y lua5.4)"
    if interpreters["lua"]:
        done = subprocess.run([interpreters["lua"], "-v"], capture_output=True, text=True)
        lua = " ".join((done.stdout + done.stderr).split()[:2])
    return "%s, %s, %s" % (os.path.relpath(interpreters["tovik"], os.getcwd()), python, lua)


ENGINE_COLUMNS = (("benchmark", 20), ("机器", 10), ("--walk", 10), ("调试", 10), ("walk/机器", 11), ("调试/机器", 11))
ENGINE_SIDES = ("machine", "walk", "debug")
DEBUG_END = "（程序正常结束，本次共暂停 0 次）\n".encode()


def find_tree_tool(tovik):
    """walk_tree_json, built with the tests beside tovik-tl: it writes a script's tree as --walk reads it."""
    tool = os.path.join(os.path.dirname(tovik), "tests", "walk_tree_json")
    if not os.access(tool, os.X_OK):
        sys.exit("no %s (build it with: cmake --build build/release --target walk_tree_json)" % tool)
    return tool


def without_debug_end(side, output):
    """The debugger's output less its closing line, which a plain run does not print."""
    return output[:-len(DEBUG_END)] if side == "debug" and output.endswith(DEBUG_END) else output


def engine_rows(args, tovik, tool, env, chosen, trees):
    """(name, outcomes, notes) of each script benchmark run in tovik-tl's three ways, its tree made by
    `tool`; .cmd benchmarks have no script for the walker and are left out."""
    for bench in chosen:
        script = bench.sides["tovik"]
        if not isinstance(script, list):
            continue
        tree = os.path.join(trees, bench.name + ".json")
        with open(tree, "wb") as out:
            made = subprocess.run([tool, script[0]], cwd=HERE, stdout=out, stderr=subprocess.PIPE)
        if made.returncode != 0:
            yield bench.name, {}, ["no tree: " + made.stderr.decode(errors="replace").strip()]
            continue
        commands = {"machine": [tovik, script[0]], "walk": [tovik, "--walk", tree, script[0]],
                    "debug": [tovik, "调试", "--不停在入口", script[0]]}
        outcomes = measure(commands, env, args, without_debug_end, cpu=args.cpu, median=True)
        yield bench.name, outcomes, problems_of(outcomes, {side: side for side in commands})


def main_engines(args, tovik, env, chosen):
    """--engines: each script benchmark in tovik-tl's three ways to run a program, side by side: the
    machine (a plain run), the tree walker (--walk on the script's tree) and the debugger on the
    walker with nothing to stop at (调试 --不停在入口), with each walker time as a multiple of the
    machine's. The three must print the same (the debugger's closing line aside). Every run is
    pinned to one processor, the same for all (the processors of one machine can differ by half
    again in speed, so runs left to wander give ratios that jump), and each time is the median."""
    tool = find_tree_tool(tovik)
    if args.cpu is None:
        args.cpu = max(os.sched_getaffinity(0))
    print("%s; median of %d on processor %d, %s seconds, start-up included" % (
        os.path.relpath(tovik, os.getcwd()), args.runs, args.cpu, "elapsed" if args.wall else "CPU"))
    with tempfile.TemporaryDirectory() as trees:
        return print_table(ENGINE_COLUMNS, ENGINE_SIDES, "machine", ("walk", "debug"),
                           engine_rows(args, tovik, tool, env, chosen, trees))


MEMORY_COLUMNS = (("benchmark", 20), ("青简", 12), ("CPython", 12), ("青简/CPython", 14))
MEMORY_SIDES = ("tovik", "python")


def main_memory(args, interpreters, env, chosen):
    """--memory: the peak resident memory of each side of each benchmark (a script or a .cmd line,
    after its setup), 青简 beside CPython, with the ratio; the lowest peak of args.runs runs counts."""
    print("%s; lowest peak resident memory of %d runs, start-up included" % (version_line(interpreters), args.runs))
    sides = {side: interpreters[side] for side in MEMORY_SIDES}
    sides["lua"] = None
    return print_table(MEMORY_COLUMNS, MEMORY_SIDES, "python", ("tovik",),
                       language_rows(args, sides, env, chosen, peak=True), cell_text=peak_text)


SWEEP_COLUMNS = (("shape", 36), ("青简", 11), ("--sandbox", 11), ("--json-result", 14), ("CPython", 11),
                 ("青简/CPython", 13), ("timed/CPython", 14))
# The runs of 青简 each shape is measured by: a plain run, and the two timed runs, which run the
# script on a worker thread under the sandbox's policy (the agent server's run_script child is the
# second) and print a result document whose "stdout" is the script's output.
SWEEP_TOVIK_RUNS = (("tovik", []), ("sandbox", ["--sandbox"]), ("json-result", ["--json-result"]))
SWEEP_TITLES = {"tovik": "青简", "sandbox": "青简 --sandbox", "json-result": "青简 --json-result", "python": "CPython"}


def sweep_output(side, output):
    """What a sweep run printed: a timed run's script output is the "stdout" of its document, and a
    document that reports a failure is that failure, which then differs from the other sides."""
    if side not in ("sandbox", "json-result"):
        return output
    try:
        document = json.loads(output)
    except ValueError:
        return output
    if document.get("ok"):
        return document.get("stdout", "").encode()
    return ("failed: %s" % (document.get("error") or {}).get("message")).encode()


def main_sweep(args, interpreters, env, patterns):
    """--sweep: the peak resident memory of each generated data shape (bench/shapes.py), 青简 beside
    CPython, with the ratio; 青简 runs plainly and through --sandbox and --json-result (the timed
    runs' worst ratio in a column of its own). A row whose worst ratio is above its shape's aim is
    marked, and those rows are listed again at the end, the worst first. `patterns` keep the shapes
    whose name holds one of them."""
    import shapes
    print("%s; lowest peak resident memory of %d runs, start-up included" % (version_line(interpreters), args.runs))
    print(row([title for title, _ in SWEEP_COLUMNS], SWEEP_COLUMNS))
    # The timed runs are allowed the files the shapes read, and the runner's own time bound.
    env = dict(env, TOVIK_SANDBOX_ALLOW_WRITE="1")
    ratios = []
    troubled = False
    with tempfile.TemporaryDirectory(prefix="tovik_sweep") as directory:
        for shape in shapes.shapes():
            if patterns and not any(pattern in shape.name for pattern in patterns):
                continue
            if shape.setup:
                shape.setup(directory)
            programs = {}
            for side, text in (("tovik", shape.tovik), ("python", shape.python)):
                programs[side] = os.path.join(directory, "shape" + SCRIPT_SUFFIXES[side])
                with open(programs[side], "w", encoding="utf-8") as f:
                    f.write(text.replace("{dir}", directory))
            commands = {}
            for side, options in SWEEP_TOVIK_RUNS:
                if options and not shape.timed:
                    continue
                timeout = ["--timeout", "%g" % args.timeout] if options else []
                commands[side] = [interpreters["tovik"], programs["tovik"]] + options + timeout
            commands["python"] = [interpreters["python"], programs["python"]]
            outcomes = measure(commands, env, args, clean=sweep_output, peak=True)
            for entry in os.listdir(directory):
                os.remove(os.path.join(directory, entry))
            plain = ratio(outcomes, "tovik", "python")
            timed = [value for value in (ratio(outcomes, side, "python") for side in ("sandbox", "json-result"))
                     if value is not None]
            timed = max(timed) if timed else None
            worst = max((value for value in (plain, timed) if value is not None), default=None)
            if worst is not None:
                ratios.append((worst, shape.name, shape.aim, "timed" if timed == worst and plain != worst else "plain"))
            mark = " !" if worst is not None and worst > shape.aim else ""
            cells = [peak_text(outcomes.get(side)) for side in ("tovik", "sandbox", "json-result", "python")]
            print(row([shape.name] + cells + [ratio_text(plain), ratio_text(timed) + mark], SWEEP_COLUMNS), flush=True)
            notes = problems_of(outcomes, SWEEP_TITLES)
            for note in notes:
                print("    ! " + note, flush=True)
            troubled = troubled or bool(notes)
    if ratios:
        print(row(["geometric mean (worst of each)", "", "", "", "",
                   ratio_text(geometric_mean([value for value, *_ in ratios]))], SWEEP_COLUMNS))
        above = sorted((item for item in ratios if item[0] > item[2]), reverse=True)
        print("%d of %d shapes above their aim%s" % (len(above), len(ratios), ", the worst first:" if above else ""))
        for value, name, aim, run in above:
            print("    %.2f  %s (aim %.1f, %s run)" % (value, name, aim, run))
    return 1 if troubled else 0


def language_rows(args, interpreters, env, chosen, peak=False):
    """(name, outcomes, notes) of each benchmark run in 青简, CPython and Lua, after its setup; with
    `peak` their peak memory instead of their time."""
    for bench in chosen:
        if bench.problem:
            yield bench.name, {}, [bench.problem]
            continue
        if bench.setup:
            done = subprocess.run(bench.setup, shell=True, cwd=HERE, env=env, capture_output=True,
                                  stdin=subprocess.DEVNULL)
            if done.returncode != 0:
                yield bench.name, {}, ["setup failed with status %d: %s" % (
                    done.returncode, done.stderr.decode(errors="replace").strip())]
                continue
        outcomes = measure(commands_of(bench, interpreters), env, args, peak=peak)
        yield bench.name, outcomes, problems_of(outcomes, SIDE_TITLES)


def main():
    parser = argparse.ArgumentParser(description="Times bench/ programs in 青简, CPython and Lua 5.4.")
    parser.add_argument("--runs", type=int, default=5, help="runs of each side; the best counts (default 5)")
    parser.add_argument("--wall", action="store_true", help="time elapsed seconds instead of CPU seconds")
    parser.add_argument("--timeout", type=float, default=300, help="seconds one run may take (default 300)")
    parser.add_argument("--tovik", default=os.path.join(ROOT, "build", "release", "tovik-tl"))
    parser.add_argument("--python", default=default_python(), help="CPython (default: /usr/bin/python3)")
    parser.add_argument("--lua", help="Lua 5.4 interpreter (default: lua5.4 or lua on PATH)")
    parser.add_argument("--engines", action="store_true",
                        help="time tovik-tl's machine, --walk and 调试 side by side instead of the languages")
    parser.add_argument("--cpu", type=int, help="with --engines: the processor every run is pinned to "
                        "(default: the highest this process may use)")
    parser.add_argument("--memory", action="store_true",
                        help="peak resident memory of the mem_* programs beside CPython's instead of times")
    parser.add_argument("--sweep", action="store_true",
                        help="peak resident memory of generated data shapes (bench/shapes.py) beside CPython's; "
                        "NAMEs are then words a shape's name must hold")
    parser.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if (args.memory or args.sweep) and args.engines:
        parser.error("--memory and --engines are two different tables")
    tovik = os.path.abspath(args.tovik)
    if not os.access(tovik, os.X_OK):
        sys.exit("no tovik-tl at %s (build with: cmake --workflow --preset release)" % tovik)
    if not shutil.which(args.python):
        sys.exit("no CPython at %s" % args.python)
    interpreters = {"tovik": tovik, "python": args.python, "lua": find_lua(args.lua)}
    env = dict(os.environ, TOVIK=tovik, PYTHON=args.python, LUA=interpreters["lua"] or "")

    if args.sweep:
        return main_sweep(args, interpreters, env, args.names)

    benchmarks = discover()
    unknown = [name for name in args.names if name not in benchmarks]
    if unknown:
        sys.exit("no benchmark named %s; there are: %s" % (", ".join(unknown), " ".join(benchmarks)))
    default = [name for name in benchmarks if name.startswith(MEMORY_PREFIX) == args.memory]
    chosen = [benchmarks[name] for name in (args.names or default)]
    if args.engines:
        return main_engines(args, tovik, env, chosen)
    if args.memory:
        return main_memory(args, interpreters, env, chosen)

    print("%s; best of %d, %s seconds, start-up included" % (version_line(interpreters), args.runs,
                                                              "elapsed" if args.wall else "CPU"))
    return print_table(COLUMNS, SIDES, "python", ("tovik", "lua"), language_rows(args, interpreters, env, chosen))


if __name__ == "__main__":
    sys.exit(main())
