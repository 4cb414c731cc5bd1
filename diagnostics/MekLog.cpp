// The log sink. Every piece goes out at once: converted into the locale's character set and
// written to file descriptor 1 with one write call, then synced. The trap report writes through
// here from a signal handler, so String, Char, Int, IntForm, Real, Set, Tab and Ln never use the
// heap: a piece is built on the stack, and one too long for that in pages mapped for it alone.
#include "MekLog.h"

#include <cxxabi.h>
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "Log.h"

namespace MekLog {

bool console = true;
bool beep = true;
int consoleFd = 1;
int outError = 0;

namespace {

const iconv_t noConv = reinterpret_cast<iconv_t>(-1);
iconv_t conv = noConv;  // 16-bit units to the locale's set, opened once at Start
char charset[64] = "ASCII";
FILE* writer = nullptr;

constexpr size_t consoleCap = 1024;  // bytes of a piece on the stack, converted
constexpr size_t fileCap = 768;      // the same, encoded for the file
constexpr size_t outCap = 352;       // characters of a piece on the stack (a plain real fits)

bool Enabled() { return console || writer != nullptr; }

// The elements of one piece: on the stack while they fit, else in pages mapped for the piece
// (mmap is a plain system call, which a signal handler may make; malloc it may not).
template <class T, size_t local>
class Piece {
 public:
  Piece() = default;
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
  ~Piece() {
    if (p_ != local_) munmap(p_, cap_ * sizeof(T));
  }
  T* data() { return p_; }
  T* end() { return p_ + n_; }
  size_t size() const { return n_; }
  size_t room() const { return cap_ - n_; }
  void Push(T v) { p_[n_++] = v; }
  void SetEnd(T* e) { n_ = static_cast<size_t>(e - p_); }
  void Clear() { n_ = 0; }
  // Room for at least `more` elements beyond those held; false when no memory can be had.
  bool Reserve(size_t more) {
    if (more <= room()) return true;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t want = n_ + more > 2 * cap_ ? n_ + more : 2 * cap_;
    size_t bytes = (want * sizeof(T) + page - 1) / page * page;
    void* q;
    if (p_ == local_) {
      q = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (q != MAP_FAILED) std::memcpy(q, p_, n_ * sizeof(T));
    } else {
      q = mremap(p_, cap_ * sizeof(T), bytes, MREMAP_MAYMOVE);
    }
    if (q == MAP_FAILED) return false;
    p_ = static_cast<T*>(q);
    cap_ = bytes / sizeof(T);
    return true;
  }

