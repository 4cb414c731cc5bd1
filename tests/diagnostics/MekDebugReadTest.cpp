// The bounded reader of DWARF data: the number forms it decodes, and that no read leaves its
// range (the sanitizer build runs these too, so a stray byte read is caught there).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MekDebugRead.h"

using MekDebugRead::Reader;

namespace {

// Exactly the bytes given, on the heap: one byte more is outside the allocation.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes(std::initializer_list<uint8_t> b) : v(b) {}
  Reader All() const { return Reader(v.data(), v.size()); }
};

TEST(Reader, LebNumbersDecodeToTheirValues) {
  struct Case {
    Bytes in;
    uint64_t u;
    int64_t s;
  };
  const Case cases[] = {
      {{0x00}, 0, 0},
      {{0x02}, 2, 2},
      {{0x7F}, 127, -1},
      {{0x80, 0x01}, 128, 128},
      {{0xE5, 0x8E, 0x26}, 624485, 624485},
      {{0xC0, 0xBB, 0x78}, 1973696, -123456},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~0ull, -1},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F},
       0x8000000000000000ull,
       INT64_MIN},
  };
  for (const Case& c : cases) {
    Reader u = c.in.All(), s = c.in.All();
    EXPECT_EQ(u.ULeb(), c.u) << "ULEB of " << c.in.v.size() << " bytes";
    EXPECT_EQ(s.SLeb(), c.s) << "SLEB of " << c.in.v.size() << " bytes";
    EXPECT_TRUE(u.ok && u.AtEnd());
    EXPECT_TRUE(s.ok && s.AtEnd());
  }
}

TEST(Reader, FixedSizesAreLittleEndian) {
  Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  Reader r = b.All();
  EXPECT_EQ(r.Fixed(1), 0x01u);
  EXPECT_EQ(r.Fixed(2), 0x0302u);
  EXPECT_EQ(r.Fixed(3), 0x060504u);
  EXPECT_EQ(r.Fixed(4), 0x0A090807u);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.Left(), 1u);
  Reader w = b.All();
  EXPECT_EQ(w.Get<uint64_t>(), 0x0807060504030201ull);
  EXPECT_EQ(w.Get<int16_t>(), 0x0A09);
}

// 32 bits, or the escape and 64 bits: the 64-bit format, whose offsets take 8 bytes.
TEST(Reader, UnitLengthTellsTheSizeOfTheUnitsOffsets) {
  Bytes narrow = {0x10, 0, 0, 0, 0xAA};
  Bytes wide = {0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0xAA};
  int offSize = 0;
  Reader n = narrow.All();
  EXPECT_EQ(n.UnitLength(&offSize), 16u);
  EXPECT_EQ(offSize, 4);
  EXPECT_EQ(n.Byte(), 0xAAu);
  Reader w = wide.All();
  EXPECT_EQ(w.UnitLength(&offSize), 32u);
  EXPECT_EQ(offSize, 8);
  EXPECT_EQ(w.Byte(), 0xAAu);
  EXPECT_TRUE(n.ok && w.ok);
}

// Every kind of read one byte short of what it needs: zero, the position at the end, ok false,
// and every read after it fails the same way.
TEST(Reader, ReadsBeyondTheEndFailAndStayFailed) {
  Bytes b = {0x80, 0x80, 0x41, 0x42, 0x43};
  struct Case {
    const char* what;
    size_t n;  // of the bytes above, how many the reader gets
    uint64_t (*read)(Reader&);
  };
  const Case cases[] = {
      {"Fixed(8)", 5, [](Reader& r) { return r.Fixed(8); }},
      {"Fixed(7)", 5, [](Reader& r) { return r.Fixed(7); }},
      {"Get<uint64_t>", 5, [](Reader& r) { return r.Get<uint64_t>(); }},
      {"ULeb that runs on", 2, [](Reader& r) { return r.ULeb(); }},
      {"SLeb that runs on", 2, [](Reader& r) { return static_cast<uint64_t>(r.SLeb()); }},
      {"Skip(6)", 5, [](Reader& r) { return r.Skip(6), uint64_t{0}; }},
      {"Sub(6)", 5, [](Reader& r) { return static_cast<uint64_t>(r.Sub(6).Left()); }},
      {"Str without a terminator", 5,
       [](Reader& r) { return static_cast<uint64_t>(r.Str() != nullptr); }},
  };
  for (const Case& c : cases) {
    Reader r(b.v.data(), c.n);
    EXPECT_EQ(c.read(r), 0u) << c.what;
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_TRUE(r.AtEnd()) << c.what;
    EXPECT_EQ(r.Byte(), 0u) << c.what << ": a read after the failure";
    EXPECT_FALSE(r.ok) << c.what;
  }
}

TEST(Reader, SubReaderEndsWhereItsLengthSays) {
  Bytes b = {0x03, 'a', 'b', 0, 'c', 0};
  Reader r = b.All();
  Reader inner = r.Sub(r.Byte());
  EXPECT_STREQ(inner.Str(), "ab");
  EXPECT_TRUE(inner.AtEnd());
  EXPECT_EQ(inner.Byte(), 0u) << "the sub-reader stops at its own end";
  EXPECT_FALSE(inner.ok);
  EXPECT_TRUE(r.ok) << "a failure inside the sub-reader leaves the outer one alone";
  EXPECT_STREQ(r.Str(), "c");
  EXPECT_TRUE(r.ok && r.AtEnd());
}

}  // namespace
