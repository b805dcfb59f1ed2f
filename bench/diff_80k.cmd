# 对比.统一 of two 80,000-line files that differ in one line, against GNU diff -u (in the CPython column).
setup: "$PYTHON" diff_lines/make.py 80000 /tmp/tovik_diff_80k_old.txt /tmp/tovik_diff_80k_new.txt
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_80k_old.txt /tmp/tovik_diff_80k_new.txt
python: diff -u /tmp/tovik_diff_80k_old.txt /tmp/tovik_diff_80k_new.txt | grep -c '^[-+][^-+]'
