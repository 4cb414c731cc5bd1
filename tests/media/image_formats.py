#!/usr/bin/python3
# One small file of every image format SDL2_image finds by content (and Targa), written with
# Pillow where it writes the format and byte by byte where it does not; the same files with a
# header declaring a huge picture; and files that two formats claim. Imported by make_images.py
# for the image tests; run alone it writes all of them into one directory as fuzzing seeds.
# Usage: image_formats.py <outdir>
import io
import os
import struct
import sys
import zlib

from PIL import Image

W, H = 8, 6  # every small picture; its pixels are PATTERN's
BIG = 16000  # 256 million pixels: far above the limit, and at 1 to 4 bytes a pixel, 256 MB to 1 GB


def pattern(w=W, h=H):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 5 + y * 71 + 3) % 256,
                                 (x * 19 + y * 29 + 200) % 256, 255))
    return im


def palette16():
    return pattern().convert("RGB").quantize(colors=16)


def pil(fmt, mode="RGB", **kw):
    b = io.BytesIO()
    pattern().convert(mode).save(b, fmt, **kw)
    return b.getvalue()


def be32(v):
    return struct.pack(">I", v)


# ---- the formats Pillow does not write ----

def ico(kind, w=W, h=H):
    """An icon (kind 1) or cursor (kind 2) of one 32-bit entry; `w`, `h` its header's size."""
    im = pattern()
    rows = [b"".join(bytes((b, g, r, a)) for r, g, b, a in (im.getpixel((x, y)) for x in range(W)))
            for y in reversed(range(H))]
    mask = b"\0" * (((W + 31) // 32) * 4) * H
    bmp = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0) + b"".join(rows) + mask
    return (struct.pack("<HHH", 0, kind, 1) +
            struct.pack("<BBBBHHII", W, H, 0, 0, 1, 32, len(bmp), 22) + bmp)


def iff_chunk(tag, data):
    return tag + be32(len(data)) + data + (b"\0" if len(data) % 2 else b"")


def lbm(kind, w=W, h=H):
    """Interleaved (ILBM, 4 planes) or packed (PBM, one byte a pixel) bitmap; rows of whole
    16-pixel words, uncompressed."""
    pal = palette16()
    px = list(pal.getdata())
    words = (W + 15) // 16
    if kind == b"PBM ":
        planes = 8
        body = b"".join(bytes(px[y * W:(y + 1) * W]).ljust(words * 16, b"\0") for y in range(H))
    else:
        planes = 4
        body = b""
        for y in range(H):
            for p in range(planes):
                bits = bytearray(words * 2)
                for x in range(W):
                    if px[y * W + x] >> p & 1:
                        bits[x >> 3] |= 0x80 >> (x & 7)
                body += bytes(bits)
    bmhd = struct.pack(">HHhhBBBBHBBhh", w, h, 0, 0, planes, 0, 0, 0, 0, 1, 1, W, H)
    data = (kind + iff_chunk(b"BMHD", bmhd) + iff_chunk(b"CMAP", bytes(pal.getpalette()[:48])) +
            iff_chunk(b"BODY", body))
    return b"FORM" + be32(len(data)) + data


def pnm_ascii(magic, w=W, h=H):
    im = pattern().convert("RGB")
    vals = []
    for r, g, b in im.getdata():
        vals += {b"P1": [(r >> 7) & 1], b"P2": [g], b"P3": [r, g, b]}[magic]
    head = magic + b"\n# made by the image tests\n%d %d\n" % (w, h)
    if magic != b"P1":
        head += b"255\n"
    return head + b" ".join(b"%d" % v for v in vals) + b"\n"


def qoi(w=W, h=H):
    out = bytearray(b"qoif" + be32(w) + be32(h) + bytes((4, 0)))
    for p in pattern().getdata():
        out += b"\xff" + bytes(p)
    return bytes(out) + b"\0" * 7 + b"\1"


def tif_be(w=W, h=H):
    """A big-endian TIFF, RGB in one uncompressed strip (Pillow writes the machine's order)."""
    px = b"".join(bytes(p[:3]) for p in pattern().getdata())
    entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 8 << 16), (259, 3, 1, 1 << 16),
               (262, 3, 1, 2 << 16), (273, 4, 1, 0), (277, 3, 1, 3 << 16), (278, 4, 1, H),
               (279, 4, 1, len(px))]
    # Three samples of 8 bits: BitsPerSample holds three values, kept after the directory.
    ifd_len = 2 + 12 * len(entries) + 4
    bps_at = 8 + ifd_len
    px_at = bps_at + 6
    out = b"MM\0\x2a" + be32(8) + struct.pack(">H", len(entries))
    for tag, typ, count, val in entries:
        if tag == 258:
            count, val = 3, bps_at
        if tag == 273:
            val = px_at
        out += struct.pack(">HHII", tag, typ, count, val)
    return out + be32(0) + struct.pack(">HHH", 8, 8, 8) + px


