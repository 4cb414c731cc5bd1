#!/usr/bin/python3
"""Checks the README's screenshot of the editor on the sample model:
tools/make_sample_screenshot.sh, run with the editor just built in an X server of its own, draws
exactly the pixels of the committed doc/ranger-editor.png.
Usage: test_sample_screenshot.py <repository root> <build directory>
"""

import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

ROOT = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
COMMITTED = os.path.join(ROOT, "doc", "ranger-editor.png")


class SampleScreenshot(unittest.TestCase):

    def test_script_draws_the_committed_screenshot(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "editor.png")
            script = os.path.join(ROOT, "tools", "make_sample_screenshot.sh")
            run = subprocess.run([script, BUILD, out], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, "make_sample_screenshot.sh failed:\n" + run.stdout +
                             run.stderr)
            with Image.open(out) as made, Image.open(COMMITTED) as kept:
                self.assertEqual(made.size, kept.size,
                                 f"got {made.size}, committed {kept.size}: run the script again")
                a, b = made.convert("RGBA"), kept.convert("RGBA")
                diff = [(x, y) for y in range(a.height) for x in range(a.width)
                        if a.getpixel((x, y)) != b.getpixel((x, y))]
                self.assertEqual(diff[:5], [], f"{len(diff)} pixels differ from the committed "
                                 "screenshot: run tools/make_sample_screenshot.sh and commit the result")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
