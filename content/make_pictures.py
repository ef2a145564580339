#!/usr/bin/env python3
"""Draws the pictures of the display program into this folder.

Every picture here is made by this script from simple shapes (discs, rings,
polygons, strokes and gradients), with 4 x 4 supersampling for smooth edges.
It needs nothing but the Python standard library:

    python3 content/make_pictures.py

The LED pictures are grey on purpose: the gauges tint them with their state
colours at run time (a grey level g under colour c gives g + c - g * c), so
their dark body takes the colour and the highlight stays white.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersamples per pixel and axis


class Canvas:
    """RGBA pixels as floats 0..1, straight (not premultiplied) alpha."""

    def __init__(self, width, height, fill=(0.0, 0.0, 0.0, 0.0)):
        self.w = width
        self.h = height
        self.px = [list(fill) for _ in range(width * height)]

    def blend(self, x, y, colour, coverage):
        """Source-over of `colour` at `coverage` onto pixel (x, y)."""
        r, g, b, a = colour
        a *= coverage
        if a <= 0:
            return
        d = self.px[y * self.w + x]
        out_a = a + d[3] * (1 - a)
        if out_a <= 0:
            return
        for i, s in enumerate((r, g, b)):
            d[i] = (s * a + d[i] * d[3] * (1 - a)) / out_a
        d[3] = out_a

    def shape(self, inside, colour, box=None):
        """Fills the points for which inside(x, y) holds; `colour` is a
        tuple or a function of the pixel centre."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        step = 1.0 / SS
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for j in range(SS):
                    for i in range(SS):
                        if inside(x + (i + 0.5) * step, y + (j + 0.5) * step):
                            hits += 1
                if hits:
                    c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                    self.blend(x, y, c, hits / (SS * SS))

    def disc(self, cx, cy, r, colour):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour,
                   (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))

    def ring(self, cx, cy, r_out, r_in, colour):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return r_in * r_in <= d <= r_out * r_out
        self.shape(inside, colour, (cx - r_out - 1, cy - r_out - 1, cx + r_out + 1, cy + r_out + 1))

    def ellipse(self, cx, cy, rx, ry, colour):
        self.shape(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, colour,
                   (cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1))

    def polygon(self, points, colour):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(lambda x, y: in_polygon(points, x, y), colour,
                   (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1))

    def rect(self, x0, y0, x1, y1, colour, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + 1e-9
        self.shape(inside, colour, (x0 - 1, y0 - 1, x1 + 1, y1 + 1))

    def stroke(self, points, width, colour):
        """A polyline of the given width with round joins and ends."""
        half = width / 2.0
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            def inside(x, y, ax=ax, ay=ay, bx=bx, by=by):
                return segment_distance(x, y, ax, ay, bx, by) <= half
            self.shape(inside, colour, (min(ax, bx) - half - 1, min(ay, by) - half - 1,
                                        max(ax, bx) + half + 1, max(ay, by) + half + 1))

    def save_png(self, name):
        rows = []
        for y in range(self.h):
            row = bytearray([0])
            for x in range(self.w):
                row += bytes(channel_byte(v) for v in self.px[y * self.w + x])
            rows.append(bytes(row))
        raw = zlib.compress(b"".join(rows), 9)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) +
                    chunk(b"IEND", b""))

    def save_bmp(self, name):
        """24-bit uncompressed, bottom-up; alpha is dropped (drawn on black)."""
        stride = (self.w * 3 + 3) & ~3
        pixels = bytearray()
        for y in reversed(range(self.h)):
            row = bytearray()
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                row += bytes(channel_byte(c * a) for c in (b, g, r))
            pixels += row + bytes(stride - len(row))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(pixels),
                           2835, 2835, 0, 0)
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(header + info + pixels)


def channel_byte(v):
    return max(0, min(255, int(round(v * 255))))


