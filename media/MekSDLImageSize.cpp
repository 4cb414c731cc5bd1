// Declared picture sizes, format by format; see MekSDLImageSize.h. Where a decoder tolerates or
// skips something (junk between blocks, comments, padding), the reader does the same, so that
// it finds the fields the decoder will use; where it cannot follow, it gives up and the file is
// refused.
#include "MekSDLImageSize.h"

#include <algorithm>
#include <string>

namespace MekSDLImageSize {

namespace {

// A cursor over the source, through a small window so that text headers can be read byte by
// byte.
class In {
 public:
  explicit In(Source& s, uint64_t at = 0) : pos(at), src(s) {}

  uint64_t pos;

  // The byte at pos, or -1 at the end; Next also moves past it.
  int Peek() {
    if (pos < bufAt || pos >= bufAt + bufLen) {
      bufAt = pos;
      bufLen = src.Read(pos, buf, sizeof buf);
      if (bufLen == 0) return -1;
    }
    return buf[pos - bufAt];
  }
  int Next() {
    int c = Peek();
    if (c >= 0) ++pos;
    return c;
  }
  // `n` bytes from pos on; false when the source ends first.
  bool Get(uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      int c = Next();
      if (c < 0) return false;
      b[i] = static_cast<uint8_t>(c);
    }
    return true;
  }
  void Skip(uint64_t n) { pos += n; }

 private:
  Source& src;
  uint8_t buf[512];
  uint64_t bufAt = 0;
  size_t bufLen = 0;
};

uint32_t Le16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t Le24(const uint8_t* p) { return Le16(p) | uint32_t{p[2]} << 16; }
uint32_t Le32(const uint8_t* p) { return Le24(p) | uint32_t{p[3]} << 24; }
uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

bool Is(const uint8_t* p, const char* s) {
  for (; *s != 0; ++p, ++s)
    if (*p != static_cast<uint8_t>(*s)) return false;
  return true;
}

// A dimension that may be stored as a negative number (bottom-up rows and the like).
uint64_t Abs(int64_t v) { return static_cast<uint64_t>(v < 0 ? -v : v); }

// Saturated: a product too large for 64 bits is still too large.
uint64_t Area(uint64_t w, uint64_t h) { return w != 0 && h > UINT64_MAX / w ? UINT64_MAX : w * h; }

// A header of `n` bytes at the start holding width and height at `w` and `h`.
bool Fixed(Source& src, uint64_t& pixels, size_t n, uint32_t (*get)(const uint8_t*), size_t w,
           size_t h) {
  uint8_t b[32];
  In in(src);
  if (!in.Get(b, n)) return false;
  pixels = Area(get(b + w), get(b + h));
  return true;
}

// Decimal values are kept up to just above 2^32; every larger size is refused alike.
constexpr uint64_t decimalCap = (uint64_t{1} << 32) + 1;

bool Space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool Digit(int c) { return c >= '0' && c <= '9'; }

// Decimal digits at pos, up to decimalCap.
bool Decimal(In& in, uint64_t& v) {
  if (!Digit(in.Peek())) return false;
  v = 0;
  while (Digit(in.Peek())) v = std::min<uint64_t>(v * 10 + (in.Next() - '0'), decimalCap);
  return true;
}

// True when the LZW data at the cursor, in sub-blocks up to the empty one, is well formed and
// makes at least `pixels` pixels: every code is a root, the clear code, the end code or an entry
// of the table so far (or the one being made), and the blocks end before the file does.
bool CompleteLzw(In& in, int codeSize, uint64_t pixels) {
  if (codeSize < 2 || codeSize > 8) return false;
  const uint32_t clear = 1u << codeSize, end = clear + 1;
  uint16_t len[4096];  // the length of each table entry's string
  for (uint32_t i = 0; i < clear; ++i) len[i] = 1;
  uint32_t next = clear + 2, width = codeSize + 1, bits = 0, nbits = 0;
  int prev = -1;
  uint64_t made = 0;
  for (int n; (n = in.Next()) != 0;) {
    if (n < 0) return false;
    for (int i = 0; i < n; ++i) {
      int b = in.Next();
      if (b < 0) return false;
      bits |= static_cast<uint32_t>(b) << nbits;
      nbits += 8;
      while (nbits >= width) {
        uint32_t code = bits & ((1u << width) - 1);
        bits >>= width;
        nbits -= width;
        if (code == clear) {
          next = clear + 2;
          width = codeSize + 1;
          prev = -1;
          continue;
        }
        if (code == end) return made >= pixels;
        if (code > next || (prev < 0 && code >= clear)) return false;
        if (prev >= 0 && next < 4096) {
          len[next] = static_cast<uint16_t>(std::min(len[prev] + 1, 4096));
          ++next;
          if (next == (1u << width) && width < 12) ++width;
        }
        made += len[code];
        prev = static_cast<int>(code);
      }
    }
  }
  return made >= pixels;
}

}  // namespace

