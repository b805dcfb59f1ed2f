"""Writes raw DEFLATE streams made by zlib, with the data they hold, for the
decoder tests: NAME.raw and NAME.deflate pairs in the directory given.

The data cover stored blocks (incompressible bytes), fixed and dynamic
Huffman blocks, long runs (distance 1), far back-references and multi-byte
UTF-8 text; the levels and strategies make zlib choose each block kind.
"""
import random
import sys
import zlib

out = sys.argv[1]
rng = random.Random(19)
text = "".join(f"第{i}行：the quick brown fox 跳过了懒狗 {i * i}\n" for i in range(20000)).encode()
samples = {
    "empty": b"",
    "short": b"hello, hello, hello",
    "random": bytes(rng.getrandbits(8) for _ in range(200000)),
    "text": text,
    "zeros": bytes(300000),
    "far": bytes(rng.getrandbits(8) for _ in range(32768)) * 4,
    "mixed": text[:50000] + bytes(rng.getrandbits(8) for _ in range(70000)) + bytes(1000) + text[-40000:],
}
strategies = {
    "default": zlib.Z_DEFAULT_STRATEGY,
    "fixed": zlib.Z_FIXED,
    "huffman": zlib.Z_HUFFMAN_ONLY,
    "rle": zlib.Z_RLE,
    "filtered": zlib.Z_FILTERED,
}
for name, data in samples.items():
    for level in (0, 1, 6, 9):
        for sname, strategy in strategies.items():
            if level == 0 and sname != "default":
                continue
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            stream = c.compress(data) + c.flush()
            base = f"{out}/{name}-{level}-{sname}"
            with open(base + ".raw", "wb") as f:
                f.write(data)
            with open(base + ".deflate", "wb") as f:
                f.write(stream)
