#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into corpus/<harness>/.

Each seed is a small, well-formed input (and a few near misses), so that the
fuzzer starts from files and frames the readers accept. Run it again after a
record layout changes; the seeds are committed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def words(*values):
    return struct.pack("<%dI" % len(values), *values)


# ---- the own channel table file ----
TABLE = 11288
OLD_BODY = 10964


def table():
    t = bytearray(TABLE)
    struct.pack_into("<i", t, 4, 8)  # cylinders
    for row, name in enumerate([b"AccLon", b"AccLat", b"AccZ"]):
        at = 8 + 304 * row
        t[at:at + len(name)] = name
        t[at + 88:at + 89] = b"g"
        t[at + 94:at + 98] = b"%.2f"
    struct.pack_into("<ifff", t, 11268, 1, 27.1, 3.73, 4.0)
    return bytes(t)


def chunk(tag, version, content):
    return words(tag, version, len(content) + 12) + content


shift = bytes(range(256)) + bytes(24)
write("dashconfig", "v7", words(0xDDA54, 7, 12) + table() + chunk(0x101, 1, shift))
write("dashconfig", "v7-unknown-chunk",
      words(0xDDA54, 7, 12) + table() + chunk(0x202, 1, b"x" * 20) + chunk(0x101, 1, shift))
write("dashconfig", "v6", words(0xDDA54, 6, 12) + table() + chunk(0x101, 1, shift[:100]))
write("dashconfig", "v5", words(0xDDA54, 5, 12) + table()[:OLD_BODY])
write("dashconfig", "v4", words(0xDDA54, 4, 12) + table()[:OLD_BODY] + chunk(0x101, 2, shift))

# ---- the configuration cache ----
GLOBAL = 4728


def block(ident, size, fill):
    b = bytearray(bytes([fill]) * size)
    struct.pack_into("<III", b, 0, ident, 1, size)
    return b


def global_block(present):
    g = block(0xEF, GLOBAL, 0)
    g[12:16] = b"Seed"
    for k in present:
        struct.pack_into("<I", g, 1296 + 264 * k, 1)
    return bytes(g)


def cache(blocks):
    f = words(0xDEADBEEF, 4, 12) + blocks + words(0xFF000000, 1, 16)
    return f + struct.pack(">I", zlib.crc32(f))


write("configcache", "global", cache(global_block([])))
write("configcache", "idle-and-unknown",
      cache(global_block([3]) + words(0x99, 1, 40) + b"z" * 28 + bytes(block(0xA2, 292, 7))))
write("configcache", "sensor", cache(global_block([1]) + bytes(block(0xA9, 712, 3))))

# ---- the flash record (block 0 of the stand-in device) ----
record = struct.pack("<BxxxffI", 3, 1.25, -2.5, 1600000000)


def flash(length, total, content):
    return struct.pack("<BH", 0, 16) + struct.pack("<HH", length, total & 0xFFFF) + content


write("flash", "valid", flash(16, sum(record), record))
write("flash", "bad-sum", flash(16, sum(record) + 1, record))
write("flash", "empty", flash(0, 0, b""))
write("flash", "erased", flash(0xFFFF, 0xFFFF, b"\xff" * 16))

# ---- the odometer file ----
write("odometer", "record", words(4242, 1234500))
write("odometer", "short", words(1)[:3] + b"\x02\x03\x04")

# ---- broadcast frames ----


def canid(data_bit, target_type, target_serial, source_type, source_serial):
    return (data_bit << 28 | target_type << 25 | target_serial << 14 | source_type << 11
            | source_serial)


def can_frame(ident, data):
    return struct.pack("<IB3x", ident | 0x80000000, len(data)) + data.ljust(8, b"\0")


def channel(index, value, status=0):
    return can_frame(canid(1, 7, index, 2, 0x1A5), struct.pack(">fI", value, status))


frames = (can_frame(canid(1, 7, 0, 2, 0x1A5), bytes.fromhex("0000017A2B3C4D5E")) +
          channel(1, 3456.5) + channel(220, 55.0) + channel(515, 1.0) + channel(300, 88.0) +
          can_frame(canid(1, 7, 5, 2, 0x1A5), b"\1\2\3") +
          can_frame(canid(0, 7, 0, 4, 0x20), b"\1") +
          can_frame(canid(0, 7, 1, 2, 0x1A5), bytes(8)) +
          can_frame(canid(1, 5, 0x123, 4, 0x20), struct.pack(">I4B", 28, 0x22, 0x37, 0x49, 0xF2)) +
          can_frame(canid(1, 5, 0x123, 2, 0x1A5), b"\0" * 8))
write("broadcast", "newer-layout", struct.pack("<IB", 0x05000550, 1) + frames)
write("broadcast", "older-layout", struct.pack("<IB", 0x0500054F, 3) + frames)

# ---- reply frames in the receive queue ----


def queued(data):
    ident = canid(1, 5, 0x123, 2, 0x1A5)
    return struct.pack("<IB", ident << 3 | 4, len(data)) + data.ljust(8, b"\0") + bytes(3)


def reply(status, length, data, crc_appended=False):
    h1 = struct.pack(">II", 0x100C9, 7)
    h2 = struct.pack(">II", status, length)
    crc = struct.pack(">I", zlib.crc32(h1 + h2 + data))
    out = queued(struct.pack(">I4B", len(data) + 24, 0x22, 0x37, 0x49, 0xF2))
    out += queued(h1) + queued(h2)
    stream = data + crc
    pieces = [data[i:i + 8] for i in range(0, len(data), 8)]
    if crc_appended and pieces and len(pieces[-1]) <= 4:
        pieces[-1] += crc
    else:
        pieces.append(crc)
    for p in pieces:
        out += queued(p)
    return out + queued(b"")


eight = bytes(range(1, 9))
write("reply", "eight-bytes", struct.pack("<H", 8) + reply(0, 8, eight))
write("reply", "crc-appended", struct.pack("<H", 11) + reply(0, 11, eight + b"abc", True))
write("reply", "error-6", struct.pack("<H", 8) + reply(0xFFFFFFFF, 6, b""))
write("reply", "extended-error", struct.pack("<H", 16) + reply(0xFFFFFFFE, 8, eight))
