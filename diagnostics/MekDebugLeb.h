// LEB128 numbers as DWARF and the call-frame tables store them; reading steps over them.
#pragma once

#include <cstdint>

namespace MekDebugLeb {

inline uint64_t ULeb(const uint8_t*& p) {
  uint64_t v = 0;
  int shift = 0;
  uint8_t b;
  do {
    b = *p++;
    if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
  } while (b & 0x80);
  return v;
}

inline int64_t SLeb(const uint8_t*& p) {
  int64_t v = 0;
  int shift = 0;
  uint8_t b;
  do {
    b = *p++;
    if (shift < 64) v |= static_cast<int64_t>(b & 0x7F) << shift;
    shift += 7;
  } while (b & 0x80);
  if (shift < 64 && (b & 0x40)) v |= -(static_cast<int64_t>(1) << shift);
  return v;
}

}  // namespace MekDebugLeb
