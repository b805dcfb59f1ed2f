"""Unified diff of two files by `diff -u`, run from CPython: prints the
number of removed and added lines, as unified.tvk does. For inputs where
difflib takes minutes (many changes spread over a long file)."""
import subprocess
import sys

out = subprocess.run(["diff", "-u", sys.argv[1], sys.argv[2]], capture_output=True, check=False).stdout
changed = 0
for line in out.decode("utf-8").splitlines()[2:]:
    if line[:1] in "+-":
        changed += 1
print(changed)
