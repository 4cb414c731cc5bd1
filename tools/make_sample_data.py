#!/usr/bin/python3
"""Draws the editor's sample data: the bitmap font, the weapon and flag sprites, the ranger.

Everything is drawn from code with fixed numbers, so two runs write byte-identical files; change
the drawing here and run the script again rather than editing the images.
Usage: make_sample_data.py [output directory, default: the repository's data/]
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

SS = 8  # supersampling: shapes are drawn 8x and thresholded to crisp pixels
OUTLINE = (22, 20, 26, 255)
FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
PROBLEMS = []  # drawing faults found on the way, reported together

# ---------------------------------------------------------------------------------------------
# Tables the editor shares with the data

WEAPONS = [  # name, base pixel (where the hand holds it), sprite size, up and down tilt (degrees)
    ("CSaw", (8, 4), (48, 32), -14, 18),
    ("HGun", (8, 8), (36, 28), -15, 22),
    ("Sg", (16, 16), (56, 44), -18, 22),
    ("Ssg", (16, 24), (56, 52), -24, 24),
    ("MGun", (16, 16), (60, 44), -18, 22),
    ("Rkt", (24, 24), (72, 60), -20, 22),
    ("Plz", (16, 16), (56, 44), -18, 22),
    ("BFG", (24, 24), (72, 64), -18, 20),
    ("Spl", (16, 16), (56, 44), -18, 22),
    ("Flm", (8, 8), (64, 40), -13, 20),
]
WEAPON_POINT_ANIMS = {
    "StandAnim", "WalkAnim", "AttackAnim", "SeeUpAnim", "SeeDownAnim", "AttackUpAnim",
    "AttackDownAnim"
}
FLAG_POINT = (24, 40)
FLAG_ANGLE = -20

# ---------------------------------------------------------------------------------------------
# Geometry: every shape is a polygon in pixel units (pixel (i, j) covers [i, i+1] x [j, j+1])


def add(p, q):
    return (p[0] + q[0], p[1] + q[1])


def sub(p, q):
    return (p[0] - q[0], p[1] - q[1])


def mul(p, k):
    return (p[0] * k, p[1] * k)


def length(p):
    return math.hypot(p[0], p[1])


def rot(p, deg):
    """Turns p clockwise on the y-down screen by deg degrees."""
    a = math.radians(deg)
    c, s = math.cos(a), math.sin(a)
    return (p[0] * c - p[1] * s, p[0] * s + p[1] * c)


def unit(deg):
    """Direction deg degrees clockwise from straight down."""
    a = math.radians(deg)
    return (-math.sin(a), math.cos(a))


def circle(c, r, n=28):
    return [(c[0] + r * math.cos(2 * math.pi * k / n), c[1] + r * math.sin(2 * math.pi * k / n))
            for k in range(n)]


def ellipse(c, rx, ry, deg=0.0, n=32):
    pts = [(rx * math.cos(2 * math.pi * k / n), ry * math.sin(2 * math.pi * k / n))
           for k in range(n)]
    return [add(c, rot(p, deg)) for p in pts]


def capsule(p0, p1, r, n=10):
    d = sub(p1, p0)
    a = math.atan2(d[1], d[0])
    pts = []
    for k in range(n + 1):  # round end at p1, then at p0
        t = a - math.pi / 2 + math.pi * k / n
        pts.append((p1[0] + r * math.cos(t), p1[1] + r * math.sin(t)))
    for k in range(n + 1):
        t = a + math.pi / 2 + math.pi * k / n
        pts.append((p0[0] + r * math.cos(t), p0[1] + r * math.sin(t)))
    return pts


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def star(c, r_out, r_in, points, deg=0.0):
    pts = []
    for k in range(points * 2):
        r = r_out if k % 2 == 0 else r_in
        a = math.radians(deg) + math.pi * k / points
        pts.append((c[0] + r * math.cos(a), c[1] + r * math.sin(a)))
    return pts


class Frame:
    """A placement: local x along `ux`, local y along `uy`, origin at `o`."""

    def __init__(self, o, deg=0.0):
        self.o = o
        self.ux = rot((1, 0), deg)
        self.uy = rot((0, 1), deg)

    def pt(self, p):
        return (self.o[0] + p[0] * self.ux[0] + p[1] * self.uy[0],
                self.o[1] + p[0] * self.ux[1] + p[1] * self.uy[1])

    def poly(self, pts):
        return [self.pt(p) for p in pts]

    def inv(self, p):
        d = sub(p, self.o)
        return (d[0] * self.ux[0] + d[1] * self.ux[1], d[0] * self.uy[0] + d[1] * self.uy[1])


# ---------------------------------------------------------------------------------------------
# Painting: layers of flat colour with a bevel, a cast shadow and a dark silhouette outline


class Paint:
    """hi, mid, lo colours; `mask` the grey tones for the team-colour mask, or None."""

    def __init__(self, hi, mid, lo, mask=None, outline=True, shade=True):
        self.tones = (hi, mid, lo)
        self.mask = mask
        self.outline = outline
        self.shade = shade


P = {
    "skin": Paint((242, 196, 156), (214, 160, 120), (170, 118, 84)),
    "cloth": Paint((128, 136, 84), (98, 106, 62), (68, 74, 42)),
    "armour": Paint((178, 184, 168), (136, 142, 126), (94, 100, 88), mask=(255, 214, 160)),
    "boot": Paint((82, 66, 54), (58, 46, 38), (38, 30, 26)),
    "glove": Paint((150, 106, 62), (118, 80, 44), (84, 56, 30)),
    "belt": Paint((148, 104, 56), (116, 80, 42), (82, 56, 28)),
    "buckle": Paint((250, 220, 110), (220, 180, 60), (170, 130, 40)),
    "pack": Paint((104, 96, 70), (80, 74, 52), (56, 52, 36)),
    "visor": Paint((120, 210, 240), (30, 44, 60), (20, 28, 40)),
    "blood": Paint((230, 60, 50), (180, 24, 24), (118, 12, 14)),
    "bone": Paint((250, 246, 224), (222, 214, 186), (170, 160, 136)),
    "metal": Paint((178, 184, 194), (128, 134, 146), (84, 88, 98)),
    "steel": Paint((96, 100, 108), (66, 70, 76), (42, 44, 50)),
    "wood": Paint((182, 124, 70), (142, 92, 48), (100, 62, 32)),
    "red": Paint((232, 84, 58), (188, 44, 32), (126, 26, 22)),
    "olive": Paint((138, 150, 88), (104, 114, 64), (72, 80, 44)),
    "bluegrey": Paint((150, 170, 200), (106, 124, 158), (70, 84, 114)),
    "darkgreen": Paint((90, 130, 86), (60, 94, 62), (38, 62, 42)),
    "plastic": Paint((252, 224, 96), (228, 182, 44), (172, 126, 22)),
    "cyan": Paint((224, 255, 255), (96, 220, 255), (40, 150, 224)),
    "green": Paint((226, 255, 200), (116, 240, 92), (52, 172, 52)),
    "flag": Paint((96, 150, 255), (44, 92, 220), (26, 52, 150)),
    "white": Paint((255, 255, 255), (226, 232, 240), (180, 190, 206)),
    "gold": Paint((255, 232, 120), (224, 184, 56), (160, 120, 30)),
    "pole": Paint((170, 150, 120), (130, 110, 84), (90, 74, 56)),
    "fire_out": Paint((255, 150, 30), (255, 150, 30), (255, 150, 30), outline=False, shade=False),
    "fire_mid": Paint((255, 214, 70), (255, 214, 70), (255, 214, 70), outline=False, shade=False),
    "fire_core": Paint((255, 255, 220), (255, 255, 220), (255, 255, 220), outline=False,
                       shade=False),
    "zap_out": Paint((60, 170, 255), (60, 170, 255), (60, 170, 255), outline=False, shade=False),
    "zap_core": Paint((220, 248, 255), (220, 248, 255), (220, 248, 255), outline=False,
                      shade=False),
    "bfg_out": Paint((70, 220, 70), (70, 220, 70), (70, 220, 70), outline=False, shade=False),
    "bfg_core": Paint((220, 255, 200), (220, 255, 200), (220, 255, 200), outline=False,
                      shade=False),
    "drop": Paint((180, 240, 255), (90, 200, 250), (50, 140, 220), outline=False),
    "smoke": Paint((200, 200, 196), (170, 170, 166), (136, 136, 132), outline=False),
}


def coverage(polys, w, h):
    """The pixels at least half covered by the union of the polygons."""
    im = Image.new("L", (w * SS, h * SS), 0)
    d = ImageDraw.Draw(im)
    for poly in polys:
        d.polygon([(x * SS, y * SS) for x, y in poly], fill=255)
    small = im.resize((w, h), Image.BOX)
    return [v >= 128 for v in small.tobytes()]


class Canvas:

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.cell = [None] * (w * h)  # (Paint, tone) per pixel

    def fill(self, paint, polys):
        if isinstance(polys[0], tuple):
            polys = [polys]
        w, h = self.w, self.h
        cov = coverage(polys, w, h)

        def inside(x, y):
            return 0 <= x < w and 0 <= y < h and cov[y * w + x]

        for i, c in enumerate(cov):
            x, y = i % w, i // w
            if not c:
                # the new part casts a shadow on what lies below and right of it
                old = self.cell[i]
                if old and old[0].shade and (inside(x - 1, y) or inside(x, y - 1)):
                    self.cell[i] = (old[0], 2)
                continue
            tone = 1
            if paint.shade:
                if not inside(x + 1, y) or not inside(x, y + 1):
                    tone = 2
                elif not inside(x - 1, y) or not inside(x, y - 1):
                    tone = 0
            self.cell[i] = (paint, tone)

    def touches_border(self):
        w, h = self.w, self.h
        return any(self.cell[y * w + x] for x in range(w) for y in (0, h - 1)) or any(
            self.cell[y * w + x] for y in range(h) for x in (0, w - 1))

    def images(self):
        """The sprite and its team-colour mask, both RGBA."""
        w, h = self.w, self.h
        spr = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        msk = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        sp, mp = [], []
        for i, c in enumerate(self.cell):
            x, y = i % w, i // w
            if c:
                paint, tone = c
                sp.append(paint.tones[tone] + (255,))
                g = paint.mask[tone] if paint.mask else None
                mp.append((g, g, g, 255) if g is not None else (0, 0, 0, 0))
                continue
            edge = False
            for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                if 0 <= nx < w and 0 <= ny < h:
                    n = self.cell[ny * w + nx]
                    if n and n[0].outline:
                        edge = True
            sp.append(OUTLINE if edge else (0, 0, 0, 0))
            mp.append((0, 0, 0, 0))
        spr.putdata(sp)
        msk.putdata(mp)
        return spr, msk


# ---------------------------------------------------------------------------------------------
# Font sheet


def make_font():
    font = ImageFont.truetype(FONT_FILE, 13, layout_engine=ImageFont.Layout.BASIC)
    sheet = Image.new("RGBA", (128, 256), (0, 0, 0, 0))
    for code in range(32, 127):
        cell = Image.new("L", (8, 16), 0)
        ImageDraw.Draw(cell).text((0, -1), chr(code), fill=255, font=font)
        ink = Image.new("RGBA", (8, 16), (0, 0, 0, 0))
        ink.putdata([(255, 255, 255, 255) if v >= 100 else (0, 0, 0, 0) for v in cell.tobytes()])
        sheet.paste(ink, ((code % 16) * 8, (code // 16) * 16))
    return sheet


# ---------------------------------------------------------------------------------------------
# Weapons: parts in coordinates relative to the grip, x along the barrel, y down


def pistol_grip(paint="steel", h=6.0):
    return [(paint, [(-2.4, -0.6), (1.8, -0.6), (2.8, h), (-1.0, h)]),
            (paint, capsule((2.2, 1.0), (5.0, 1.0), 0.7))]


def top_handle(x0, x1, drop, paint="steel"):
    return [(paint, capsule((x0, 0), (x1, 0), 1.4)),
            (paint, capsule((x1, 0), (x1 + 1.5, drop), 1.2)),
            (paint, capsule((x0, 0), (x0 + 0.5, drop), 1.2))]


def long_gun_stock(paint, x0=-13.0, top=-2.5, bottom=4.0):
    return [(paint, [(x0, top), (-3, -3.4), (-1, 0.5), (-3, 2.0), (x0, bottom)])]


def weapon_csaw(firing):
    teeth = range(11, 26, 3)
    parts = top_handle(-3, 3, 3.5) + [
        ("red", [(-4.5, 3), (8, 3), (10, 5), (10, 12), (-1.5, 12), (-4.5, 9)]),
        ("steel", box(-3, 5, 0, 8)),
        ("metal", [(9, 5.5), (27, 5.8), (29.5, 7.5), (29.5, 9.0), (27, 10.8), (9, 11)]),
        ("steel", capsule((11, 8.3), (26.5, 8.3), 0.8)),
    ]
    parts += [("steel", [(x, 5.9), (x + 1.0, 4.7), (x + 2.0, 5.9)]) for x in teeth]
    parts += [("steel", [(x, 10.9), (x + 1.0, 12.1), (x + 2.0, 10.9)]) for x in teeth]
    if firing:  # sparks thrown off the running chain
        parts += [("fire_mid", circle((14.0, 13.6), 0.8, 8)),
                  ("fire_mid", circle((20.0, 14.2), 0.8, 8)),
                  ("fire_out", circle((24.5, 13.4), 0.8, 8))]
    return parts, (30, 8.3)


def weapon_hgun(firing):
    parts = pistol_grip(h=6.0) + [
        ("metal", [(-4, -3.6), (11.5, -3.6), (12.2, -2.8), (12.2, -0.4), (-4, -0.4)]),
        ("steel", box(-4.5, -4.4, -2.5, -2.5)),
        ("steel", box(3, -2.8, 10.5, -2.0)),
    ]
    return parts, (12.5, -2.0)


def weapon_sg(firing):
    parts = long_gun_stock("wood") + pistol_grip("wood", 5.0) + [
        ("steel", [(-2.5, -4.2), (7.5, -4.2), (7.5, 0.3), (-2.5, 0.3)]),
        ("metal", box(7.0, -4.0, 26.5, -2.2)),
        ("steel", box(7.0, -2.2, 22.0, -0.6)),
        ("wood", [(9, -2.6), (17, -2.6), (17.5, 1.2), (8.5, 1.2)]),
    ]
    return parts, (27, -3.1)


def weapon_ssg(firing):
    parts = long_gun_stock("wood", -12.5, -3.0, 5.0) + pistol_grip("wood", 5.0) + [
        ("steel", [(-2.5, -5.2), (6.5, -5.2), (6.5, 0.6), (-2.5, 0.6)]),
        ("metal", box(6.0, -5.4, 22.5, -3.2)),
        ("metal", box(6.0, -3.2, 22.5, -1.0)),
        ("wood", [(6.5, -1.2), (14.5, -1.2), (13.5, 1.8), (6.5, 1.8)]),
        ("steel", box(21.5, -5.6, 23.0, -0.8)),
    ]
    return parts, (23.5, -3.2)


def weapon_mgun(firing):
    parts = [("steel", [(-13, -3.5), (-3, -3.5), (-3, 0.8), (-11, 3.2), (-13, 3.2)])]
    parts += pistol_grip("steel", 5.5) + [
        ("steel", [(5, 0.2), (9, 0.2), (10.5, 7.5), (7, 8.5)]),
        ("metal", [(-3.5, -5.0), (14, -5.0), (14, 0.6), (-3.5, 0.6)]),
        ("steel", capsule((0.5, -6.8), (9, -6.8), 1.0)),
        ("steel", box(1.0, -6.8, 2.2, -5.0)),
        ("steel", box(7.8, -6.8, 9.0, -5.0)),
        ("metal", box(14, -3.6, 26, -1.6)),
        ("steel", box(25.5, -4.6, 29, -0.6)),
    ]
    return parts, (29.5, -2.6)


def weapon_rkt(firing):
    parts = pistol_grip("steel", 5.0) + [
        ("steel", [(10, -2), (13, -2), (13.8, 4.5), (10.8, 4.5)]),
        ("olive", box(-17, -10.5, 25, -2.0)),
        ("steel", box(-20, -11.5, -15.5, -1.0)),
        ("steel", box(23.5, -11.5, 28, -1.0)),
        ("steel", box(3, -14, 8, -10.5)),
        ("red", box(-10, -7.5, 14, -5.0)),
    ]
    if firing:  # back blast out of the rear of the tube
        parts += [("smoke", circle((-21.5, -4.0), 2.0)), ("fire_out", ellipse((-21.0, -6.25), 1.6,
                                                                              3.0))]
    else:
        parts.append(("red", [(28, -9.0), (31.5, -6.25), (28, -3.5)]))
    return parts, (28.5, -6.25)


def weapon_plz(firing):
    parts = pistol_grip("steel", 5.0) + [
        ("bluegrey", [(-12, -7.5), (12, -7.5), (16, -4.5), (16, 1.0), (-12, 2.0)]),
        ("steel", box(16, -5.5, 23.5, -0.8)),
        ("steel", box(18, -6.5, 19.5, 0.2)),
        ("cyan", [(23.5, -4.8), (26, -3.15), (23.5, -1.5)]),
    ]
    parts += [("cyan", circle((x, -3.4), 1.9, 16)) for x in (-7.0, -2.5, 2.0, 6.5)]
    return parts, (26, -3.15)


def weapon_bfg(firing):
    parts = pistol_grip("steel", 5.0) + [
        ("steel", capsule((-8, -15), (6, -15), 1.4)),
        ("steel", box(-7, -15, -5, -13)),
        ("steel", box(3, -15, 5, -13)),
        ("darkgreen", [(-18, -13.5), (16, -13.5), (22, -9), (22, 3.0), (-18, 3.5)]),
        ("steel", [(22, -10), (30, -7.5), (30, -0.5), (22, 2.0)]),
        ("green", ellipse((-1, -5), 8.5, 4.5)),
        ("steel", box(-18, -13.5, -14, 3.5)),
    ]
    return parts, (30.5, -4.0)


def weapon_spl(firing):
    parts = pistol_grip("steel", 5.0) + [
        ("plastic", [(-11, -4.5), (10, -4.5), (12.5, -1.8), (12.5, 2.0), (-11, 2.0)]),
        ("cyan", circle((-1.5, -8.5), 5.0)),
        ("steel", box(-4, -4.5, 1, -3.0)),
        ("steel", [(12.5, -2.2), (21.5, -1.8), (21.5, 0.6), (12.5, 1.0)]),
        ("plastic", box(-11, -2.0, -7, 2.0)),
    ]
    return parts, (22, -0.6)


def weapon_flm(firing):
    parts = top_handle(-3, 4, 3.5) + [
        ("metal", box(-5.5, 3, 23, 6.2)),
        ("red", capsule((0.5, 9.5), (13, 9.5), 3.3)),
        ("steel", box(1, 6, 3.5, 7)),
        ("steel", [(23, 2.2), (27.5, 2.8), (27.5, 6.6), (23, 7.2)]),
        ("fire_out", circle((26.5, 8.2), 1.1, 12)),
    ]
    return parts, (28, 4.7)


def flash_parts(name, m, k):
    """The muzzle flash, `k` times its full size, drawn from the muzzle m forwards."""

    def at(poly):
        return [(m[0] + (x - m[0]) * k, m[1] + (y - m[1]) * k) for x, y in poly]

    if name == "CSaw":  # sparks flying off the tip of the chain
        parts = [("fire_out", star(add(m, (2.5, 0)), 4.5, 1.6, 6, 15)),
                 ("fire_core", star(add(m, (2.0, 0)), 2.4, 0.9, 6, 15))]
    elif name == "Plz":
        parts = [("zap_out", circle(add(m, (4.0, 0)), 4.2)),
                 ("zap_core", circle(add(m, (3.5, 0)), 2.3))]
    elif name == "BFG":
        parts = [("bfg_out", star(add(m, (8.0, 0)), 9.0, 6.0, 8, 10)),
                 ("bfg_core", circle(add(m, (7.5, 0)), 4.5))]
    elif name == "Spl":  # a spray of drops
        parts = [("drop", circle(add(m, (3.0, 0.2)), 1.6)),
                 ("drop", circle(add(m, (7.0, -1.4)), 1.4)),
                 ("drop", circle(add(m, (7.5, 2.2)), 1.3)),
                 ("drop", circle(add(m, (11.5, -2.8)), 1.1)),
                 ("drop", circle(add(m, (12, 0.6)), 1.2)),
                 ("drop", circle(add(m, (11, 3.8)), 1.0))]
    elif name == "Flm":  # a tongue of flame
        tongue = [add(m, p) for p in [(0, -1.8), (6, -4.0), (13, -4.5), (18, -2.0), (20, 0.5),
                                      (17, 3.4), (10, 4.6), (4, 3.2), (0, 1.8)]]
        inner = [add(m, p) for p in [(0, -0.9), (6, -2.2), (12, -2.0), (15, 0.2), (11, 2.4),
                                     (5, 1.8), (0, 0.9)]]
        parts = [("fire_out", tongue), ("fire_mid", inner),
                 ("fire_core", ellipse(add(m, (3.0, 0)), 3.0, 1.0))]
    else:
        big = {"Sg": 6.5, "Ssg": 7.5, "MGun": 6.0, "Rkt": 7.5, "HGun": 4.6}[name]
        c = add(m, (big * 0.8, 0))
        parts = [("fire_out", star(c, big, big * 0.45, 7, 0)),
                 ("fire_mid", star(c, big * 0.62, big * 0.3, 7, 25)),
                 ("fire_core", circle(add(c, (-big * 0.2, 0)), big * 0.25, 12))]
    return [(paint, at(poly)) for paint, poly in parts]


WEAPON_PARTS = {
    "CSaw": weapon_csaw, "HGun": weapon_hgun, "Sg": weapon_sg, "Ssg": weapon_ssg,
    "MGun": weapon_mgun, "Rkt": weapon_rkt, "Plz": weapon_plz, "BFG": weapon_bfg,
    "Spl": weapon_spl, "Flm": weapon_flm
}


def draw_weapon(name, base, size, deg, firing, k):
    cv = Canvas(*size)
    fr = Frame((base[0] + 0.5, base[1] + 0.5), deg)
    parts, muzzle = WEAPON_PARTS[name](firing)
    if firing:
        parts = parts + flash_parts(name, muzzle, k)
    for paint, poly in parts:
        cv.fill(P[paint], fr.poly(poly))
    return cv


def make_weapon(name, base, size, deg, firing):
    """The sprite; a flash that would be cut by the sprite's edge is drawn smaller."""
    for k in ((1.0, 0.85, 0.7, 0.55, 0.4) if firing else (1.0,)):
        cv = draw_weapon(name, base, size, deg, firing, k)
        if not cv.touches_border():
            break
    else:
        PROBLEMS.append(f"{name} at {deg} degrees{' firing' if firing else ''} does not fit "
                        f"its {size[0]}x{size[1]} sprite")
    spr, _ = cv.images()
    if spr.getpixel(base)[3] != 255:
        PROBLEMS.append(f"{name} at {deg} degrees: grip pixel {base} is transparent")
    return spr


