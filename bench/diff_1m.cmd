# 对比.统一 of two million-line files that differ in one line, against GNU diff -u (in the CPython column).
setup: "$PYTHON" diff_lines/make.py 1000000 /tmp/tovik_diff_1m_old.txt /tmp/tovik_diff_1m_new.txt
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_1m_old.txt /tmp/tovik_diff_1m_new.txt
python: diff -u /tmp/tovik_diff_1m_old.txt /tmp/tovik_diff_1m_new.txt | grep -c '^[-+][^-+]'
