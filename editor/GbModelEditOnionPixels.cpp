// The loop that lays one picture's texels over another when the onion skin is composed. Built
// optimised (editor/CMakeLists.txt), as the loops of loading are: it holds nothing but pointers,
// counts and the texel being laid, and a trap report shows the variables of its caller.
#include <cstddef>
#include <cstdint>

#include "GbModelEdit.h"

namespace GbModelEdit {

void LayOver(uint32_t* dst, int32_t dstStride, const uint32_t* src, int32_t srcStride,
             const int32_t* cols, int32_t w, const int32_t* rows, int32_t h,
             const uint32_t (&tint)[3]) {
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* in = src + static_cast<size_t>(rows[y]) * static_cast<size_t>(srcStride);
    uint32_t* out = dst + static_cast<size_t>(y) * static_cast<size_t>(dstStride);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t s = in[cols[x]];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      const uint32_t d = out[x], da = d >> 24;
      // Straight alpha: what lies under the texel shows through it by 255 - a.
      const uint32_t under = da * (255 - a);  // in 255ths of 255ths
      const uint32_t oa255 = a * 255 + under;
      uint32_t px = (oa255 + 127) / 255 << 24;
      for (int c = 0; c < 3; ++c) {
        const uint32_t sc = ((s >> (8 * c)) & 255) * tint[c];  // in 255ths
        const uint32_t dc = (d >> (8 * c)) & 255;
        const uint32_t v = (sc * a + dc * under + oa255 / 2) / oa255;
        px |= (v > 255 ? 255 : v) << (8 * c);
      }
      out[x] = px;
    }
  }
}

}  // namespace GbModelEdit
