// Writes pictures for the loader's tests straight through SDL_image, with none of the editor's
// services installed. For targets that link SDL2 and SDL2_image.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace TestSupport {

// A PNG of `w` x `h` pixels, rows from the top, each value red in the low byte; the missing
// directories are made. False when it could not be written.
inline bool WritePng(const std::filesystem::path& file, const std::vector<uint32_t>& px, int w,
                     int h) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
  if (s == nullptr) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &px[y * w], 4 * w);
  bool ok = IMG_SavePNG(s, file.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

}  // namespace TestSupport
