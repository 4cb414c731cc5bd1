// The loops that visit every pixel of every sheet when the model is loaded. They are built
// optimised (editor/CMakeLists.txt): they hold nothing but a pointer, a count and the bits being
// gathered, and a trap report shows the variables of the procedure that called them, which is
// built like the rest of the editor.
#include <cstddef>

#include "GbModelEditLoad.h"

namespace GbModelEdit {

bool InkBits(const uint32_t* rgba, int32_t w, int32_t h, uint64_t* bits) {
  const int32_t stride = InkStride(w);
  uint32_t partial = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* row = rgba + static_cast<size_t>(y) * static_cast<size_t>(w);
    uint64_t* out = bits + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t k = 0; k < stride; ++k) {
      const int32_t x0 = k * 64;
      const int32_t n = w - x0 < 64 ? w - x0 : 64;
      uint64_t word = 0;
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t a = row[x0 + i] >> 24;
        word |= static_cast<uint64_t>(a != 0) << i;
        partial |= static_cast<uint32_t>(a - 1 < 254);
      }
      out[k] = word;
    }
  }
  return partial == 0;
}

}  // namespace GbModelEdit
