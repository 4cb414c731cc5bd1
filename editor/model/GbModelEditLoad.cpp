// Loading the model description TEXT/MODEL.txt into the editor state: sheet names, frame counts
// and speeds, the weapon points of every frame and the flag; then the textures.
#include "GbModelEditLoad.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "GbConfig.h"
#include "GbUtils.h"
#include "MekBase.h"
#include "MekMemory.h"

namespace GbModelEdit {

namespace {

constexpr int32_t intMin = std::numeric_limits<int32_t>::min();
constexpr int32_t intMax = std::numeric_limits<int32_t>::max();
constexpr int maxCoord = 31;  // characters of one coordinate

// A point list value and the reading position in it.
struct PointReader {
  const char16_t* v;
  int pos = 0;

  // The coordinate from pos up to `stop` or the end; pos ends on the stop character or the end.
  // False when it is not a valid coordinate (empty, too long, not an integer, or followed by
  // blanks): pos then stays on its first character.
  bool Coord(char16_t stop, int32_t& x) {
    int end = pos;
    while (v[end] != 0 && v[end] != stop) ++end;
    int n = end - pos;
    if (n == 0 || n > maxCoord || GbConfig::Blank(v[end - 1])) return false;
    char16_t buf[maxCoord + 1];
    for (int i = 0; i < n; ++i) buf[i] = v[pos + i];
    buf[n] = 0;
    if (!GbConfig::StrToInt(buf, x)) return false;
    pos = end;
    return true;
  }
};

// One point "x:y", or "x" with y 0 at the end of the list; p changes only when the point is
// valid.
bool ParsePoint(PointReader& r, Point& p) {
  Point q;
  if (!r.Coord(u':', q.x)) return false;
  if (r.v[r.pos] == u':') {
    ++r.pos;
    if (!r.Coord(u',', q.y)) return false;
  }
  p = q;
  return true;
}

// The memory the point arrays of this load may still take. Arrays are zeroed when made, so every
// page of them is touched at once: a load counts each array and its copy in the baseline before
// it makes them, against half of what the process may have when the load begins, instead of
// leaving them to the system's out-of-memory killer.
uint64_t pointRoom = 0;

// The bytes the point arrays of `frames` frames take, with their copy in the baseline.
uint64_t PointBytes(int32_t frames) { return uint64_t(frames) * numWeaps * sizeof(Point) * 2; }

void ClampFrame() {
  int32_t frames = anim[curAnim].frames;
  if (curFrame > frames - 1) curFrame = frames - 1;
  if (curFrame < 0) curFrame = 0;
}

// The loader looked `key` up in `sec`, present or not; true when the section has it.
bool Has(const GbConfig::Section* sec, const char16_t* key) {
  if (sec == nullptr) return false;
  reportHook->Looked(sec->name.s, key);
  return sec->FindKey(key) != nullptr;
}

std::u16string Num(int64_t n) { return MekBase::IntToText(n); }

std::u16string PointText(const Point& p) { return Num(p.x) + u":" + Num(p.y); }

bool InCell(const Point& p) { return p.x >= 0 && p.x < cellSize && p.y >= 0 && p.y < cellSize; }

// The ten point arrays of animation i. They are read whole before any is put in place; when they
// do not fit in what the load may still take, or one cannot be allocated, the animation keeps its
// frames and holds no point arrays (its lists are still looked up: they are known keys).
void ReadAnimPoints(int i, const GbConfig::Section* sec) {
  Array<Vec<Point>, numWeaps> pts;
  const uint64_t need = PointBytes(anim[i].frames);
  bool fits = need <= pointRoom;
  for (int w = 0; w < numWeaps && fits; ++w)
    fits = ReadPoints(sec, PointsKey(w).s, pts[w], anim[i].frames);
  if (!fits) {
    // The lists are keys of the format all the same, looked at though not read.
    for (int w = 0; w < numWeaps; ++w) Has(sec, PointsKey(w).s);
    Report r = About(Problem::pointMemory, sec, u"frames");
    r.to = anim[i].frames;
    r.p[0] = Num(anim[i].frames);
    reportHook->Take(r);
    return;
  }
  pointRoom -= need;
  for (int w = 0; w < numWeaps; ++w) {
    GbConfig::Name key = PointsKey(w);
    for (int f = 0; f < pts[w].Length(); ++f) {
      if (InCell(pts[w][f])) continue;
      Report r = About(Problem::outsideCell, sec, key.s);
      r.from = f;
      r.to = f + 1;
      r.p[0] = PointText(pts[w][f]);
      r.p[1] = Num(f);
      reportHook->Take(r);
    }
  }
  for (int w = 0; w < numWeaps; ++w) anim[i].weap[w].points.swap(pts[w]);
}

void ReadAnim(int i) {
  const GbConfig::Section* sec = conf->FindSection(animName[i]);
  Anim& a = anim[i];
  ReadString(sec, u"resource", a.name[0], u"");
  ReadString(sec, u"resource2", a.name[1], u"");
  ReadString(sec, u"mask", a.mask[0], u"");
  ReadString(sec, u"mask2", a.mask[1], u"");
  ReadInteger(sec, u"frames", a.frames, 0, intMax, 0);
  ReadBoolean(sec, u"backanim", a.back, false);
  ReadInteger(sec, u"waitcount", a.wait, 1, intMax, 1);
  a.wait = a.wait / 3 < 1 ? 1 : a.wait / 3;
  if (!HasWeapPoints(i)) return;
  ReadAnimPoints(i, sec);
}

// Steps 2 to 8 of a load, on MODEL.txt as read; false at the first failure, which it has logged.
bool ReadModelText(GbUtils::TextFile& file) {
  reportHook->Text(file.text.get());
  if (file.Cut()) {
    Report r(Problem::zeroByte);
    r.pos = file.len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(file.len);
    r.p[0] = Num(r.pos);
    reportHook->Take(r);
  }
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(file.text.get());
  if (c->res != GbConfig::ok) {
    Report r(Problem::cantParse);
    r.pos = c->pos;
    r.p[0] = Num(c->pos);
    r.p[1] = ParseReason(c->res);
    reportHook->Take(r);
    return false;
  }
  conf = std::move(c);

  const GbConfig::Section* model = conf->FindSection(modelSection);
  if (!model) {
    Tell(Problem::notModel, nullptr, nullptr);
    return false;
  }
  int32_t version = 1;
  ReadInteger(model, u"version", version, intMin, intMax, 1);
  if (version != 1) {
    Tell(Problem::badVersion, model, u"version", Num(version));
    return false;
  }

  Vec<Point> fp;
  if (Has(model, u"flag_point") && ReadPoints(model, u"flag_point", fp, 1)) {
    flagPoint = fp[0];
    if (!InCell(flagPoint)) Tell(Problem::flagOutside, model, u"flag_point", PointText(flagPoint));
  } else {
    flagPoint = Point{32, 16};
  }
  ReadInteger(model, u"flag_angle", flagAngle, intMin, intMax, -20);

  // From here the load replaces every point array and the baseline: the old ones go first, so
  // that the room is measured without them.
  for (int i = 0; i < numAnims; ++i) {
    for (WeapPoints& wp : anim[i].weap) Vec<Point>().swap(wp.points);
    for (Vec<Point>& p : saved.points[i]) Vec<Point>().swap(p);
  }
  pointRoom = MekMemory::Room() / 2;
  for (int i = 0; i < numAnims; ++i) ReadAnim(i);
  KeepBaseline(file);  // saves compare against this file and these values
  return true;
}

// Step 1, then the others.
bool ReadModel() {
  GbUtils::Loc loc = GbUtils::NewLoc(srcPath).This(u"TEXT");
  GbUtils::TextFile file;
  if (loc.res == GbUtils::ok) GbUtils::ReadTextFile(loc, u"MODEL.txt", file);
  if (!file.text) {
    Tell(Problem::cantOpen, nullptr, nullptr, Num(loc.res), GbUtils::ResultText(loc.res));
    return false;
  }
  return ReadModelText(file);
}

// A load, and after it, whatever became of it, the model's sheets from the names then present,
// and with `game` the game's pictures.
template <class F>
bool Load(F read, bool game) {
  bool ok = false;
  try {
    ok = read();
  } catch (const std::bad_alloc&) {
    // Only the tree is large enough to run out here. An animation whose lists were being read
    // holds no arrays, so the state stays consistent.
    Tell(Problem::loadMemory, nullptr, nullptr);
  }
  // The pictures are decoded on helper threads, the textures made from them one after another.
  if (game) SetSpriteNames();
  LoadSheets(game && DecodesAhead() ? GameFiles() : std::vector<std::u16string>{});
  if (game) LoadGameTextures();
  DropAhead();
  ClampFrame();
  return ok;
}

}  // namespace

void SpriteName(int32_t w, int32_t d, int32_t s, FileName& name) {
  MekBase::Copy(name, nameLen, weapName[w]);
  for (char16_t* c = name; *c != 0; ++c) {
    if (*c >= u'a' && *c <= u'z') *c = static_cast<char16_t>(*c - u'a' + u'A');
  }
  if (d == 1) MekBase::Append(name, nameLen, u"_UP");
  if (d == 2) MekBase::Append(name, nameLen, u"_DN");
  if (s == 1) MekBase::Append(name, nameLen, u"_FIRE");
}

void SetSpriteNames() {
  for (int w = 0; w < numWeaps; ++w)
    for (int d = 0; d < numDirs; ++d)
      for (int s = 0; s < numStates; ++s) SpriteName(w, d, s, weap[w][d][s].name);
}

GbConfig::Name PointsKey(int32_t w) {
  GbConfig::Name key;
  MekBase::Copy(key.s, GbConfig::MaxName, weapName[w]);
  MekBase::Append(key.s, GbConfig::MaxName, u"_points");
  return key;
}

void ReadString(const GbConfig::Section* sec, const char16_t* key, char16_t (&s)[nameLen],
                const char16_t* def) {
  MekBase::Copy(s, nameLen, def);
  if (!Has(sec, key)) return;
  GbConfig::Value v = sec->GetString(key);
  if (!v) return;
  // A longer name cannot be held; it is refused rather than cut to some other file's name.
  if (MekBase::Len(v.get()) >= nameLen) {
    s[0] = 0;
    Tell(Problem::longFileName, sec, key);
    return;
  }
  MekBase::Copy(s, nameLen, v.get());
}

void ReadInteger(const GbConfig::Section* sec, const char16_t* key, int32_t& x, int32_t min,
                 int32_t max, int32_t def) {
  x = def;
  if (!Has(sec, key)) return;
  x = sec->GetInt(key, min, max, def);
  // What the reading made of the text, for a reader of the model: the loader goes on either way.
  GbConfig::Value v = sec->GetString(key);
  int32_t raw = 0;
  if (!v) return;
  if (!GbConfig::StrToInt(v.get(), raw)) {
    Tell(Problem::notInteger, sec, key, Num(def));
  } else if (raw != x) {
    Tell(Problem::clamped, sec, key, Num(raw), Num(min) + u" to " + Num(max), Num(x));
  }
}

void ReadBoolean(const GbConfig::Section* sec, const char16_t* key, bool& x, bool def) {
  int32_t n = 0;
  ReadInteger(sec, key, n, intMin, intMax, def ? -1 : 0);
  x = n != 0;
}

PointList ReadList(const char16_t* v, int32_t count) {
  MEK_CHECK(v != nullptr, 20);
  MEK_CHECK(count >= 1, 21);
  PointList l;
  PointReader r{v};
  Point p;
  bool ok = ParsePoint(r, p);
  if (ok) l.points.push_back(p);
  while (ok && l.points.Length() < count && r.v[r.pos] == u',') {
    ++r.pos;
    ok = ParsePoint(r, p);
    if (ok) l.points.push_back(p);
  }
  // After a valid point the position is on a "," or the end of the value.
  l.how = !ok                         ? ListRead::syntax
          : l.points.Length() < count ? ListRead::tooFew
          : r.v[r.pos] != 0           ? ListRead::tooMany
                                      : ListRead::whole;
  l.at = r.pos;
  return l;
}

bool ReadPoints(const GbConfig::Section* sec, const char16_t* key, Vec<Point>& x, int32_t count) {
  MEK_CHECK(count >= 0, 23);
  Vec<Point>().swap(x);
  const bool has = Has(sec, key);
  if (count == 0) return true;
  try {
    Vec<Point>(static_cast<size_t>(count)).swap(x);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (!has) {
    if (sec == nullptr) return true;
    Report r = About(Problem::noPointList, sec, key);
    r.to = count;
    r.p[0] = Num(count);
    reportHook->Take(r);
    return true;
  }
  GbConfig::Value v = sec->GetString(key);
  if (!v) return true;

  PointList l = ReadList(v.get(), count);
  std::copy(l.points.begin(), l.points.end(), x.begin());
  if (l.how == ListRead::whole) return true;
  // Frames from the first point not read on show 0:0.
  const int32_t n = l.points.Length();
  Report rep = About(l.how == ListRead::syntax    ? Problem::pointSyntax
                     : l.how == ListRead::tooMany ? Problem::tooManyPoints
                                                  : Problem::tooFewPoints,
                     sec, key);
  rep.at = l.at;
  if (n < count) {
    rep.from = n;
    rep.to = count;
  }
  rep.p[0] = Num(n);
  rep.p[1] = Num(count);
  rep.p[2] = Num(l.at);
  reportHook->Take(rep);
  return true;
}

void LoadModelConfig() { Load(ReadModel, true); }

void LoadModel() { Load(ReadModel, false); }

bool LoadModelText(GbUtils::TextFile& file) {
  return Load([&file] { return ReadModelText(file); }, true);
}

void StartPictureFiles(std::vector<std::u16string>& sheets, std::vector<std::u16string>& game) {
  sheets.clear();
  game.clear();
  try {
    // The sheets the description names, if it will load; read here without a word to anyone.
    GbUtils::Loc loc = GbUtils::NewLoc(srcPath).This(u"TEXT");
    GbUtils::TextFile file;
    if (loc.res == GbUtils::ok) GbUtils::ReadTextFile(loc, u"MODEL.txt", file);
    std::unique_ptr<GbConfig::Config> c;
    if (file.text) c = GbConfig::Parse(file.text.get());
    const GbConfig::Section* model =
        c && c->res == GbConfig::ok ? c->FindSection(modelSection) : nullptr;
    if (model != nullptr && model->GetInt(u"version", intMin, intMax, 1) == 1) {
      for (int i = 0; i < numAnims; ++i) {
        const GbConfig::Section* sec = c->FindSection(animName[i]);
        if (sec == nullptr) continue;
        for (const char16_t* key : {u"resource", u"resource2", u"mask", u"mask2"}) {
          GbConfig::Value v = sec->FindKey(key) != nullptr ? sec->GetString(key) : nullptr;
          FileName name;
          if (v && MekBase::Len(v.get()) < nameLen && MekBase::Copy(name, nameLen, v.get()) &&
              name[0] != 0)
            sheets.push_back(SheetPath(name));
        }
      }
    }
    // The game's pictures, by the names the load gives them.
    for (int w = 0; w < numWeaps; ++w)
      for (int d = 0; d < numDirs; ++d)
        for (int s = 0; s < numStates; ++s) {
          FileName name;
          SpriteName(w, d, s, name);
          game.push_back(WeapPath(name));
        }
    game.push_back(DataFile(flagFile));
  } catch (const std::bad_alloc&) {
    // What is left out is decoded when the load takes it.
  }
}

}  // namespace GbModelEdit