 private:
  T local_[local];
  T* p_ = local_;
  size_t cap_ = local, n_ = 0;
};

// Writes what fits; a short write goes on with the rest, an error drops the rest (and is kept
// when it is the standard output's first).
void Put1(const char* b, size_t n) {
  while (n > 0) {
    ssize_t w = write(consoleFd, b, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (consoleFd == 1 && outError == 0) outError = w < 0 ? errno : EIO;
      return;
    }
    b += w;
    n -= static_cast<size_t>(w);
  }
}

bool HighHalf(const char16_t* u) { return *u >= 0xD800 && *u < 0xDC00; }
bool LowHalf(const char16_t* u) { return *u >= 0xDC00 && *u < 0xE000; }

void ConsoleChars(const char16_t* s, int n) {
  Piece<char, consoleCap> out;
  // Room for `more` bytes; where no memory can be had, what the piece holds goes out first.
  auto Room = [&](size_t more) {
    if (out.Reserve(more)) return;
    Put1(out.data(), out.size());
    out.Clear();
  };
  if (conv == noConv) {
    // No converter at all: plain ASCII.
    Room(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (out.room() == 0) Room(1);
      out.Push(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    }
  } else {
    iconv(conv, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
    size_t inLeft = static_cast<size_t>(n) * 2;
    // Converts what is left (all of it, or the shift back to the initial state when in is
    // null) into the piece; false with errno set when it stops early.
    auto Convert = [&](char** from, size_t* fromLeft) {
      char* o = out.end();
      size_t left = out.room();
      size_t r = iconv(conv, from, fromLeft, &o, &left);
      out.SetEnd(o);
      return r != static_cast<size_t>(-1);
    };
    while (inLeft > 0 && !Convert(&in, &inLeft)) {
      if (errno == E2BIG) {
        Room(out.room() + 2 * inLeft + 16);
        continue;
      }
      // A character the set cannot show, or a broken surrogate pair: one "?" for it.
      if (out.room() == 0) Room(1);
      out.Push('?');
      const char16_t* u = reinterpret_cast<const char16_t*>(in);
      size_t skip = inLeft >= 4 && HighHalf(u) && LowHalf(u + 1) ? 4 : 2;
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
    }
    while (!Convert(nullptr, nullptr) && errno == E2BIG) Room(out.room() + 16);
  }
  Put1(out.data(), out.size());
  (void)fsync(consoleFd);
}

// Each 16-bit unit on its own: one, two or three bytes.
void FileChars(const char16_t* s, int n) {
  Piece<char, fileCap> out;
  out.Reserve(3 * static_cast<size_t>(n));  // where it cannot, the piece goes out in parts
  for (int i = 0; i < n; ++i) {
    if (out.room() < 3 && !out.Reserve(3)) {
      fwrite(out.data(), 1, out.size(), writer);
      out.Clear();
    }
    unsigned c = s[i];
    if (c < 0x80) {
      out.Push(static_cast<char>(c));
    } else if (c < 0x800) {
      out.Push(static_cast<char>(0xC0 | c >> 6));
      out.Push(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.Push(static_cast<char>(0xE0 | c >> 12));
      out.Push(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.Push(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  fwrite(out.data(), 1, out.size(), writer);
  if (Log::synch) fflush(writer);
}

void WriteChars(const char16_t* s, int n) {
  if (n <= 0) return;
  if (console) ConsoleChars(s, n);
  if (writer) FileChars(s, n);
}

void WriteString(const char16_t* s) { WriteChars(s, MekBase::Len(s)); }
void WriteChar(char16_t ch) { WriteChars(&ch, 1); }

void WriteLn() {
  if (console) {
    Put1("\n", 1);
    (void)fsync(consoleFd);
  }
  if (writer) {
    fputc('\n', writer);
    if (Log::synch) fflush(writer);
  }
}

// Collects formatted characters and hands them on as one piece.
struct Out {
  Piece<char16_t, outCap> buf;
  bool hold = false;  // never hand on a part (where no memory can be had, the rest is dropped)
  void Put(char16_t c) {
    if (buf.room() == 0 && !buf.Reserve(1)) {
      if (hold) return;
      Flush();
    }
    buf.Push(c);
  }
  void Put(const char16_t* s) {
    while (*s != 0) Put(*s++);
  }
  void PutAscii(const char* s, size_t len) {
    for (size_t i = 0; i < len; ++i) Put(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
  }
  void Fill(char16_t c, long long count) {
    for (; count > 0; --count) Put(c);
  }
  void Flush() {
    WriteChars(buf.data(), static_cast<int>(buf.size()));
    buf.Clear();
  }
};

// Digits of a magnitude in `base` (2 to 16) into the end of `buf`; returns the first index.
int Digits(unsigned long long m, int base, char16_t (&buf)[72]) {
  int i = 72;
  do {
    buf[--i] = u"0123456789ABCDEF"[m % static_cast<unsigned>(base)];
    m /= static_cast<unsigned>(base);
  } while (m != 0);
  return i;
}

unsigned long long Magnitude(long long n) {
  return n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
}

void PutDecimal(Out& o, long long n) {
  char16_t buf[72];
  int i = Digits(Magnitude(n), 10, buf);
  if (n < 0) o.Put(u'-');
  for (; i < 72; ++i) o.Put(buf[i]);
}

// ---- reals ----

// x rounded to `prec` significant digits: digits d[0..k-1] without trailing zeros, x = d.ddd
// times ten to the power e.
struct Decimal {
  char d[40];
  int k = 0;
  int e = 0;
};

Decimal Round(double x, int prec) {
  Decimal r;
  char buf[64];
  auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, prec - 1);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') r.d[r.k++] = *p;
  }
  if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, r.e);
  while (r.k > 1 && r.d[r.k - 1] == '0') --r.k;
  return r;
}

int Precision(int prec) { return prec < 1 ? 1 : prec > 17 ? 17 : prec; }

void PutExponent(Out& o, int e, int minDigits) {
  o.Put(u'E');
  o.Put(e < 0 ? u'-' : u'+');
  char16_t buf[72];
  int i = Digits(Magnitude(e), 10, buf);
  o.Fill(u'0', minDigits - (72 - i));
  for (; i < 72; ++i) o.Put(buf[i]);
}

// First digit, ".", the other digits (at least `minFrac`, padded with zeros), the exponent.
void PutScientific(Out& o, const Decimal& r, int minFrac, int expDigits) {
  o.Put(static_cast<char16_t>(r.d[0]));
  o.Put(u'.');
  int frac = 0;
  for (int i = 1; i < r.k; ++i, ++frac) o.Put(static_cast<char16_t>(r.d[i]));
  o.Fill(u'0', (minFrac > 1 ? minFrac : 1) - frac);
  PutExponent(o, r.e, expDigits);
}

// Plainly when -4 < e <= k + 1, else in scientific form; at least one fraction digit.
void PutAuto(Out& o, const Decimal& r) {
  if (r.e <= -4 || r.e > r.k + 1) {
    PutScientific(o, r, 1, 1);
    return;
  }
  int frac = 0;
  if (r.e < 0) {
    o.Put(u"0.");
    o.Fill(u'0', -r.e - 1);
    for (int i = 0; i < r.k; ++i) o.Put(static_cast<char16_t>(r.d[i]));
    return;
  }
  for (int i = 0; i <= r.e; ++i) o.Put(i < r.k ? static_cast<char16_t>(r.d[i]) : u'0');
  o.Put(u'.');
  for (int i = r.e + 1; i < r.k; ++i, ++frac) o.Put(static_cast<char16_t>(r.d[i]));
  if (frac == 0) o.Put(u'0');
}

// Zero, infinities and NaN have fixed texts; false when x is none of them.
bool PutSpecial(Out& o, double x) {
  if (std::isnan(x)) {
    o.Put(u"nan");
  } else if (std::isinf(x)) {
    o.Put(x < 0 ? u"-inf" : u"inf");
  } else if (x == 0) {
    o.Put(u"0.0");
  } else {
    return false;
  }
  return true;
}

// ---- dynamic type names ----

// "module.type" of the object's dynamic type: the C++ name with "::" written as ".".
void PutTypeName(Out& o, const MekBase::Object* v) {
  if (v == nullptr) {
    o.Put(u"NIL");
    return;
  }
  const char* mangled = typeid(*v).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const char* s = status == 0 && name != nullptr ? name : mangled;
  for (size_t i = 0; s[i] != 0; ++i) {
    if (s[i] == ':' && s[i + 1] == ':') {
      o.Put(u'.');
      ++i;
    } else {
      o.Put(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
    }
  }
  std::free(name);
}

// ---- the character set ----

// The set named after the dot of language_COUNTRY.set[@modifier], else the locale's own.
void TakeCharset() {
  const char* set = std::setlocale(LC_ALL, "");
  const char* name = set != nullptr ? std::setlocale(LC_CTYPE, nullptr) : nullptr;
  if (name == nullptr || *name == 0) name = std::getenv("LANG");
  const char* dot = name != nullptr ? std::strchr(name, '.') : nullptr;
  if (dot != nullptr && dot[1] != 0 && dot[1] != '@') {
    size_t n = std::strcspn(dot + 1, "@");
    if (n >= sizeof charset) n = 0;  // no set has so long a name
    std::memcpy(charset, dot + 1, n);
    charset[n] = 0;
  } else {
    std::snprintf(charset, sizeof charset, "%s", nl_langinfo(CODESET));
  }
  if (charset[0] == 0) std::snprintf(charset, sizeof charset, "ASCII");
}

const char* Utf16() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

void OpenConverter() {
  if (conv != noConv) iconv_close(conv);
  conv = iconv_open(charset, Utf16());
  if (conv == noConv) {
    std::snprintf(charset, sizeof charset, "ASCII");
    conv = iconv_open(charset, Utf16());
  }
}

void PlatformBeep() {}  // nothing audible on this platform

}  // namespace

// ---- the sink ----

struct Hook final : Log::Hook {
  void Beep() override {
    if (beep) PlatformBeep();
  }

  void Bool(bool b) override { WriteString(b ? u" $TRUE" : u" $FALSE"); }

  void Char(char16_t ch) override { WriteChar(ch); }

  void ClearBuf() override {}

  void FlushBuf() override {
    if (writer) fflush(writer);
  }

  bool Guard(const MekBase::Object*) override { return false; }

  void Int(int64_t n) override {
    if (!Enabled()) return;
    WriteChar(u' ');
    Out o;
    PutDecimal(o, n);
    o.Flush();
  }

  // With fill "0" the sign stands before the fill, with any other fill after it.
  void IntForm(int64_t n, int base, int minWidth, char16_t fillCh, bool showBase) override {
    MEK_CHECK(base >= 2 && base <= 16, 21);
    if (!Enabled()) return;
    char16_t digits[72];
    int first = Digits(Magnitude(n), base, digits);
    char16_t suffix[72];
    int suffixFirst = Digits(static_cast<unsigned>(base), 10, suffix);
    long long width = (72 - first) + (n < 0 ? 1 : 0) + (showBase ? 1 + 72 - suffixFirst : 0);
    Out o;
    if (fillCh != u'0') o.Fill(fillCh, minWidth - width);
    if (n < 0) o.Put(u'-');
    if (fillCh == u'0') o.Fill(fillCh, minWidth - width);
    for (int i = first; i < 72; ++i) o.Put(digits[i]);
    if (showBase) {
      o.Put(u'%');
      for (int i = suffixFirst; i < 72; ++i) o.Put(suffix[i]);
    }
    o.Flush();
  }

  void Ln() override { WriteLn(); }
  void Para() override { WriteLn(); }

  // "^0".."^2" become the parameters; "^" and any other character become "^". A text of the
  // form "#Name:rest" is a message-table key: writing resumes at the colon.
  void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                const char16_t* p2) override {
    MEK_CHECK(s != nullptr, 20);
    if (!Enabled()) return;
    if (s[0] == u'#') {
      int i = 1;
      while (s[i] != 0 && s[i] != u':' && s[i] > u' ') ++i;
      if (s[i] == u':') s += i;
    }
    const char16_t* params[3] = {p0, p1, p2};
    Out o;
    for (; *s != 0; ++s) {
      if (*s != u'^') {
        o.Put(*s);
      } else if (s[1] >= u'0' && s[1] <= u'2') {
        const char16_t* p = params[s[1] - u'0'];
        if (p != nullptr) o.Put(p);
        ++s;
      } else {
        o.Put(u'^');
        if (s[1] == 0) break;  // a "^" at the very end: the terminator stays
        ++s;
      }
    }
    o.Flush();
  }

  void Real(double x) override {
    if (!Enabled()) return;
    WriteChar(u' ');
    Out o;
    if (!PutSpecial(o, x)) {
      if (x < 0) o.Put(u'-');
      PutAuto(o, Round(x, 16));
    }
    o.Flush();
  }

  // expW > 0: scientific with at least expW exponent digits and `precision` digits kept;
  // 0: the choice of Real with `precision` digits; < 0: plain with exactly -expW fraction
  // digits (then `precision` does not apply). Padded on the left with fillCh to minW.
  void RealForm(double x, int precision, int minW, int expW, char16_t fillCh) override {
    if (!Enabled()) return;
    Out body;
    body.hold = true;  // measured before the fill goes out
    bool neg = std::signbit(x) && !std::isnan(x) && x != 0;
    if (std::isnan(x) || std::isinf(x) || (x == 0 && expW == 0)) {
      PutSpecial(body, x);
      neg = false;
    } else if (expW > 0) {
      Decimal r = Round(x, Precision(precision));
      r.k = Precision(precision);  // keep the trailing zeros asked for
      if (x == 0) r.e = 0;
      PutScientific(body, r, r.k - 1, expW);
    } else if (expW == 0) {
      PutAuto(body, Round(x, Precision(precision)));
    } else {
      char buf[outCap];
      int frac = -expW > 30 ? 30 : -expW;
      auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, frac);
      body.PutAscii(buf, res.ec == std::errc() ? static_cast<size_t>(res.ptr - buf) : 0);
    }
    size_t len = body.buf.size();
    Out o;
    long long width = static_cast<long long>(len) + (neg ? 1 : 0);
    if (fillCh != u'0') o.Fill(fillCh, minW - width);
    if (neg) o.Put(u'-');
    if (fillCh == u'0') o.Fill(fillCh, minW - width);
    for (size_t i = 0; i < len; ++i) o.Put(body.buf.data()[i]);
    o.Flush();
  }

  // Runs of three or more consecutive elements as first..last.
  void Set(MekBase::Set s) override {
    if (!Enabled()) return;
    WriteChar(u' ');
    Out o;
    o.Put(u'{');
    bool first = true;
    for (int e = 0; e < 32; ++e) {
      if (!s.Has(e)) continue;
      int last = e;
      while (s.Has(last + 1)) ++last;
      if (!first) o.Put(u", ");
      first = false;
      PutDecimal(o, e);
      if (last - e >= 2) {
        o.Put(u"..");
        PutDecimal(o, last);
        e = last;
      } else if (last == e + 1) {
        o.Put(u", ");
        PutDecimal(o, last);
        e = last;
      }
    }
    o.Put(u'}');
    o.Flush();
  }

  void String(const char16_t* s) override { WriteString(s); }

  void Tab() override { WriteChar(u'\t'); }

  void View(const MekBase::Object* v) override {
    if (!Enabled()) return;
    Out o;
    o.Put(u'[');
    PutTypeName(o, v);
    o.Put(u']');
    o.Flush();
  }

  void ViewForm(const MekBase::Object* v, int w, int h) override {
    if (!Enabled()) return;
    Out o;
    o.Put(u"[[");
    PutTypeName(o, v);
    o.Put(u':');
    PutDecimal(o, w);
    o.Put(u':');
    PutDecimal(o, h);
    o.Put(u"]]");
    o.Flush();
  }
};

namespace {
// Never destroyed: a message from a destructor that runs at exit, after this file's would have,
// still finds the sink (the trap report of a fault there too).
Hook& sink = *new Hook;
}  // namespace

void Start() {
  beep = true;
  console = true;
  Detach();
  TakeCharset();
  OpenConverter();
  Log::SetHook(&sink);
}

bool Attach(const char* path) {
  Detach();
  writer = std::fopen(path, "wb");
  return writer != nullptr;
}

void Detach() {
  if (writer) std::fclose(writer);
  writer = nullptr;
}

bool Attached() { return writer != nullptr; }

const char* Charset() { return charset; }

}  // namespace MekLog