def xcf(w=W, h=H, layer=(W, H)):
    """GIMP's format: one uncompressed RGBA layer."""
    def name(t):
        t = t.encode() + b"\0"
        return be32(len(t)) + t
    hdr = b"gimp xcf file\0" + be32(w) + be32(h) + be32(0)
    props = be32(17) + be32(1) + b"\0" + be32(0) + be32(0)  # no compression; end
    lay_at = len(hdr) + len(props) + 12
    lay = be32(layer[0]) + be32(layer[1]) + be32(1) + name("pattern") + be32(0) + be32(0)
    hier_at = lay_at + len(lay) + 8
    hier = be32(W) + be32(H) + be32(4)
    lvl_at = hier_at + len(hier) + 8
    lvl = be32(W) + be32(H)
    tile_at = lvl_at + len(lvl) + 8
    tile = b"".join(bytes(p) for p in pattern().getdata())
    return (hdr + props + be32(lay_at) + be32(0) + be32(0) + lay + be32(hier_at) + be32(0) +
            hier + be32(lvl_at) + be32(0) + lvl + be32(tile_at) + be32(0) + tile)


def xpm(w=W, h=H):
    pal = palette16()
    p = pal.getpalette()
    keys = "abcdefghijklmnop"
    s = "/* XPM */\nstatic char *pattern[] = {\n\"%d %d 16 1\",\n" % (w, h)
    for i in range(16):
        s += "\"%s c #%02X%02X%02X\",\n" % (keys[i], p[3 * i], p[3 * i + 1], p[3 * i + 2])
    d = list(pal.getdata())
    s += ",\n".join("\"" + "".join(keys[d[y * W + x]] for x in range(W)) + "\"" for y in range(H))
    return (s + "\n};\n").encode()


def xv(w=W, h=H):
    """An XV thumbnail: one byte a pixel, 3 bits red, 3 green, 2 blue."""
    im = pattern().convert("RGB")
    head = b"P7 332\n#XVVERSION:Version 2.28\n#END_OF_COMMENTS\n%d %d 255\n" % (w, h)
    return head + bytes((r >> 5) << 5 | (g >> 5) << 2 | b >> 6 for r, g, b in im.getdata())


def svg(w=W, h=H):
    return (b'<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">'
            b'<rect width="%d" height="%d" fill="#c04080"/></svg>\n' % (w, h, w, h))


def deflated(chunk, size):
    """zlib data of `size` bytes of `chunk` over and over, made in milliseconds however long:
    after a full flush the compressor starts afresh, so every whole chunk but the first
    compresses alike."""
    times, rest = divmod(size, len(chunk))
    co = zlib.compressobj(9)
    first = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
    again = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
    end = (co.compress(chunk[:rest]) + co.flush(zlib.Z_FINISH))[:-4]  # the check sum follows
    adler = 1
    for _ in range(times):
        adler = zlib.adler32(chunk, adler)
    adler = zlib.adler32(chunk[:rest], adler)
    return first + again * (times - 1) + end + struct.pack(">I", adler)


STRIDE = 8192  # a noise byte every 8 KB: a ratio of about 700, below the tile check's 1000


def tif_deflate(w, h, samples, bits, tile=0):
    """A little-endian grey TIFF of w x h pixels, each of `samples` samples of `bits` bits, in
    one deflated strip, or in one tile of tile x tile pixels: a small picture whose decoder
    reads the whole strip or tile into a buffer of its own. The data is zeros with a little
    noise, so that the tile passes the decoder's check of its compression ratio."""
    across, down = (tile, tile) if tile else (w, h)
    size = across * down * samples * bits // 8
    chunk = bytearray(1 << 20)
    chunk[::STRIDE] = bytes((i * 151 + 7) % 256 for i in range(len(chunk[::STRIDE])))
    data = deflated(bytes(chunk), size)
    place = [(322, 4, 1, tile), (323, 4, 1, tile), (324, 4, 1, 0), (325, 4, 1, len(data))] if tile \
        else [(273, 4, 1, 0), (278, 4, 1, h), (279, 4, 1, len(data))]
    entries = sorted([(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, bits), (259, 3, 1, 8),
                      (262, 3, 1, 1), (277, 3, 1, samples), (284, 3, 1, 1)] + place)
    data_at = 8 + 2 + 12 * len(entries) + 4
    out = b"II*\0" + struct.pack("<IH", 8, len(entries))
    for tag, typ, count, val in entries:
        val = data_at if tag in (273, 324) else val
        out += struct.pack("<HHI", tag, typ, count) + struct.pack("<I" if typ == 4 else "<HH",
                                                                   *((val,) if typ == 4 else (val, 0)))
    return out + struct.pack("<I", 0) + data