def make_weapons():
    out = {}
    for name, base, size, up, down in WEAPONS:
        for suffix, deg in (("", 0), ("_UP", up), ("_DN", down)):
            for fire in (False, True):
                fname = name.upper() + suffix + ("_FIRE" if fire else "") + ".png"
                out[fname] = make_weapon(name, base, size, deg, fire)
    return out


# ---------------------------------------------------------------------------------------------
# Flag: pole at columns 15 and 16, held at row 43; the cloth flies to the right (the editor
# mirrors it so that it trails behind the carrier)


def make_flag():
    cv = Canvas(64, 64)
    top, bottom = 5.0, 27.0

    def wave(x):
        return 2.2 * math.sin((x - 17) / 44 * 2 * math.pi * 1.25)

    upper = [(x, top + wave(x)) for x in range(17, 61, 2)]
    lower = [(x, bottom + wave(x) - (x - 17) * 0.08) for x in range(60, 16, -2)]
    cv.fill(P["pole"], box(15, 3, 17, 62))
    cv.fill(P["flag"], upper + lower)
    cv.fill(P["white"], star((37.5, 16.0 + wave(37.5)), 6.0, 2.6, 5, -90))
    cv.fill(P["gold"], circle((16.0, 2.6), 2.2))
    cv.fill(P["boot"], box(14.6, 40, 17.4, 46))
    spr, _ = cv.images()
    return spr


