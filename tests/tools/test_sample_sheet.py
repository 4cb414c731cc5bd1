#!/usr/bin/python3
"""Checks the README's contact sheet of the sample model: tools/make_sample_sheet.sh, run with
the checker just built, draws exactly the pixels of the committed doc/ranger-sheet.png.
Usage: test_sample_sheet.py <repository root> <build directory>
"""

import os
import sys
import unittest

from committed_picture import draw_again

ROOT = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2])
COMMITTED = os.path.join(ROOT, "doc", "ranger-sheet.png")


class SampleSheet(unittest.TestCase):

    def test_script_draws_the_committed_sheet(self):
        run = draw_again(self, os.path.join(ROOT, "tools", "make_sample_sheet.sh"), BUILD,
                         COMMITTED, "sheet")
        self.assertEqual(run.stdout, "", "the sample model does not check clean")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
