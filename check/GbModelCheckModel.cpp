// Checking one model: the directory is loaded into the editor's state by the editor's loader,
// with a report hook that keeps every problem and its place; then the text is read again for
// the slips the loader passes over (names that run over a line end, keys given twice, names it
// never reads, animations without frames), and everything becomes findings in the order of the
// file, each with its line and column.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "GbConfig.h"
#include "GbModelCheck.h"
#include "GbModelEditLoad.h"
#include "MekBase.h"

namespace GbModelCheck {

using namespace GbModelEdit;

namespace {

// ---- what the checker finds itself ----

constexpr const char16_t* unknownSection = u"unknown section";
constexpr const char16_t* unknownKey = u"unknown key";
constexpr const char16_t* didYouMean = u"did you mean ^0?";
constexpr const char16_t* endsBlank = u"the name ends with a blank";
constexpr const char16_t* startsBlank = u"the name starts with a blank";
constexpr const char16_t* outsideSection = u"key before the first section header; not read";
constexpr const char16_t* notReadHere = u"not read: ^0 has no weapon points";
constexpr const char16_t* missingEquals = u"missing '=' after `^0`?";
constexpr const char16_t* missingBracket = u"missing ']' after `^0`?";
constexpr const char16_t* givenAgain = u"given before on line ^0; not read: the one on line ^1 is";
constexpr const char16_t* givenLast = u"given before on line ^0; this value is the one read";
constexpr const char16_t* noFrames = u"the animation has no frames";
constexpr const char16_t* noSection = u" (no section [^0])";
constexpr const char16_t* noFramesKey = u" (no frames key)";
constexpr const char16_t* listsIgnored = u"; its ^1 point lists are not read";
constexpr const char16_t* cantRead = u"cannot read the model directory (^0)";
constexpr const char16_t* longDir = u"model directory name longer than 255 characters";

// One problem as it will be written.
struct Found {
  Found(const char16_t* t, const char16_t* d, bool e, const char16_t* r)
      : text(t), detail(d), error(e), rule(r) {}
  const char16_t* text;
  const char16_t* detail;
  bool error;
  const char16_t* rule;
  std::u16string sec, key;
  bool hasSec = false, hasKey = false;
  int32_t pos = -1;  // its place in the text; -1: none
  int32_t at = -1;   // the place in the key's value, for the column; -1: the key's own
  std::u16string p[3];
  const char16_t* hint = u"";
  std::u16string hintP;  // the hint's ^0
  bool parenHint = false;
  std::u16string reason;  // in place of the detail, when set
};

// The text with "^0" .. "^2" replaced.
std::u16string Subst(const char16_t* t, const std::u16string (&p)[3]) {
  std::u16string out;
  for (const char16_t* c = t; *c != 0; ++c) {
    if (c[0] == u'^' && c[1] >= u'0' && c[1] <= u'2') {
      out += p[c[1] - u'0'];
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

int32_t AnimOf(const std::u16string& name) {
  for (int i = 0; i < numAnims; ++i)
    if (name == animName[i]) return i;
  return -1;
}

bool IsPointsKey(const char16_t* name) {
  for (int w = 0; w < numWeaps; ++w)
    if (MekBase::Equal(PointsKey(w).s, name)) return true;
  return false;
}

bool LineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

bool HasLineBreak(const char16_t* s) {
  for (; *s != 0; ++s)
    if (LineBreak(*s)) return true;
  return false;
}

// Keeps what the loader reports while it loads one model.
struct Collector : ReportHook {
  std::u16string text;
  std::vector<Found> found;
  std::set<std::pair<std::u16string, std::u16string>> looked;
  bool through = true;  // the load read every section it knows
  GbModelSheet::Marks* marks = nullptr;

  void Text(const char16_t* t) override { text = t; }
  void Looked(const char16_t* sec, const char16_t* key) override { looked.emplace(sec, key); }
  void Take(const Report& r) override {
    const ProblemText& t = TextOf(r.what);
    Found f(t.text, t.detail, t.error, t.rule);
    if (r.sec != nullptr) {
      f.sec = r.sec;
      f.hasSec = true;
      if (r.key != nullptr) {
        f.key = r.key;
        f.hasKey = true;
      }
    }
    f.pos = r.pos;
    f.at = r.at;
    for (int i = 0; i < 3; ++i) f.p[i] = r.p[i];
    switch (r.what) {
      case Problem::cantOpen:
      case Problem::cantParse:
      case Problem::notModel:
      case Problem::badVersion:
      case Problem::loadMemory:
        through = false;
        break;
      default:
        break;
    }
    Mark(r);
    found.push_back(std::move(f));
  }

  // The sheet's cells that the report is about.
  void Mark(const Report& r) {
    if (marks == nullptr) return;
    if (r.what == Problem::flagOutside) marks->flag = true;
    const int32_t i = r.sec != nullptr ? AnimOf(r.sec) : -1;
    if (i < 0) return;
    if (r.what == Problem::noTexture) {
      marks->Add(i, 0, anim[i].frames);  // a sheet that does not load: every frame is empty
    } else if (r.to > r.from) {
      marks->Add(i, r.from, r.to);
    }
  }
};

// Bytes of the command line or the system, each one character.
std::u16string Wide(const std::string& s) { return MekBase::FromBytes(s.c_str()); }

Found Warning(const char16_t* text, const char16_t* rule, const GbConfig::Section& sec,
              const GbConfig::Key* key) {
  Found f(text, u"", false, rule);
  f.sec = sec.name.s;
  f.hasSec = true;
  if (key != nullptr) {
    f.key = key->name.s;
    f.hasKey = true;
  }
  f.pos = key != nullptr ? key->pos : sec.pos;
  return f;
}

// What a name that is not known is likely meant to be: the known name it is with its blanks
// taken off, or the one a typing slip away.
void Suggest(Found& f, const std::u16string& name, const std::vector<std::u16string>& known) {
  size_t a = 0, b = name.size();
  while (a < b && GbConfig::Blank(name[a])) ++a;
  while (b > a && GbConfig::Blank(name[b - 1])) --b;
  if ((a > 0 || b < name.size()) &&
      std::find(known.begin(), known.end(), name.substr(a, b - a)) != known.end()) {
    f.hint = b < name.size() ? endsBlank : startsBlank;
    return;
  }
  std::u16string near = Nearest(name, known);
  if (near.empty()) return;
  f.hint = didYouMean;
  f.hintP = near;
}

// ---- the text read again ----

struct Text {
  const std::u16string& t;
  GbConfig::Spans spans;
  std::unique_ptr<GbConfig::Config> tree;
  LineTable lines;

  explicit Text(const std::u16string& text)
      : t(text), tree(GbConfig::Parse(text.c_str(), &spans)), lines(text) {}

  // The item that starts at `pos`, or null.
  const GbConfig::Spans::Item* ItemAt(int32_t pos) const {
    const auto& items = spans.items;
    auto it = std::lower_bound(items.begin(), items.end(), static_cast<size_t>(pos),
                               [](const GbConfig::Spans::Item& i, size_t p) { return i.at < p; });
    return it != items.end() && it->at == static_cast<size_t>(pos) ? &*it : nullptr;
  }

  // Whether the item's name runs over a line end; `shown` is what comes before it, blanks at its
  // end taken off (a header's with its "[").
  bool Broken(const GbConfig::Spans::Item& it, std::u16string& shown) const {
    size_t end = it.at;
    while (end < it.nameEnd && !LineBreak(t[end])) ++end;
    if (end == it.nameEnd) return false;
    while (end > it.at && GbConfig::Blank(t[end - 1])) --end;
    shown = t.substr(it.at, end - it.at);
    return true;
  }
};

// Names that run over a line end: a missing "=" or "]". A parse error inside such a name is told
// on the line where the name starts, as that slip.
void BrokenNames(Collector& c, const Text& x) {
  const GbConfig::Config& tree = *x.tree;
  for (const GbConfig::Spans::Item& it : x.spans.items) {
    std::u16string shown;
    if (!x.Broken(it, shown)) continue;
    const bool inError = tree.res != GbConfig::ok && static_cast<size_t>(tree.pos) >= it.at &&
                         static_cast<size_t>(tree.pos) <= it.nameEnd;
    const char16_t* text = it.header ? missingBracket : missingEquals;
    if (inError) {
      for (Found& f : c.found) {
        if (std::u16string(f.rule) != u"parse-error") continue;
        f.pos = static_cast<int32_t>(it.at);
        f.reason = Subst(text, {shown, u"", u""});
      }
      continue;
    }
    Found f(text, u"", true, it.header ? u"missing-bracket" : u"missing-equals");
    f.pos = static_cast<int32_t>(it.at);
    f.p[0] = shown;
    if (!it.header) {
      f.sec = it.section.s;
      f.hasSec = !HasLineBreak(it.section.s);
    }
    c.found.push_back(std::move(f));
  }
}

// Keys given twice in a section: the loader reads the last.
void GivenTwice(Collector& c, const Text& x) {
  if (x.tree->res != GbConfig::ok) return;
  std::unordered_map<const GbConfig::Key*, std::vector<const GbConfig::Spans::Item*>> byKey;
  for (const GbConfig::Spans::Item& it : x.spans.items)
    if (it.key != nullptr) byKey[it.key].push_back(&it);
  for (const GbConfig::Spans::Item& it : x.spans.items) {
    if (it.key == nullptr) continue;
    const auto& all = byKey[it.key];
    if (all.size() < 2 || all.front() == &it) continue;
    const bool last = all.back() == &it;
    Found f(last ? givenLast : givenAgain, u"", false, u"duplicate-key");
    f.sec = it.section.s;
    f.key = it.key->name.s;
    f.hasSec = f.hasKey = true;
    f.pos = static_cast<int32_t>(it.at);
    f.p[0] = MekBase::IntToText(x.lines.Line(static_cast<int32_t>(all.front()->at)));
    f.p[1] = MekBase::IntToText(x.lines.Line(static_cast<int32_t>(all.back()->at)));
    c.found.push_back(std::move(f));
  }
}

// Keys of the known section `sec` that the loader did not look up; `anim` its animation index,
// -1 for the Model section.
void UnknownKeys(Collector& c, const GbConfig::Section& sec, int32_t i) {
  std::vector<std::u16string> keys;
  for (const auto& [s, k] : c.looked)
    if (s == sec.name.s) keys.push_back(k);
  for (const GbConfig::Key* k = sec.keys.get(); k; k = k->next.get()) {
    if (HasLineBreak(k->name.s)) continue;  // a missing "=", told as such
    if (std::find(keys.begin(), keys.end(), k->name.s) != keys.end()) continue;
    if (i >= 0 && !HasWeapPoints(i) && IsPointsKey(k->name.s)) {
      Found f = Warning(notReadHere, u"points-not-read", sec, k);
      f.p[0] = sec.name.s;
      c.found.push_back(std::move(f));
      continue;
    }
    Found f = Warning(unknownKey, u"unknown-key", sec, k);
    Suggest(f, k->name.s, keys);
    c.found.push_back(std::move(f));
  }
}

void UnknownNames(Collector& c) {
  if (!conf) return;
  std::vector<std::u16string> sections{modelSection};
  for (int i = 0; i < numAnims; ++i) sections.emplace_back(animName[i]);
  for (const GbConfig::Section* sec = conf->sections.get(); sec; sec = sec->next.get()) {
    if (sec->name.s[0] == 0) {
      for (const GbConfig::Key* k = sec->keys.get(); k; k = k->next.get())
        if (!HasLineBreak(k->name.s))
          c.found.push_back(Warning(outsideSection, u"key-before-section", *sec, k));
    } else if (HasLineBreak(sec->name.s)) {
      continue;  // a missing "]", told as such
    } else if (std::find(sections.begin(), sections.end(), sec->name.s) == sections.end()) {
      Found f = Warning(unknownSection, u"unknown-section", *sec, nullptr);
      Suggest(f, sec->name.s, sections);
      c.found.push_back(std::move(f));
    } else if (c.through) {
      // The keys of a known section only once the loader has read them all.
      UnknownKeys(c, *sec, AnimOf(sec->name.s));
    }
  }
}

// Animations without frames, which the editor shows as nothing, with the point lists it then
// does not read.
void NoFrames(Collector& c) {
  if (!c.through || !conf) return;
  for (int32_t i = 0; i < numAnims; ++i) {
    if (anim[i].frames > 0) continue;
    const GbConfig::Section* sec = conf->FindSection(animName[i]);
    Found f(noFrames, sec == nullptr ? noSection : u"", false, u"no-frames");
    f.sec = animName[i];
    f.hasSec = true;
    f.p[0] = animName[i];
    if (sec != nullptr) {
      const GbConfig::Key* frames = sec->FindKey(u"frames");
      f.pos = frames != nullptr ? frames->pos : sec->pos;
      if (frames != nullptr) {
        f.key = u"frames";
        f.hasKey = true;
      } else {
        f.detail = noFramesKey;
      }
      int lists = 0;
      for (int w = 0; w < numWeaps && HasWeapPoints(i); ++w)
        if (sec->FindKey(PointsKey(w).s) != nullptr) ++lists;
      if (lists > 0) {
        f.hint = listsIgnored;
        f.hintP = MekBase::IntToText(lists);
      }
    }
    c.found.push_back(std::move(f));
  }
}

// The finding `f` of the file `file`, its place told by `lines`.
Finding Make(const Where& w, Found& f, const std::u16string& file, const Text* x) {
  Finding g;
  g.file = file;
  g.error = f.error || w.o.werror;
  g.hasSec = f.hasSec;
  g.hasKey = f.hasKey;
  g.sec = f.sec;
  g.key = f.key;
  g.message = Subst(f.text, f.p) + (f.reason.empty() ? Subst(f.detail, f.p) : u": " + f.reason);
  if (f.hint == listsIgnored) {
    g.message += Subst(f.hint, {u"", f.hintP, u""});  // part of the message, not a hint
  } else {
    g.hint = Subst(f.hint, {f.hintP, u"", u""});
  }
  g.parenHint = f.parenHint;
  g.rule = f.rule;
  if (x != nullptr && f.pos >= 0) {
    int32_t place = f.pos;
    if (f.at >= 0) {
      const GbConfig::Spans::Item* it = x->ItemAt(f.pos);
      if (it != nullptr && it->value != GbConfig::Spans::none)
        place = static_cast<int32_t>(it->value) + f.at;
    }
    g.line = x->lines.Line(place);
    g.column = x->lines.Column(place);
  }
  return g;
}

// False (after its finding) when `dir` is not a directory that can be read.
bool Readable(const std::u16string& shown, const std::string& dir, Result& r) {
  struct stat st;
  int err = 0;
  if (stat(dir.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else if (DIR* d = opendir(dir.c_str())) {
    closedir(d);
  } else {
    err = errno;
  }
  if (err == 0) return true;
  r.found.push_back(
      Fault(shown, Subst(cantRead, {Wide(std::strerror(err)), u"", u""}), u"unreadable-directory"));
  r.unusable = true;
  return false;
}

}  // namespace

std::string Where::Absolute(const std::string& p) const {
  if (o.data.empty() || p.empty() || p[0] == '/') return p;
  return here + "/" + p;
}

std::u16string Where::InData(const std::u16string& p) const {
  if (o.data.empty() || p.empty() || p[0] == u'/') return p;
  std::u16string d = Wide(o.data);
  if (d.back() != u'/') d += u'/';
  return d + p;
}

Result LoadGame(const Where& w, TexRef& font, Result& noFont) {
  Collector c;
  SetReportHook(&c);
  SetSpriteNames();
  LoadGameTextures();
  const size_t game = c.found.size();
  font = LoadTexture(fontFile);
  SetReportHook(nullptr);

  bool any = flagTex != nullptr || font != nullptr;
  for (const auto& byDir : weap)
    for (const auto& byState : byDir)
      for (const WeapSprite& s : byState) any = any || s.tex != nullptr;
  Result r;
  if (!any) {
    Found f(u"the game's data is not here: no WEAPONS/, TEXTURES/FLAGBLUE or default font under ^0",
            u"", true, u"no-game-data");
    f.p[0] = w.o.data.empty() ? u"." : Wide(w.o.data);
    f.hint = u"run from the game's directory or give --data DIR";
    f.parenHint = true;
    r.found.push_back(Make(w, f, u"", nullptr));
    return r;
  }
  noFont = Result{};
  for (size_t i = 0; i < c.found.size(); ++i) {
    Found& f = c.found[i];
    f.p[1] = w.InData(f.p[1]);
    std::u16string tried;
    const std::u16string& list = f.p[2];
    for (size_t at = 0;;) {
      size_t next = list.find(u", ", at);
      tried += w.InData(list.substr(at, next - at));
      if (next == std::u16string::npos) break;
      tried += u", ";
      at = next + 2;
    }
    f.p[2] = tried;
    // The font only matters to the sheet, which tells it there.
    (i < game ? r : noFont).found.push_back(Make(w, f, u"", nullptr));
  }
  noFont.unusable = !noFont.found.empty();
  return r;
}

Result CheckModel(const Where& w, const std::string& dir, GbModelSheet::Marks* marks) {
  Result r;
  const std::u16string shown = ShownDir(dir);
  const std::string path = w.Absolute(dir);
  if (!Readable(shown, path, r)) return r;
  EmptyModel();
  if (!MekBase::Copy(srcPath, nameLen, Wide(path).c_str())) {
    srcPath[0] = 0;
    r.found.push_back(Fault(shown, longDir, u"long-directory-name"));
    r.unusable = true;
    return r;
  }

  Collector c;
  c.marks = marks;
  SetReportHook(&c);
  LoadModel();
  SetReportHook(nullptr);
  const Text x(c.text);
  if (!c.text.empty()) {
    BrokenNames(c, x);
    GivenTwice(c, x);
  }
  UnknownNames(c);
  NoFrames(c);

  // In the order of the file, those without a place first.
  std::vector<size_t> order(c.found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return c.found[a].pos < c.found[b].pos; });
  const std::u16string abs = Wide(path), file = shown + u"/TEXT/MODEL.txt";
  r.found.reserve(order.size());
  for (size_t i : order) {
    Found& f = c.found[i];
    if (w.o.quiet && !f.error && !w.o.werror) continue;
    // Sheet paths start with the directory the loader was given.
    if (abs != shown) {
      for (std::u16string& p : f.p)
        for (size_t at = p.find(abs); at != std::u16string::npos;
             at = p.find(abs, at + shown.size()))
          p.replace(at, abs.size(), shown);
    }
    r.found.push_back(Make(w, f, file, &x));
  }
  return r;
}

}  // namespace GbModelCheck
