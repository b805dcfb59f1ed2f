"""Unified diff of two files by `diff -u`, run from CPython: prints the
number of removed and added lines, as unified.tvk does. For inputs where
difflib takes minutes (many changes spread over a long file). Options
before the two paths go to diff (`-d` where diff's own shortcuts would
give a longer diff than the shortest, which 对比 always gives)."""
import subprocess
import sys

*options, old_path, new_path = sys.argv[1:]
out = subprocess.run(["diff", "-u", *options, old_path, new_path], capture_output=True, check=False).stdout
changed = 0
for line in out.decode("utf-8").splitlines()[2:]:
    if line[:1] in "+-":
        changed += 1
print(changed)
