#!/usr/bin/env python3
"""Reference SipHash-1-3 (zero key) vectors for the shuffle unit test.

Written independently of the C++ code. Run once and commit its output:
    python3 siphash13.py > siphash13_vectors.txt
Each output line is "<input as hex> <hash as 16 hex digits>"; an empty
input is written as "-".
"""
import struct

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v):
    v[0] = (v[0] + v[1]) & MASK
    v[1] = rotl(v[1], 13) ^ v[0]
    v[0] = rotl(v[0], 32)
    v[2] = (v[2] + v[3]) & MASK
    v[3] = rotl(v[3], 16) ^ v[2]
    v[0] = (v[0] + v[3]) & MASK
    v[3] = rotl(v[3], 21) ^ v[0]
    v[2] = (v[2] + v[1]) & MASK
    v[1] = rotl(v[1], 17) ^ v[2]
    v[2] = rotl(v[2], 32)


def siphash(data, c_rounds=1, d_rounds=3, k0=0, k1=0):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]
    padded = data + b"\x00" * (7 - len(data) % 8) + bytes([len(data) & 0xFF])
    for off in range(0, len(padded), 8):
        (m,) = struct.unpack("<Q", padded[off:off + 8])
        v[3] ^= m
        for _ in range(c_rounds):
            sipround(v)
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(d_rounds):
        sipround(v)
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def u64le(x):
    return struct.pack("<Q", x & MASK)


def name_list(names):
    out = u64le(len(names))
    for name in names:
        out += u64le(2) + name.encode() + b"\xff" + u64le(0)
    return out


def inputs():
    yield b""
    for n in range(1, 17):
        yield bytes(range(n))
    yield b"hello, world"
    yield bytes(range(64))
    yield name_list([])
    yield name_list(["a", "b", "c"])
    yield name_list(["broker_survives_brain_kill_and_respawns_it",
                     "seed_anchor_survives_brain_cycle"])
    yield u64le(0) + u64le(0x0123456789ABCDEF)


for data in inputs():
    print(f"{data.hex() or '-'} {siphash(data):016x}")
