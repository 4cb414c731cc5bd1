#!/usr/bin/python3
"""Checks the README's screenshot of the editor on the sample model:
tools/make_sample_screenshot.sh, run with the editor just built in an X server of its own, draws
exactly the pixels of the committed doc/ranger-editor.png.
Usage: test_sample_screenshot.py <repository root> <build directory>
"""

import os
import sys
import unittest

from committed_picture import draw_again

ROOT = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
COMMITTED = os.path.join(ROOT, "doc", "ranger-editor.png")


class SampleScreenshot(unittest.TestCase):

    def test_script_draws_the_committed_screenshot(self):
        draw_again(self, os.path.join(ROOT, "tools", "make_sample_screenshot.sh"), BUILD,
                   COMMITTED, "screenshot")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
