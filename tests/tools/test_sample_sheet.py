#!/usr/bin/python3
"""Checks the README's contact sheet of the sample model: tools/make_sample_sheet.sh, run with
the checker just built, draws exactly the pixels of the committed doc/ranger-sheet.png.
Usage: test_sample_sheet.py <repository root> <build directory>
"""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

ROOT = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
COMMITTED = os.path.join(ROOT, "doc", "ranger-sheet.png")


class SampleSheet(unittest.TestCase):

    def test_script_draws_the_committed_sheet(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "sheet.png")
            run = subprocess.run([os.path.join(ROOT, "tools", "make_sample_sheet.sh"), BUILD, out],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, "make_sample_sheet.sh failed:\n" + run.stdout +
                             run.stderr)
            self.assertEqual(run.stdout, "", "the sample model does not check clean")
            with Image.open(out) as made, Image.open(COMMITTED) as kept:
                self.assertEqual(made.size, kept.size,
                                 f"got {made.size}, committed {kept.size}: run the script again")
                a, b = made.convert("RGBA"), kept.convert("RGBA")
                diff = [(x, y) for y in range(a.height) for x in range(a.width)
                        if a.getpixel((x, y)) != b.getpixel((x, y))]
                self.assertEqual(diff[:5], [], f"{len(diff)} pixels differ from the committed "
                                 "sheet: run tools/make_sample_sheet.sh and commit the result")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
