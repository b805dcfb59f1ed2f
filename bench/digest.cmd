# SHA-256 of a 100 MB file: 加密.文件摘要 against coreutils' sha256sum (in the CPython column).
# The file is made once, from random bytes, and git ignores it.
setup: test -f data/digest-100mb.bin || { mkdir -p data && head -c 100000000 /dev/urandom > data/digest-100mb.bin.part && mv data/digest-100mb.bin.part data/digest-100mb.bin; }
tovik: "$TOVIK" digest.tvk
python: sha256sum data/digest-100mb.bin