// Windows and OS/2 bitmaps: the info header's width and height, 16-bit in the OS/2 1.x header
// of 12 bytes, else signed 32-bit (a negative height stores the rows top-down).
bool Bmp(Source& src, uint64_t& pixels) {
  uint8_t h[26];
  In in(src);
  if (!in.Get(h, 18)) return false;
  if (Le32(h + 14) == 12) {
    if (!in.Get(h + 18, 4)) return false;
    pixels = Area(Le16(h + 18), Le16(h + 20));
    return true;
  }
  if (!in.Get(h + 18, 8)) return false;
  pixels = Area(Abs(static_cast<int32_t>(Le32(h + 18))), Abs(static_cast<int32_t>(Le32(h + 22))));
  return true;
}

// The logical screen and the images up to the one decoded. Blocks before an image are
// extensions, skipped by their sub-blocks, and any other byte is skipped alone, as the decoder
// does. An image of no width or no height, or whose LZW code size is above 12, is not decoded:
// the decoder goes on looking for the next one right after the code size. The trailer before a
// decodable image leaves nothing to decode. The image decoded must be complete (CompleteLzw):
// SDL2_image's decoder frees memory it does not own on some broken LZW data.
bool Gif(Source& src, uint64_t& pixels) {
  uint8_t h[13];
  In in(src);
  if (!in.Get(h, 13)) return false;
  pixels = Area(Le16(h + 6), Le16(h + 8));
  if (h[10] & 0x80) in.Skip(3u << ((h[10] & 7) + 1));  // the global colour table
  for (;;) {
    int c = in.Next();
    if (c < 0 || c == ';') return false;
    if (c == '!') {
      if (in.Next() < 0) return false;  // the extension's label
      for (int n; (n = in.Next()) != 0; in.Skip(static_cast<uint64_t>(n)))
        if (n < 0) return false;
    } else if (c == ',') {
      uint8_t d[9];
      if (!in.Get(d, 9)) return false;
      pixels = std::max(pixels, Area(Le16(d + 4), Le16(d + 6)));
      if (d[8] & 0x80) in.Skip(3u << ((d[8] & 7) + 1));  // the local colour table
      int codeSize = in.Next();
      if (codeSize < 0) return false;
      if (codeSize <= 12 && Le16(d + 4) != 0 && Le16(d + 6) != 0)
        return CompleteLzw(in, codeSize, Area(Le16(d + 4), Le16(d + 6)));
    }
  }
}

// Icons and cursors: every directory entry's bitmap header (the decoder reads the size from it,
// not from the directory), 40 bytes with the height of colour and mask rows together. Entries
// of another kind are not decoded at all; a file with none readable is refused.
bool Ico(Source& src, uint64_t& pixels) {
  uint8_t h[6];
  In in(src);
  if (!in.Get(h, 6)) return false;
  bool any = false;
  pixels = 0;
  for (uint32_t i = 0, n = Le16(h + 4); i < n; ++i) {
    uint8_t e[16], b[12];
    in.pos = 6 + 16 * uint64_t{i};
    if (!in.Get(e, 16)) break;
    in.pos = Le32(e + 12);
    if (!in.Get(b, 12) || Le32(b) != 40) continue;
    uint64_t w = Abs(static_cast<int32_t>(Le32(b + 4)));
    uint64_t ht = (Abs(static_cast<int32_t>(Le32(b + 8))) + 1) / 2;
    pixels = std::max(pixels, Area(w, ht));
    any = true;
  }
  return any;
}

