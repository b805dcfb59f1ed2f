# 对比.统一 of two 200,000-line files that differ in 3,000 lines spread over them, against `diff -u` run from CPython (difflib.unified_diff takes minutes here).
setup: "$PYTHON" diff_lines/make.py 200000 /tmp/tovik_diff_200k_old.txt /tmp/tovik_diff_200k_new.txt 3000
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_200k_old.txt /tmp/tovik_diff_200k_new.txt
python: "$PYTHON" diff_lines/unified_by_diff.py /tmp/tovik_diff_200k_old.txt /tmp/tovik_diff_200k_new.txt
