// GbModelEdit::ReadPoints on any value: always an array of the asked size, at most one log line,
// and the points and message a plain reading of the point-list syntax gives. The first byte of
// an input is the frame count (low five bits) and, in its high bit, "no such key"; the rest is
// the value.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "MekBase.h"

namespace Fuzz {

namespace {

using GbModelEdit::Point;

struct RefList {
  std::vector<Point> pts;  // the points read before reading stopped
  bool syntax = false;     // a coordinate was not valid
  size_t pos = 0;          // where reading stopped
};

bool Coord(const std::u16string& s, int32_t& x) {
  if (s.empty() || s.size() > 31 || s.back() <= 32) return false;
  return GbConfig::StrToInt(s.c_str(), x);
}

// The list read as described: x up to the next ":" or the end, y from there up to the next ","
// or the end; after each point a "," goes on to the next one while fewer than `count` are read.
RefList RefRead(const std::u16string& v, int count) {
  RefList r;
  size_t p = 0;
  for (;;) {
    size_t colon = v.find(u':', p);
    size_t xe = colon == std::u16string::npos ? v.size() : colon;
    Point q;
    if (!Coord(v.substr(p, xe - p), q.x)) {
      r.syntax = true;
      break;
    }
    p = xe;
    if (p < v.size()) {
      ++p;
      size_t comma = v.find(u',', p);
      size_t ye = comma == std::u16string::npos ? v.size() : comma;
      if (!Coord(v.substr(p, ye - p), q.y)) {
        r.syntax = true;
        break;
      }
      p = ye;
    }
    r.pts.push_back(q);
    if (static_cast<int>(r.pts.size()) >= count || p >= v.size()) break;
    ++p;  // over the ","
  }
  r.pos = p;
  return r;
}

std::string Pts(const GbModelEdit::Vec<Point>& x) {
  std::string s;
  for (const Point& p : x) s += std::to_string(p.x) + ":" + std::to_string(p.y) + " ";
  return s;
}

}  // namespace

int Points(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  int count = data[0] & 31;
  bool absent = (data[0] & 0x80) != 0;
  std::u16string value = TextOf(data + 1, size - 1);
  value = value.substr(0, value.find(u'\0'));  // what a key can hold

  GbConfig::Config c;
  c.SetString(u"S", u"other", u"1:1");
  if (!absent) c.SetString(u"S", u"k", value.c_str());
  const GbConfig::Section* sec = c.FindSection(u"S");

  Lines().Clear();
  GbModelEdit::Vec<Point> x{Point{9, 9}};
  if (!GbModelEdit::ReadPoints(sec, u"k", x, count)) Fail("no array of " + std::to_string(count));
  std::string what = "value " + Show(value) + " count " + std::to_string(count);
  if (x.Length() != count)
    Fail(what + ": array of " + std::to_string(x.size()) + ", expected " + std::to_string(count));
  if (!Lines().Partial().empty()) Fail(what + ": unfinished log line " + Lines().Partial());

  GbModelEdit::Vec<Point> want(static_cast<size_t>(count));
  std::string line;  // the expected log line, empty for none
  bool syntax = false;
  size_t known = static_cast<size_t>(count);  // leading points whose value is defined
  if (count > 0 && !absent) {
    RefList r = RefRead(value, count);
    for (size_t i = 0; i < r.pts.size(); ++i) want[static_cast<int>(i)] = r.pts[i];
    std::string prefix = "error: [S:k:" + std::to_string(r.pos) + "] ";
    if (r.syntax) {
      // Which points a malformed list leaves, and where it stopped, are the loader's own choice.
      syntax = true;
      known = r.pts.size();
    } else if (static_cast<int>(r.pts.size()) == count && r.pos < value.size()) {
      line = prefix + "too many points";
    } else if (static_cast<int>(r.pts.size()) < count) {
      line = prefix + "too few points";
    }
  }

  for (size_t i = 0; i < known; ++i) {
    const Point& g = x[static_cast<int>(i)];
    const Point& e = want[static_cast<int>(i)];
    if (g.x != e.x || g.y != e.y) Fail(what + ": got " + Pts(x) + ", expected " + Pts(want));
  }
  const std::vector<std::string> got = Lines().Lines();
  if (syntax) {
    const std::string head = "error: [S:k:", tail = "] syntax error in points definition";
    const std::string l = got.size() == 1 ? got[0] : "";
    size_t close = l.find(tail);
    if (got.size() != 1 || l.rfind(head, 0) != 0 || close == std::string::npos ||
        close + tail.size() != l.size())
      Fail(what + ": " + std::to_string(got.size()) + " log lines (" + l +
           "), expected one syntax error");
    std::string num = l.substr(head.size(), close - head.size());
    if (num.empty() || num.size() > 9 || num.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(num) > value.size())
      Fail(what + ": logged " + l + ", a position outside the value");
  } else if (line.empty() != got.empty() || (!got.empty() && (got.size() != 1 || got[0] != line))) {
    Fail(what + ": logged " + (got.empty() ? "nothing" : got[0]) + " (" +
         std::to_string(got.size()) + " lines), expected " + (line.empty() ? "nothing" : line));
  }
  return 0;
}

}  // namespace Fuzz
