# 对比.统一 of two 80,000-line files that differ in one line, against difflib.unified_diff in CPython.
setup: "$PYTHON" diff_lines/make.py 80000 /tmp/tovik_diff_80k_old.txt /tmp/tovik_diff_80k_new.txt
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_80k_old.txt /tmp/tovik_diff_80k_new.txt
python: "$PYTHON" diff_lines/unified.py /tmp/tovik_diff_80k_old.txt /tmp/tovik_diff_80k_new.txt