// The first frame header (SOF0 to SOF15, except DHT, JPG and DAC), marker segments before it
// skipped by their lengths. Between segments, as the decoder does, bytes up to the next 0xFF
// are skipped, fill bytes 0xFF too, and 0xFF 0x00 is no marker.
bool Jpg(Source& src, uint64_t& pixels) {
  In in(src, 2);
  for (;;) {
    int c;
    for (;;) {
      while ((c = in.Next()) != 0xFF)
        if (c < 0) return false;
      while ((c = in.Next()) == 0xFF) {
      }
      if (c < 0) return false;
      if (c != 0) break;
    }
    if (c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue;  // markers without a segment
    if (c == 0xD9 || c == 0xDA) return false;             // end, or a scan before any frame
    uint8_t len[2];
    if (!in.Get(len, 2) || Be16(len) < 2) return false;
    if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) {
      uint8_t f[5];
      if (!in.Get(f, 5)) return false;
      pixels = Area(Be16(f + 3), Be16(f + 1));
      return true;
    }
    in.Skip(Be16(len) - 2);
  }
}

// Interleaved and packed bitmaps (IFF): every bitmap header up to the body (the last one
// counts), chunks padded to an even length. The decoder makes rows of whole 16-pixel words. It
// reads a bitmap header as 20 bytes whatever its chunk's length, and crashes on bitmaps of more
// than 8 planes (24-bit ones among them): such headers are refused.
bool Lbm(Source& src, uint64_t& pixels) {
  In in(src, 12);
  bool any = false;
  pixels = 0;
  for (;;) {
    uint8_t c[17];
    if (!in.Get(c, 8)) return false;
    uint32_t len = Be32(c + 4);
    if (Is(c, "BODY")) return any;
    if (Is(c, "BMHD")) {
      if (len < 20 || !in.Get(c + 8, 9) || c[16] < 1 || c[16] > 8) return false;
      pixels = std::max(pixels, Area((Be16(c + 8) + 15) & ~15u, Be16(c + 10)));
      any = true;
      in.Skip(len - 9 + (len & 1));
    } else {
      in.Skip(uint64_t{len} + (len & 1));
    }
  }
}

// PCX: the window from (xmin, ymin) to (xmax, ymax), signed 16-bit, inclusive.
bool Pcx(Source& src, uint64_t& pixels) {
  uint8_t h[12];
  In in(src);
  if (!in.Get(h, 12)) return false;
  auto extent = [&](int at) {
    int64_t lo = static_cast<int16_t>(Le16(h + at)), hi = static_cast<int16_t>(Le16(h + at + 4));
    return hi - lo + 1 > 0 ? static_cast<uint64_t>(hi - lo + 1) : 0;
  };
  pixels = Area(extent(4), extent(6));
  return true;
}

// PNG: the IHDR chunk, which the decoder requires first.
bool Png(Source& src, uint64_t& pixels) { return Fixed(src, pixels, 24, Be32, 16, 20); }

// Portable bitmaps, grey maps and pixmaps: width and height in decimal after the magic, each
// after white space and "#" comments (which end at a line end or a carriage return), each
// followed by white space.
bool Pnm(Source& src, uint64_t& pixels) {
  In in(src, 2);
  uint64_t d[2];
  for (uint64_t& v : d) {
    for (;;) {
      int c = in.Peek();
      if (Space(c)) {
        in.Next();
      } else if (c == '#') {
        while ((c = in.Next()) >= 0 && c != '\n' && c != '\r') {
        }
      } else {
        break;
      }
    }
    if (!Decimal(in, v) || !Space(in.Peek())) return false;
  }
  pixels = Area(d[0], d[1]);
  return true;
}

// QOI: width and height after the magic.
bool Qoi(Source& src, uint64_t& pixels) { return Fixed(src, pixels, 12, Be32, 4, 8); }

// Targa: width and height in the 18-byte header.
bool Tga(Source& src, uint64_t& pixels) { return Fixed(src, pixels, 18, Le16, 12, 14); }

