// The optimised part of GbConfig; see GbConfigScan.h.
#include "GbConfigScan.h"

#include <cstring>

#include "GbConfig.h"

namespace GbConfig {

namespace Scan {

const char16_t* Blanks(const char16_t* p) {
  while (*p >= 1 && *p <= 32) ++p;
  return p;
}

const char16_t* ToValueEnd(const char16_t* p) {
  while (*p > 13) ++p;
  return p;
}

const char16_t* ToHeader(const char16_t* p) {
  while (*p != 0 && *p != u'[') ++p;
  return p;
}

const char16_t* Name(const char16_t* p, char16_t term, char16_t* buf, int cap, int& n,
                     uint64_t& hash, const char16_t*& over) {
  uint64_t h = hashStart;
  int k = 0;
  over = nullptr;
  for (; *p != 0 && *p != term; ++p) {
    if (k < cap) {
      buf[k++] = *p;
      h = (h ^ *p) * 1099511628211ull;
    } else if (over == nullptr) {
      over = p;
    }
  }
  n = k;
  hash = h;
  return p;
}

uint64_t Under(const void* owner, uint64_t name) {
  uint64_t h = name ^ (reinterpret_cast<uintptr_t>(owner) * 0x9E3779B97F4A7C15ull);
  // The table uses the low bits: mix the high ones in, aligned pointers differ only up there.
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

bool Same(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace Scan

Value NewValue(const char16_t* text, size_t n) {
  char16_t* v = new char16_t[n + 1];
  std::memcpy(v, text, n * sizeof(char16_t));
  v[n] = 0;
  return Value(v);
}

// The lists are released one element at a time: a long list must not recurse.

Key::~Key() {
  Key* k = next.release();
  while (k != nullptr) {
    Key* after = k->next.release();
    delete k;
    k = after;
  }
}

Section::~Section() {
  keys.reset();
  Section* s = next.release();
  while (s != nullptr) {
    Section* after = s->next.release();
    delete s;
    s = after;
  }
}

Config::~Config() { sections.reset(); }

}  // namespace GbConfig
