# 对比.统一 of a 200,000-line file (lines drawn from 1,000 distinct ones) against it with 10 blocks of 5,000 lines taken out, against `diff -u -d` run from CPython (plain `diff -u` gives up on the shortest diff here and prints six times as many lines).
setup: "$PYTHON" diff_lines/make_held.py 200000 blocks /tmp/tovik_diff_blocks_old.txt /tmp/tovik_diff_blocks_new.txt
tovik: "$TOVIK" diff_lines/unified.tvk /tmp/tovik_diff_blocks_old.txt /tmp/tovik_diff_blocks_new.txt
python: "$PYTHON" diff_lines/unified_by_diff.py -d /tmp/tovik_diff_blocks_old.txt /tmp/tovik_diff_blocks_new.txt
