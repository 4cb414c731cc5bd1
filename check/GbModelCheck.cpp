// Checking models: each directory is loaded into the editor's state by the editor's loader, with
// a report hook that keeps every problem and its place; then the names the loader never read are
// looked for, and everything is written one line each, in the order of the file.
#include "GbModelCheck.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "GbModelEditLoad.h"
#include "GbModelSheet.h"
#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"

namespace GbModelCheck {

using namespace GbModelEdit;

namespace {

// ---- what the checker finds itself: names the loader never reads ----

constexpr const char16_t* unknownSection = u"unknown section";
constexpr const char16_t* unknownKey = u"unknown key";
constexpr const char16_t* didYouMean = u"; did you mean ^0?";
constexpr const char16_t* outsideSection = u"key before the first section header; not read";
constexpr const char16_t* notReadHere = u"not read: ^0 has no weapon points";

// One problem as it will be written.
struct Found {
  Found(const char16_t* t, const char16_t* d, bool e, bool g = false)
      : text(t), detail(d), error(e), global(g) {}
  const char16_t* text;
  const char16_t* detail;
  bool error;
  bool global;  // about the working directory's pictures, not about the model
  std::u16string sec, key;
  bool hasSec = false, hasKey = false;
  int32_t pos = -1;
  std::u16string p[3];
};

// Keeps what the loader reports while it loads one model.
struct Collector : ReportHook {
  std::u16string text;
  std::vector<Found> found;
  std::set<std::pair<std::u16string, std::u16string>> looked;
  bool through = true;  // the load read every section it knows

  void Text(const char16_t* t) override { text = t; }
  void Looked(const char16_t* sec, const char16_t* key) override { looked.emplace(sec, key); }
  void Take(const Report& r) override {
    const ProblemText& t = TextOf(r.what);
    Found f(t.text, t.detail, t.error, r.what == Problem::noTexture && r.sec == nullptr);
    if (r.sec != nullptr) {
      f.sec = r.sec;
      f.hasSec = true;
      if (r.key != nullptr) {
        f.key = r.key;
        f.hasKey = true;
      }
    }
    f.pos = r.pos;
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
    found.push_back(std::move(f));
  }
};

// Bytes of the command line or the system, each one character.
std::u16string Wide(const std::string& s) { return MekBase::FromBytes(s.c_str()); }

// ---- unknown names ----

Found Warning(const char16_t* text, const GbConfig::Section& sec, const GbConfig::Key* key) {
  Found f(text, u"", false);
  f.sec = sec.name.s;
  f.hasSec = true;
  if (key != nullptr) {
    f.key = key->name.s;
    f.hasKey = true;
  }
  f.pos = key != nullptr ? key->pos : sec.pos;
  return f;
}

// A typing slip gets the name it was meant to be.
void Suggest(Found& f, const std::u16string& name, const std::vector<std::u16string>& known) {
  std::u16string near = Nearest(name, known);
  if (near.empty()) return;
  f.detail = didYouMean;
  f.p[0] = near;
}

int32_t AnimOf(const char16_t* name) {
  for (int i = 0; i < numAnims; ++i)
    if (MekBase::Equal(animName[i], name)) return i;
  return -1;
}

bool IsPointsKey(const char16_t* name) {
  for (int w = 0; w < numWeaps; ++w)
    if (MekBase::Equal(PointsKey(w).s, name)) return true;
  return false;
}

// Keys of the known section `sec` that the loader did not look up; `anim` its animation index,
// -1 for the Model section.
void UnknownKeys(Collector& c, const GbConfig::Section& sec, int32_t anim) {
  std::vector<std::u16string> keys;
  for (const auto& [s, k] : c.looked)
    if (s == sec.name.s) keys.push_back(k);
  for (const GbConfig::Key* k = sec.keys.get(); k; k = k->next.get()) {
    if (std::find(keys.begin(), keys.end(), k->name.s) != keys.end()) continue;
    if (anim >= 0 && !HasWeapPoints(anim) && IsPointsKey(k->name.s)) {
      Found f = Warning(notReadHere, sec, k);
      f.p[0] = sec.name.s;
      c.found.push_back(std::move(f));
      continue;
    }
    Found f = Warning(unknownKey, sec, k);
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
        c.found.push_back(Warning(outsideSection, *sec, k));
    } else if (std::find(sections.begin(), sections.end(), sec->name.s) == sections.end()) {
      Found f = Warning(unknownSection, *sec, nullptr);
      Suggest(f, sec->name.s, sections);
      c.found.push_back(std::move(f));
    } else if (c.through) {
      // The keys of a known section only once the loader has read them all.
      UnknownKeys(c, *sec, AnimOf(sec->name.s));
    }
  }
}

// ---- writing ----

struct Checker {
  Checker(const Options& opts, const std::u16string& name) : o(opts), prog(name) {}
  const Options& o;
  std::u16string prog;
  std::string here;  // the working directory the command line's paths are relative to
  int status = clean;
  std::set<std::u16string> globalsShown;  // each missing picture of the working directory once

