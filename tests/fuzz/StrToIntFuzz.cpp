// GbConfig::StrToInt on any text, against a plain reading of the integer syntax; the clamps of
// Key::GetInt, and the decimal text of SetInt reading back as the same number.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "GbConfig.h"

namespace Fuzz {

namespace {

// Character 0 is left out because it ends the text rather than separating anything in it.
bool Blank(char16_t c) { return c >= 1 && c <= 32; }
bool Dec(char16_t c) { return c >= u'0' && c <= u'9'; }
// Only upper-case A to F count, so "ffH" is no number. The result can still be too large for the
// base in use, which Magnitude checks.
int Digit(char16_t c) {
  if (Dec(c)) return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Digits of `s` in `base` as a magnitude; none when a digit is out of range or the value passes
// 2^32 (no form takes more).
std::optional<int64_t> Magnitude(const std::u16string& s, int base) {
  // Without this, an empty digit string would read as 0, and forms such as "%10" would pass as
  // numbers.
  if (s.empty()) return std::nullopt;
  int64_t x = 0;
  for (char16_t c : s) {
    int d = Digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    x = x * base + d;
    // Checking after each digit keeps x at or below 2^32, so the next x * base + d fits easily in
    // 64 bits however long the text is.
    if (x > (int64_t{1} << 32)) return std::nullopt;
  }
  return x;
}

// Negating in 64 bits lets the lowest value through: magnitude 2147483648 is accepted with a minus
// and refused without one.
std::optional<int32_t> InRange(bool neg, int64_t mag) {
  int64_t v = neg ? -mag : mag;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<int32_t> RefHex(const std::u16string& s) {
  if (s.size() < 2 || (s.back() != u'H' && s.back() != u'X')) return std::nullopt;
  std::u16string d = s.substr(0, s.size() - 1);
  // Leading zeros don't count towards the eight-digit limit: "000000000FH" is 15, while nine
  // significant digits are refused. All zeros leave a single "0".
  size_t z = d.find_first_not_of(u'0');
  std::u16string sig = z == std::u16string::npos ? u"0" : d.substr(z);
  if (sig.size() > 8) return std::nullopt;
  for (char16_t c : d)
    if (Digit(c) < 0) return std::nullopt;
  std::optional<int64_t> m = Magnitude(sig, 16);
  if (!m) return std::nullopt;
  // The 32 bits are taken as they stand rather than range-checked, so "FFFFFFFFH" is -1 and
  // "80000000H" is INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(*m));
}

// Reads sign, digits, "%" and a decimal base from 2 to 16: "-101%2" gives -5. No blanks are
// accepted anywhere in this form.
std::optional<int32_t> RefBased(const std::u16string& s) {
  size_t pct = s.find(u'%');
  if (pct == std::u16string::npos) return std::nullopt;
  std::u16string baseText = s.substr(pct + 1);
  for (char16_t c : baseText)
    if (!Dec(c)) return std::nullopt;
  std::optional<int64_t> base = Magnitude(baseText, 10);
  if (!base || *base < 2 || *base > 16) return std::nullopt;
  std::u16string num = s.substr(0, pct);
  bool neg = !num.empty() && num[0] == u'-';
  // Just one sign is removed; a second one stays in num and fails as a digit.
  if (!num.empty() && (num[0] == u'-' || num[0] == u'+')) num.erase(0, 1);
  std::optional<int64_t> m = Magnitude(num, static_cast<int>(*base));
  if (!m) return std::nullopt;
  return InRange(neg, *m);
}

// Blanks may stand between the sign and the digits and after them, so "- 12 " is -12.
std::optional<int32_t> RefDecimal(const std::u16string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  while (i < s.size() && Blank(s[i])) ++i;
  size_t start = i;
  while (i < s.size() && Dec(s[i])) ++i;
  std::u16string digits = s.substr(start, i - start);
  while (i < s.size() && Blank(s[i])) ++i;
  // Anything left after the trailing blanks, such as the second number in "1 2", refuses the whole
  // text.
  if (i != s.size() || digits.empty()) return std::nullopt;
  std::optional<int64_t> m = Magnitude(digits, 10);
  if (!m) return std::nullopt;
  return InRange(neg, *m);
}

std::optional<int32_t> RefStrToInt(std::u16string s) {
  // Characters 139, 143 and 160 are skipped only here, at the front; after a sign or the digits
  // they make the text invalid.
  size_t i = 0;
  while (i < s.size() && (Blank(s[i]) || s[i] == 139 || s[i] == 143 || s[i] == 160)) ++i;
  s.erase(0, i);
  if (s.empty()) return std::nullopt;
  std::optional<int32_t> forms[3] = {RefHex(s), RefBased(s), RefDecimal(s)};
  int n = 0;
  std::optional<int32_t> r;
  for (const auto& f : forms) {
    if (f) {
      ++n;
      r = f;
    }
  }
  // The forms exclude each other: hex ends in a letter, which neither other form allows, and only
  // the based form may hold a "%". More than one match would therefore mean a mistake in this
  // reference.
  if (n > 1) Fail("the reference reads " + Show(s) + " in two forms");
  return r;
}

std::string Got(bool ok, int32_t x) { return ok ? std::to_string(x) : "not a number"; }
std::string Got(const std::optional<int32_t>& x) { return x ? std::to_string(*x) : "not a number"; }

// The order matters when min exceeds max: with bounds 10 and 0, 5 is raised to 10 and then cut to
// 0.
int32_t Clamp(int32_t x, int32_t min, int32_t max) {
  if (x < min) x = min;
  if (x > max) x = max;
  return x;
}

}  // namespace

int StrToInt(const uint8_t* data, size_t size) {
  std::u16string text = TextOf(data, size);
  // StrToInt gets a zero-terminated string, so the reference must not see what follows the first
  // 0.
  text = text.substr(0, text.find(u'\0'));
  int32_t x = 12345;
  bool ok = GbConfig::StrToInt(text.c_str(), x);
  std::optional<int32_t> want = RefStrToInt(text);
  if (ok != want.has_value() || (ok && x != *want))
    Fail("StrToInt " + Show(text) + ": got " + Got(ok, x) + ", expected " + Got(want));

  // GetInt: the default for a text that is no number, else clamped to min, then to max.
  GbConfig::Key k;
  k.SetString(text.c_str());
  // The last pair is inverted on purpose to pin the clamping order. The default 77 lies outside
  // every pair but the full range, so a clamped default would show up.
  const int32_t bounds[][2] = {{0, 10}, {-100, -1}, {INT32_MIN, INT32_MAX}, {10, 0}};
  for (const auto& b : bounds) {
    int32_t g = k.GetInt(b[0], b[1], 77);
    int32_t e = want ? Clamp(*want, b[0], b[1]) : 77;
    if (g != e)
      Fail("GetInt(" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", 77) of " +
           Show(text) + ": got " + std::to_string(g) + ", expected " + std::to_string(e));
  }

  // The text SetInt stores reads back as the same number.
  if (ok) {
    GbConfig::Key s;
    s.SetInt(x);
    int32_t y = 0;
    if (!GbConfig::StrToInt(s.value.get(), y) || y != x)
      Fail("SetInt(" + std::to_string(x) + ") stored " + Show(s.value.get()) + ", read back as " +
           Got(GbConfig::StrToInt(s.value.get(), y), y));
  }
  return 0;
}

}  // namespace Fuzz