# ---------------------------------------------------------------------------------------------
# The ranger: a small rig of joints, drawn as capsules and plates; facing right

GROUND = 61.0  # ankle height of a foot standing on the ground
THIGH, SHIN, TORSO, UPPER_ARM, FOREARM = 9.5, 9.5, 15.5, 8.0, 8.0
HIP = (31.0, GROUND - THIGH - SHIN)
HANDS = {"level": (41.5, 35.5), "up": (40.5, 30.5), "down": (40.5, 39.5)}


def ik(root, target, a, b, bend):
    """Middle joint of a two-bone chain from root towards target; bend +1 turns it clockwise."""
    d = sub(target, root)
    dist = max(min(length(d), a + b - 0.01), abs(a - b) + 0.01)
    cos_al = (a * a + dist * dist - b * b) / (2 * a * dist)
    al = math.degrees(math.acos(max(-1.0, min(1.0, cos_al))))
    dirn = mul(d, 1.0 / max(length(d), 1e-6))
    mid = add(root, mul(rot(dirn, bend * al), a))
    end = add(mid, mul(sub(target, mid), b / max(length(sub(target, mid)), 1e-6)))
    return mid, end


class Pose:

    def __init__(self, hip=HIP, lean=0.0, head=0.0, legs=None, hands=None, elbows=(1, 1),
                 breath=0.0, neck=5.5):
        self.hip = hip
        self.neck = neck  # from the top of the torso to the centre of the head
        self.lean = lean  # torso angle, degrees clockwise from upright (forward)
        self.head = head  # head angle relative to the torso
        self.legs = legs or [leg_fk(hip, 0, 0), leg_fk(hip, 0, 0)]  # back, front
        self.hands = hands  # back, front
        self.elbows = elbows
        self.breath = breath