def in_polygon(points, x, y):
    inside = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
            inside = not inside
    return inside


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def grey(level, alpha=1.0):
    return (level, level, level, alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def radial(cx, cy, r, inner, outer):
    def colour(x, y):
        t = min(1.0, math.hypot(x - cx, y - cy) / r)
        return mix(inner, outer, t)
    return colour


WHITE = (1.0, 1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0, 1.0)


# --- Lamps --------------------------------------------------------------------

def lit_lamp(size):
    """A glass lamp: a dark, slightly translucent body that takes the tint,
    a darker rim and a soft white highlight."""
    c = Canvas(size, size)
    m = size / 2.0
    r = m - 0.5
    c.disc(m, m, r, radial(m, m, r, grey(0.10, 0.80), grey(0.02, 0.80)))
    c.ring(m, m, r, r * 0.90, grey(0.0, 0.9))
    c.ellipse(m - r * 0.28, m - r * 0.38, r * 0.42, r * 0.26,
              radial(m - r * 0.28, m - r * 0.38, r * 0.42, grey(1.0, 0.75), grey(1.0, 0.0)))
    return c


def dark_lamp(size):
    """The same lamp switched off: grey glass, a faint highlight."""
    c = Canvas(size, size)
    m = size / 2.0
    r = m - 0.5
    c.disc(m, m, r, radial(m, m, r, grey(0.30), grey(0.12)))
    c.ring(m, m, r, r * 0.90, grey(0.05))
    c.ellipse(m - r * 0.28, m - r * 0.38, r * 0.40, r * 0.24,
              radial(m - r * 0.28, m - r * 0.38, r * 0.40, grey(1.0, 0.25), grey(1.0, 0.0)))
    return c


# --- Icons --------------------------------------------------------------------

def move_icon():
    c = Canvas(32, 32)
    m = 16.0
    arms = [(0, -1), (0, 1), (-1, 0), (1, 0)]
    c.stroke([(m, 6), (m, 26)], 3, WHITE)
    c.stroke([(6, m), (26, m)], 3, WHITE)
    for dx, dy in arms:
        tip = (m + dx * 15, m + dy * 15)
        left = (m + dx * 9 - dy * 5, m + dy * 9 + dx * 5)
        right = (m + dx * 9 + dy * 5, m + dy * 9 - dx * 5)
        c.polygon([tip, left, right], WHITE)
    return c


def eject_icon():
    c = Canvas(45, 45)
    c.polygon([(22.5, 7), (39, 25), (6, 25)], WHITE)
    c.rect(6, 30, 39, 37, WHITE, 1.5)
    return c


def gear_icon():
    c = Canvas(32, 32)
    m = 16.0

    def inside(x, y):
        r = math.hypot(x - m, y - m)
        a = math.atan2(y - m, x - m)
        tooth = (math.cos(a * 8) > 0.35)
        outer = 14.5 if tooth else 11.5
        return 5.0 <= r <= outer
    c.shape(inside, grey(0.85))
    return c


def quit_icon():
    c = Canvas(48, 48)
    c.ring(24, 24, 22, 19, WHITE)
    c.stroke([(16, 16), (32, 32)], 4, WHITE)
    c.stroke([(32, 16), (16, 32)], 4, WHITE)
    return c


def check_box(checked):
    c = Canvas(25, 25)
    c.rect(0.5, 0.5, 24.5, 24.5, grey(0.85), 3)
    c.rect(2.5, 2.5, 22.5, 22.5, grey(0.12), 2)
    if checked:
        c.stroke([(6, 13), (10.5, 18), (19, 7)], 3.2, (0.35, 0.85, 0.35, 1.0))
    return c


def arrow(up):
    c = Canvas(20, 20)
    if up:
        c.polygon([(10, 4), (17, 15), (3, 15)], WHITE)
    else:
        c.polygon([(3, 5), (17, 5), (10, 16)], WHITE)
    return c


def star(filled):
    c = Canvas(32, 32)
    m = 16.0
    points = []
    for i in range(10):
        r = 14.5 if i % 2 == 0 else 6.0
        a = math.radians(-90 + i * 36)
        points.append((m + r * math.cos(a), m + 1 + r * math.sin(a)))
    c.polygon(points, (1.0, 0.78, 0.1, 1.0) if filled else grey(0.85))
    if not filled:
        inner = [(m + (p[0] - m) * 0.72, m + 1 + (p[1] - m - 1) * 0.72) for p in points]
        c.polygon(inner, grey(0.15))
    return c


# --- Switch skins: three frames side by side: off, on, disabled -------------------

def rocker_skin(lamp_on):
    """A rocker switch seen from the front; the pressed half is darker."""
    fw, fh = 72, 96
    c = Canvas(fw * 3, fh)
    for frame in range(3):
        x0 = frame * fw
        on = frame == 1
        faded = 0.45 if frame == 2 else 1.0
        c.rect(x0 + 8, 6, x0 + fw - 8, fh - 6, grey(0.25 * faded + 0.05), 8)
        c.rect(x0 + 12, 10, x0 + fw - 12, fh - 10, grey(0.10), 6)
        top = grey(0.55 * faded) if not on else grey(0.30)
        bottom = grey(0.30) if not on else grey(0.55 * faded)
        c.rect(x0 + 14, 12, x0 + fw - 14, fh / 2, top, 4)
        c.rect(x0 + 14, fh / 2, x0 + fw - 14, fh - 12, bottom, 4)
        mark = grey(0.9 * faded)
        c.stroke([(x0 + fw / 2, 22), (x0 + fw / 2, 38)], 3, mark)  # "I"
        c.ring(x0 + fw / 2, fh - 30, 8, 5.5, mark)  # "O"
        if lamp_on and on:
            c.disc(x0 + fw / 2, fh / 2, 4, (1.0, 0.2, 0.1, 1.0))
    return c


def round_rocker_skin():
    fw, fh = 80, 80
    c = Canvas(fw * 3, fh)
    for frame in range(3):
        cx, cy = frame * fw + fw / 2, fh / 2
        faded = 0.45 if frame == 2 else 1.0
        c.disc(cx, cy, 36, radial(cx, cy, 36, grey(0.45 * faded), grey(0.15)))
        c.disc(cx, cy, 28, grey(0.12))
        if frame == 1:
            c.disc(cx, cy, 20, radial(cx, cy, 20, (0.6, 1.0, 0.6, 1.0), (0.05, 0.6, 0.1, 1.0)))
        else:
            c.disc(cx, cy, 20, radial(cx, cy, 20, grey(0.35 * faded), grey(0.2 * faded)))
        c.ring(cx, cy - 2, 9, 6.5, grey(0.9 * faded))
        c.stroke([(cx, cy - 14), (cx, cy - 4)], 3, grey(0.9 * faded))
    return c


def slider_skin():
    fw, fh = 96, 48
    c = Canvas(fw * 3, fh)
    for frame in range(3):
        x0 = frame * fw
        faded = 0.45 if frame == 2 else 1.0
        track = (0.1, 0.55, 0.15, 1.0) if frame == 1 else grey(0.25 * faded + 0.05)
        c.rect(x0 + 6, 10, x0 + fw - 6, fh - 10, track, 14)
        knob_x = x0 + fw - 24 if frame == 1 else x0 + 24
        c.disc(knob_x, fh / 2, 17, radial(knob_x - 4, fh / 2 - 4, 20, grey(0.95 * faded),
                                            grey(0.55 * faded)))
    return c


def background():
    w, h = 800, 480
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            t = math.hypot((x - w / 2) / w, (y - h * 0.35) / h)
            v = max(0.0, 0.22 - t * 0.3)
            c.px[y * w + x] = [v * 0.8, v * 0.9, v * 1.2, 1.0]
    return c


def main():
    lit_lamp(45).save_png("black_led.png")
    lit_lamp(90).save_png("black_led_90px.png")
    dark_lamp(45).save_png("led_off.png")
    move_icon().save_png("icon-move.png")
    eject_icon().save_png("eject-icon.png")
    gear_icon().save_png("gear.png")
    quit_icon().save_png("quit.png")
    check_box(True).save_png("checked.png")
    check_box(False).save_png("unchecked.png")
    arrow(True).save_png("arrow-up.png")
    arrow(False).save_png("arrow-dn.png")
    star(True).save_png("star-selected.png")
    star(False).save_png("star-empty.png")
    rocker_skin(True).save_png("switches.png")
    round_rocker_skin().save_png("switch-3.png")
    slider_skin().save_png("switches-slider.png")
    background().save_bmp("main_background.bmp")


if __name__ == "__main__":
    main()