// TIFF: the first directory, the one decoded, in the file's byte order; ImageWidth and
// ImageLength are required, each a single value. The decoder also reads a whole strip
// (RowsPerStrip rows, at most the picture's) or a whole tile (TileWidth x TileLength) of
// SamplesPerPixel samples of BitsPerSample bits each into a buffer of its own, so the size is the
// larger of the picture and that buffer, in pixels of four bytes. A value is a byte, short or long
// (the first of several, held after the directory when they do not fit its entry); a repeated tag
// counts with its largest value.
bool Tif(Source& src, uint64_t& pixels) {
  uint8_t h[8];
  In in(src);
  if (!in.Get(h, 8)) return false;
  bool be = h[0] == 'M';
  auto u16 = [be](const uint8_t* p) { return be ? Be16(p) : Le16(p); };
  auto u32 = [be](const uint8_t* p) { return be ? Be32(p) : Le32(p); };
  uint8_t n[2];
  in.pos = u32(h + 4);
  if (!in.Get(n, 2)) return false;
  enum { width, length, bits, samples, rows, tileWidth, tileLength, fields };
  const uint32_t tags[fields] = {256, 257, 258, 277, 278, 322, 323};
  uint64_t v[fields] = {0, 0, 1, 1, UINT32_MAX, 0, 0};
  bool have[fields] = {};
  for (uint32_t i = 0, count = u16(n); i < count; ++i) {
    uint8_t e[12];
    if (!in.Get(e, 12)) return false;
    int f = 0;
    while (f < fields && tags[f] != u16(e)) ++f;
    if (f == fields) continue;
    const uint32_t type = u16(e + 2), num = u32(e + 4);
    if (num == 0 || (num != 1 && f <= length)) return false;
    size_t size;
    switch (type) {
      case 1:  // byte
      case 6:  // signed byte
        size = 1;
        break;
      case 3:  // short
      case 8:  // signed short
        size = 2;
        break;
      case 4:   // long
      case 9:   // signed long
      case 13:  // directory offset
        size = 4;
        break;
      default:
        return false;
    }
    uint8_t b[4];
    const uint8_t* at = e + 8;
    if (uint64_t{num} * size > 4) {
      In far(src, u32(e + 8));
      if (!far.Get(b, size)) return false;
      at = b;
    }
    const uint64_t x = size == 1 ? at[0] : size == 2 ? u16(at) : u32(at);
    v[f] = have[f] ? std::max(v[f], x) : x;
    have[f] = true;
  }
  if (!have[width] || !have[length]) return false;
  const bool tiled = have[tileWidth] || have[tileLength];
  const uint64_t across = tiled ? v[tileWidth] : v[width];
  const uint64_t down = tiled ? v[tileLength] : std::min(v[rows], v[length]);
  const uint64_t rowBits = Area(Area(across, v[samples]), v[bits]);
  const uint64_t buffer = Area(down, rowBits / 8 + (rowBits % 8 != 0));
  pixels = std::max(Area(v[width], v[length]), buffer / 4 + (buffer % 4 != 0));
  return true;
}

// WebP: the canvas of the extended format, else the frame header of the lossy or lossless
// bitstream, whichever chunk comes first.
bool Webp(Source& src, uint64_t& pixels) {
  uint8_t h[30];
  In in(src);
  if (!in.Get(h, 25)) return false;
  const uint8_t* c = h + 12;
  if (Is(c, "VP8L")) {
    if (h[20] != 0x2F) return false;
    uint32_t bits = Le32(h + 21);
    pixels = Area((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
    return true;
  }
  if (!in.Get(h + 25, 5)) return false;
  if (Is(c, "VP8X")) {
    pixels = Area(Le24(h + 24) + 1, Le24(h + 27) + 1);
    return true;
  }
  if (Is(c, "VP8 ") && h[23] == 0x9D && h[24] == 0x01 && h[25] == 0x2A) {
    pixels = Area(Le16(h + 26) & 0x3FFF, Le16(h + 28) & 0x3FFF);
    return true;
  }
  return false;
}

// XV thumbnails: after the magic line, lines are skipped up to the one that begins
// "#END_OF_COMMENTS"; the next line begins with width and height (white space, an optional
// plus sign, digits). The decoder drops every carriage return from the lines it reads, and
// reads lines of at most 1023 characters.
bool Xv(Source& src, uint64_t& pixels) {
  In in(src);
  std::string line;
  auto next = [&in, &line]() {
    line.clear();
    for (int c; (c = in.Next()) != '\n';) {
      if (c < 0 || line.size() == 1023) return false;
      if (c != '\r') line.push_back(static_cast<char>(c));
    }
    return true;
  };
  if (!next()) return false;
  do {
    if (!next()) return false;
  } while (line.compare(0, 16, "#END_OF_COMMENTS") != 0);
  if (!next()) return false;
  const char* p = line.c_str();
  uint64_t d[2];
  for (uint64_t& v : d) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\f')) ++p;
    if (*p == '+') ++p;
    if (!Digit(*p)) return false;
    for (v = 0; Digit(*p); ++p) v = std::min<uint64_t>(v * 10 + (*p - '0'), decimalCap);
  }
  pixels = Area(d[0], d[1]);
  return true;
}

}  // namespace MekSDLImageSize
