// The description tree and its parser. Lists keep the order in which their elements were first
// made; every insertion is a find-or-append, so names within one list are unique.
#include "GbConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>

#include "GbConfigScan.h"
#include "MekBase.h"

namespace GbConfig {

namespace {

void SetName(Name& n, const char16_t* s) { MekBase::Copy(n.s, MaxName, s); }

bool SameName(const Name& n, const char16_t* s) { return MekBase::Equal(n.s, s); }

// The name as find-or-append stores it: cut to 31 characters.
Name NameOf(const char16_t* s) {
  Name n;
  SetName(n, s);
  return n;
}

}  // namespace

// ---- values ----

Value NewValue(const char16_t* text) {
  return NewValue(text, std::char_traits<char16_t>::length(text));
}

Value IntValue(int32_t x) { return NewValue(MekBase::IntToText(x).c_str()); }

// ---- integers ----

namespace {

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 99;
}

// Digits in `base` up to `end`; false on an empty run, a digit too big or a magnitude beyond
// `limit`.
bool ReadDigits(const char16_t* s, const char16_t* end, int base, uint64_t limit, uint64_t& x) {
  if (s == end) return false;
  x = 0;
  for (; s < end; ++s) {
    int d = DigitValue(*s);
    if (d >= base) return false;
    x = x * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (x > limit) return false;
  }
  return true;
}

// The value of a magnitude already checked against the range of its sign.
int32_t Signed(bool neg, uint64_t mag) {
  return neg ? static_cast<int32_t>(0 - static_cast<uint32_t>(mag)) : static_cast<int32_t>(mag);
}

// Hexadecimal: hex digits, then one "H" or "X" that ends the text; eight digits after leading
// zeros at most, read as a 32-bit pattern.
bool Hex(const char16_t* s, const char16_t* end, int32_t& x) {
  if (end - s < 2 || (end[-1] != u'H' && end[-1] != u'X')) return false;
  --end;
  while (s < end - 1 && *s == u'0') ++s;
  if (end - s > 8) return false;
  uint64_t mag;
  if (!ReadDigits(s, end, 16, 0xFFFFFFFFu, mag)) return false;
  x = static_cast<int32_t>(static_cast<uint32_t>(mag));
  return true;
}

// Based: an optional sign and digits, "%", and the base in decimal (2 to 16).
bool Based(const char16_t* s, const char16_t* end, int32_t& x) {
  const char16_t* pct = s;
  while (pct < end && *pct != u'%') ++pct;
  if (pct == end) return false;
  uint64_t base;
  if (!ReadDigits(pct + 1, end, 10, 16, base) || base < 2) return false;
  bool neg = *s == u'-';
  if (*s == u'-' || *s == u'+') ++s;
  uint64_t mag;
  if (!ReadDigits(s, pct, static_cast<int>(base), neg ? 2147483648u : 2147483647u, mag)) {
    return false;
  }
  x = Signed(neg, mag);
  return true;
}

// Decimal: sign, blanks, digits, blanks to the end; within the 32-bit range.
bool Decimal(const char16_t* s, const char16_t* end, int32_t& x) {
  bool neg = *s == u'-';
  if (*s == u'-' || *s == u'+') ++s;
  while (s < end && Blank(*s)) ++s;
  const char16_t* digits = s;
  while (s < end && *s >= u'0' && *s <= u'9') ++s;
  const char16_t* digitsEnd = s;
  while (s < end && Blank(*s)) ++s;
  if (s != end) return false;
  uint64_t mag;
  if (!ReadDigits(digits, digitsEnd, 10, neg ? 2147483648u : 2147483647u, mag)) return false;
  x = Signed(neg, mag);
  return true;
}

}  // namespace

bool StrToInt(const char16_t* s, int32_t& x) {
  if (s == nullptr) return false;
  while (Blank(*s) || *s == partialLineForward || *s == singleShiftThree || *s == noBreakSpace) {
    ++s;
  }
  const char16_t* end = s + MekBase::Len(s);
  if (s == end) return false;
  return Hex(s, end, x) || Based(s, end, x) || Decimal(s, end, x);
}

// ---- keys ----

void Key::SetString(const char16_t* text) { value = NewValue(text); }

void Key::SetStringPtr(Value v) {
  MEK_CHECK(v != nullptr, 20);
  value = std::move(v);
}

void Key::SetInt(int32_t x) { value = IntValue(x); }

