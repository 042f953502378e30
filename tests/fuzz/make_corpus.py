#!/usr/bin/env python3
"""Writes the seed streams of fuzz_inflate into tests/fuzz/corpus/inflate.

The seeds are committed; this only says how they were made. Each is a raw
Deflate stream of a different shape, well under 4 KB.
"""
import os
import random
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "inflate")


def raw(data, level=6, wbits=15, mem=8, strategy=zlib.Z_DEFAULT_STRATEGY, flush_every=0):
    c = zlib.compressobj(level, zlib.DEFLATED, -wbits, mem, strategy)
    out = b""
    if flush_every:
        for i in range(0, len(data), flush_every):
            out += c.compress(data[i:i + flush_every]) + c.flush(zlib.Z_FULL_FLUSH)
    else:
        out += c.compress(data)
    return out + c.flush()


rng = random.Random(5)
text = b"".join(rng.choice([b"window ", b"stream ", b"block ", b"the ", b"length ", b"\n", b"distance "])
                for _ in range(600))
skewed = bytes(min(int(rng.expovariate(0.6)), 255) * 29 % 256 for _ in range(3000))
runs = b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 200) for _ in range(60))
noise = bytes(rng.randrange(256) for _ in range(700))

seeds = {
    "dynamic_text": raw(text, 9),
    "fixed_text": raw(text[:1500], 6, strategy=zlib.Z_FIXED),
    "stored_noise": raw(noise, 0),
    "huffman_only_skewed": raw(skewed, 6, strategy=zlib.Z_HUFFMAN_ONLY),
    "rle_runs": raw(runs, 6, strategy=zlib.Z_RLE),
    "small_window": raw(text, 9, wbits=9, mem=1),
    "several_blocks": raw(text[:2000] + noise[:300], 6, flush_every=700),
    # Fixed block holding only its end-of-block code.
    "empty_fixed": bytes.fromhex("0300"),
    # Fixed block: 'a', then length 3 from distance 5, before the stream's start.
    "distance_before_start": bytes.fromhex("4b041200"),
}

os.makedirs(OUT, exist_ok=True)
for name, stream in seeds.items():
    assert len(stream) < 4096, name
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(stream)

# fuzz_lzma's seeds: four bytes that say how the entry is read (its size,
# the source's piece size less one, the end marker flag; see fuzz_lzma.cc),
# then ZIP method 14 data made with liblzma through Python's lzma module.
import lzma  # noqa: E402
import struct  # noqa: E402

LZMA_OUT = os.path.join(HERE, "corpus", "lzma")


def lzma_entry(data, piece=2048, marker=True, **options):
    filters = [dict(id=lzma.FILTER_LZMA1, dict_size=4096, **options)]
    properties = lzma._encode_filter_properties(filters[0])
    control = len(data) | (piece - 1) << 20 | (1 << 31 if marker else 0)
    return (struct.pack("<I", control) + bytes([5, 4]) + struct.pack("<H", len(properties)) + properties +
            lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters))


lzma_seeds = {
    "text": lzma_entry(text[:3000]),
    "text_one_byte_pieces": lzma_entry(text[:800], piece=1),
    "noise": lzma_entry(noise[:500]),
    "runs_wide_literals": lzma_entry(runs[:3000], lc=0, lp=4, pb=4),
    "skewed_no_flag": lzma_entry(skewed[:2000], marker=False, lc=4, pb=0),
    "empty": lzma_entry(b""),
}
os.makedirs(LZMA_OUT, exist_ok=True)
for name, entry in lzma_seeds.items():
    assert len(entry) < 4096, name
    with open(os.path.join(LZMA_OUT, name), "wb") as f:
        f.write(entry)