  void Raise(int s) { status = std::max(status, s); }

  // Paths as the user gave them: with --data the loader works from the data directory, with the
  // model directories made absolute.
  std::string Absolute(const std::string& p) const {
    if (o.data.empty() || p.empty() || p[0] == '/') return p;
    return here + "/" + p;
  }

  std::u16string InData(const std::u16string& p) const {
    if (o.data.empty() || p.empty() || p[0] == u'/') return p;
    std::u16string d = Wide(o.data);
    if (d.back() != u'/') d += u'/';
    return d + p;
  }

  // The names tried for a picture of the working directory, each as the user finds it.
  std::u16string TriedInData(const std::u16string& list) const {
    std::u16string out;
    size_t at = 0;
    for (;;) {
      size_t next = list.find(u", ", at);
      out += InData(list.substr(at, next - at));
      if (next == std::u16string::npos) break;
      out += u", ";
      at = next + 2;
    }
    return out;
  }

  void Write(const std::u16string& where, const Found& f, int32_t line) {
    bool error = f.error || o.werror;
    if (o.quiet && !error) return;
    if (error) Raise(faulty);
    std::u16string head = where;
    if (line > 0) head += u":" + MekBase::IntToText(line);
    head += error ? u": error: " : u": warning: ";
    if (f.hasSec) {
      head += u"[" + f.sec;
      if (f.hasKey) head += u":" + f.key;
      head += u"] ";
    }
    Log::String(head.c_str());
    Log::ParamMsg(f.text, f.p[0].c_str(), f.p[1].c_str(), f.p[2].c_str());
    Log::ParamMsg(f.detail, f.p[0].c_str(), f.p[1].c_str(), f.p[2].c_str());
    Log::Ln();
  }

  void Fail(const std::u16string& where, const char16_t* text, const std::u16string& p0) {
    Found f(text, u"", true);
    f.p[0] = p0;
    Write(where, f, 0);
  }

  // False (after its line) when `dir` is not a directory that can be read.
  bool Readable(const std::u16string& shown, const std::string& dir) {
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
    Fail(shown, u"cannot read the model directory (^0)", Wide(std::strerror(err)));
    return false;
  }

  // Loads and checks one model directory; true when it could be loaded at all.
  bool Model(const std::string& dir) {
    std::string shownDir = dir;
    while (shownDir.size() > 1 && shownDir.back() == '/') shownDir.pop_back();
    const std::u16string shown = Wide(shownDir);
    const std::u16string file = shown + u"/TEXT/MODEL.txt";
    const std::string path = Absolute(dir);
    if (!Readable(shown, path)) {
      Raise(unusable);
      return false;
    }
    EmptyModel();
    if (!MekBase::Copy(srcPath, nameLen, Wide(path).c_str())) {
      srcPath[0] = 0;
      Fail(shown, u"model directory name longer than 255 characters", u"");
      Raise(unusable);
      return false;
    }

    Collector c;
    SetReportHook(&c);
    LoadModelConfig();
    UnknownNames(c);
    SetReportHook(nullptr);
    WriteAll(c, file, Wide(path), shown);
    return true;
  }

