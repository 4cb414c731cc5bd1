// GbUtils::ReadText on any file contents, against a plain reading of the decoding rules: UTF-8 by
// the editor's rules up to the first 0, a byte or a decoded character, else every byte as one
// character (result code 2) up to the first 0 byte. A byte-order mark is part of the text.
#include <string>

#include "FuzzSupport.h"
#include "GbUtils.h"
#include "MekBase.h"

namespace Fuzz {

namespace {

bool Cont(unsigned b) { return b >= 128 && b <= 223; }

// The text and result code the rules give for `raw` (which ends at its first 0 byte).
// A three-byte form whose value passes 16 bits cannot be one character: like a four-byte form,
// it makes the file Latin-1. An over-long form of 0 decodes to the character 0, which ends the
// text as a 0 byte does: what follows it is not looked at.
std::u16string RefDecode(const std::string& raw, int32_t& res) {
  std::string b = raw.substr(0, raw.find('\0'));
  auto at = [&](size_t i) -> unsigned { return i < b.size() ? static_cast<uint8_t>(b[i]) : 0u; };
  std::u16string t;
  bool ok = true;
  for (size_t i = 0; ok && i < b.size();) {
    unsigned c = at(i), x;
    if (c < 128) {
      x = c;
      i += 1;
    } else if (c >= 192 && c <= 223 && Cont(at(i + 1))) {
      x = (c - 192) * 64 + at(i + 1) - 128;
      i += 2;
    } else if (c >= 224 && c <= 239 && Cont(at(i + 1)) && Cont(at(i + 2))) {
      x = ((c - 224) * 64 + at(i + 1) - 128) * 64 + at(i + 2) - 128;
      if (x > 0xFFFF) ok = false;
      i += 3;
    } else {
      ok = false;
      break;
    }
    if (ok && x == 0) break;
    t += static_cast<char16_t>(x);
  }
  res = ok ? 0 : 2;
  if (!ok) {
    t.clear();
    for (char ch : b) t += static_cast<char16_t>(static_cast<uint8_t>(ch));
  }
  return t;
}

}  // namespace

int ReadText(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string file = Scratch() + "/TEXT.txt";
  if (!WriteBytes(file, data, size)) Fail("cannot write " + file);

  GbUtils::Loc loc = GbUtils::NewLoc(MekBase::FromBytes(Scratch().c_str()).c_str());
  GbUtils::Text text = GbUtils::ReadText(loc, u"TEXT.txt");
  int32_t wantRes = 0;
  std::u16string want = RefDecode(raw, wantRes);
  if (!text) Fail("no text, res " + std::to_string(loc.res));
  std::u16string got(text.get());
  if (loc.res != wantRes || got != want)
    Fail("bytes of " + std::to_string(size) + ": got res " + std::to_string(loc.res) + " " +
         Show(got) + ", expected res " + std::to_string(wantRes) + " " + Show(want));
  return 0;
}

}  // namespace Fuzz
