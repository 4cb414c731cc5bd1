// The one reader of DWARF data (debug sections, line programs, call-frame tables, location
// expressions): a range of bytes and a position in it. No read leaves the range: one that
// would gives zero, moves the position to the end and clears `ok`, so a caller may read on and
// test `ok` once. Allocation-free, for the fault handler as much as for start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace MekDebugRead {

struct Reader {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  bool ok = true;

  Reader() = default;
  Reader(const uint8_t* from, const uint8_t* to) : p(from), end(to) {}
  Reader(const uint8_t* from, size_t n) : p(from), end(from + n) {}

  bool AtEnd() const { return p >= end; }
  size_t Left() const { return p < end ? static_cast<size_t>(end - p) : 0; }
  bool Has(uint64_t n) const { return n <= Left(); }

  void Fail() {
    ok = false;
    p = end;
  }

  void Skip(uint64_t n) {
    if (!Has(n)) return Fail();
    p += n;
  }

  // A value of type T as stored (little-endian on this platform).
  template <class T>
  T Get() {
    T v{};
    if (!Has(sizeof v)) {
      Fail();
      return v;
    }
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }

  uint8_t Byte() {
    if (p >= end) {
      Fail();
      return 0;
    }
    return *p++;
  }

  // An unsigned little-endian value of n bytes (0 to 8); the usual sizes as single loads.
  uint64_t Fixed(int n) {
    switch (n) {
      case 1:
        return Byte();
      case 2:
        return Get<uint16_t>();
      case 4:
        return Get<uint32_t>();
      case 8:
        return Get<uint64_t>();
      default: {
        if (n < 0 || n > 8 || !Has(static_cast<uint64_t>(n))) {
          Fail();
          return 0;
        }
        uint64_t v = 0;
        for (int i = n; i-- > 0;) v = v << 8 | p[i];
        p += n;
        return v;
      }
    }
  }

  uint64_t ULeb() {
    if (p < end && *p < 0x80) return *p++;  // most numbers fit one byte
    uint64_t v;
    int shift;
    uint8_t last;
    return Leb(&v, &shift, &last) ? v : 0;
  }

  int64_t SLeb() {
    uint64_t v;
    int shift;
    uint8_t last;
    if (!Leb(&v, &shift, &last)) return 0;
    if (shift < 64 && (last & 0x40)) v |= ~uint64_t{0} << shift;  // the sign, extended
    return static_cast<int64_t>(v);
  }

  // The initial length of a unit or an entry: 32 bits, or the escape 0xFFFFFFFF and 64 bits in
  // the 64-bit format, whose offsets then take 8 bytes instead of 4 (*offSize).
  uint64_t UnitLength(int* offSize) {
    uint64_t len = Get<uint32_t>();
    *offSize = 4;
    if (len == 0xFFFFFFFF) {
      len = Get<uint64_t>();
      *offSize = 8;
    }
    return len;
  }

  // A zero-terminated text inside the range; null when it has no terminator there.
  const char* Str() {
    const void* zero = p < end ? std::memchr(p, 0, Left()) : nullptr;
    if (zero == nullptr) {
      Fail();
      return nullptr;
    }
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const uint8_t*>(zero) + 1;
    return s;
  }

  // The next n bytes as a reader of their own; this one moves past them.
  Reader Sub(uint64_t n) {
    if (!Has(n)) {
      Fail();
      Reader none(end, end);
      none.ok = false;
      return none;
    }
    Reader r(p, p + n);
    p += n;
    return r;
  }

 private:
  // The bits of a LEB128 number, how many it holds (7 a byte) and its last byte; false when it
  // runs past the end.
  bool Leb(uint64_t* v, int* shift, uint8_t* last) {
    *v = 0;
    *shift = 0;
    while (p < end) {
      uint8_t b = *p++;
      if (*shift < 64) *v |= static_cast<uint64_t>(b & 0x7F) << *shift;
      *shift += 7;
      if (!(b & 0x80)) {
        *last = b;
        return true;
      }
    }
    Fail();
    return false;
  }
};

}  // namespace MekDebugRead
