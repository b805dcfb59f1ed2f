"""Unified diff of two files with difflib: prints the number of removed and
added lines, as unified.tvk does."""
import difflib
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    old = f.read().splitlines(keepends=True)
with open(sys.argv[2], encoding="utf-8") as f:
    new = f.read().splitlines(keepends=True)
changed = 0
for line in difflib.unified_diff(old, new, "旧", "新"):
    if line[:1] in "+-" and line[:3] not in ("---", "+++"):
        changed += 1
print(changed)
