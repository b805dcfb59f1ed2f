# 对比.统一 of two million-line files that differ in one line, against difflib.unified_diff in CPython.
setup: "$PYTHON" diff_lines/make.py 1000000 /tmp/tovik_diff_1m_old.txt /tmp/tovik_diff_1m_new.txt
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_1m_old.txt /tmp/tovik_diff_1m_new.txt
python: "$PYTHON" diff_lines/unified.py /tmp/tovik_diff_1m_old.txt /tmp/tovik_diff_1m_new.txt