def leg_fk(hip, thigh_deg, shin_deg):
    """Knee and ankle from thigh and shin angles (degrees from straight down, + forward)."""
    knee = add(hip, mul((math.sin(math.radians(thigh_deg)), math.cos(math.radians(thigh_deg))),
                        THIGH))
    ankle = add(knee, mul((math.sin(math.radians(shin_deg)), math.cos(math.radians(shin_deg))),
                          SHIN))
    return knee, ankle


def leg_ik(hip, ankle, bend=-1):
    return ik(hip, ankle, THIGH, SHIN, bend)


def body_parts(pose):
    """The drawing of one pose: (piece name, paint, polygon) back to front."""
    hip = pose.hip
    up = rot((0, -1), pose.lean)
    torso = Frame(hip, pose.lean)  # x forward, y down; the neck is at (0, -TORSO)
    top = -TORSO + pose.breath
    neck = torso.pt((0.5, top))
    sh_front = torso.pt((1.5, top + 3.0))
    sh_back = torso.pt((-2.5, top + 3.0))
    head = Frame(add(neck, mul(rot(up, pose.head), pose.neck)), pose.lean + pose.head)
    out = []

    def arm(piece, shoulder, hand, bend, front):
        elbow, wrist = ik(shoulder, hand, UPPER_ARM, FOREARM, bend)
        out.append((piece + "_upper", "cloth", capsule(shoulder, elbow, 2.4)))
        out.append((piece + "_lower", "cloth", capsule(elbow, wrist, 2.1)))
        out.append((piece + "_lower", "glove", circle(wrist, 2.1, 14)))
        if front:  # a shoulder plate, flat along the top of the arm
            out.append((piece + "_upper", "armour",
                        torso.poly(ellipse(torso.inv(add(shoulder, mul(up, 0.6))), 3.4, 2.4))))

    def leg(piece, knee, ankle):
        out.append((piece + "_upper", "cloth", capsule(hip, knee, 3.2)))
        out.append((piece + "_lower", "cloth", capsule(knee, ankle, 2.7)))
        shin = sub(ankle, knee)
        foot = Frame(ankle, math.degrees(math.atan2(shin[1], shin[0])) - 90.0)
        out.append((piece + "_lower", "boot",
                    foot.poly([(-2.8, -3.2), (2.8, -3.2), (3.1, -0.6), (6.2, 0.0), (6.6, 2.2),
                               (-3.1, 2.2)])))

    arm("arm_back", sh_back, pose.hands[0], pose.elbows[0], False)
    leg("leg_back", *pose.legs[0])
    out.append(("torso", "pack", torso.poly([(-10.0, top + 5), (-4, top + 4), (-4, -3.5),
                                               (-9.5, -4.5)])))
    out.append(("torso", "cloth", torso.poly([(-5.4, 1.5), (5.4, 1.5), (6.4, top + 2.5),
                                                (4.2, top), (-4.6, top), (-6.6, top + 2.5)])))
    out.append(("torso", "armour", torso.poly([(-5.8, -2.0), (5.8, -2.0), (6.8, top + 3.0),
                                                 (4.4, top + 0.6), (-4.8, top + 0.6),
                                                 (-6.8, top + 3.0)])))
    out.append(("torso", "belt", torso.poly(box(-5.8, -2.6, 5.8, 0.2))))
    out.append(("torso", "buckle", torso.poly(box(1.8, -2.4, 3.8, 0.0))))
    leg("leg_front", *pose.legs[1])
    # head: a helmet with a neck guard over a face with goggles
    out.append(("head", "skin", head.poly([(-2.0, -1.0), (5.8, -1.0), (5.8, 3.8), (4.0, 5.6),
                                             (-1.5, 5.6)])))
    dome = [(6.4 * math.cos(math.pi + math.pi * k / 16), 6.4 * math.sin(math.pi + math.pi * k / 16))
            for k in range(17)]
    out.append(("head", "armour", head.poly(dome + [(7.8, 0.2), (7.8, 1.3), (-1.0, 1.3),
                                                    (-3.4, 4.6), (-6.6, 4.2)])))
    out.append(("head", "visor", head.poly(box(2.6, 1.3, 6.2, 3.3))))
    arm("arm_front", sh_front, pose.hands[1], pose.elbows[1], True)
    return out