# ---- huge sizes written into the small files' headers ----

def patched(data, at, fmt, *vals):
    b = bytearray(data)
    struct.pack_into(fmt, b, at, *vals)
    return bytes(b)


def png_size(data, w, h):
    """The IHDR's size, its check sum made right again, so that only the size is wrong."""
    b = bytearray(patched(data, 16, ">II", w, h))
    struct.pack_into(">I", b, 29, zlib.crc32(bytes(b[12:29])))
    return bytes(b)


def jpg_sof(data, w, h):
    b = bytearray(data)
    i = 2
    while True:
        m, n = b[i + 1], struct.unpack(">H", b[i + 2:i + 4])[0]
        if 0xC0 <= m <= 0xC2:
            struct.pack_into(">HH", b, i + 5, h, w)
            return bytes(b)
        i += 2 + n


def webp_vp8l(data, w, h):
    b = bytearray(data)
    bits = struct.unpack("<I", b[21:25])[0] & ~((1 << 28) - 1)
    struct.pack_into("<I", b, 21, bits | (w - 1) | (h - 1) << 14)
    return bytes(b)


def webp_vp8x(w, h):
    """The extended format: a canvas declared in VP8X, then a lossless picture declaring the
    same size (the decoder refuses a picture larger than its canvas)."""
    vp8l = webp_vp8l(pil("WEBP", lossless=True), w, h)[12:]
    body = (b"WEBP" + b"VP8X" + struct.pack("<I", 10) + b"\0" * 4 + (w - 1).to_bytes(3, "little") +
            (h - 1).to_bytes(3, "little") + vp8l)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def gif_frame(data, w, h):
    """The first image descriptor's size (the decoder allocates the frame, not the screen)."""
    flags = data[10]
    at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    while data[at] == 0x21:  # extensions before the image
        at += 2
        while data[at]:
            at += 1 + data[at]
        at += 1
    return patched(data, at + 5, "<HH", w, h)


