// The checker's findings as they leave it: compiler-style lines, a JSON list, a SARIF log, and
// the bytes that carry a model's result from a worker process; with the line table and the
// nearest names that place and explain them.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "GbModelCheck.h"
#include "MekBase.h"

namespace GbModelCheck {

namespace {

using Doc = nlohmann::ordered_json;

// UTF-8 of a text, surrogate pairs as one character; a lone half becomes U+FFFD.
std::string Utf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // The ++i takes the second half along, so the loop does not meet it again. D83D DE00 gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The lead byte carries the high bits and the next byte the low six: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A file name as the system has it: its characters are its bytes.
std::string FileBytes(const std::u16string& s) { return MekBase::ToBytes(s.c_str()); }

// Control characters as escapes, so that a line stays one line.
std::u16string Escaped(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c >= 32 && c != 127) {
      out += c;
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\r') {
      out += u"\\r";
    } else if (c == u'\t') {
      out += u"\\t";
    } else {
      // Two digits are enough, since only values below 32 and 127 get here: 27 is written \x1B,
      // 127 is \x7F.
      const char16_t* hex = u"0123456789ABCDEF";
      out += u"\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The document as text: ASCII alone (every other character escaped), whatever the locale's
// character set; bytes that are not UTF-8 become U+FFFD.
std::string Dump(const Doc& j) { return j.dump(2, ' ', true, Doc::error_handler_t::replace); }

// A relative or absolute path as a URI reference: bytes outside the unreserved set and "/"
// percent-encoded, an absolute path after "file://".
std::string Uri(const std::u16string& file) {
  const std::string b = FileBytes(file);
  std::string out = !b.empty() && b[0] == '/' ? "file://" : "";
  for (unsigned char c : b) {
    if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      char e[4];
      std::snprintf(e, sizeof e, "%%%02X", c);
      out += e;
    }
  }
  return out;
}

// ---- the result's bytes ----

void PutInt(std::string& out, uint32_t v) {
  // Low byte first, whatever the machine's byte order: 258 is written 02 01 00 00. Reader::Int
  // relies on this order.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// The length counts UTF-16 units, not bytes, and the units go out unconverted, so even a lone
// surrogate half comes back from Reader::Text as it was.
void PutText(std::string& out, const std::u16string& s) {
  PutInt(out, static_cast<uint32_t>(s.size()));
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
}

// Reads back what PutInt and PutText wrote. Once a read does not fit, ok stays false for good;
// later reads may still return values, but these mean nothing, so the caller has to look at ok
// before it uses the result.
struct Reader {
  std::string_view in;
  size_t at = 0;
  bool ok = true;

  uint32_t Int() {
    // `at` moves only after a check like this one, so it never passes the end and the subtraction
    // cannot wrap.
    if (in.size() - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    // Without the unsigned char, a byte of 0x80 or more could be sign-extended over the higher
    // bytes.
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    at += 4;
    return v;
  }
  std::u16string Text() {
    const uint32_t n = Int();
    // Halving what is left, rather than doubling n, avoids an overflow: 0x80000000 doubled is 0 in
    // 32 bits and would pass. The check comes before the string is made, so a damaged length
    // cannot ask for a huge allocation.
    if (!ok || (in.size() - at) / 2 < n) {
      ok = false;
      return u"";
    }
    std::u16string s(n, u'\0');
    for (uint32_t i = 0; i < n; ++i, at += 2)
      s[i] = static_cast<char16_t>(static_cast<unsigned char>(in[at]) |
                                   static_cast<unsigned char>(in[at + 1]) << 8);
    return s;
  }
};

}  // namespace

// ---- places and names ----

LineTable::LineTable(const std::u16string& text)
    : size_(static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX))) {
  starts_.push_back(0);
  const size_t n = text.size();
  bool pairs = false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    // A "\r\n" counts once, at its '\n'; a '\r' alone also ends a line. "a\r\nb\rc" gives the
    // starts 0, 3 and 5.
    if (c == u'\n' || (c == u'\r' && (i + 1 >= n || text[i + 1] != u'\n')))
      starts_.push_back(static_cast<int32_t>(i + 1));
    pairs = pairs || (c >= 0xDC00 && c < 0xE000);
  }
  // An empty pairs_ tells Column that there is nothing to take off, which saves the table for
  // texts without surrogates.
  if (!pairs) return;
  // pairs_[k] is the number of surrogate pairs completed within the first k units. The extra entry
  // lets the end of the text be looked up too.
  pairs_.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const bool second = i > 0 && text[i] >= 0xDC00 && text[i] < 0xE000 && text[i - 1] >= 0xD800 &&
                        text[i - 1] < 0xDC00;
    pairs_[i + 1] = pairs_[i] + (second ? 1 : 0);
  }
}