def render(parts, over=()):
    """One frame, its sprite and mask: the body's parts, then what flies in front of them."""
    cv = Canvas(64, 64)
    for _, paint, poly in parts:
        cv.fill(P[paint], poly)
    for paint, poly in over:
        cv.fill(P[paint], poly)
    return cv.images()


def aimed(hand, lean=0.0, hip=HIP, legs=None, breath=0.0):
    back = add(hand, (-2.0, 1.0))
    return Pose(hip=hip, lean=lean, legs=legs, hands=[back, hand], breath=breath)


def shifted(p, dy):
    return (p[0], p[1] + dy)


# Walk: thigh angle and knee bend per phase; the back leg runs three phases behind
WALK_THIGH = [22, 10, -6, -18, -6, 12]
WALK_BEND = [6, 4, 10, 24, 44, 34]


def walk_poses():
    poses, points = [], []
    for f in range(6):
        legs = []
        for k in ((f + 3) % 6, f):
            t, b = WALK_THIGH[k], WALK_BEND[k]
            legs.append((t, t - b))
        drop = max(THIGH * math.cos(math.radians(t)) + SHIN * math.cos(math.radians(s))
                   for t, s in legs)
        hip = (HIP[0], GROUND - drop)
        dy = hip[1] - HIP[1]
        hand = shifted(HANDS["level"], round(dy))
        poses.append(aimed(hand, lean=4.0, hip=hip, legs=[leg_fk(hip, t, s) for t, s in legs]))
        points.append(hand)
    return poses, points