def gif_uniform(w, h):
    """A GIF of one colour whose LZW data is complete for w x h pixels, written by hand: each
    code names the string just made, one pixel longer, until the table is full; then the
    longest string over and over."""
    out, bits, nbits = bytearray(), 0, 0

    def put(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    clear, end, nxt, width, made = 4, 5, 6, 3, 0
    put(clear, width)
    put(0, width)
    made, last = 1, 1
    while made < w * h:
        if nxt < 4096:
            code, last = nxt, last + 1
            nxt += 1
        else:
            code = 4095
        put(code, width)
        made += last if code != 4095 or nxt < 4096 else 4091
        if nxt == 1 << width and width < 12:
            width += 1
    put(end, width)
    if nbits:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255])
                      for i in range(0, len(out), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", w, h, 0x81, 0, 0) + bytes(12) + b"," +
            struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02" + blocks + b"\0;")


def good():
    """Name -> bytes: one small picture of each format and variant, all W x H except the
    bitmaps of whole 16-pixel words (LBM), which the decoder widens to 16."""
    grey = io.BytesIO()
    pattern().convert("L").save(grey, "PPM")
    anim = io.BytesIO()
    second = pattern().transpose(Image.ROTATE_180).convert("P")
    pattern().convert("P").save(anim, "GIF", save_all=True, append_images=[second], duration=100)
    bmp = pil("BMP")
    return {
        "bmp.bmp": bmp,
        "bmp_palette.bmp": pil("BMP", "P"),
        "bmp_topdown.bmp": patched(bmp, 22, "<i", -H),
        "bmp_os2.bmp": (b"BM" + struct.pack("<IHHI", 26 + 3 * 8 * 6 + 0, 0, 0, 26) +
                        struct.pack("<IHHHH", 12, W, H, 1, 24) +
                        b"".join(bytes(p[2::-1]) for p in pattern().convert("RGB").transpose(
                            Image.FLIP_TOP_BOTTOM).getdata())),
        "cur.cur": ico(2),
        "ico.ico": ico(1),
        "gif.gif": pil("GIF", "P"),
        "gif_anim.gif": anim.getvalue(),
        "jpg.jpg": pil("JPEG"),
        "jpg_progressive.jpg": pil("JPEG", progressive=True),
        "lbm.lbm": lbm(b"ILBM"),
        "lbm_pbm.lbm": lbm(b"PBM "),
        "pcx.pcx": pil("PCX"),
        "png.png": pil("PNG", "RGBA"),
        "png_palette.png": pil("PNG", "P"),
        "pbm.pbm": pnm_ascii(b"P1"),
        "pgm.pgm": pnm_ascii(b"P2"),
        "ppm.ppm": pnm_ascii(b"P3"),
        "pbm_raw.pbm": pil("PPM", "1"),
        "pgm_raw.pgm": grey.getvalue(),
        "ppm_raw.ppm": pil("PPM"),
        "qoi.qoi": qoi(),
        "svg.svg": svg(),
        "tga.tga": pil("TGA", "RGBA"),
        "tga_rle.tga": pil("TGA", "RGB", compression="tga_rle"),
        "tif.tif": pil("TIFF"),
        "tif_be.tif": tif_be(),
        "webp.webp": pil("WEBP", lossless=True),
        "webp_lossy.webp": pil("WEBP", quality=90),
        "webp_alpha.webp": pil("WEBP", "RGBA", quality=90),
        "xcf.xcf": xcf(),
        "xpm.xpm": xpm(),
        "xv.xv": xv(),
    }


def gif_tiny(w, h):
    """29 bytes: a GIF of one image of w x h pixels without colour tables, whose LZW data is a
    clear code, one pixel and the end code."""
    return (b"GIF89a" + struct.pack("<HHBBB", w, h, 0, 0, 0) +
            b"," + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02\x02\x44\x01\x00;")


def huge():
    """Name -> bytes: a small file of each format whose header declares BIG x BIG (or the
    format's largest size)."""
    g = good()
    return {
        "bmp.bmp": patched(g["bmp.bmp"], 18, "<ii", BIG, BIG),
        "cur.cur": ico(2, BIG, BIG),
        "ico.ico": ico(1, BIG, BIG),
        "gif.gif": gif_frame(g["gif.gif"], BIG, BIG),
        # Found by its content whatever its name, the way SDL2_image finds it.
        "gif_named.png": gif_tiny(30000, 30000),
        "jpg.jpg": jpg_sof(g["jpg.jpg"], BIG, BIG),
        "lbm.lbm": lbm(b"ILBM", BIG, BIG),
        "pcx.pcx": patched(g["pcx.pcx"], 8, "<HH", BIG - 1, BIG - 1),
        "png.png": png_size(g["png.png"], BIG, BIG),
        "pnm.pnm": b"P6\n%d %d\n255\n" % (BIG, BIG) + g["ppm_raw.ppm"][-W * H * 3:],
        "qoi.qoi": qoi(BIG, BIG),
        "svg.svg": svg(BIG, BIG),
        "tga.tga": patched(g["tga.tga"], 12, "<HH", BIG, BIG),
        "tif.tif": tif_be(BIG, BIG),
        # 64 x 64 pixels, but 65535 samples of 16 bits each: 512 MB in the decoder's buffer
        "tif_samples.tif": tif_deflate(64, 64, 65535, 16),
        # 64 x 64 pixels in one tile of 4096 x 4096, 16 samples of 16 bits: 512 MB likewise
        "tif_tile.tif": tif_deflate(64, 64, 16, 16, tile=4096),
        "webp.webp": webp_vp8l(g["webp.webp"], BIG, BIG),
        "webp_vp8x.webp": webp_vp8x(BIG, BIG),
        "xcf.xcf": xcf(BIG, BIG),
        "xpm.xpm": xpm(BIG, BIG),
        "xv.xv": xv(BIG, BIG),
    }


def both():
    """Name -> bytes: files that two formats claim, each meant for the first (the SVG test
    looks for "<svg" in the first bytes, up to a zero byte)."""
    s = svg(3, 2)
    return {
        "gif_svg.gif": b"GIF89a" + s,
        "pnm_svg.pgm": b"P5\n8 6\n255\n" + bytes(range(65, 65 + W * H)) + s,
        "xpm_svg.xpm": xpm() + s,
        "xv_svg.xv": b"P7 332\n#END_OF_COMMENTS\n8 6 255\n" + bytes(range(65, 65 + W * H)) + s,
        "png_named.tga": good()["png.png"],
    }


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for kind, files in (("", good()), ("huge_", huge()), ("", both())):
        for name, data in files.items():
            with open(os.path.join(out, kind + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
