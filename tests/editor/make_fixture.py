#!/usr/bin/python3
"""Draws the small model the end-to-end scene test edits, and the files the editor looks up in
its working directory (font, two weapon sprites, flag). Fixed numbers only, so two runs write the
same files. Usage: make_fixture.py [output directory, default: data/ beside this script]
"""

import os
import sys

from PIL import Image

CELL = 8  # font cell: 8 x 8 pixels, 16 x 16 cells


def font():
    """A block glyph per character, its code in the second row, so every glyph differs."""
    img = Image.new("RGBA", (16 * CELL, 16 * CELL), (0, 0, 0, 0))
    for code in range(33, 128):
        cx, cy = (code % 16) * CELL, (code // 16) * CELL
        for x in range(CELL - 1):
            img.putpixel((cx + x, cy), (255, 255, 255, 255))
            if code >> x & 1:
                img.putpixel((cx + x, cy + 1), (255, 255, 255, 255))
        for y in range(2, CELL - 1):
            img.putpixel((cx, cy + y), (255, 255, 255, 255))
    return img


def box(w, h, rgb):
    """An opaque box with a one-pixel dark edge."""
    img = Image.new("RGBA", (w, h), rgb + (255,))
    for x in range(w):
        img.putpixel((x, 0), (20, 20, 20, 255))
        img.putpixel((x, h - 1), (20, 20, 20, 255))
    for y in range(h):
        img.putpixel((0, y), (20, 20, 20, 255))
        img.putpixel((w - 1, y), (20, 20, 20, 255))
    return img


def sheet(frames, mask):
    """A 64 x 64 figure per frame that shifts one pixel per frame; the mask marks its shirt."""
    img = Image.new("RGBA", (64 * frames, 64), (0, 0, 0, 0))
    for f in range(frames):
        for y in range(12, 64):
            for x in range(22 + f, 42 + f):
                shirt = 28 <= y < 44
                if mask and not shirt:
                    continue
                img.putpixel((64 * f + x, y), (255, 255, 255, 255) if mask else (90, 70, 50, 255))
    return img


def flag():
    img = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    for y in range(40):
        img.putpixel((48, y + 4), (200, 200, 200, 255))  # the pole
    for y in range(4, 20):
        for x in range(20, 48):
            img.putpixel((x, y), (40, 60, 220, 255))
    return img


def model_txt():
    def points(base, n):
        return ",".join("%d:%d" % (base + f, 20 + f) for f in range(n))

    weapons = ["CSaw", "HGun", "Sg", "Ssg", "MGun", "Rkt", "Plz", "BFG", "Spl", "Flm"]
    lines = ["[Model]", "version=1", "flag_point=24:40", "flag_angle=-20", ""]
    for name, frames, wait in (("StandAnim", 2, 6), ("WalkAnim", 3, 3)):
        lines += ["[%s]" % name, "resource=STAND", "mask=STANDM", "frames=%d" % frames,
                  "waitcount=%d" % wait]
        lines += ["%s_points=%s" % (w, points(10 * i, frames)) for i, w in enumerate(weapons)]
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


# MODEL.txt as the end-to-end runs leave it: run_editor.sh says how each value comes about.
EDITED = {
    ("[Model]", "flag_point"): "23:40",
    ("[Model]", "flag_angle"): "342",
    ("[StandAnim]", "CSaw_points"): "0:21,1:21",
    ("[WalkAnim]", "HGun_points"): "12:23,12:10,12:22",
}
# One nudge to the right of CSaw's point in StandAnim's frame 0, saved on the way out.
NUDGED = {("[StandAnim]", "CSaw_points"): "1:20,1:21"}
# CSaw's points in every frame of StandAnim two pixels to the right, saved.
MOVED = {("[StandAnim]", "CSaw_points"): "2:20,3:21"}


def expected_txt(edits):
    out, sec = [], None
    for line in model_txt().split("\r\n"):
        if line.startswith("["):
            sec = line
        key = line.split("=", 1)[0]
        if (sec, key) in edits:
            line = key + "=" + edits[(sec, key)]
        out.append(line)
    return "\r\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data")
    work, model = os.path.join(out, "work"), os.path.join(out, "model")
    for d in ("WEAPONS", "TEXTURES"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    for d in ("TEXT", "TEXTURES"):
        os.makedirs(os.path.join(model, d), exist_ok=True)
    font().save(os.path.join(work, "default.png"))
    box(24, 12, (200, 40, 40)).save(os.path.join(work, "WEAPONS", "CSAW.png"))
    box(20, 14, (40, 160, 40)).save(os.path.join(work, "WEAPONS", "HGUN.png"))
    flag().save(os.path.join(work, "TEXTURES", "FLAGBLUE.png"))
    sheet(3, False).save(os.path.join(model, "TEXTURES", "STAND.png"))
    sheet(3, True).save(os.path.join(model, "TEXTURES", "STANDM.png"))
    with open(os.path.join(model, "TEXT", "MODEL.txt"), "wb") as f:
        f.write(model_txt().encode("ascii"))
    for name, edits in (("expected_MODEL.txt", EDITED), ("expected_nudged_MODEL.txt", NUDGED),
                        ("expected_moved_MODEL.txt", MOVED)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(expected_txt(edits).encode("ascii"))


if __name__ == "__main__":
    main()
