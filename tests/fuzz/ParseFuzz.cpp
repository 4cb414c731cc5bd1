// GbConfig::Parse on any text: the same result code, position and tree as a plain reading of the
// format (lists only, no lookup tables), with the same places for every key, section and value;
// a tree that keeps the format's rules, and, when the text parsed without error, a tree that
// reads back unchanged from its own text.
#include <cwctype>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "GbConfig.h"

namespace Fuzz {

namespace {

// Places: of the key's name, and of its value from its first character to the one that ended it.
struct RefKey {
  std::u16string name, value;
  int64_t at = -1, from = -1, to = -1;
  bool operator==(const RefKey&) const = default;
};
// Places: of the header (or first key) that made the section, and the end of its last value.
struct RefSection {
  std::u16string name;
  std::vector<RefKey> keys;
  int64_t at = -1, end = -1;
  bool operator==(const RefSection&) const = default;
};
struct RefTree {
  std::vector<RefSection> secs;
  int32_t res = 0, pos = 0;
  bool operator==(const RefTree&) const = default;
};

bool Blank(char16_t c) { return c >= 1 && c <= 32; }
bool LineEnd(char16_t c) { return c >= 1 && c <= 13; }
bool Alnum(char16_t c) {
  if (c < 128)
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  return std::iswalpha(static_cast<wint_t>(c)) != 0;
}

// The format read step by step as it is described, with plain lists.
RefTree RefParse(const std::u16string& t) {
  RefTree r;
  size_t p = 0;
  bool err = false;
  std::u16string sec, key, val;
  int64_t header = -1, keyAt = 0, from = 0, to = 0;
  auto at = [&](size_t i) -> char16_t { return i < t.size() ? t[i] : 0; };
  auto error = [&](int32_t code, size_t where) {
    if (err) return;
    err = true;
    r.res = code;
    r.pos = static_cast<int32_t>(where);
  };
  auto skipBlanks = [&] {
    while (Blank(at(p))) ++p;
  };
  auto read = [&](std::u16string& buf, size_t cap, auto ends) {
    std::u16string got;
    for (;;) {
      char16_t c = at(p);
      if (c == 0) {
        error(GbConfig::errEos, p);
        break;
      }
      ++p;
      if (ends(c)) {
        to = static_cast<int64_t>(p - 1);
        break;
      }
      if (got.size() < cap) {
        got += c;
      } else {
        error(GbConfig::errLongName, p - 1);
      }
    }
    if (!got.empty()) buf = got;
    skipBlanks();
  };
  auto skipToHeader = [&] {
    while (at(p) != 0 && at(p) != u'[') ++p;
  };
  auto store = [&] {
    RefSection* s = nullptr;
    for (RefSection& x : r.secs)
      if (x.name == sec) s = &x;
    if (s == nullptr) {
      r.secs.push_back({sec, {}, header >= 0 ? header : keyAt, -1});
      s = &r.secs.back();
    }
    s->end = to;
    for (RefKey& k : s->keys) {
      if (k.name == key) {
        k.value = val;
        k.at = keyAt;
        k.from = from;
        k.to = to;
        return;
      }
    }
    s->keys.push_back({key, val, keyAt, from, to});
  };

  skipBlanks();
  while (at(p) != 0) {
    skipBlanks();
    char16_t c = at(p);
    if (c == 0) break;
    if (c == u'[') {
      header = static_cast<int64_t>(p);
      ++p;
      read(sec, 31, [](char16_t ch) { return ch == u']'; });
    } else if (c == u';') {
      while (at(p) != 0 && !LineEnd(at(p))) ++p;
    } else if (Alnum(c)) {
      keyAt = static_cast<int64_t>(p);
      read(key, 31, [](char16_t ch) { return ch == u'='; });
      if (!err) {
        from = static_cast<int64_t>(p);
        read(val, 1023, LineEnd);
        if (!err) store();
      } else {
        skipToHeader();
      }
    } else {
      error(GbConfig::errSyn, p);
      skipToHeader();
    }
  }
  return r;
}

// The tree with the places the parser gave; without `spans`, those of values are left out.
RefTree FromConfig(const GbConfig::Config& c, const GbConfig::Spans* spans) {
  RefTree r;
  r.res = c.res;
  r.pos = c.pos;
  for (const GbConfig::Section* s = c.sections.get(); s; s = s->next.get()) {
    RefSection rs{s->name.s, {}, s->pos, -1};
    if (spans != nullptr) {
      auto e = spans->ends.find(s);
      if (e != spans->ends.end()) rs.end = static_cast<int64_t>(e->second);
    }
    for (const GbConfig::Key* k = s->keys.get(); k; k = k->next.get()) {
      RefKey rk{k->name.s, k->value ? std::u16string(k->value.get()) : u"<null>", k->pos, -1, -1};
      if (spans != nullptr) {
        auto v = spans->values.find(k);
        if (v != spans->values.end()) {
          rk.from = static_cast<int64_t>(v->second.from);
          rk.to = static_cast<int64_t>(v->second.to);
        }
      }
      rs.keys.push_back(rk);
    }
    r.secs.push_back(rs);
  }
  return r;
}

// The reference without the places of values, for a parse made without spans.
RefTree WithoutSpans(RefTree t) {
  for (RefSection& s : t.secs) {
    s.end = -1;
    for (RefKey& k : s.keys) k.from = k.to = -1;
  }
  return t;
}

// The tree alone, for a text read back: its places are those of another text.
RefTree WithoutPlaces(RefTree t) {
  t = WithoutSpans(t);
  for (RefSection& s : t.secs) {
    s.at = -1;
    for (RefKey& k : s.keys) k.at = -1;
  }
  return t;
}

std::string Dump(const RefTree& t) {
  std::string s = "res " + std::to_string(t.res) + " pos " + std::to_string(t.pos) + "\n";
  for (const RefSection& sec : t.secs) {
    s += "[" + Show(sec.name) + "] at " + std::to_string(sec.at) + ", ends " +
         std::to_string(sec.end) + "\n";
    for (const RefKey& k : sec.keys)
      s += Show(k.name) + "=" + Show(k.value) + " at " + std::to_string(k.at) + ", value " +
           std::to_string(k.from) + " to " + std::to_string(k.to) + "\n";
  }
  return s;
}

// What every parsed tree keeps, whatever the text: short unique names, keys that start an item,
// values the parser could have read, no section without keys, and an error inside the text.
void CheckRules(const RefTree& t, size_t len) {
  if (t.res < 0 || t.res > 3) Fail("result code " + std::to_string(t.res) + ", expected 0 to 3");
  if (t.res == 0 && t.pos != 0) Fail("position " + std::to_string(t.pos) + " without an error");
  if (t.pos < 0 || static_cast<size_t>(t.pos) > len)
    Fail("position " + std::to_string(t.pos) + " outside the text of " + std::to_string(len));
  if (t.res == GbConfig::errEos && static_cast<size_t>(t.pos) != len)
    Fail("end-of-text error at " + std::to_string(t.pos) + ", expected " + std::to_string(len));
  for (size_t i = 0; i < t.secs.size(); ++i) {
    const RefSection& s = t.secs[i];
    if (s.name.size() > 31) Fail("section name of " + std::to_string(s.name.size()));
    if (s.name.empty() && i != 0) Fail("the unnamed section is not the first");
    if (s.keys.empty()) Fail("section [" + Show(s.name) + "] without keys");
    for (size_t j = i + 1; j < t.secs.size(); ++j)
      if (t.secs[j].name == s.name) Fail("section [" + Show(s.name) + "] twice");
    for (size_t k = 0; k < s.keys.size(); ++k) {
      const RefKey& key = s.keys[k];
      if (key.name.empty() || key.name.size() > 31 || !Alnum(key.name[0]))
        Fail("key name " + Show(key.name));
      if (key.name.find(u'=') != std::u16string::npos) Fail("key name with =: " + Show(key.name));
      if (key.value.empty() || key.value.size() > 1023 || Blank(key.value[0]))
        Fail("value " + Show(key.value) + " of " + Show(key.name));
      for (char16_t c : key.value)
        if (LineEnd(c)) Fail("value " + Show(key.value) + " holds a line end");
      for (size_t m = k + 1; m < s.keys.size(); ++m)
        if (s.keys[m].name == key.name) Fail("key " + Show(key.name) + " twice");
    }
  }
}

// The text of a tree: one header per section (none for the unnamed first one), one line per key.
std::u16string TextOfTree(const RefTree& t) {
  std::u16string s;
  for (const RefSection& sec : t.secs) {
    if (!sec.name.empty()) s += u"[" + sec.name + u"]\n";
    for (const RefKey& k : sec.keys) s += k.name + u"=" + k.value + u"\n";
  }
  return s;
}

}  // namespace

int Parse(const uint8_t* data, size_t size) {
  std::u16string text = TextOf(data, size);
  text = text.substr(0, text.find(u'\0'));  // the parser's text ends at its first 0
  RefTree want = RefParse(text);
  GbConfig::Spans spans;
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(text.c_str(), &spans);
  RefTree got = FromConfig(*c, &spans);
  if (!(got == want))
    Fail("text " + Show(text) + "\ngot\n" + Dump(got) + "expected\n" + Dump(want));
  // Without spans the same tree and places.
  RefTree plain = FromConfig(*GbConfig::Parse(text.c_str()), nullptr);
  if (!(plain == WithoutSpans(want)))
    Fail("text " + Show(text) + "\nwithout spans got\n" + Dump(plain) + "expected\n" +
         Dump(WithoutSpans(want)));
  CheckRules(got, text.size());

  if (got.res == GbConfig::ok) {
    std::u16string again = TextOfTree(got);
    RefTree back = WithoutPlaces(FromConfig(*GbConfig::Parse(again.c_str()), nullptr));
    if (!(back == WithoutPlaces(got)))
      Fail("text " + Show(text) + "\nread back as\n" + Dump(back) + "expected\n" +
           Dump(WithoutPlaces(got)));
  }
  return 0;
}

}  // namespace Fuzz