def fallen_pose(hip, lean, head, back_leg, front_leg, hands, elbows=(1, 1), neck=5.5):
    return Pose(hip=hip, lean=lean, head=head, legs=[leg_ik(hip, *back_leg),
                                                     leg_ik(hip, *front_leg)],
                hands=hands, elbows=elbows, neck=neck)


def die1_poses():
    """Shot: staggers back, sinks to the knees and ends on the back."""
    g = GROUND
    return [
        fallen_pose((30.5, HIP[1] + 0.5), -10, -12, ((27, g), -1), ((34, g), -1),
                    [(25, 32), (38, 27)]),
        fallen_pose((29.5, HIP[1] + 3.0), -24, -18, ((26, g), -1), ((35, g), -1),
                    [(22, 33), (35, 24)]),
        fallen_pose((29.0, HIP[1] + 7.5), -42, -20, ((25, g), -1), ((36, g), -1),
                    [(19, 38), (28, 26)]),
        fallen_pose((31.0, HIP[1] + 12.5), -62, -18, ((30, g), -1), ((39, g), -1),
                    [(18, 46), (22, 36)]),
        fallen_pose((37.0, 54.5), -80, -6, ((36, 57), 1), ((39, 59), 1),
                    [(22, 56), (28, 50)], neck=4.8),
        fallen_pose((42.0, 56.3), -90, 8, ((34.5, 60.5), 1), ((37.5, 61.3), 1),
                    [(26, 61), (31, 61)], elbows=(-1, -1), neck=4.2),
    ]