// Places before the text count as its start and places beyond it as its end, which keeps the
// lookups in Line and Column within their tables.
int32_t LineTable::Clamp(int32_t pos) const { return std::clamp(pos, 0, size_); }

int32_t LineTable::Line(int32_t pos) const {
  pos = Clamp(pos);
  return static_cast<int32_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                              starts_.begin());
}

int32_t LineTable::Column(int32_t pos) const {
  pos = Clamp(pos);
  const int32_t start = starts_[static_cast<size_t>(Line(pos) - 1)];
  // Pairs between the line's start and pos count as one column each. After one pair at the start
  // of a line, the next character is at offset 2 and gets column 2 - 0 - 1 + 1 = 2.
  const int32_t pairs =
      pairs_.empty() ? 0 : pairs_[static_cast<size_t>(pos)] - pairs_[static_cast<size_t>(start)];
  return pos - start - pairs + 1;
}

namespace {

// Folds ASCII letters only; other characters have to match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Damerau-Levenshtein distance (adjacent swaps count one) of two names, case folded, or more
// than `limit` when it is: three rows of the table, in `rows`.
int Distance(const std::u16string& a, const std::u16string& b, int limit, std::vector<int>& rows) {
  const size_t n = a.size(), m = b.size();
  // The distance is at least the difference in length, so names too far apart are turned away
  // before the table is filled.
  if ((n > m ? n - m : m - n) > static_cast<size_t>(limit)) return limit + 1;
  rows.assign(3 * (m + 1), 0);
  int* prev2 = rows.data();
  int* prev = prev2 + m + 1;
  int* cur = prev + m + 1;
  // Row 0: making the first j characters of b out of nothing takes j insertions.
  for (size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<int>(i);
    const char16_t ai = Fold(a[i - 1]);
    for (size_t j = 1; j <= m; ++j) {
      const char16_t bj = Fold(b[j - 1]);
      int d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ai == bj ? 0 : 1)});
      // Two neighbours swapped cost one step instead of two: "fraems" is 1 away from "frames". The
      // test i > 1 also keeps prev2 from being read before it holds a row.
      if (i > 1 && j > 1 && ai == Fold(b[j - 2]) && Fold(a[i - 2]) == bj)
        d = std::min(d, prev2[j - 2] + 1);
      cur[j] = d;
    }
    // The rows move up by one; the oldest becomes cur and is overwritten in the next round. The
    // row just finished is then prev, which is why the result is read from there.
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  return prev[m];
}

}  // namespace

// Names of up to 7 characters may be one step off, longer ones two. Among equally near names the
// first in `known` wins; the result is empty when none is near enough. A name that differs only in
// case has distance 0 and is offered, while the identical name is passed over.
std::u16string Nearest(const std::u16string& name, const std::vector<std::u16string>& known) {
  const int limit = std::min(2, std::max(1, static_cast<int>(name.size()) / 4));
  std::u16string best;
  int bestD = limit + 1;
  std::vector<int> rows;
  for (const std::u16string& k : known) {
    int d = Distance(name, k, limit, rows);
    if (d < bestD && k != name) {
      best = k;
      bestD = d;
    }
  }
  return best;
}

// ---- output ----

Finding Fault(const std::u16string& file, const std::u16string& message, const char16_t* rule) {
  Finding f;
  f.file = file;
  f.error = true;
  f.message = message;
  f.rule = rule;
  return f;
}

std::u16string ShownDir(const std::string& dir) {
  // The last remaining character is kept, so "/" stays "/" while "a//" becomes "a".
  size_t n = dir.size();
  while (n > 1 && dir[n - 1] == '/') --n;
  return MekBase::FromBytes(dir.substr(0, n).c_str());
}

// Gives "[sec:key] message; hint", or the hint in parentheses with parenHint. The key is shown
// only together with a section. TextLine and Sarif use this; Json writes the parts as separate
// fields.
std::u16string FullMessage(const Finding& f) {
  std::u16string s;
  if (f.hasSec) {
    s += u"[" + f.sec;
    if (f.hasKey) s += u":" + f.key;
    s += u"] ";
  }
  s += f.message;
  if (!f.hint.empty()) s += f.parenHint ? u" (" + f.hint + u")" : u"; " + f.hint;
  return s;
}

std::u16string TextLine(const Finding& f, const std::u16string& prog) {
  std::u16string s = f.file.empty() ? prog : f.file;
  if (f.line > 0) {
    s += u":" + MekBase::IntToText(f.line);
    if (f.column > 0) s += u":" + MekBase::IntToText(f.column);
  }
  s += f.error ? u": error: " : u": warning: ";
  // The line end is added after the escaping, so it is the only real line break in the result.
  return Escaped(s + FullMessage(f)) + u"\n";
}

