# 对比.统一 of a 200,000-line file (lines drawn from 1,000 distinct ones) against every other line of it, against `diff -u` run from CPython.
setup: "$PYTHON" diff_lines/make_held.py 200000 half /tmp/tovik_diff_half_old.txt /tmp/tovik_diff_half_new.txt
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_half_old.txt /tmp/tovik_diff_half_new.txt
python: "$PYTHON" diff_lines/unified_by_diff.py /tmp/tovik_diff_half_old.txt /tmp/tovik_diff_half_new.txt
