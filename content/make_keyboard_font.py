#!/usr/bin/env python3
"""Writes RizudeRuvu.ttf, the symbol font of the on-screen text keyboard.

The keyboard's two symbol pages type private-use code points; this font gives
each of them a glyph built from simple outlines (rings, discs, squares,
triangles, diamonds, crosses, arrows, bars, stars), each with a small mark
that tells the variants of one shape apart. Letters and digits are not in
the font: the text engine takes them from the system's fallback font.
It needs nothing but the Python standard library:

    python3 content/make_keyboard_font.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILY = "RizudeRuvu"
EM = 1000
ASCENT, DESCENT = 900, 200
ADVANCE = 1000

# The code points the keyboard's symbol pages show.
CODE_POINTS = sorted({
    0xF03A, 0xF03B, 0xF03C, 0xF03D, 0xF03E, 0xF03F, 0xF040, 0xF041, 0xF042,
    0xF044, 0xF045, 0xF046, 0xF047, 0xF048, 0xF049, 0xF04A, 0xF04B, 0xF04C,
    0xF04D, 0xF04E, 0xF04F, 0xF051, 0xF052, 0xF053, 0xF054, 0xF055, 0xF056,
    0xF058, 0xF05A, 0xF05C, 0xF05D, 0xF05E, 0xF05F, 0xF060, 0xF061, 0xF062,
    0xF063, 0xF064, 0xF065, 0xF066, 0xF067, 0xF069, 0xF06A, 0xF06B, 0xF06C,
    0xF06D, 0xF06E, 0xF06F, 0xF070, 0xF071, 0xF072, 0xF073, 0xF074, 0xF075,
    0xF07A, 0xF07B, 0xF07C, 0xF07D, 0xF07E, 0xF07F, 0xF081, 0xF082, 0xF083,
    0xF084, 0xF085, 0xF086, 0xF08B, 0xF08C, 0xF08D, 0xF08E, 0xF08F, 0xF090,
    0xF091, 0xF092, 0xF093, 0xF094, 0xF095, 0xF096, 0xF099, 0xF09A, 0xF09B,
    0xF09C, 0xF09E, 0xF09F, 0xF0A0, 0xF0A1, 0xF0A2, 0xF0A3, 0xF0A4, 0xF0A5,
    0xF0A6,
})
assert len(CODE_POINTS) == 91


# ---- outlines: lists of contours, each a list of (x, y), y up ---------------

def area(c):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(c, c[1:] + c[:1])) / 2


def clockwise(c):
    """Outer contours run clockwise (negative area with y up)."""
    return c if area(c) < 0 else c[::-1]


def counter(c):
    """Holes run the other way, so the non-zero rule leaves them empty."""
    return c[::-1] if area(c) < 0 else c


def polygon(points):
    return [clockwise(points)]


def regular(cx, cy, r, n, phase=0.0):
    return [(cx + r * math.cos(phase + 2 * math.pi * k / n),
             cy + r * math.sin(phase + 2 * math.pi * k / n)) for k in range(n)]


def rect(x0, y0, x1, y1):
    return polygon([(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def hollow(outer, inner):
    return [clockwise(outer), counter(inner)]


def star(cx, cy, r):
    pts = []
    for k in range(10):
        rr = r if k % 2 == 0 else r * 0.42
        a = math.pi / 2 + math.pi * k / 5
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return polygon(pts)


def rotate(contours, cx, cy, quarter):
    """Turns the contours by `quarter` right angles about (cx, cy)."""
    out = []
    for c in contours:
        pts = c
        for _ in range(quarter % 4):
            pts = [(cx - (y - cy), cy + (x - cx)) for x, y in pts]
        out.append(pts)
    return out


# Main shapes, drawn in the box x 250..750, y 150..650 (centre 500, 400).
def shape(kind, turn):
    cx, cy, r = 500, 400, 250
    if kind == 0:
        return hollow(regular(cx, cy, r, 32), regular(cx, cy, r - 70, 32))
    if kind == 1:
        return polygon(regular(cx, cy, r, 32))
    if kind == 2:
        return hollow([(250, 150), (250, 650), (750, 650), (750, 150)],
                      [(320, 220), (320, 580), (680, 580), (680, 220)])
    if kind == 3:
        return rect(270, 170, 730, 630)
    if kind == 4:
        return rotate(polygon([(250, 170), (500, 630), (750, 170)]), cx, cy, turn)
    if kind == 5:
        return hollow(regular(cx, cy, r, 4), regular(cx, cy, r - 90, 4))
    if kind == 6:
        return rect(440, 150, 560, 650) + rect(250, 340, 750, 460)
    if kind == 7:
        d = 60
        return (polygon([(250, 150 + d), (250 + d, 150), (750, 650 - d), (750 - d, 650)])
                + polygon([(250, 650 - d), (250 + d, 650), (750, 150 + d), (750 - d, 150)]))
    if kind == 8:
        arrow = [(250, 340), (250, 460), (520, 460), (520, 600), (750, 400),
                 (520, 200), (520, 340)]
        return rotate(polygon(arrow), cx, cy, turn)
    if kind == 9:
        heights = [(200, 450, 650), (650, 450, 200), (450, 650, 300), (300, 650, 450)][turn % 4]
        out = []
        for i, h in enumerate(heights):
            out += rect(260 + i * 170, 150, 380 + i * 170, 150 + h * 500 // 650)
        return out
    if kind == 10:
        return star(cx, cy + 20, 280)
    if kind == 11:
        chevron = [(250, 560), (330, 640), (580, 400), (330, 160), (250, 240), (410, 400)]
        return rotate(polygon(chevron), cx, cy, turn)
    half = [(cx + r * math.cos(math.pi * k / 16), cy + r * math.sin(math.pi * k / 16))
            for k in range(17)]
    return rotate(polygon(half), cx, cy, turn)


# Marks that tell the variants of a shape apart, outside the shape's box.
def mark(variant):
    if variant == 0:
        return []
    if variant == 1:
        return rect(250, 30, 750, 90)
    if variant == 2:
        return rect(250, 700, 750, 760)
    if variant == 3:
        return polygon(regular(850, 400, 55, 16))
    if variant == 4:
        return polygon(regular(150, 400, 55, 16))
    if variant == 5:
        return rect(250, 30, 450, 90) + rect(550, 30, 750, 90)
    return polygon(regular(850, 700, 55, 16)) + polygon(regular(150, 100, 55, 16))


def glyph_outline(index):
    """The shapes are drawn small and scaled up to about the height of a
    capital letter, standing on the base line."""
    kind, variant = index % 13, index // 13
    scale = 1.3
    return [[(500 + (x - 500) * scale, 360 + (y - 400) * scale) for x, y in c]
            for c in shape(kind, variant) + mark(variant)]


# ---- font tables ---------------------------------------------------------------

def glyf_entry(contours):
    if not contours:
        return b"", (0, 0, 0, 0)
    pts = [(int(round(x)), int(round(y))) for c in contours for x, y in c]
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    box = (min(xs), min(ys), max(xs), max(ys))
    out = struct.pack(">h4h", len(contours), *box)
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes([0x01]) * len(pts)  # every point on the curve: straight edges
    px = py = 0
    dx, dy = b"", b""
    for x, y in pts:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    out += dx + dy
    out += b"\0" * (-len(out) % 4)
    return out, box


def cmap_table(mapping):
    segs = [(cp, cp, (gid - cp) % 65536) for cp, gid in mapping] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    search = 2 ** int(math.log2(n))
    sub = struct.pack(">7H", 4, 16 + 8 * n, 0, 2 * n, 2 * search, int(math.log2(search)),
                      2 * n - 2 * search)
    sub += b"".join(struct.pack(">H", s[1]) for s in segs) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in segs)
    sub += b"".join(struct.pack(">H", s[2]) for s in segs)
    sub += b"\0\0" * n
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def name_table():
    names = {1: FAMILY, 2: "Regular", 3: FAMILY + " Regular", 4: FAMILY, 5: "Version 1.0",
             6: FAMILY + "-Regular"}
    records, storage = b"", b""
    for nid, text in names.items():
        data = text.encode("utf-16-be")
        records += struct.pack(">6H", 3, 1, 0x409, nid, len(data), len(storage))
        storage += data
    return struct.pack(">3H", 0, len(names), 6 + len(records)) + records + storage


# Each glyph keeps a margin of BEARING on both sides, so the font is
# proportional like the text around it (a font of one width would be taken
# for a typewriter face and get one as its fallback for letters).
BEARING = 80


def fit(contours):
    x0 = min(x for c in contours for x, _ in c)
    return [[(x - x0 + BEARING, y) for x, y in c] for c in contours]


def advance(box):
    return box[2] + BEARING if box[2] else ADVANCE // 2


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def build():
    outlines = [[]] + [fit(glyph_outline(i)) for i in range(len(CODE_POINTS))]
    glyf, loca, boxes = b"", [], []
    for contours in outlines:
        loca.append(len(glyf))
        data, box = glyf_entry(contours)
        glyf += data
        boxes.append(box)
    loca.append(len(glyf))
    inked = [b for b, c in zip(boxes, outlines) if c]
    xmin, ymin = min(b[0] for b in inked), min(b[1] for b in inked)
    xmax, ymax = max(b[2] for b in inked), max(b[3] for b in inked)
    max_points = max(sum(len(c) for c in o) for o in outlines)
    max_contours = max(len(o) for o in outlines)
    n = len(outlines)

    tables = {
        b"cmap": cmap_table([(cp, i + 1) for i, cp in enumerate(CODE_POINTS)]),
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHqq4hHhhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B,
                             EM, 0, 0, xmin, ymin, xmax, ymax, 0, 8, 2, 1, 0),
        b"hhea": struct.pack(">I3hH3h3h4hhH", 0x00010000, ASCENT, -DESCENT, 0,
                             max(advance(b) for b in boxes), 0, 0,
                             xmax, 1, 0, 0, 0, 0, 0, 0, 0, n),
        b"hmtx": b"".join(struct.pack(">Hh", advance(b), b[0]) for b in boxes),
        b"loca": b"".join(struct.pack(">I", off) for off in loca),
        b"maxp": struct.pack(">I14H", 0x00010000, n, max_points, max_contours, 0, 0, 2,
                             0, 0, 0, 0, 0, 0, 0, 0),
        b"name": name_table(),
        b"post": struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
        b"OS/2": struct.pack(">HhHHH10hh10s4I4sHHHhhhHHIIhhHHH", 4, ADVANCE, 400, 5, 0,
                             650, 700, 0, 140, 650, 700, 0, 480, 50, 250, 0, b"\0" * 10,
                             0, 1 << 28, 0, 0, b"NONE", 0x40, CODE_POINTS[0], CODE_POINTS[-1],
                             ASCENT, -DESCENT, 0, ASCENT, DESCENT, 1, 0, 500, 650, 0, 0x20, 1),
    }
    # Bit 60 of the Unicode ranges (bit 28 of the second word) says: private use area.
    tags = sorted(tables)
    count = len(tags)
    search = 2 ** int(math.log2(count))
    head = struct.pack(">IHHHH", 0x00010000, count, search * 16, int(math.log2(search)),
                       count * 16 - search * 16)
    offset = 12 + 16 * count
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(head + directory + body)
    head_at = 12 + 16 * count + sum(len(tables[t]) + (-len(tables[t]) % 4)
                                    for t in tags[:tags.index(b"head")])
    struct.pack_into(">I", font, head_at + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


def main():
    with open(os.path.join(HERE, FAMILY + ".ttf"), "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
