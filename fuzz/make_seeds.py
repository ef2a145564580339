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

# ---- GPS sentences ----


def sentence(body):
    check = 0
    for c in body.encode():
        check ^= c
    return b"$" + body.encode() + b"*%02X\r\n" % check


GSA = sentence("GPGSA,A,3,04,13,,,,,,,,,,,2.5,1.3,2.1")
VTG = sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")
write("gps", "gga", sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"))
write("gps", "rmc",
      sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A"))
write("gps", "gsv", sentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"))
write("gps", "gsa", GSA)
write("gps", "vtg", VTG)
write("gps", "gsv-huge-index",
      sentence("GPGSV,536870913,536870913,4,33,03,111,00,34,15,270,00,35,01,010,00,36,06,292,00"))
write("gps", "gga-20-digits",
      sentence("GPGGA,123519,78000000000000000000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"))
write("gps", "noise-and-long-line", b"\0\xff$GP junk\r\n" + VTG + b"x" * 300 + GSA)

# ---- the settings lock record ----


def lock(password, bits):
    field = bytearray(password.ljust(32, b"\0"))
    for i in range(31):
        field[i] ^= (0x5A + i) & 0xFF
    return words(0) + bytes(field) + words(bits)


write("lockfile", "record", lock(b"secret", 0x21))
write("lockfile", "longer", lock(b"open sesame", 0x2008) + b"x")
write("lockfile", "39-bytes", lock(b"secret", 0x21)[:39])
write("lockfile", "empty", b"")

# ---- data logs: one byte of flags, two that choose the cut, the log ----
LOG_HEADER = 7712
LOG_CONFIG = 8752
LOG_RECORD = 4120


def log_header(top_row):
    h = bytearray(LOG_HEADER)
    struct.pack_into("<7I", h, 0, 0x0085F41F, 0, 6, 6, 0, 0, LOG_HEADER)
    text = b"Veltrastrand Logfile\r\n\r\n--- do not edit below ---\r\ncHm:%x" % top_row
    text += b"".join(b":%x" % s for s in range(68, 68 - top_row - 1, -1))
    h[28:28 + len(text)] = text
    return bytes(h)


def log_record(clock, rpm):
    r = bytearray(LOG_RECORD)
    struct.pack_into("<IIfI", r, 0, clock, 0, rpm, 0)
    return bytes(r)


def rle(data):
    """The run-length code of one write, stored as the recorder stores it."""
    stream = bytearray()
    swapped = bytearray()
    for i in range(0, len(data) - len(data) % 4, 4):
        swapped += data[i:i + 4][::-1]
    swapped += data[len(data) - len(data) % 4:]
    i = 0
    while i < len(swapped):
        b = swapped[i]
        n = 1
        while i + n < len(swapped) and swapped[i + n] == b and n < 255:
            n += 1
        stream += bytes([0xFF, n, b]) if n > 3 or b == 0xFF else bytes([b]) * n
        i += n
    while len(stream) % 4:
        stream += b"\xff\0\0"
    return b"".join(stream[i:i + 4][::-1] for i in range(0, len(stream), 4))


plain = log_header(36) + bytes(LOG_CONFIG) + log_record(100, 1000) + log_record(200, 1100)
packed = b"".join(rle(p) for p in [log_header(36), bytes(LOG_CONFIG), log_record(100, 1000),
                                   log_record(200, 1100)])
write("playback", "plain", b"\0\x10\0" + plain)
write("playback", "compressed", b"\1\x10\0" + packed)
write("playback", "compressed-top-row-40", b"\1\x33\0" + rle(log_header(40)) + rle(bytes(LOG_CONFIG)))
write("playback", "cut-in-group", b"\1\x07\0" + packed[:-2])
write("playback", "records", b"\0\xff\xff" + bytes(range(256)) * 3)

# ---- screen layouts: the inside of a layout group ----


def group(lines):
    return "\n".join(lines).encode() + b"\n"


GAUGE = ["analogMeters\\1\\size=(200,200)", "analogMeters\\1\\pos=(10,20)",
         "analogMeters\\1\\channel=126", "analogMeters\\1\\gaugeType=0"]
write("layout", "gauge-label-switch",
      group(["v=6"] + GAUGE + ["analogMeters\\size=1", "labels\\1\\pos=(1,2)",
                               "labels\\1\\text=Oil", "labels\\size=1",
                               "outputs\\1\\pos=(5,5)", "outputs\\1\\channel=12",
                               "outputs\\size=1"]))
write("layout", "version-0-channels", group(["v=0"] + GAUGE + ["analogMeters\\size=1"]))
write("layout", "ten-million-steps",
      group(["v=6"] + GAUGE + ["analogMeters\\1\\steps=10000000", "analogMeters\\size=1"]))
write("layout", "precision-2e9",
      group(["v=6"] + GAUGE + ["analogMeters\\1\\precision=2000000000", "analogMeters\\size=1"]))
write("layout", "huge-arrays",
      group(["v=6"] + GAUGE + ["analogMeters\\size=100000000", "labels\\size=2000000",
                               "outputs\\size=2000000000"]))
write("layout", "numbers-beyond-int",
      group(["v=6"] + GAUGE + ["analogMeters\\1\\precision=1e300", "analogMeters\\1\\steps=1e12",
                               "analogMeters\\1\\minValue=-1e300", "analogMeters\\1\\maxValue=1e300",
                               "analogMeters\\1\\startAngle=nan", "analogMeters\\size=1"]))
write("layout", "fifo-background", group(["v=6", "Background=/tmp/pipe.png"] + GAUGE +
                                         ["analogMeters\\size=1"]))

# ---- whole-configuration files ----
write("zarnfile", "global", cache(global_block([])))
write("zarnfile", "sensor", cache(global_block([1]) + bytes(block(0xA9, 712, 3))))
write("zarnfile", "bad-crc", cache(global_block([]))[:-1] + b"\0")
write("zarnfile", "huge-block", words(0xDEADBEEF, 4, 12) + words(0x99, 1, 0xFFFFFFF0) + b"z" * 64)

# ---- the controller's replies to the logging set-up and the log list ----
# Each reply: kind (0 data, 1 error number, 2 data with its length word off),
# a length byte, the data as the controller sends it (words byte-reversed).


def data_reply(data):
    return bytes([0, len(data)]) + data


setup = struct.pack(">9I", 0xDEADBEEF, 0, 50, 60, 218, 0, 0x42C80000, 0, 0x01234567)
status = struct.pack(">5I", 2, 10, 90, 512, 1) + b"CURR.LOG".ljust(24, b"\0")[::-1] + \
    struct.pack(">I", 10) + bytes(40)


def file_info(name, size):
    padded = name.ljust(24, b"\0")
    return b"".join(padded[i:i + 4][::-1] for i in range(0, 24, 4)) + struct.pack(">I", size)


write("logreplies", "two-files",
      data_reply(setup) + data_reply(status) + data_reply(file_info(b"A.LOG", 1000)) +
      data_reply(file_info(b"B.LOG", 2000)))
write("logreplies", "errors", bytes([1, 6, 1, 200]))
write("logreplies", "length-off", bytes([2, 140, 36]) + setup + bytes([2, 120, 88]) + status)
write("logreplies", "huge-count",
      data_reply(setup) + data_reply(struct.pack(">I", 0xFFFFFFFF) + status[4:]))
