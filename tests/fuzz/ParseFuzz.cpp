// GbConfig::Parse on any text: the same result code, position and tree as a plain reading of the
// format (lists only, no lookup tables), a tree that keeps the format's rules, and, when the text
// parsed without error, a tree that reads back unchanged from its own text.
#include <cwctype>
#include <string>
#include <vector>

#include "config/GbConfig.h"
#include "tests/fuzz/FuzzSupport.h"

namespace Fuzz {

namespace {

struct RefKey {
  std::u16string name, value;
  bool operator==(const RefKey&) const = default;
};
struct RefSection {
  std::u16string name;
  std::vector<RefKey> keys;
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
      if (ends(c)) break;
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
      r.secs.push_back({sec, {}});
      s = &r.secs.back();
    }
    for (RefKey& k : s->keys) {
      if (k.name == key) {
        k.value = val;
        return;
      }
    }
    s->keys.push_back({key, val});
  };

  skipBlanks();
  while (at(p) != 0) {
    skipBlanks();
    char16_t c = at(p);
    if (c == 0) break;
    if (c == u'[') {
      ++p;
      read(sec, 31, [](char16_t ch) { return ch == u']'; });
    } else if (c == u';') {
      while (at(p) != 0 && !LineEnd(at(p))) ++p;
    } else if (Alnum(c)) {
      read(key, 31, [](char16_t ch) { return ch == u'='; });
      if (!err) {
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

RefTree FromConfig(const GbConfig::Config& c) {
  RefTree r;
  r.res = c.res;
  r.pos = c.pos;
  for (const GbConfig::Section* s = c.sections.get(); s; s = s->next.get()) {
    RefSection rs{s->name.s, {}};
    for (const GbConfig::Key* k = s->keys.get(); k; k = k->next.get())
      rs.keys.push_back({k->name.s, k->value ? std::u16string(k->value.get()) : u"<null>"});
    r.secs.push_back(rs);
  }
  return r;
}

std::string Dump(const RefTree& t) {
  std::string s = "res " + std::to_string(t.res) + " pos " + std::to_string(t.pos) + "\n";
  for (const RefSection& sec : t.secs) {
    s += "[" + Show(sec.name) + "]\n";
    for (const RefKey& k : sec.keys) s += Show(k.name) + "=" + Show(k.value) + "\n";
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
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(text.c_str());
  RefTree got = FromConfig(*c);
  RefTree want = RefParse(text);
  if (!(got == want))
    Fail("text " + Show(text) + "\ngot\n" + Dump(got) + "expected\n" + Dump(want));
  CheckRules(got, text.size());

  if (got.res == GbConfig::ok) {
    std::u16string again = TextOfTree(got);
    RefTree back = FromConfig(*GbConfig::Parse(again.c_str()));
    if (!(back == got))
      Fail("text " + Show(text) + "\nread back as\n" + Dump(back) + "expected\n" + Dump(got));
  }
  return 0;
}

}  // namespace Fuzz
