#!/usr/bin/env python3
"""Draws the desktop program's pictures into res/shell/: the application icon, the seven 48x48
toolbar images, the banner, the splash picture, the about box background and the OK image.

Everything is drawn here from shapes and from the glyph outlines of a DejaVu font (package
fonts-dejavu-core); no picture is taken from anywhere else. Only the Python standard library is
used: a small anti-aliased scanline rasteriser, a TrueType outline reader and a PNG writer.

Run it from anywhere; it overwrites the files in res/shell/ and prints their names.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "res", "shell")
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_BOOK = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SUB = 4  # sub-scanlines per pixel row


# ---------------------------------------------------------------------------------------------
# Canvas and rasteriser


def rgba(hex_colour, alpha=255):
    hex_colour = hex_colour.lstrip("#")
    return (int(hex_colour[0:2], 16), int(hex_colour[2:4], 16), int(hex_colour[4:6], 16), alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.px = [[list(background) for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0.0:
            return
        dst = self.px[y][x]
        a = colour[3] / 255.0 * min(coverage, 1.0)
        da = dst[3] / 255.0
        out_a = a + da * (1.0 - a)
        if out_a <= 0.0:
            return
        for i in range(3):
            dst[i] = (colour[i] * a + dst[i] * da * (1.0 - a)) / out_a
        dst[3] = out_a * 255.0

    def fill(self, contours, paint, antialias=True):
        """Fills closed polygons (lists of points) by the non-zero rule. `paint` is a colour or a
        function (x, y) -> colour."""
        edges = []
        for contour in contours:
            n = len(contour)
            for i in range(n):
                x0, y0 = contour[i]
                x1, y1 = contour[(i + 1) % n]
                if y0 == y1:
                    continue
                winding = 1 if y1 > y0 else -1
                if y0 > y1:
                    x0, y0, x1, y1 = x1, y1, x0, y0
                edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), winding))
        if not edges:
            return
        top = max(0, int(math.floor(min(e[0] for e in edges))))
        bottom = min(self.height, int(math.ceil(max(e[1] for e in edges))))
        for py in range(top, bottom):
            row = [0.0] * (self.width + 1)
            for s in range(SUB):
                sy = py + (s + 0.5) / SUB
                crossings = []
                for y0, y1, x0, slope, winding in edges:
                    if y0 <= sy < y1:
                        crossings.append((x0 + (sy - y0) * slope, winding))
                crossings.sort()
                wind = 0
                for i in range(len(crossings) - 1):
                    wind += crossings[i][1]
                    if wind != 0:
                        self._span(row, crossings[i][0], crossings[i + 1][0])
            for px in range(self.width):
                cov = row[px] / SUB
                if cov <= 0.0:
                    continue
                if not antialias:
                    cov = 1.0 if cov >= 0.5 else 0.0
                colour = paint(px + 0.5, py + 0.5) if callable(paint) else paint
                self.blend(px, py, colour, cov)

    def _span(self, row, xa, xb):
        xa = max(0.0, min(float(self.width), xa))
        xb = max(0.0, min(float(self.width), xb))
        if xb <= xa:
            return
        ia, ib = int(xa), int(xb)
        if ia == ib:
            row[ia] += xb - xa
            return
        row[ia] += (ia + 1) - xa
        for i in range(ia + 1, ib):
            row[i] += 1.0
        if ib < self.width:
            row[ib] += xb - ib

    def png(self, path, alpha=True):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for p in self.px[y]:
                c = [max(0, min(255, int(round(v)))) for v in p]
                raw.extend(c if alpha else c[:3])
        colour_type = 6 if alpha else 2

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, colour_type, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", header))
            f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
            f.write(chunk(b"IEND", b""))
        print(os.path.relpath(path, ROOT))


# ---------------------------------------------------------------------------------------------
# Shapes


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def rounded_rect(x, y, w, h, r, steps=8):
    r = min(r, w / 2, h / 2)
    pts = []
    corners = [(x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)]
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def ellipse(cx, cy, rx, ry=None, steps=64):
    ry = rx if ry is None else ry
    return [(cx + rx * math.cos(2 * math.pi * i / steps), cy + ry * math.sin(2 * math.pi * i / steps)) for i in range(steps)]


def line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy) or 1.0
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def polyline(canvas, points, width, paint):
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        canvas.fill([line(x0, y0, x1, y1, width)], paint)
    for x, y in points:
        canvas.fill([ellipse(x, y, width / 2, steps=16)], paint)


def transform(contour, dx=0.0, dy=0.0, scale=1.0, angle=0.0, cx=0.0, cy=0.0):
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    out = []
    for x, y in contour:
        x, y = (x - cx) * scale, (y - cy) * scale
        out.append((x * c - y * s + cx + dx, x * s + y * c + cy + dy))
    return out


def vertical_gradient(y0, y1, top, bottom):
    def paint(_x, y):
        t = 0.0 if y1 == y0 else max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return mix(top, bottom, t)

    return paint


def horizontal_gradient(x0, x1, left, right):
    def paint(x, _y):
        t = 0.0 if x1 == x0 else max(0.0, min(1.0, (x - x0) / (x1 - x0)))
        return mix(left, right, t)

    return paint


# ---------------------------------------------------------------------------------------------
# TrueType outlines


class Font:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        num_tables = struct.unpack(">H", self.data[4:6])[0]
        self.tables = {}
        for i in range(num_tables):
            tag, _sum, offset, length = struct.unpack(">4sIII", self.data[12 + 16 * i : 28 + 16 * i])
            self.tables[tag.decode("latin-1")] = (offset, length)
        head = self.tables["head"][0]
        self.units = struct.unpack(">H", self.data[head + 18 : head + 20])[0]
        self.long_loca = struct.unpack(">h", self.data[head + 50 : head + 52])[0] == 1
        hhea = self.tables["hhea"][0]
        self.ascent, self.descent = struct.unpack(">hh", self.data[hhea + 4 : hhea + 8])
        self.num_hmetrics = struct.unpack(">H", self.data[hhea + 34 : hhea + 36])[0]
        self.cmap = self._read_cmap()

    def _read_cmap(self):
        base = self.tables["cmap"][0]
        count = struct.unpack(">H", self.data[base + 2 : base + 4])[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack(">HHI", self.data[base + 4 + 8 * i : base + 12 + 8 * i])
            sub = base + offset
            if platform == 3 and encoding == 1 and struct.unpack(">H", self.data[sub : sub + 2])[0] == 4:
                return self._format4(sub)
        raise RuntimeError("no Unicode BMP cmap")

    def _format4(self, sub):
        seg2 = struct.unpack(">H", self.data[sub + 6 : sub + 8])[0]
        ends = sub + 14
        starts = ends + seg2 + 2
        deltas = starts + seg2
        ranges = deltas + seg2
        table = {}
        for i in range(seg2 // 2):
            end = struct.unpack(">H", self.data[ends + 2 * i : ends + 2 * i + 2])[0]
            start = struct.unpack(">H", self.data[starts + 2 * i : starts + 2 * i + 2])[0]
            delta = struct.unpack(">h", self.data[deltas + 2 * i : deltas + 2 * i + 2])[0]
            range_offset = struct.unpack(">H", self.data[ranges + 2 * i : ranges + 2 * i + 2])[0]
            for code in range(start, min(end, 0xFFFE) + 1):
                if range_offset == 0:
                    glyph = (code + delta) & 0xFFFF
                else:
                    at = ranges + 2 * i + range_offset + 2 * (code - start)
                    glyph = struct.unpack(">H", self.data[at : at + 2])[0]
                    if glyph:
                        glyph = (glyph + delta) & 0xFFFF
                table[code] = glyph
        return table

    def advance(self, glyph):
        hmtx = self.tables["hmtx"][0]
        index = min(glyph, self.num_hmetrics - 1)
        return struct.unpack(">H", self.data[hmtx + 4 * index : hmtx + 4 * index + 2])[0]

    def _glyph_range(self, glyph):
        loca = self.tables["loca"][0]
        if self.long_loca:
            a, b = struct.unpack(">II", self.data[loca + 4 * glyph : loca + 4 * glyph + 8])
        else:
            a, b = struct.unpack(">HH", self.data[loca + 2 * glyph : loca + 2 * glyph + 4])
            a, b = a * 2, b * 2
        return self.tables["glyf"][0] + a, b - a

    def contours(self, glyph):
        """Outline of a glyph as closed polygons in font units (y up)."""
        start, length = self._glyph_range(glyph)
        if length == 0:
            return []
        d = self.data
        count = struct.unpack(">h", d[start : start + 2])[0]
        if count < 0:
            return self._composite(start + 10)
        end_points = list(struct.unpack(">%dH" % count, d[start + 10 : start + 10 + 2 * count]))
        points = end_points[-1] + 1 if end_points else 0
        at = start + 10 + 2 * count
        instructions = struct.unpack(">H", d[at : at + 2])[0]
        at += 2 + instructions
        flags = []
        while len(flags) < points:
            flag = d[at]
            at += 1
            flags.append(flag)
            if flag & 8:
                repeat = d[at]
                at += 1
                flags.extend([flag] * repeat)
        xs, ys = [], []
        for coords, short_bit, same_bit in ((xs, 2, 16), (ys, 4, 32)):
            value = 0
            for flag in flags[:points]:
                if flag & short_bit:
                    delta = d[at]
                    at += 1
                    value += delta if flag & same_bit else -delta
                elif not flag & same_bit:
                    value += struct.unpack(">h", d[at : at + 2])[0]
                    at += 2
                coords.append(value)
        result = []
        first = 0
        for end in end_points:
            pts = [(xs[i], ys[i], flags[i] & 1) for i in range(first, end + 1)]
            first = end + 1
            result.append(self._flatten(pts))
        return result

    def _composite(self, at):
        d = self.data
        result = []
        while True:
            flags, glyph = struct.unpack(">HH", d[at : at + 4])
            at += 4
            if flags & 1:
                dx, dy = struct.unpack(">hh", d[at : at + 4])
                at += 4
            else:
                dx, dy = struct.unpack(">bb", d[at : at + 2])
                at += 2
            if flags & 8:
                at += 2
            elif flags & 0x40:
                at += 4
            elif flags & 0x80:
                at += 8
            for contour in self.contours(glyph):
                result.append([(x + dx, y + dy) for x, y in contour])
            if not flags & 0x20:
                return result

    @staticmethod
    def _flatten(pts):
        if not pts:
            return []
        # Start on an on-curve point (or the midpoint of two off-curve ones).
        if not pts[0][2]:
            if pts[-1][2]:
                pts = [pts[-1]] + pts[:-1]
            else:
                mid = ((pts[0][0] + pts[-1][0]) / 2, (pts[0][1] + pts[-1][1]) / 2, 1)
                pts = [mid] + pts
        out = [(pts[0][0], pts[0][1])]
        n = len(pts)
        i = 1
        current = pts[0]
        while i <= n:
            p = pts[i % n]
            if p[2]:
                out.append((p[0], p[1]))
                current = p
                i += 1
                continue
            nxt = pts[(i + 1) % n]
            end = nxt if nxt[2] else ((p[0] + nxt[0]) / 2, (p[1] + nxt[1]) / 2, 1)
            for k in range(1, 7):
                t = k / 6
                x = (1 - t) ** 2 * current[0] + 2 * (1 - t) * t * p[0] + t * t * end[0]
                y = (1 - t) ** 2 * current[1] + 2 * (1 - t) * t * p[1] + t * t * end[1]
                out.append((x, y))
            current = end
            i += 2 if nxt[2] else 1
        return out

    def text_width(self, text, size):
        return sum(self.advance(self.cmap.get(ord(ch), 0)) for ch in text) * size / self.units

    def text(self, text, x, baseline, size):
        """Contours of `text` with its left end at x and its baseline at `baseline` (pixels)."""
        scale = size / self.units
        contours = []
        pen = x
        for ch in text:
            glyph = self.cmap.get(ord(ch), 0)
            for contour in self.contours(glyph):
                contours.append([(pen + gx * scale, baseline - gy * scale) for gx, gy in contour])
            pen += self.advance(glyph) * scale
        return contours


def draw_text(canvas, font, text, x, baseline, size, paint, centre=False, shadow=None):
    if centre:
        x = x - font.text_width(text, size) / 2
    if shadow:
        canvas.fill([transform(c, 1.0, 1.5) for c in font.text(text, x, baseline, size)], shadow)
    canvas.fill(font.text(text, x, baseline, size), paint)


# ---------------------------------------------------------------------------------------------
# Motifs, drawn in a 48-unit box scaled by s and offset by (ox, oy)


def page(canvas, s, ox=0.0, oy=0.0, x=8, y=3, w=28, h=38):
    fold = 9
    outline = [(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)]
    p = lambda pts: [(ox + px * s, oy + py * s) for px, py in pts]
    canvas.fill([p(transform(outline, 1.2, 1.6))], (0, 0, 0, 60))
    canvas.fill([p(outline)], rgba("#7f8fa6"))
    inner = [(x + 1, y + 1), (x + w - fold, y + 1), (x + w - 1, y + fold + 0.4), (x + w - 1, y + h - 1), (x + 1, y + h - 1)]
    canvas.fill([p(inner)], vertical_gradient(oy + y * s, oy + (y + h) * s, rgba("#ffffff"), rgba("#e4ebf5")))
    canvas.fill([p([(x + w - fold, y), (x + w - fold, y + fold), (x + w, y + fold)])], rgba("#c9d5e6"))
    return p


def formula_mark(canvas, font, s, ox, oy, cx, baseline, size, colour):
    draw_text(canvas, font, "\u2211", ox + cx * s, oy + baseline * s, size * s, colour, centre=True)


def badge(canvas, s, ox, oy, cx, cy, r, top, bottom):
    canvas.fill([ellipse(ox + cx * s, oy + (cy + 1) * s, r * s)], (0, 0, 0, 70))
    canvas.fill([ellipse(ox + cx * s, oy + cy * s, r * s)], rgba("#ffffff"))
    canvas.fill(
        [ellipse(ox + cx * s, oy + cy * s, (r - 1.5) * s)],
        vertical_gradient(oy + (cy - r) * s, oy + (cy + r) * s, top, bottom),
    )


def plaster(canvas, s, ox, oy, cx, cy, length, width, angle):
    body = transform(rounded_rect(cx - length / 2, cy - width / 2, length, width, width / 2), angle=angle, cx=cx, cy=cy)
    pad = transform(rect(cx - length / 6, cy - width / 2, length / 3, width), angle=angle, cx=cx, cy=cy)
    p = lambda pts: [(ox + px * s, oy + py * s) for px, py in pts]
    canvas.fill([p(transform(body, 0.8, 1.2))], (0, 0, 0, 70))
    canvas.fill([p(body)], rgba("#e9b98a"))
    canvas.fill([p(pad)], rgba("#f6dcc0"))
    for i in (-1, 1):
        for j in (-1, 1):
            dot = (cx + i * length * 0.32, cy + j * width * 0.22)
            dot = transform([dot], angle=angle, cx=cx, cy=cy)[0]
            canvas.fill([ellipse(ox + dot[0] * s, oy + dot[1] * s, 0.9 * s, steps=12)], rgba("#c48c5c"))


def folder(canvas, s, ox=0.0, oy=0.0):
    p = lambda pts: [(ox + px * s, oy + py * s) for px, py in pts]
    canvas.fill([p(transform(rounded_rect(3, 10, 42, 32, 3), 1, 1.5))], (0, 0, 0, 60))
    canvas.fill([p([(3, 13), (3, 9), (6, 7), (17, 7), (20, 10), (43, 10), (43, 16), (3, 16)])], rgba("#d9a21b"))
    canvas.fill([p(rounded_rect(3, 13, 42, 29, 3))], vertical_gradient(oy + 13 * s, oy + 42 * s, rgba("#ffd866"), rgba("#f0b429")))
    canvas.fill([p(rect(3, 16, 42, 1.2))], rgba("#fff1b8"))


def floppy(canvas, s, ox=0.0, oy=0.0):
    p = lambda pts: [(ox + px * s, oy + py * s) for px, py in pts]
    canvas.fill([p(transform(rounded_rect(5, 5, 38, 38, 4), 1, 1.5))], (0, 0, 0, 60))
    canvas.fill([p(rounded_rect(5, 5, 38, 38, 4))], vertical_gradient(oy + 5 * s, oy + 43 * s, rgba("#3a78c9"), rgba("#1d4f91")))
    canvas.fill([p(rect(13, 5, 22, 14))], rgba("#dfe7f1"))
    canvas.fill([p(rect(28, 7, 5, 10))], rgba("#1d4f91"))
    canvas.fill([p(rounded_rect(10, 24, 28, 19, 2))], rgba("#ffffff"))
    for y in (29, 33, 37):
        canvas.fill([p(rect(13, y, 22, 1.4))], rgba("#9fb4cf"))


def check(canvas, s, ox, oy, pts, width, colour):
    polyline(canvas, [(ox + x * s, oy + y * s) for x, y in pts], width * s, colour)


# ---------------------------------------------------------------------------------------------
# The pictures


def app_icon(size, bold):
    c = Canvas(size, size)
    s = size / 48.0
    page(c, s)
    formula_mark(c, bold, s, 0, 0, 21, 33, 24, rgba("#1d4f91"))
    plaster(c, s, 0, 0, 31, 33, 22, 8, -40)
    return c


def toolbar_images(bold):
    images = {}

    def with_page(extra):
        c = Canvas(48, 48)
        page(c, 1.0, x=6)
        formula_mark(c, bold, 1.0, 0, 0, 19, 31, 20, rgba("#1d4f91"))
        extra(c)
        return c

    def plus(c):
        badge(c, 1.0, 0, 0, 35, 35, 10, rgba("#5cc763"), rgba("#23903a"))
        c.fill([rect(29.5, 33.5, 11, 3), rect(33.5, 29.5, 3, 11)], rgba("#ffffff"))

    def minus(c):
        badge(c, 1.0, 0, 0, 35, 35, 10, rgba("#f0625a"), rgba("#b4231c"))
        c.fill([rect(29.5, 33.5, 11, 3)], rgba("#ffffff"))

    images["select"] = with_page(plus)
    images["remove"] = with_page(minus)
    images["repair"] = with_page(lambda c: plaster(c, 1.0, 0, 0, 30, 32, 24, 9, -40))

    browse = Canvas(48, 48)
    folder(browse, 1.0)
    browse.fill([ellipse(31, 29, 7.5)], (255, 255, 255, 120))
    polyline(browse, [(36.5, 34.5), (42, 40)], 3.4, rgba("#5b4a1c"))
    browse.fill([ellipse(31, 29, 7.5)], rgba("#5b4a1c"))
    browse.fill([ellipse(31, 29, 5.6)], rgba("#e8f2ff"))
    images["browse"] = browse

    save = Canvas(48, 48)
    floppy(save, 1.0)
    images["save"] = save

    for name, glyph, top, bottom, dy in (
        ("help", "?", "#4f9be8", "#1c5fae", 0),
        ("about", "i", "#4f9be8", "#1c5fae", 0),
    ):
        c = Canvas(48, 48)
        badge(c, 1.0, 0, 0, 24, 23, 20, rgba(top), rgba(bottom))
        draw_text(c, bold, glyph, 24, 34 + dy, 30, rgba("#ffffff"), centre=True)
        images[name] = c
    return images


def banner(bold, book):
    c = Canvas(250, 50)
    c.fill([rect(0, 0, 250, 50)], horizontal_gradient(0, 250, rgba("#12376b"), rgba("#2f7fc4")))
    c.fill([rect(0, 0, 250, 1)], rgba("#5d9ad6"))
    c.fill([rect(0, 49, 250, 1)], rgba("#0b2447"))
    icon_s = 40 / 48.0
    page(c, icon_s, 6, 5)
    formula_mark(c, bold, icon_s, 6, 5, 21, 33, 24, rgba("#1d4f91"))
    plaster(c, icon_s, 6, 5, 31, 33, 22, 8, -40)
    draw_text(c, bold, "Obrenta Torvello", 52, 26, 19, rgba("#ffffff"), shadow=(0, 0, 0, 110))
    draw_text(c, book, "Office document repair", 53, 41, 10.5, rgba("#cfe3f7"))
    return c


def splash(bold, book):
    key = rgba("#ff00ff")
    c = Canvas(460, 260, key)
    card = rounded_rect(10, 30, 440, 220, 22)
    # Hard edges: the window shape leaves out exactly the key colour, so no pixel may blend with it.
    c.fill([card], rgba("#0b2447"), antialias=False)
    c.fill([rounded_rect(12, 32, 436, 216, 20)], vertical_gradient(32, 248, rgba("#2f7fc4"), rgba("#12376b")), antialias=False)
    # Faint diagonals, kept clear of the rounded corners so no pixel outside the card changes.
    for i in range(3):
        y = 150 + i * 14
        c.fill([line(14, y + 40, 446, y - 30, 1.2)], (255, 255, 255, 18))
    # The emblem stands out of the card's top edge.
    c.fill([ellipse(86, 78, 66, steps=96)], rgba("#0b2447"), antialias=False)
    c.fill([ellipse(86, 78, 63, steps=96)], vertical_gradient(15, 141, rgba("#ffffff"), rgba("#d6e4f5")), antialias=False)
    s = 100 / 48.0
    page(c, s, 38, 28)
    formula_mark(c, bold, s, 38, 28, 21, 33, 24, rgba("#1d4f91"))
    plaster(c, s, 38, 28, 31, 33, 22, 8, -40)
    draw_text(c, bold, "Obrenta", 168, 96, 44, rgba("#ffffff"), shadow=(0, 0, 0, 120))
    draw_text(c, bold, "Torvello", 168, 144, 44, rgba("#ffffff"), shadow=(0, 0, 0, 120))
    draw_text(c, book, "Repair for damaged office documents", 230, 190, 15, rgba("#d8e8f8"), centre=True)
    draw_text(c, bold, "v1.0", 420, 232, 14, rgba("#9fc6ec"), centre=True)
    return c


def about_background(bold):
    c = Canvas(360, 334)
    c.fill([rect(0, 0, 360, 334)], vertical_gradient(0, 334, rgba("#ffffff"), rgba("#dfe9f5")))
    c.fill([rect(0, 0, 360, 96)], horizontal_gradient(0, 360, rgba("#12376b"), rgba("#2f7fc4")))
    c.fill([rect(0, 96, 360, 3)], rgba("#f0b429"))
    s = 72 / 48.0
    page(c, s, 18, 12)
    formula_mark(c, bold, s, 18, 12, 21, 33, 24, rgba("#1d4f91"))
    plaster(c, s, 18, 12, 31, 33, 22, 8, -40)
    draw_text(c, bold, "Obrenta Torvello", 100, 56, 24, rgba("#ffffff"), shadow=(0, 0, 0, 110))
    c.fill([rect(40, 286, 280, 1)], rgba("#b8c8dc"))
    return c


def ok_image():
    c = Canvas(20, 20)
    check(c, 1.0, 0, 0, [(4, 10.5), (8.2, 14.5), (16, 5.5)], 3.2, rgba("#23903a"))
    return c


def main():
    for path in (FONT_BOLD, FONT_BOOK):
        if not os.path.exists(path):
            sys.exit("missing font %s (Debian package fonts-dejavu-core)" % path)
    bold, book = Font(FONT_BOLD), Font(FONT_BOOK)
    os.makedirs(OUT, exist_ok=True)
    app_icon(256, bold).png(os.path.join(OUT, "obrenta-torvello.png"))
    app_icon(48, bold).png(os.path.join(OUT, "obrenta-torvello-48.png"))
    for name, canvas in toolbar_images(bold).items():
        canvas.png(os.path.join(OUT, "toolbar-%s.png" % name))
    banner(bold, book).png(os.path.join(OUT, "banner.png"), alpha=False)
    splash(bold, book).png(os.path.join(OUT, "splash.png"), alpha=False)
    about_background(bold).png(os.path.join(OUT, "about.png"), alpha=False)
    ok_image().png(os.path.join(OUT, "ok.png"))


if __name__ == "__main__":
    main()
