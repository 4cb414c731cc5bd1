#!/usr/bin/python3
"""Checks the sample data under data/: that tools/make_sample_data.py makes exactly the committed
files, and that they are what the editor reads (description keys, point lists, sheets, weapon
grips, font cells).
Usage: test_sample_data.py <repository root>
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "data")
MODEL = os.path.join(DATA, "models", "ranger")

ANIMS = ["StandAnim", "WalkAnim", "Die1Anim", "Die2Anim", "AttackAnim", "SeeUpAnim",
         "SeeDownAnim", "AttackUpAnim", "AttackDownAnim", "PainAnim"]
NO_POINTS = {"Die1Anim", "Die2Anim", "PainAnim"}
WEAPONS = [("CSaw", (8, 4)), ("HGun", (8, 8)), ("Sg", (16, 16)), ("Ssg", (16, 24)),
           ("MGun", (16, 16)), ("Rkt", (24, 24)), ("Plz", (16, 16)), ("BFG", (24, 24)),
           ("Spl", (16, 16)), ("Flm", (8, 8))]
POINT_LIST = re.compile(r"-?\d+:-?\d+(,-?\d+:-?\d+)*")


def files_under(top):
    out = {}
    for d, _, names in os.walk(top):
        for n in names:
            path = os.path.join(d, n)
            out[os.path.relpath(path, top)] = path
    return out


def read_model():
    """Sections of MODEL.txt as dicts, in the editor's syntax: items start a line, every value
    ends at its line end."""
    with open(os.path.join(MODEL, "TEXT", "MODEL.txt"), "rb") as f:
        raw = f.read()
    sections, cur = {}, None
    for line in raw.decode("utf-8").split("\r\n")[:-1]:
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            cur = sections.setdefault(line[1:line.index("]")], {})
            continue
        key, value = line.split("=", 1)
        cur[key] = value
    return raw, sections


class Reproducible(unittest.TestCase):

    def test_script_makes_the_committed_files_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = subprocess.run(
                ["/usr/bin/python3", os.path.join(ROOT, "tools", "make_sample_data.py"), tmp],
                capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, "make_sample_data.py failed:\n" + run.stderr)
            made, committed = files_under(tmp), files_under(DATA)
            problems = ["missing from data/: " + n for n in sorted(set(made) - set(committed))]
            problems += ["not made by the script: " + n
                         for n in sorted(set(committed) - set(made))]
            for n in sorted(set(made) & set(committed)):
                with open(made[n], "rb") as a, open(committed[n], "rb") as b:
                    got, want = b.read(), a.read()
                if got != want:
                    problems.append(f"differs: {n} (committed {len(got)} bytes, "
                                    f"regenerated {len(want)} bytes)")
            if problems:
                self.fail("the committed data differs from what the script makes:\n" +
                          "\n".join(problems))


class Description(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.raw, cls.sections = read_model()

    def test_every_line_ends_with_cr_lf(self):
        self.assertTrue(self.raw.endswith(b"\r\n"), "the last line has no line end")
        bare = self.raw.replace(b"\r\n", b"")
        self.assertNotIn(b"\n", bare, "got a line feed without carriage return")
        self.assertNotIn(b"\r", bare, "got a carriage return without line feed")

    def test_names_and_values_fit_the_parser(self):
        for sec, keys in self.sections.items():
            self.assertLessEqual(len(sec), 31, f"section name {sec!r} too long")
            for key, value in keys.items():
                self.assertLessEqual(len(key), 31, f"[{sec}] key {key!r} too long")
                self.assertTrue(key[0].isalnum(), f"[{sec}] key {key!r} cannot start an item")
                self.assertTrue(0 < len(value) <= 1023,
                                f"[{sec}] {key}: got {len(value)} characters, expected 1..1023")
                self.assertEqual(value, value.strip(), f"[{sec}] {key}: blanks around the value")

    def test_model_section(self):
        model = self.sections.get("Model")
        self.assertIsNotNone(model, "no section [Model]")
        self.assertEqual(model.get("version"), "1")
        self.assertRegex(model.get("flag_point", ""), r"^-?\d+:-?\d+$")
        self.assertRegex(model.get("flag_angle", ""), r"^-?\d+$")

    def test_every_animation_has_its_section_and_sheets(self):
        for name in ANIMS:
            with self.subTest(anim=name):
                sec = self.sections.get(name)
                self.assertIsNotNone(sec, f"no section [{name}]")
                frames = int(sec["frames"])
                self.assertGreater(frames, 0)
                self.assertGreaterEqual(int(sec["waitcount"]), 1)
                self.assertEqual(sec.get("backanim"), "0")
                sizes = []
                for key in ("resource", "mask"):
                    path = os.path.join(MODEL, "TEXTURES", sec[key])
                    self.assertTrue(os.path.isfile(path), f"{key}={sec[key]}: no such file")
                    with Image.open(path) as im:
                        sizes.append(im.size)
                        self.assertEqual(im.mode, "RGBA", f"{sec[key]}: got mode {im.mode}")
                self.assertEqual(sizes[0], (64 * frames, 64),
                                 f"{sec['resource']}: got {sizes[0]}, expected {frames} frames")
                self.assertEqual(sizes[1], sizes[0], f"{sec['mask']}: got {sizes[1]}")

    def test_point_lists_have_one_point_per_frame(self):
        for name in ANIMS:
            sec = self.sections[name]
            frames = int(sec["frames"])
            for weap, _ in WEAPONS:
                key = weap + "_points"
                with self.subTest(anim=name, key=key):
                    if name in NO_POINTS:
                        self.assertNotIn(key, sec, "points the editor never reads")
                        continue
                    value = sec.get(key)
                    self.assertIsNotNone(value, "missing")
                    self.assertRegex(value, "^" + POINT_LIST.pattern + "$")
                    got = len(value.split(","))
                    self.assertEqual(got, frames, f"got {got} points, expected {frames}")

    def test_mask_marks_only_pixels_of_the_sprite(self):
        for name in ANIMS:
            sec = self.sections[name]
            with Image.open(os.path.join(MODEL, "TEXTURES", sec["resource"])) as spr, \
                 Image.open(os.path.join(MODEL, "TEXTURES", sec["mask"])) as msk:
                sa, ma = spr.getchannel("A").tobytes(), msk.getchannel("A").tobytes()
            stray = sum(1 for s, m in zip(sa, ma) if m and not s)
            marked = sum(1 for m in ma if m)
            self.assertEqual(stray, 0, f"{sec['mask']}: {stray} mask pixels over nothing")
            self.assertGreater(marked, 0, f"{sec['mask']}: marks no pixel")


class Sprites(unittest.TestCase):

    def test_weapon_grip_is_opaque_at_the_base_pixel(self):
        for weap, base in WEAPONS:
            for suffix in ("", "_FIRE", "_UP", "_UP_FIRE", "_DN", "_DN_FIRE"):
                name = weap.upper() + suffix + ".png"
                with self.subTest(sprite=name):
                    path = os.path.join(DATA, "WEAPONS", name)
                    self.assertTrue(os.path.isfile(path), "missing")
                    with Image.open(path) as im:
                        self.assertEqual(im.mode, "RGBA")
                        alpha = im.getpixel(base)[3]
                    self.assertEqual(alpha, 255, f"alpha at {base}: got {alpha}, expected 255")

    def test_firing_and_aimed_variants_differ(self):
        for weap, _ in WEAPONS:
            n = weap.upper()
            images = {}
            for suffix in ("", "_FIRE", "_UP", "_DN"):
                with Image.open(os.path.join(DATA, "WEAPONS", n + suffix + ".png")) as im:
                    images[suffix] = im.tobytes()
            for suffix in ("_FIRE", "_UP", "_DN"):
                self.assertNotEqual(images[suffix], images[""], f"{n}{suffix} equals {n}")

    def test_flag_pole_is_held_at_row_43(self):
        with Image.open(os.path.join(DATA, "TEXTURES", "FLAGBLUE.png")) as im:
            self.assertEqual(im.size, (64, 64))
            self.assertEqual(im.getpixel((15, 43))[3], 255, "no pole at (15, 43)")
            self.assertEqual(im.getpixel((0, 63))[3], 0, "the corner is not transparent")


class Font(unittest.TestCase):

    def test_sheet_has_a_glyph_for_each_printable_character_only(self):
        with Image.open(os.path.join(DATA, "default.png")) as im:
            self.assertEqual(im.size, (128, 256))
            self.assertEqual(im.mode, "RGBA")
            alpha = im.getchannel("A")
        self.assertEqual(set(alpha.tobytes()) - {0, 255}, set(), "alpha other than 0 and 255")
        for code in range(256):
            cell = alpha.crop(((code % 16) * 8, (code // 16) * 16, (code % 16) * 8 + 8,
                               (code // 16) * 16 + 16))
            inked = cell.getbbox() is not None
            want = 33 <= code <= 126  # the blank has no ink
            with self.subTest(code=code):
                self.assertEqual(inked, want, f"cell {code}: got ink {inked}, expected {want}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