// The value when it is a valid integer, clamped to min first, then to max; else def.
int32_t Key::GetInt(int32_t min, int32_t max, int32_t def) const {
  int32_t x;
  if (!StrToInt(value.get(), x)) return def;
  if (x < min) x = min;
  if (x > max) x = max;
  return x;
}

// ---- sections ----

Key* Section::FindKey(const char16_t* key) const {
  for (Key* k = keys.get(); k != nullptr; k = k->next.get()) {
    if (SameName(k->name, key)) return k;
  }
  return nullptr;
}

Value Section::GetString(const char16_t* key) const {
  Key* k = FindKey(key);
  return k != nullptr ? k->value : nullptr;
}

int32_t Section::GetInt(const char16_t* key, int32_t min, int32_t max, int32_t def) const {
  Key* k = FindKey(key);
  return k != nullptr ? k->GetInt(min, max, def) : def;
}

void Section::SetString(const char16_t* key, const char16_t* text) {
  NewKey(*this, key)->SetString(text);
}

void Section::SetStringPtr(const char16_t* key, Value v) {
  NewKey(*this, key)->SetStringPtr(std::move(v));
}

void Section::SetInt(const char16_t* key, int32_t x) { NewKey(*this, key)->SetInt(x); }

// ---- the tree ----

Section* Config::FindSection(const char16_t* section) const {
  for (Section* s = sections.get(); s != nullptr; s = s->next.get()) {
    if (SameName(s->name, section)) return s;
  }
  return nullptr;
}

Value Config::GetString(const char16_t* section, const char16_t* key) const {
  Section* s = FindSection(section);
  return s != nullptr ? s->GetString(key) : nullptr;
}

int32_t Config::GetInt(const char16_t* section, const char16_t* key, int32_t min, int32_t max,
                       int32_t def) const {
  Section* s = FindSection(section);
  return s != nullptr ? s->GetInt(key, min, max, def) : def;
}

void Config::SetString(const char16_t* section, const char16_t* key, const char16_t* text) {
  NewSection(*this, section)->SetString(key, text);
}

void Config::SetStringPtr(const char16_t* section, const char16_t* key, Value v) {
  NewSection(*this, section)->SetStringPtr(key, std::move(v));
}

void Config::SetInt(const char16_t* section, const char16_t* key, int32_t x) {
  NewSection(*this, section)->SetInt(key, x);
}

Section* NewSection(Config& c, const char16_t* name) {
  Name n = NameOf(name);
  std::unique_ptr<Section>* link = &c.sections;
  while (*link) {
    if (SameName((*link)->name, n.s)) return link->get();
    link = &(*link)->next;
  }
  *link = std::make_unique<Section>();
  (*link)->name = n;
  return link->get();
}

Key* NewKey(Section& s, const char16_t* name) {
  Name n = NameOf(name);
  std::unique_ptr<Key>* link = &s.keys;
  while (*link) {
    if (SameName((*link)->name, n.s)) return link->get();
    link = &(*link)->next;
  }
  *link = std::make_unique<Key>();
  (*link)->name = n;
  return link->get();
}

std::unique_ptr<Config> New() { return std::make_unique<Config>(); }

// ---- the parser ----

// Its loops over characters are in GbConfigScan.cpp, built optimised.