def spray(c, n, r, seed):
    """A few blood drops around c; positions from a fixed little generator, not the clock."""
    out, s = [], seed
    for k in range(n):
        s = (s * 1103515245 + 12345) % 2147483648
        a = (s % 360) * math.pi / 180
        d = r * (0.4 + ((s >> 9) % 60) / 100)
        out.append(("blood", circle((c[0] + d * math.cos(a), c[1] + d * math.sin(a)),
                                    0.9 + (k % 3) * 0.35, 10)))
    return out


def die2_frames():
    """Blown apart: the upper body bursts, the pieces fly and the legs topple; everything comes
    to rest in the corpse box."""
    stand = body_parts(aimed(HANDS["level"]))
    plate = Frame(HIP, 0.0).poly([(-5.8, -6.0), (5.8, -6.0), (6.8, -TORSO + 3.0),
                                  (4.4, -TORSO + 0.6), (-4.8, -TORSO + 0.6),
                                  (-6.8, -TORSO + 3.0)])
    pieces = {"legs": [], "pack": [], "plate": [("armour", plate)], "arm_back": [],
              "arm_front": [], "head": [],
              "meat1": [("blood", circle((29.0, 33.0), 2.8)),
                        ("bone", capsule((27.5, 32.5), (30.5, 33.5), 0.7))],
              "meat2": [("blood", ellipse((33.5, 37.0), 3.0, 2.2, 20)),
                        ("bone", capsule((32.5, 37.5), (35.0, 36.5), 0.7))]}
    for name, paint, poly in stand:
        if name == "torso":  # the chest bursts; the belt stays with the legs
            piece = {"belt": "legs", "buckle": "legs", "pack": "pack"}.get(paint)
        elif name.startswith("leg"):
            piece = "legs"
        else:
            piece = name.rsplit("_", 1)[0] if name.startswith("arm") else name
        if piece:
            pieces[piece].append((paint, poly))
    G = None  # lying on the ground
    keys = {  # (dx, dy, degrees) from where the piece was, frames 1 to 5
        "legs": [(0, 0, 0), (0, 1, 15), (1, 4, 45), (2, G, 88), (2, G, 90)],
        "pack": [(-4, -2, -30), (-8, 4, -80), (-6, 14, -120), (-5, G, -90), (-5, G, -90)],
        "plate": [(-3, -6, -20), (-8, -9, -70), (-11, -2, -130), (-10, G, -170),
                  (-10, G, -180)],
        "arm_back": [(-3, -5, -50), (-9, -6, -120), (-12, 6, -200), (-9, G, -260),
                     (-9, G, -260)],
        "arm_front": [(4, -4, 40), (9, -6, 110), (10, 4, 170), (7, G, 200), (7, G, 200)],
        "head": [(1, -5, 20), (4, -10, 70), (8, -4, 140), (11, G, 200), (12, G, 200)],
        "meat1": [(-2, -3, 0), (-5, -3, -60), (-6, 10, -120), (-2, G, -180), (-2, G, -180)],
        "meat2": [(2, -2, 0), (6, -1, 60), (8, 12, 120), (6, G, 180), (6, G, 180)],
    }
    chest = (31.0, 34.0)
    frames = [render(stand, [("blood", circle(chest, 4.0))] + spray(chest, 6, 8.0, 7))]
    for f in range(1, 6):
        cv = Canvas(64, 64)
        pool = {3: (6.0, 1.3), 4: (12.0, 1.6), 5: (16.0, 2.0)}.get(f)
        if pool:
            cv.fill(P["blood"], ellipse((32.0, 61.8), *pool))
        if f == 1:
            cv.fill(P["blood"], star(chest, 7.5, 4.0, 9, 10))
        for piece, items in pieces.items():
            dx, dy, deg = keys[piece][f - 1]
            pts = [p for _, poly in items for p in poly]
            xs, ys = [p[0] for p in pts], [p[1] for p in pts]
            c = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
            turned = [rot(sub(p, c), deg) for p in pts]
            lo_x, hi_x = min(q[0] for q in turned), max(q[0] for q in turned)
            hi_y = max(q[1] for q in turned)
            x = c[0] + dx
            if dy is G:
                x = min(max(x, 16.0 - lo_x), 49.0 - hi_x)
                y = 63.0 - hi_y
            else:
                y = min(c[1] + dy, 63.0 - hi_y)
            for paint, poly in items:
                cv.fill(P[paint], [add((x, y), rot(sub(p, c), deg)) for p in poly])
        over = {1: spray(chest, 14, 14.0, 11), 2: spray((31, 34), 12, 18.0, 5),
                3: spray((31, 46), 8, 14.0, 3)}.get(f, [])
        for paint, poly in over:
            cv.fill(P[paint], poly)
        frames.append(cv.images())
    return frames


