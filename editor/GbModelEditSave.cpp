// Saving the edited points. MODEL.txt is read again as it is on disk at that moment, and the
// values the editor writes are patched into it by three-way rules against the baseline (the
// file and the editor's values at the last successful load or save): what the modder changed
// on disk since then survives, or the save is refused. Everything else in the file stays byte
// for byte; the file is replaced in one step.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "GbConfig.h"
#include "GbModelEdit.h"
#include "GbUtils.h"
#include "Log.h"
#include "MekBase.h"

namespace GbModelEdit {

namespace {

// ---- point lists ----

void AddInt(std::u16string& buf, int32_t n) { buf += MekBase::IntToText(n); }

// The list "x:y,x:y,..." of n points into buf. A list the loader could not read back is never
// written, so the text stops at the first point past that limit: the writer refuses it, and a
// huge array never becomes an equally huge text.
void AddPointsToString(std::u16string& buf, const Point* p, int n) {
  buf.clear();
  for (int i = 0; i < n && static_cast<int>(buf.size()) <= GbConfig::maxValue; ++i) {
    if (i > 0) buf += u',';
    AddInt(buf, p[i].x);
    buf += u':';
    AddInt(buf, p[i].y);
  }
}

// ---- what the editor writes ----

// One key the editor writes, with what a full rewrite of the description would give it.
struct Written {
  const char16_t* section = nullptr;
  GbConfig::Name key = {};
  std::u16string value = {};
  bool edited = false;  // the editor's value is not the baseline's
  bool* kept = nullptr;
  bool points = false;         // a weapon's points: the animation's frames on disk matter too
  const Point* pts = nullptr;  // the editor's value: `n` points, or the flag's angle when null
  int32_t n = 0;
};

// Every present point array, animation by animation and weapon by weapon, then the flag point
// and the flag angle: the keys in the order they are set and, when missing, appended.
std::vector<Written> EditorKeys() {
  std::vector<Written> keys;
  for (int i = 0; i < numAnims; ++i) {
    for (int w = 0; w < numWeaps; ++w) {
      const Vec<Point>& p = anim[i].weap[w].points;
      if (p.empty()) continue;
      Written k{.section = animName[i],
                .key = PointsKey(w),
                .edited = !SamePoints(p, saved.points[i][w]),
                .kept = &saved.keptPoints[i][w],
                .points = true,
                .pts = p.data(),
                .n = p.Length()};
      AddPointsToString(k.value, p.data(), p.Length());
      keys.push_back(std::move(k));
    }
  }
  bool pointEdited = flagPoint.x != saved.flagPoint.x || flagPoint.y != saved.flagPoint.y;
  Written fp{.section = u"Model",
             .edited = pointEdited,
             .kept = &saved.keptFlagPoint,
             .pts = &flagPoint,
             .n = 1};
  MekBase::Copy(fp.key.s, GbConfig::MaxName, u"flag_point");
  AddPointsToString(fp.value, &flagPoint, 1);
  keys.push_back(std::move(fp));
  Written fa{.section = u"Model",
             .value = MekBase::IntToText(flagAngle),
             .edited = flagAngle != saved.flagAngle,
             .kept = &saved.keptFlagAngle};
  MekBase::Copy(fa.key.s, GbConfig::MaxName, u"flag_angle");
  keys.push_back(std::move(fa));
  return keys;
}

// What a value on disk holds against the editor's value of its key: that value, whatever its
// spelling; another one; or nothing the loader could read whole.
enum class Holds { same, other, unreadable };

Holds Read(const Written& k, const char16_t* v) {
  if (k.pts == nullptr) {
    int32_t x;
    if (!GbConfig::StrToInt(v, x)) return Holds::unreadable;
    return x == flagAngle ? Holds::same : Holds::other;
  }
  PointList l = ReadList(v, k.n);
  if (l.how == ListRead::syntax) return Holds::unreadable;
  if (l.how != ListRead::whole) return Holds::other;
  return std::equal(l.points.begin(), l.points.end(), k.pts) ? Holds::same : Holds::other;
}

// Whether the editor writes `k` over the value `v` in the file: a missing key is added, and an
// edited one written as shown; an unedited one only when the file's value reads whole as
// another value or is a list of the wrong length. `unreadable` is set for a value kept because
// the loader could not read it.
bool Replaces(const Written& k, const GbConfig::Value& v, bool& unreadable) {
  unreadable = false;
  if (!v) return true;
  Holds h = Read(k, v.get());
  if (h == Holds::same) return false;
  unreadable = h == Holds::unreadable && !k.edited;
  return !unreadable;
}

// ---- messages ----

void LogSaveError(int32_t res) {
  Log::ParamMsg(u"error: unable to save config (^0)", MekBase::IntToText(res).c_str(), u"", u"");
  Log::Ln();
}

void LogKeyRefusal(const Written& k, const char16_t* why) {
  Log::ParamMsg(u"error: [^0:^1] ", k.section, k.key.s, u"");
  Log::String(why);
  Log::Ln();
}

void LogKept(const Written& k) {
  Log::ParamMsg(u"[^0:^1] kept as written: it does not read as ^2", k.section, k.key.s,
                k.pts != nullptr ? u"a point list" : u"an integer");
  Log::Ln();
}

void LogFileRefusal(const std::u16string& name, const char16_t* why) {
  Log::ParamMsg(u"error: ^0 on disk ^1, config not saved", name.c_str(), why, u"");
  Log::Ln();
}

// ---- the file on disk ----

bool SameValue(const GbConfig::Value& a, const GbConfig::Value& b) {
  if (!a || !b) return !a && !b;
  return MekBase::Equal(a.get(), b.get());
}

void CopyFile(const GbUtils::TextFile& from, GbUtils::TextFile& to) {
  to = GbUtils::TextFile();
  to.bytes = from.bytes;
  GbUtils::Decode(to);
  if (!to.text) throw std::bad_alloc();
}

// The file as it is on disk now, or the baseline when it is gone; false after the line saying
// why it cannot be used.
bool ReadDisk(GbUtils::Loc& loc, const std::u16string& name, GbUtils::TextFile& disk) {
  if (!GbUtils::ReadTextFile(loc, name.c_str(), disk)) {
    if (loc.res != GbUtils::notFound) {
      Log::ParamMsg(u"error: ^0 on disk cannot be read (loc.res ^1), config not saved",
                    name.c_str(), MekBase::IntToText(loc.res).c_str(), u"");
      Log::Ln();
      return false;
    }
    CopyFile(saved.file, disk);  // made again from what it held
  }
  return true;
}

// A description the editor can save into: it parses, and its "Model" is version 1.
bool Usable(const GbConfig::Config& d, const std::u16string& name) {
  if (d.res != GbConfig::ok) {
    Log::ParamMsg(u"error: ^0 on disk does not parse (pos =", name.c_str(), u"", u"");
    Log::Int(d.pos);
    Log::String(u"), config not saved");
    Log::Ln();
    return false;
  }
  const GbConfig::Section* model = d.FindSection(u"Model");
  if (model == nullptr) {
    LogFileRefusal(name, u"is not model config");
    return false;
  }
  if (model->GetInt(u"version", INT32_MIN, INT32_MAX, 1) != 1) {
    LogFileRefusal(name, u"has an unsupported model format version");
    return false;
  }
  return true;
}

// The three-way rules, key by key: a value the editor did not change is written where the file
// still holds the baseline's, else the file's stays; a value the editor changed is written
// where the file still holds the baseline's, else it is a conflict. An animation whose frames
// changed on disk gets nothing. Where a value is written, one that already reads as the
// editor's is left as it is, and so is an unedited one that does not read at all (`unread`).
// False after one line per conflict, or the first value that cannot be written; `kept` then
// tells which keys keep the file's value.
bool Merge(std::vector<Written>& keys, const GbConfig::Config& base, const GbConfig::Config& disk,
           GbConfig::Patch& patch, std::vector<bool>& kept, std::vector<const Written*>& unread) {
  bool conflict = false;
  const Written* refused = nullptr;
  const char16_t* why = nullptr;
  for (Written& k : keys) {
    GbConfig::Value b = base.GetString(k.section, k.key.s);
    GbConfig::Value d = disk.GetString(k.section, k.key.s);
    bool frames = k.points && !SameValue(base.GetString(k.section, u"frames"),
                                         disk.GetString(k.section, u"frames"));
    bool changed = *k.kept || !SameValue(b, d);
    kept.push_back(frames || changed);
    if (frames || changed) {
      if (k.edited) {
        LogKeyRefusal(k, frames ? u"frames of the animation changed on disk since it was "
                                  u"loaded, config not saved"
                                : u"changed on disk since it was loaded, config not saved");
        conflict = true;
      }
      continue;
    }
    bool unreadable;
    if (!Replaces(k, d, unreadable)) {
      if (unreadable) unread.push_back(&k);
      continue;
    }
    int32_t r = patch.Set(k.section, k.key.s, k.value.c_str());
    if (r != GbConfig::ok && refused == nullptr) {
      refused = &k;
      why = r == GbConfig::errLongName ? u"value longer than 1023 characters, config not saved"
                                       : u"value would not read back, config not saved";
    }
  }
  if (!conflict && refused != nullptr) LogKeyRefusal(*refused, why);
  return !conflict && refused == nullptr;
}

// The new file is in place: it and the editor's values are the baseline from now on.
void NewBaseline(GbUtils::TextFile& file, const std::vector<Written>& keys,
                 const std::vector<bool>& kept) {
  saved.file = std::move(file);
  for (size_t i = 0; i < keys.size(); ++i) *keys[i].kept = kept[i];
  TakeSavedValues();
}

bool Save(const std::u16string& dir, const std::u16string& name) {
  GbUtils::Loc loc = GbUtils::NewLoc(dir.c_str());
  if (loc.res != GbUtils::ok) {
    LogSaveError(loc.res);
    return false;
  }
  GbUtils::TextFile disk;
  if (!ReadDisk(loc, name, disk)) return false;
  GbConfig::Spans spans;
  std::unique_ptr<GbConfig::Config> d = GbConfig::Parse(disk.text.get(), &spans);
  if (!Usable(*d, name)) return false;
  // Mostly the file is as the last load or save left it: then one tree serves for both.
  std::unique_ptr<GbConfig::Config> b;
  if (disk.bytes != saved.file.bytes) b = GbConfig::Parse(saved.file.text.get());
  const GbConfig::Config& base = b ? *b : *d;

  std::vector<Written> keys = EditorKeys();
  std::vector<bool> kept;
  std::vector<const Written*> unread;
  GbConfig::Patch patch(disk.text.get(), *d, spans);
  if (!Merge(keys, base, *d, patch, kept, unread)) return false;
  GbUtils::TextFile next;  // made before the file is replaced, so that nothing fails after
  if (!GbUtils::Patched(disk, patch.Edits(), next.bytes)) {
    LogSaveError(GbUtils::invalidName);  // a character the file's encoding cannot hold
    return false;
  }
  GbUtils::Decode(next);
  if (!next.text) throw std::bad_alloc();
  std::vector<std::string> made;
  if (!GbUtils::WriteText(loc, name.c_str(), next.bytes, &made)) {
    LogSaveError(loc.res);
    return false;
  }
  for (const Written* k : unread) LogKept(*k);
  // The model's directory was moved or removed since the load: the save is in a new one.
  for (const std::string& path : made) {
    Log::ParamMsg(u"config saved into a directory made again: ^0",
                  MekBase::FromBytes(path.c_str()).c_str(), u"", u"");
    Log::Ln();
  }
  if (loc.res != GbUtils::ok) {
    Log::ParamMsg(u"config saved, but its directory could not be synced (^0)",
                  MekBase::IntToText(loc.res).c_str(), u"", u"");
    Log::Ln();
  }
  NewBaseline(next, keys, kept);
  if (b) WatchSavedMerge();  // the file holds another program's change too
  return true;
}

}  // namespace

bool UpdateConfig() {
  // Writing a tree of only the editor's keys would replace a description that merely failed
  // to load.
  if (!conf) {
    Log::String(u"error: no model description loaded, nothing saved");
    Log::Ln();
    return false;
  }
  try {
    // The tree takes what a save writes: values that read as the editor's, and those the loader
    // could not read, stay as they are.
    bool unreadable;
    for (const Written& k : EditorKeys()) {
      if (Replaces(k, conf->GetString(k.section, k.key.s), unreadable))
        conf->SetString(k.section, k.key.s, k.value.c_str());
    }
  } catch (const std::bad_alloc&) {
    LogSaveError(GbUtils::outOfMemory);
    return false;
  }
  return true;
}

bool WriteConfig(const char16_t* path) {
  if (!saved.valid) {
    Log::String(u"error: no model description loaded, nothing saved");
    Log::Ln();
    return false;
  }
  std::u16string p(path);
  size_t slash = p.rfind(u'/');
  std::u16string dir = slash == std::u16string::npos ? u"" : p.substr(0, slash);
  std::u16string name = slash == std::u16string::npos ? p : p.substr(slash + 1);
  // "/MODEL.txt" lies in the root directory, not in the current one.
  if (dir.empty() && slash == 0) dir = u"/";
  if (name.empty()) {
    LogSaveError(GbUtils::invalidName);
    return false;
  }
  try {
    return Save(dir, name);
  } catch (const std::bad_alloc&) {
    LogSaveError(GbUtils::outOfMemory);
    return false;
  }
}

bool SaveModel() {
  if (!UpdateConfig()) return false;
  std::u16string path(srcPath);
  path += u"/TEXT/MODEL.txt";
  return WriteConfig(path.c_str());
}

}  // namespace GbModelEdit
