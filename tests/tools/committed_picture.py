"""What the tests of the README's committed pictures share: the script that draws a picture is
run again, with the programs just built, into a file of its own, and every pixel of that file is
compared with the committed picture."""

import os
import subprocess
import tempfile

from PIL import Image


def draw_again(test, script, build, committed, what):
    """Runs `script BUILD OUT` and asserts, in the unittest case `test`, that it ends well and
    that OUT holds exactly the pixels of `committed` (the `what`: "sheet", "screenshot").
    Returns the finished run."""
    name = os.path.basename(script)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, os.path.basename(committed))
        run = subprocess.run([script, build, out], capture_output=True, text=True)
        test.assertEqual(run.returncode, 0, f"{name} failed:\n" + run.stdout + run.stderr)
        with Image.open(out) as made, Image.open(committed) as kept:
            test.assertEqual(made.size, kept.size,
                             f"got {made.size}, committed {kept.size}: run the script again")
            a, b = made.convert("RGBA"), kept.convert("RGBA")
            diff = [(x, y) for y in range(a.height) for x in range(a.width)
                    if a.getpixel((x, y)) != b.getpixel((x, y))]
            test.assertEqual(diff[:5], [], f"{len(diff)} pixels differ from the committed "
                             f"{what}: run tools/{name} and commit the result")
    return run
