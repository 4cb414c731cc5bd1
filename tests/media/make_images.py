#!/usr/bin/python3
# Writes the image fixtures of the image-service tests with Pillow, and beside each image the
# RGBA values Pillow itself reads back from it: "<w> <h>" then one "r g b a" line per pixel, rows
# from the top. Below it, a small file of every format and the same declaring a huge size
# (image_formats.py: formats/, huge/, both/), and GIFs at the size limit and one row above it.
# Usage: make_images.py <outdir>
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image_formats  # noqa: E402


def pattern(w, h, alpha):
    """A pattern whose every pixel differs from its neighbours in each channel."""
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            a = (x * 53 + y * 97 + 11) % 256 if alpha else 255
            im.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 5 + y * 71 + 3) % 256,
                                 (x * 19 + y * 29 + 200) % 256, a))
    return im


def dump(path, name):
    # What the tool reads back from the file it wrote: the truth the loader must match. A
    # palette image also gets its palette indices.
    src = Image.open(path)
    im = src.convert("RGBA")
    with open(os.path.join(os.path.dirname(path), name + ".rgba.txt"), "w") as f:
        f.write("%d %d\n" % im.size)
        for y in range(im.size[1]):
            for x in range(im.size[0]):
                f.write("%d %d %d %d\n" % im.getpixel((x, y)))
    if src.mode == "P":
        with open(os.path.join(os.path.dirname(path), name + ".index.txt"), "w") as f:
            f.write("%d %d\n" % src.size)
            for y in range(src.size[1]):
                for x in range(src.size[0]):
                    f.write("%d\n" % src.getpixel((x, y)))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def save(im, name, **kw):
        path = os.path.join(out, name)
        im.save(path, **kw)
        dump(path, name)
        return path

    rgba = save(pattern(37, 23, True), "rgba.png")
    save(pattern(1, 1, True), "one.png")
    save(pattern(5, 3, False).convert("RGB"), "rgb.png")

    pal = pattern(13, 7, False).convert("RGB").quantize(colors=16)
    save(pal, "palette.png")
    # A palette image with one transparent entry (a tRNS chunk).
    pal_t = pal.copy()
    pal_t.info["transparency"] = 3
    save(pal_t, "palette_transparent.png", transparency=3)

    # Many colours: an 8-bit palette; and entries of partial transparency.
    pal8 = pattern(29, 9, False).convert("RGB").quantize(colors=200)
    save(pal8, "palette8.png")
    pal_a = pal.copy()
    save(pal_a, "palette_alpha.png", transparency=bytes((i * 40) % 256 for i in range(16)))

    grey = Image.new("L", (11, 6))
    grey.putdata([(i * 23) % 256 for i in range(11 * 6)])
    save(grey, "grey.png")

    save(pattern(19, 5, True), "plain.tga", compression=None)
    # Runs of equal pixels, so that run-length coding has something to code.
    runs = Image.new("RGBA", (20, 4))
    runs.putdata([((i // 5) * 60, 255 - (i // 7) * 30, (i % 3) * 100, 255 - (i // 9) * 50)
                  for i in range(80)])
    save(runs, "rle.tga", compression="tga_rle")
    save(pattern(6, 5, False).convert("RGB"), "rgb_rle.tga", compression="tga_rle")

    save(pattern(7, 4, False).convert("RGB"), "rgb.bmp")

    # Broken files: the first half of a PNG and of two TGAs, and bytes that are no image at all.
    for good, bad in ((rgba, "truncated.png"), (os.path.join(out, "plain.tga"), "truncated.tga"),
                      (os.path.join(out, "rle.tga"), "truncated_rle.tga")):
        with open(good, "rb") as f:
            data = f.read()
        with open(os.path.join(out, bad), "wb") as f:
            f.write(data[: len(data) // 2])
    with open(os.path.join(out, "garbage.png"), "wb") as f:
        f.write(bytes((i * 7 + 3) % 256 for i in range(300)))

    # Complete, valid files of 6000 x 6000 pixels (36 million, more than an editor picture may
    # have): a few hundred kilobytes that a decoder would turn into 144 MB and more.
    huge = Image.new("L", (6000, 6000))
    huge.save(os.path.join(out, "huge.png"))
    huge.save(os.path.join(out, "huge.tga"), compression="tga_rle")

    for sub, files in (("formats", image_formats.good()), ("huge", image_formats.huge()),
                       ("both", image_formats.both())):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(out, sub, name), "wb") as f:
                f.write(data)
    # 8192 x 4096 is 2^25 pixels, the most a picture may have; complete pictures, so that only
    # the size can refuse them.
    for name, h in (("limit.gif", 4096), ("over_limit.gif", 4097)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(image_formats.gif_uniform(8192, h))


main()
