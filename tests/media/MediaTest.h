// Shared pieces of the media tests: starting the back-ends once, a client memory stream that
// counts what reaches it, and a handler that records the records it is given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <typeindex>
#include <vector>

#include "MekSDL.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"

namespace MediaTest {

// Starts the SDL back-end once per process, with `driver` as SDL's video driver (none: SDL's
// choice, i.e. X11 on DISPLAY), and the image back-end when asked.
inline void Up(const char* driver, bool images = false) {
  static bool sdl = false, img = false;
  if (!sdl) {
    if (driver != nullptr) setenv("SDL_VIDEODRIVER", driver, 1);
    MekSDLLin32::Start();
    sdl = true;
  }
  if (images && !img) {
    MekSDLImageLin32::Start();
    img = true;
  }
}

// A client stream over bytes in memory.
struct MemStream : MekSDL::RWops {
  std::vector<uint8_t> data;
  int32_t pos = 0;
  int closes = 0;
  int32_t closeResult = 0;
  bool closed = false;
  int32_t lastOffset = 0;
  int lastWhence = -1;
  int32_t sizeResult = -2;  // -2: the data's size

  explicit MemStream(std::vector<uint8_t> d = {}) : data(std::move(d)) {}
  int32_t Close() override {
    ++closes;
    closed = true;
    return closeResult;
  }
  bool Closed() override { return closed; }
  int32_t Read(uint8_t* buf, int32_t size, int32_t maxnum) override {
    int32_t n = 0;
    while (n < maxnum && pos + size <= static_cast<int32_t>(data.size())) {
      std::memcpy(buf + n * size, data.data() + pos, static_cast<size_t>(size));
      pos += size;
      ++n;
    }
    return n;
  }
  int32_t Seek(int32_t offset, int whence) override {
    lastOffset = offset;
    lastWhence = whence;
    int64_t base = whence == MekSDL::set ? 0 : whence == MekSDL::cur ? pos : data.size();
    int64_t p = base + offset;
    if (p < 0 || p > static_cast<int64_t>(data.size())) return -1;
    pos = static_cast<int32_t>(p);
    return pos;
  }
  int32_t Size() override {
    return sizeResult == -2 ? static_cast<int32_t>(data.size()) : sizeResult;
  }
  int32_t Write(const uint8_t* buf, int32_t size, int32_t num) override {
    size_t n = static_cast<size_t>(size) * static_cast<size_t>(num);
    if (data.size() < pos + n) data.resize(pos + n);
    std::memcpy(data.data() + pos, buf, n);
    pos += static_cast<int32_t>(n);
    return num;
  }
};

// Counts the records it is handed, notes their dynamic types and runs `check` on each.
struct Recorder : MekSDL::EventHandler {
  std::vector<std::type_index> types;
  std::function<void(const MekSDL::Event&)> check;
  void Handle(const MekSDL::Event& ev) override {
    types.emplace_back(typeid(ev));
    if (check) check(ev);
  }
};

// Empties SDL's queue of whatever earlier steps left in it.
void Drain();

}  // namespace MediaTest
