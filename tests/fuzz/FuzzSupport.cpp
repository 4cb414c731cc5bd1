// The fuzz targets' shared pieces; see FuzzSupport.h.
#include "FuzzSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Files.h"
#include "GL.h"
#include "GbModelEdit.h"
#include "MekBase.h"
#include "MekSDLImage.h"

namespace Fuzz {

namespace {

[[noreturn]] void AbortOn(const std::string& what) {
  std::fprintf(stderr, "\n==== broken property: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A failed check is a finding like any crash: the fuzzer keeps the input that caused it.
void HaltOnCheck(int n) {
  std::fprintf(stderr, "\n==== failed check %d\n", n);
  std::fflush(stderr);
  std::abort();
}

// Removed with everything in it when the process ends.
TestSupport::TempDir* scratch = nullptr;

void RemoveScratch() { delete scratch; }

// Tests for the bit pattern 10xxxxxx, which the second and later bytes of a multi-byte form carry.
bool Cont(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

void (*fail)(const std::string& what) = AbortOn;

void Init() {
  // Later calls return at once, so the scratch directory is made once and its removal registered
  // once.
  static bool done = false;
  if (done) return;
  done = true;
  // Characters above 127 start keys when the locale calls them letters.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "");
  MekBase::haltHandler = HaltOnCheck;
  Log::SetHook(&Lines());
  // No image decodes, except for the image target, which points the switch at the real service.
  static TestSupport::NoImages images;
  // The hook is kept by address, so the object is static and outlives this call.
  TestSupport::Images().target = &images;
  GbModelEdit::Init();

  const std::string base = TestSupport::FastTempBase();
  scratch = new TestSupport::TempDir(base);
  if (scratch->path.empty()) AbortOn("cannot make a scratch directory in " + base);
  std::atexit(RemoveScratch);
}

TestSupport::LogRecorder& Lines() {
  static TestSupport::LogRecorder lines;
  return lines;
}

std::u16string TextOf(const uint8_t* d, size_t n) {
  std::u16string t;
  size_t i = 0;
  while (i < n) {
    uint8_t c = d[i];
    uint32_t x = c;
    size_t len = 1;
    // C0 and C1 are left out because two bytes led by them could only encode values below 0x80.
    // The length test comes before each look ahead, so nothing past n is read.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && Cont(d[i + 1])) {
      x = (c & 0x1Fu) << 6 | (d[i + 1] & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && Cont(d[i + 1]) && Cont(d[i + 2])) {
      x = (c & 0x0Fu) << 12 | (d[i + 1] & 0x3Fu) << 6 | (d[i + 2] & 0x3Fu);
      // An overlong form falls back to its first byte: E0 80 80 would give 0, so E0 stands for
      // itself and each 80 follows as its own unit. Surrogates are let through: ED A0 80 gives the
      // lone unit D800.
      len = x >= 0x800 ? 3 : 1;
      if (len == 1) x = c;
    } else if (c >= 0xF0 && c <= 0xF4 && i + 3 < n && Cont(d[i + 1]) && Cont(d[i + 2]) &&
               Cont(d[i + 3])) {
      x = (c & 0x07u) << 18 | (d[i + 1] & 0x3Fu) << 12 | (d[i + 2] & 0x3Fu) << 6 |
          (d[i + 3] & 0x3Fu);
      // F4 90 80 80 would give 0x110000, past the last code point, so only F4 is consumed here.
      len = x >= 0x10000 && x <= 0x10FFFF ? 4 : 1;
      if (len == 1) x = c;
    }
    if (x >= 0x10000) {
      // For F0 9F 98 80, x is 0x1F600; less 0x10000 it is 0xF600, which splits into D83D and DE00.
      x -= 0x10000;
      t += static_cast<char16_t>(0xD800 + (x >> 10));
      t += static_cast<char16_t>(0xDC00 + (x & 0x3FF));
    } else {
      t += static_cast<char16_t>(x);
    }
    i += len;
  }
  return t;
}

std::string Show(const char16_t* s) {
  std::string r;
  if (s == nullptr) return "<null>";
  for (; *s != 0; ++s) {
    // The backslash is escaped too, so that a literal one can't be mistaken for the start of an
    // escape.
    if (*s >= 32 && *s < 127 && *s != u'\\') {
      r += static_cast<char>(*s);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*s));
      r += buf;
    }
  }
  return r;
}

// Stops at the first zero unit, even when the string goes on after it.
std::string Show(const std::u16string& s) { return Show(s.c_str()); }

const std::string& Scratch() {
  // The first call reads the directory's path, so Init must have run before it.
  static const std::string path = scratch->str();
  return path;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  return TestSupport::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
}

bool ReadBytes(const std::string& path, std::string& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  // An empty file sets the stream's fail bit here, yet the result is still an empty string and
  // true.
  ss << f.rdbuf();
  bytes = ss.str();
  return true;
}

bool OnlyModelFile(const std::string& textDir) {
  int n = 0;
  std::error_code ec;
  // With ec, a directory that can't be opened yields no entries instead of throwing, so the count
  // stays 0 and the answer is false.
  for (const auto& e : std::filesystem::directory_iterator(textDir, ec)) {
    if (e.path().filename() != "MODEL.txt") return false;
    ++n;
  }
  return n == 1;
}

}  // namespace Fuzz