std::string Json(const std::vector<Finding>& all) {
  Doc list = Doc::array();
  for (const Finding& f : all) {
    Doc j;
    // Values that do not apply are written as null, so every object has the same keys; only "hint"
    // is left out when empty.
    j["file"] = f.file.empty() ? Doc() : Doc(FileBytes(f.file));
    j["line"] = f.line > 0 ? Doc(f.line) : Doc();
    j["column"] = f.column > 0 ? Doc(f.column) : Doc();
    j["severity"] = f.error ? "error" : "warning";
    j["section"] = f.hasSec ? Doc(Utf8(f.sec)) : Doc();
    j["key"] = f.hasKey ? Doc(Utf8(f.key)) : Doc();
    j["message"] = Utf8(f.message);
    if (!f.hint.empty()) j["hint"] = Utf8(f.hint);
    j["rule"] = Utf8(f.rule);
    list.push_back(std::move(j));
  }
  return Dump(list) + "\n";
}

std::string Sarif(const std::vector<Finding>& all, const std::u16string& tool) {
  Doc rules = Doc::array();
  std::vector<std::u16string> ids;
  Doc results = Doc::array();
  for (const Finding& f : all) {
    auto at = std::find(ids.begin(), ids.end(), f.rule);
    if (at == ids.end()) {
      ids.push_back(f.rule);
      rules.push_back(Doc{{"id", Utf8(f.rule)}});
      // push_back may move the vector's storage, so the iterator is taken anew. ids and rules grow
      // together, which makes the position in ids the right ruleIndex.
      at = ids.end() - 1;
    }
    Doc r;
    r["ruleId"] = Utf8(f.rule);
    r["ruleIndex"] = at - ids.begin();
    r["level"] = f.error ? "error" : "warning";
    r["message"] = Doc{{"text", Utf8(FullMessage(f))}};
    if (!f.file.empty()) {
      Doc loc{{"artifactLocation", Doc{{"uri", Uri(f.file)}}}};
      if (f.line > 0) {
        Doc region{{"startLine", f.line}};
        if (f.column > 0) region["startColumn"] = f.column;
        loc["region"] = region;
      }
      r["locations"] = Doc::array({Doc{{"physicalLocation", loc}}});
    }
    results.push_back(std::move(r));
  }
  Doc driver{{"name", Utf8(tool)}, {"version", Utf8(version)}, {"rules", rules}};
  // The column kind has to agree with LineTable::Column, which counts a surrogate pair as one.
  Doc run{
      {"tool", Doc{{"driver", driver}}}, {"columnKind", "unicodeCodePoints"}, {"results", results}};
  Doc log{{"$schema",
           "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
           "sarif-schema-2.1.0.json"},
          {"version", "2.1.0"},
          {"runs", Doc::array({run})}};
  return Dump(log) + "\n";
}

// Get reads the same fields in the same order, so a change to the order, the flag bits or the list
// of texts has to be made in both.
void Put(const Result& r, std::string& out) {
  PutInt(out, r.unusable ? 1 : 0);
  PutInt(out, static_cast<uint32_t>(r.found.size()));
  for (const Finding& f : r.found) {
    PutInt(out, static_cast<uint32_t>(f.line));
    PutInt(out, static_cast<uint32_t>(f.column));
    PutInt(out, (f.error ? 1u : 0u) | (f.hasSec ? 2u : 0u) | (f.hasKey ? 4u : 0u) |
                    (f.parenHint ? 8u : 0u));
    for (const std::u16string* s : {&f.file, &f.sec, &f.key, &f.message, &f.hint, &f.rule})
      PutText(out, *s);
  }
}

// True only when the bytes hold exactly one result: input that is cut short or has bytes left over
// gives false, and r may then hold findings read in part.
bool Get(std::string_view in, Result& r) {
  Reader rd{in};
  r = Result{};
  r.unusable = rd.Int() != 0;
  const uint32_t n = rd.Int();
  // Testing ok in each round ends the loop at the first read that fails, however large a damaged
  // count is.
  for (uint32_t i = 0; i < n && rd.ok; ++i) {
    Finding f;
    f.line = static_cast<int32_t>(rd.Int());
    f.column = static_cast<int32_t>(rd.Int());
    const uint32_t flags = rd.Int();
    f.error = (flags & 1) != 0;
    f.hasSec = (flags & 2) != 0;
    f.hasKey = (flags & 4) != 0;
    f.parenHint = (flags & 8) != 0;
    for (std::u16string* s : {&f.file, &f.sec, &f.key, &f.message, &f.hint, &f.rule})
      *s = rd.Text();
    r.found.push_back(std::move(f));
  }
  return rd.ok && rd.at == in.size();
}

}  // namespace GbModelCheck
