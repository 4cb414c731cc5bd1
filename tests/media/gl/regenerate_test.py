#!/usr/bin/env python3
"""Regenerates the GL binding into a temporary folder and compares it with the committed
media/gl/generated/: the same files, byte for byte. Usage: regenerate_test.py <repo> [gl.xml]"""

import filecmp
import os
import subprocess
import sys
import tempfile


def main(argv):
    repo = argv[1]
    registry = argv[2] if len(argv) > 2 else "/usr/share/khronos-api/gl.xml"
    committed = os.path.join(repo, "media", "gl", "generated")
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(repo, "tools", "gen_gl.py"),
                        "--registry", registry, "--out", tmp], check=True)
        fresh, old = sorted(os.listdir(tmp)), sorted(os.listdir(committed))
        faults = [f"only in the committed folder: {n}" for n in old if n not in fresh]
        faults += [f"not committed: {n}" for n in fresh if n not in old]
        for n in fresh:
            if n in old and not filecmp.cmp(os.path.join(tmp, n), os.path.join(committed, n),
                                            shallow=False):
                faults.append(f"differs from a fresh run: {n}")
    for f in faults:
        print(f)
    if faults:
        print("run tools/gen_gl.py and commit media/gl/generated/")
        return 1
    print(f"{len(fresh)} generated files match a fresh run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