namespace {

bool Alnum(char16_t c) {
  if (c >= 128) return std::iswalpha(static_cast<wint_t>(c)) != 0;
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Where the parser finds what it stored before: open addressing with linear probing, never a
// removal. The tree itself stays plain lists.
template <class Slot>
class Table {
 public:
  // The slot of `name` under `owner`, or the empty slot where it belongs. A slot stays where
  // it is until the next call.
  Slot& At(const void* owner, const char16_t* name, uint64_t h) {
    if (2 * (used_ + 1) > cap_) Grow();
    Slot* slots = slots_.get();
    for (size_t i = h & (cap_ - 1);; i = (i + 1) & (cap_ - 1)) {
      Slot& s = slots[i];
      if (s.item == nullptr) return s;
      if (s.h == h && s.owner == owner && Scan::Same(s.item->name.s, name)) return s;
    }
  }
  void Fill(Slot& s, const void* owner, uint64_t h) {
    s.owner = owner;
    s.h = h;
    ++used_;
  }

 private:
  void Grow() {
    size_t cap = cap_ == 0 ? 64 : cap_ * 2;
    std::unique_ptr<Slot[]> slots(new Slot[cap]());
    for (size_t j = 0; j < cap_; ++j) {
      if (slots_[j].item == nullptr) continue;
      size_t i = slots_[j].h & (cap - 1);
      while (slots[i].item != nullptr) i = (i + 1) & (cap - 1);
      slots[i] = slots_[j];
    }
    slots_ = std::move(slots);
    cap_ = cap;
  }

  std::unique_ptr<Slot[]> slots_;
  size_t cap_ = 0;
  size_t used_ = 0;
};

struct SectionSlot {
  Section* item;
  Key* last;  // the section's last key
  const void* owner;
  uint64_t h;
};

struct KeySlot {
  Key* item;
  const void* owner;  // the section
  uint64_t h;
};

// A name as it is read: the buffer, and the hash of what it holds.
struct NameBuf {
  Name name;
  uint64_t hash = Scan::hashStart;
};

// One pass over the text. Stores go through find-or-append as Config::SetString does; the
// tables only save the walks along the lists, so that long texts stay linear.
class Parser {
 public:
  Parser(const char16_t* text, Config& c, Spans* spans) : t_(text), c_(c), spans_(spans) {}

  void Run() {
    SkipBlanks();
    while (t_[pos_] != 0) {
      SkipBlanks();
      char16_t ch = t_[pos_];
      if (ch == 0) break;
      if (ch == u'[') {
        header_ = pos_;
        Spans::Item* item = NewItem(true);
        ++pos_;
        ReadName(section_, u']');
        if (item != nullptr) item->nameEnd = nameEnd_;
        current_ = nullptr;
      } else if (ch == u';') {
        SkipComment();
      } else if (Alnum(ch)) {
        keyAt_ = pos_;
        Spans::Item* item = NewItem(false);
        ReadName(key_, u'=');
        if (item != nullptr) item->nameEnd = nameEnd_;
        if (!error_) {
          size_t from = pos_;
          if (item != nullptr) item->value = from;
          size_t len = ReadValue();
          if (!error_) {
            Store(from, len);
            if (item != nullptr) item->key = stored_;
          }
        } else {
          SkipToHeader();
        }
      } else {
        Error(errSyn, pos_);
        SkipToHeader();
      }
    }
  }

 private:
  void SkipBlanks() { pos_ = static_cast<size_t>(Scan::Blanks(t_ + pos_) - t_); }
  void SkipComment() { pos_ = static_cast<size_t>(Scan::ToValueEnd(t_ + pos_) - t_); }
  void SkipToHeader() { pos_ = static_cast<size_t>(Scan::ToHeader(t_ + pos_) - t_); }

  static int32_t Pos(size_t at) { return at > INT32_MAX ? INT32_MAX : static_cast<int32_t>(at); }

  // The item starting at the position, when items are recorded; it stays valid until the next.
  Spans::Item* NewItem(bool header) {
    if (spans_ == nullptr) return nullptr;
    Spans::Item& it = spans_->items.emplace_back();
    it.header = header;
    it.at = pos_;
    if (!header) it.section = section_.name;
    return &it;
  }

  void Error(int32_t code, size_t at) {
    if (error_) return;
    error_ = true;
    c_.res = code;
    c_.pos = Pos(at);
  }

  // Reads a name up to `term` into `b`: 31 characters at most, each further one an error. An
  // empty run keeps the buffer's earlier content.
  void ReadName(NameBuf& b, char16_t term) {
    char16_t buf[MaxName];
    int n;
    uint64_t h;
    const char16_t* over;
    const char16_t* p = Scan::Name(t_ + pos_, term, buf, MaxName - 1, n, h, over);
    if (over != nullptr) Error(errLongName, static_cast<size_t>(over - t_));
    nameEnd_ = static_cast<size_t>(p - t_);
    if (*p == 0) {
      Error(errEos, static_cast<size_t>(p - t_));
    } else {
      ++p;
    }
    if (n > 0) {
      std::memcpy(b.name.s, buf, static_cast<size_t>(n) * sizeof(char16_t));
      b.name.s[n] = 0;
      b.hash = h;
    }
    pos_ = static_cast<size_t>(p - t_);
    SkipBlanks();
  }

  // Reads a value up to a character from 1 to 13, which end_ records; its length. A value
  // never starts with a blank here, so it is never empty.
  size_t ReadValue() {
    const char16_t* p = Scan::ToValueEnd(t_ + pos_);
    size_t len = static_cast<size_t>(p - t_) - pos_;
    if (len > static_cast<size_t>(maxValue)) Error(errLongName, pos_ + maxValue);
    if (*p == 0) {
      Error(errEos, static_cast<size_t>(p - t_));
      pos_ = static_cast<size_t>(p - t_);
    } else {
      end_ = static_cast<size_t>(p - t_);
      pos_ = end_ + 1;
    }
    SkipBlanks();
    return len;
  }

  // The value of `len` characters at `from` goes to the current section's key.
  void Store(size_t from, size_t len) {
    if (current_ == nullptr) {
      uint64_t h = Scan::Under(nullptr, section_.hash);
      current_ = &sections_.At(nullptr, section_.name.s, h);
      if (current_->item == nullptr) {
        current_->item = AppendSection();
        sections_.Fill(*current_, nullptr, h);
      }
    }
    Section* sec = current_->item;
    uint64_t h = Scan::Under(sec, key_.hash);
    KeySlot& k = keys_.At(sec, key_.name.s, h);
    if (k.item == nullptr) {
      k.item = AppendKey(*current_);
      keys_.Fill(k, sec, h);
    }
    stored_ = k.item;
    k.item->value = NewValue(t_ + from, len);
    k.item->pos = Pos(keyAt_);  // the later value wins, and with it its place
    if (spans_ != nullptr) {
      spans_->values[k.item] = Spans::At{from, end_};
      spans_->ends[sec] = end_;
    }
  }

  // The section is known to be absent: append after the last one.
  Section* AppendSection() {
    Section* s = new Section;
    (lastSection_ != nullptr ? lastSection_->next : c_.sections).reset(s);
    s->name = section_.name;
    s->pos = Pos(header_ != npos ? header_ : keyAt_);
    lastSection_ = s;
    return s;
  }

  // The key is known to be absent: append after the section's last key.
  Key* AppendKey(SectionSlot& s) {
    Key* k = new Key;
    (s.last != nullptr ? s.last->next : s.item->keys).reset(k);
    k->name = key_.name;
    s.last = k;
    return k;
  }

  const char16_t* t_;
  Config& c_;
  Spans* spans_;
  size_t pos_ = 0;
  size_t end_ = 0;         // the character that ended the last value read
  size_t nameEnd_ = 0;     // the character that ended the last name read, or the text's end
  Key* stored_ = nullptr;  // the key the last value went to
  bool error_ = false;
  NameBuf section_;
  NameBuf key_;
  Table<SectionSlot> sections_;
  Table<KeySlot> keys_;
  SectionSlot* current_ = nullptr;  // the current section's slot, once a key was stored in it
  Section* lastSection_ = nullptr;
  static constexpr size_t npos = SIZE_MAX;
  size_t header_ = npos;  // the "[" of the current section's header; none before the first
  size_t keyAt_ = 0;      // the first character of the key being read
};

}  // namespace

std::unique_ptr<Config> Parse(const char16_t* text, Spans* spans) {
  std::unique_ptr<Config> c = New();
  if (spans != nullptr) *spans = Spans();
  if (text == nullptr) return c;
  Parser p(text, *c, spans);
  p.Run();
  if (spans != nullptr) spans->len = std::char_traits<char16_t>::length(text);
  return c;
}

// ---- checking and patching text ----

int32_t CheckValue(const char16_t* v) {
  if (v == nullptr || v[0] == 0 || Blank(v[0])) return errSyn;
  size_t n = 0;
  for (; v[n] != 0; ++n) {
    if (ValueEnd(v[n])) return errSyn;
  }
  return n > static_cast<size_t>(maxValue) ? errLongName : ok;
}

const char16_t* LineEnd(const char16_t* text) {
  for (const char16_t* c = text; *c != 0; ++c) {
    if (*c == u'\n') return u"\n";
    if (*c == u'\r') return c[1] == u'\n' ? u"\r\n" : u"\r";
  }
  return u"\r\n";
}

namespace {

// A key name that reads back as itself: 1 to 31 characters, the first one that can start an
// item, no "=" (which would end it).
int32_t CheckKeyName(const char16_t* k) {
  if (k[0] == 0 || !Alnum(k[0])) return errSyn;
  size_t n = 0;
  for (; k[n] != 0; ++n) {
    if (k[n] == u'=') return errSyn;
  }
  return n > MaxName - 1 ? errLongName : ok;
}

// A section name for a new header: 1 to 31 characters without "]" (an empty header names no
// section).
int32_t CheckSectionName(const char16_t* s) {
  if (s[0] == 0) return errSyn;
  size_t n = 0;
  for (; s[n] != 0; ++n) {
    if (s[n] == u']') return errSyn;
  }
  return n > MaxName - 1 ? errLongName : ok;
}

bool LineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

// Where a line goes that follows the key line whose value ended at `end`: after that line's
// end when only blanks and a comment follow the value on it; right after the value's end when
// another item follows on the same line (the new line then starts an item there). `newLine` is
// set when the line reaches the end of the text without a line end, so one must come first.
size_t AfterKeyLine(const char16_t* t, size_t end, bool& newLine) {
  newLine = false;
  size_t i = end;
  if (!LineBreak(t[i])) {
    // The value ended at a tab or another control character: look along the line.
    ++i;
    for (;;) {
      while (Blank(t[i]) && !LineBreak(t[i])) ++i;
      if (t[i] != u';') break;
      while (t[i] != 0 && !ValueEnd(t[i])) ++i;  // a comment, ended by a tab or a line end
    }
    if (t[i] == 0) {
      newLine = true;
      return i;
    }
    if (!LineBreak(t[i])) return end + 1;
  }
  return t[i] == u'\r' && t[i + 1] == u'\n' ? i + 2 : i + 1;
}

}  // namespace

Patch::Patch(const char16_t* text, const Config& tree, const Spans& spans)
    : text_(text), tree_(tree), spans_(spans) {}

int32_t Patch::Set(const char16_t* section, const char16_t* key, const char16_t* value) {
  // Names are written only for what the tree lacks; names longer than 31 characters are in no
  // tree and are refused there.
  const Section* sec = tree_.FindSection(section);
  const Key* found = sec != nullptr ? sec->FindKey(key) : nullptr;
  int32_t r = CheckValue(value);
  if (r == ok && found == nullptr) r = CheckKeyName(key);
  if (r == ok && sec == nullptr) r = CheckSectionName(section);
  if (r != ok) return r;
  for (Setting& s : set_) {
    if (SameName(s.section, section) && SameName(s.key, key)) {
      s.value = value;
      return ok;
    }
  }
  set_.push_back(Setting{NameOf(section), NameOf(key), value, found});
  return ok;
}

std::vector<Edit> Patch::Edits() const {
  std::vector<Edit> edits;
  const char16_t* le = LineEnd(text_);
  // Values in place.
  for (const Setting& s : set_) {
    if (s.found == nullptr) continue;
    auto at = spans_.values.find(s.found);
    MEK_CHECK(at != spans_.values.end(), 100);
    edits.push_back(Edit{at->second.from, at->second.to, s.value});
  }
  // Key lines after the last key line of their section, in the order they were set.
  for (const Section* sec = tree_.sections.get(); sec != nullptr; sec = sec->next.get()) {
    std::u16string lines;
    for (const Setting& s : set_) {
      if (s.found == nullptr && SameName(s.section, sec->name.s)) {
        lines += std::u16string(s.key.s) + u"=" + s.value + le;
      }
    }
    if (lines.empty()) continue;
    auto end = spans_.ends.find(sec);
    MEK_CHECK(end != spans_.ends.end(), 101);
    bool newLine;
    size_t at = AfterKeyLine(text_, end->second, newLine);
    edits.push_back(Edit{at, at, (newLine ? std::u16string(le) : std::u16string()) + lines});
  }
  // New sections at the end, after a line end of their own when the text's last line has none.
  std::u16string tail;
  std::vector<const Setting*> done;
  for (const Setting& s : set_) {
    if (s.found != nullptr || tree_.FindSection(s.section.s) != nullptr) continue;
    bool seen = false;
    for (const Setting* d : done) seen = seen || SameName(d->section, s.section.s);
    if (seen) continue;
    done.push_back(&s);
    tail += u"[" + std::u16string(s.section.s) + u"]" + le;
    for (const Setting& k : set_) {
      if (SameName(k.section, s.section.s)) tail += std::u16string(k.key.s) + u"=" + k.value + le;
    }
    tail += le;
  }
  if (!tail.empty()) {
    size_t len = spans_.len;
    if (len > 0 && !LineBreak(text_[len - 1])) tail = le + tail;
    edits.push_back(Edit{len, len, tail});
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.from < b.from; });
  return edits;
}

}  // namespace GbConfig
