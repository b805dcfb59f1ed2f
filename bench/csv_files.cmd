# Reads a 10 MB CSV file into memory and writes it back out.
setup: "$PYTHON" csv_io/make.py /tmp/tovik_bench.csv
tovik: "$TOVIK" csv_io/roundtrip.tvk /tmp/tovik_bench.csv /tmp/tovik_bench_out.csv
python: "$PYTHON" csv_io/roundtrip.py /tmp/tovik_bench.csv /tmp/tovik_bench_out.csv