  // The problems of one model in the order of its file, those without a place first. `abs` is
  // the model directory as the loader was given it, `rel` as the user did.
  void WriteAll(Collector& c, const std::u16string& file, const std::u16string& abs,
                const std::u16string& rel) {
    std::stable_sort(c.found.begin(), c.found.end(),
                     [](const Found& a, const Found& b) { return a.pos < b.pos; });
    for (Found& f : c.found) {
      if (f.global) {
        if (globalsShown.insert(f.p[1]).second) WriteGlobal(f);
        continue;
      }
      // Sheet paths start with the directory the loader was given.
      if (abs != rel) {
        for (std::u16string& p : f.p)
          for (size_t at = p.find(abs); at != std::u16string::npos;
               at = p.find(abs, at + rel.size()))
            p.replace(at, abs.size(), rel);
      }
      Write(file, f, f.pos >= 0 ? LineOf(c.text, f.pos) : 0);
    }
  }

  // A picture of the working directory that does not load, under the program's name.
  void WriteGlobal(Found& f) {
    f.p[1] = InData(f.p[1]);
    f.p[2] = TriedInData(f.p[2]);
    Write(prog, f, 0);
  }

  // The font, which only the sheet needs.
  TexRef Font() {
    Collector c;
    SetReportHook(&c);
    TexRef font = LoadTexture(u"default");
    SetReportHook(nullptr);
    for (Found& f : c.found) WriteGlobal(f);
    return font;
  }

  void Sheet() {
    TexRef font = Font();
    if (!font) {
      Raise(unusable);
      return;
    }
    std::u16string out = Wide(o.sheet);
    std::string title = o.dirs[0];
    while (title.size() > 1 && title.back() == '/') title.pop_back();
    std::u16string err =
        GbModelSheet::Write(Wide(Absolute(o.sheet)).c_str(), Wide(title), *font, o.weapon, o.scale);
    if (!err.empty()) {
      Fail(out, u"^0", err);
      Raise(unusable);
    }
  }

