// The size of the picture an image file declares, read from its header without decoding it, one
// reader per format. The image service refuses a file whose declared size is above its limit
// before a decoder allocates the picture; each reader reads the fields its format's decoder
// allocates from, the way that decoder reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MekSDLImageSize {

// Random access to the bytes of an image, offsets from its first byte.
struct Source {
  virtual ~Source() = default;
  // Reads up to `n` bytes at `at` into `buf`; the count read, short only at the end.
  virtual size_t Read(uint64_t at, uint8_t* buf, size_t n) = 0;
};

// Each sets `pixels` to the largest picture, in pixels, that the file declares and its decoder
// would allocate (width × height, saturated at 2^64 - 1); a decoder that reads more than the
// picture into a buffer of its own (TIFF's samples) counts that buffer, in pixels of four bytes.
// False when the fields it needs are missing or cannot be read as that decoder reads them.
using Reader = bool (*)(Source& src, uint64_t& pixels);

bool Bmp(Source& src, uint64_t& pixels);
bool Gif(Source& src, uint64_t& pixels);
bool Ico(Source& src, uint64_t& pixels);  // also cursors
bool Jpg(Source& src, uint64_t& pixels);
bool Lbm(Source& src, uint64_t& pixels);
bool Pcx(Source& src, uint64_t& pixels);
bool Png(Source& src, uint64_t& pixels);
bool Pnm(Source& src, uint64_t& pixels);
bool Qoi(Source& src, uint64_t& pixels);
bool Tga(Source& src, uint64_t& pixels);
bool Tif(Source& src, uint64_t& pixels);
bool Webp(Source& src, uint64_t& pixels);
bool Xv(Source& src, uint64_t& pixels);

}  // namespace MekSDLImageSize