def pain_poses():
    g = GROUND
    hit = fallen_pose((30.5, HIP[1] + 1.0), -12, -16, ((28, g), -1), ((34, g), -1),
                      [(27, 33), (37, 26)])
    back = fallen_pose((31.0, HIP[1] + 0.5), -5, -6, ((29, g), -1), ((33.5, g), -1),
                       [(28, 34), (38.5, 31)])
    return [hit, back]


def make_model():
    """The ten animations: name, sheet name, frames (sprite, mask), hand points, waitcount."""
    walk, walk_pts = walk_poses()
    lv, upp, dn = HANDS["level"], HANDS["up"], HANDS["down"]
    anims = []

    def posed(poses, over=None):
        return [render(body_parts(p), over[i] if over else ()) for i, p in enumerate(poses)]

    stand = [aimed(lv), aimed(shifted(lv, 1), breath=1.0)]
    anims.append(("StandAnim", "STAND", posed(stand), [lv, shifted(lv, 1)], 12))
    anims.append(("WalkAnim", "WALK", posed(walk), walk_pts, 6))
    anims.append(("Die1Anim", "DIE1", posed(die1_poses()), None, 8))
    anims.append(("Die2Anim", "DIE2", die2_frames(), None, 8))
    recoil = [lv, add(lv, (-2, 0)), add(lv, (-1, 0))]
    anims.append(("AttackAnim", "ATTACK", posed([aimed(recoil[0]), aimed(recoil[1], lean=-3),
                                                 aimed(recoil[2], lean=-1)]), recoil, 6))
    anims.append(("SeeUpAnim", "SEEUP", posed([aimed(upp, lean=-4)]), [upp], 9))
    anims.append(("SeeDownAnim", "SEEDOWN", posed([aimed(dn, lean=6)]), [dn], 9))
    up_recoil = [upp, add(upp, (-2, 1))]
    anims.append(("AttackUpAnim", "ATTACKUP",
                  posed([aimed(upp, lean=-4), aimed(up_recoil[1], lean=-7)]), up_recoil, 6))
    dn_recoil = [dn, add(dn, (-2, -1))]
    anims.append(("AttackDownAnim", "ATTACKDOWN",
                  posed([aimed(dn, lean=6), aimed(dn_recoil[1], lean=3)]), dn_recoil, 6))
    pain_extra = [[("blood", circle((33.0, 33.5), 1.6))] + spray((34, 33), 6, 5.0, 13), ()]
    anims.append(("PainAnim", "PAIN", posed(pain_poses(), pain_extra), None, 9))
    check_boxes(anims)
    return anims


def check_boxes(anims):
    """The living figure stays in the player box, the dead one ends in the corpse box (the
    outline may lie one pixel beyond)."""
    for name, _, frames, _, _ in anims:
        dead = name in ("Die1Anim", "Die2Anim")
        for f, (spr, _) in enumerate(frames):
            if dead and f < len(frames) - 1:
                continue
            x0, y0, x1, y1 = spr.getbbox()
            top = 48 if dead else 12
            if x0 < 14 or x1 > 51 or y0 < top - 1:
                PROBLEMS.append(f"{name} frame {f} leaves its hit box: {(x0, y0, x1, y1)}")


def sheet(frames, which):
    im = Image.new("RGBA", (64 * len(frames), 64), (0, 0, 0, 0))
    for f, pair in enumerate(frames):
        im.paste(pair[which], (64 * f, 0))
    return im


def model_text(anims):
    """MODEL.txt in the form the editor writes it, so an unedited save gives the same bytes."""
    lines = ["[Model]", "version=1", "flag_point=%d:%d" % FLAG_POINT,
             "flag_angle=%d" % FLAG_ANGLE, ""]
    for name, base, frames, points, wait in anims:
        lines += ["[%s]" % name, "resource=%s.png" % base, "mask=%s_MASK.png" % base,
                  "frames=%d" % len(frames), "waitcount=%d" % wait, "backanim=0"]
        if name in WEAPON_POINT_ANIMS:
            text = ",".join("%d:%d" % (math.floor(x), math.floor(y)) for x, y in points)
            lines += ["%s_points=%s" % (w[0], text) for w in WEAPONS]
        lines.append("")
    return "".join(line + "\r\n" for line in lines).encode("ascii")


# ---------------------------------------------------------------------------------------------
# Output


def save_png(im, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    im.save(path, "PNG", optimize=False, compress_level=9)


def save_bytes(data, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data")
    font, weapons, flag, anims = make_font(), make_weapons(), make_flag(), make_model()
    if PROBLEMS:  # write nothing rather than faulty art
        sys.exit("\n".join(PROBLEMS))
    # images and the CR LF description must reach a checkout unchanged
    save_bytes(b"* -text\n", os.path.join(out, ".gitattributes"))
    save_png(font, os.path.join(out, "default.png"))
    for fname, im in weapons.items():
        save_png(im, os.path.join(out, "WEAPONS", fname))
    save_png(flag, os.path.join(out, "TEXTURES", "FLAGBLUE.png"))
    model = os.path.join(out, "models", "ranger")
    for _, base, frames, _, _ in anims:
        save_png(sheet(frames, 0), os.path.join(model, "TEXTURES", base + ".png"))
        save_png(sheet(frames, 1), os.path.join(model, "TEXTURES", base + "_MASK.png"))
    save_bytes(model_text(anims), os.path.join(model, "TEXT", "MODEL.txt"))


if __name__ == "__main__":
    main()