  int Go() {
    if (!o.data.empty()) {
      char buf[PATH_MAX];
      if (getcwd(buf, sizeof buf) == nullptr || chdir(o.data.c_str()) != 0) {
        Fail(Wide(o.data), u"cannot enter the data directory (^0)", Wide(std::strerror(errno)));
        return unusable;
      }
      here = buf;
    }
    // Pictures become pixels in memory; nothing is made for GL.
    makeTexture = KeepPixels;
    bool loaded = true;
    for (const std::string& d : o.dirs) loaded = Model(d) && loaded;
    if (!o.sheet.empty() && loaded) Sheet();
    return status;
  }
};

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameFolded(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Damerau-Levenshtein distance (adjacent swaps count one) of two names, case folded.
int Distance(const std::u16string& a, const std::u16string& b) {
  auto fold = Fold;
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      int cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// True when args[i] is the option `opt`, its value in `v`: "--opt VALUE" or "--opt=VALUE"; ""
// when there is none.
bool Value(const std::vector<std::string>& args, size_t& i, const std::string& opt,
           std::string& v) {
  const std::string& a = args[i];
  if (a == opt) {
    v = i + 1 < args.size() ? args[++i] : "";
    return true;
  }
  if (a.compare(0, opt.size() + 1, opt + "=") == 0) {
    v = a.substr(opt.size() + 1);
    return true;
  }
  return false;
}

// What is wrong with the command line, as one line; always false.
bool Complain(const std::u16string& what, const std::u16string& p0) {
  Log::ParamMsg(what.c_str(), p0.c_str(), u"", u"");
  Log::Ln();
  return false;
}

}  // namespace

int32_t LineOf(const std::u16string& text, int32_t pos) {
  int32_t line = 1;
  const size_t end = std::min(text.size(), static_cast<size_t>(std::max(pos, 0)));
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
      ++line;
  }
  return line;
}

std::u16string Nearest(const std::u16string& name, const std::vector<std::u16string>& known) {
  const int limit = std::min(2, std::max(1, static_cast<int>(name.size()) / 4));
  std::u16string best;
  int bestD = limit + 1;
  for (const std::u16string& k : known) {
    int d = Distance(name, k);
    if (d < bestD && k != name) {
      best = k;
      bestD = d;
    }
  }
  return best;
}

bool ParseArgs(const std::vector<std::string>& args, Options& o) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    if (!options || a.empty() || a[0] != '-' || a == "-") {
      o.dirs.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--werror") {
      o.werror = true;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
      return true;
    } else if (Value(args, i, "--data", v)) {
      if (v.empty()) return Complain(u"--data needs a directory", u"");
      o.data = v;
    } else if (Value(args, i, "--sheet", v)) {
      if (v.empty()) return Complain(u"--sheet needs a file name", u"");
      o.sheet = v;
    } else if (Value(args, i, "--weapon", v)) {
      o.weapon = noWeap;
      std::u16string names;
      for (int w = 0; w < numWeaps; ++w) {
        if (SameFolded(Wide(v), weapName[w])) o.weapon = w;
        names += (w > 0 ? u", " : u"") + std::u16string(weapName[w]);
      }
      if (o.weapon == noWeap) return Complain(u"--weapon takes one of ^0", names);
    } else if (Value(args, i, "--scale", v)) {
      int32_t n = 0;
      if (!GbConfig::StrToInt(Wide(v).c_str(), n) || n < 1 || n > GbModelSheet::maxScale)
        return Complain(u"--scale takes a whole number from 1 to ^0",
                        MekBase::IntToText(GbModelSheet::maxScale));
      o.scale = n;
    } else {
      return Complain(u"unknown option ^0", Wide(a));
    }
  }
  if (o.dirs.empty()) return Complain(u"no model directory given", u"");
  if (!o.sheet.empty() && o.dirs.size() != 1)
    return Complain(u"--sheet draws one model: give one model directory", u"");
  if (o.sheet.empty() && (o.weapon != noWeap || o.scale != 2))
    return Complain(u"--weapon and --scale are options of --sheet", u"");
  return true;
}

void Usage(const std::u16string& prog) {
  Log::ParamMsg(u"usage: ^0 [--werror] [--quiet] [--data DIR] MODELDIR...", prog.c_str(), u"", u"");
  Log::Ln();
  Log::ParamMsg(u"       ^0 --sheet OUT.png [--weapon NAME] [--scale N] [--data DIR] MODELDIR",
                prog.c_str(), u"", u"");
  Log::Ln();
}

int Run(const Options& o, const std::u16string& prog) {
  Checker c(o, prog);
  return c.Go();
}

void Main() {
  // Entered again after a trap report: that run is over.
  if (MekDebug::Trapped()) MekBase::End(faulty);
  std::u16string prog = MekBase::argc > 0 && MekBase::argv != nullptr && MekBase::argv[0] != nullptr
                            ? MekBase::FromBytes(MekBase::argv[0])
                            : u"gbmodelcheck";
  std::vector<std::string> args;
  for (int i = 1; i < MekBase::argc; ++i) args.emplace_back(MekBase::argv[i]);
  Options o;
  if (!ParseArgs(args, o)) {
    Usage(prog);
    MekBase::End(unusable);
  }
  if (o.help) {
    Usage(prog);
    MekBase::End(clean);
  }
  MekBase::End(Run(o, prog));
}

}  // namespace GbModelCheck
