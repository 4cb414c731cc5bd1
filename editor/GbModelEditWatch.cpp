// Watching the model's files: what other programs write into the model's TEXT/ and TEXTURES/,
// the game's WEAPONS/ and TEXTURES/ and the font's folder shows without a key pressed. Folders
// are watched, not files, so that a file renamed over another is seen, and so are the folders
// holding them, so that a folder replaced is watched again. Changes come in bursts: once a burst
// has been quiet for quietTime, each picture it changed is loaded again, and MODEL.txt when no
// unsaved point edit would be lost.
#include <errno.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "GbModelEdit.h"
#include "GbUtils.h"
#include "Log.h"
#include "MekBase.h"
#include "MekSDL.h"
#include "MekWatch.h"

namespace GbModelEdit {

namespace {

// A folder watched: one that pictures are loaded from, or one holding such a folder.
struct Folder {
  std::u16string path;  // as the loader's paths have it
  int parent = -1;      // the watched folder holding it; -1: none
  std::u16string name;  // its name there
  int32_t id = -1;      // the service's number while watched
  bool fresh = false;   // watched again since the last burst ended: any entry may be new
  bool told = false;    // the reason it cannot be watched has been logged
};

// A changed entry of a folder, waiting for its burst to end.
struct Pending {
  int folder = 0;
  std::u16string name;
  bool writing = false;  // written into and not closed since
  int64_t last = 0;      // its last change
};

// A file the editor loads, and the slot its picture goes to (none for MODEL.txt).
struct Source {
  std::u16string path;  // before an extension is tried
  TexRef* slot = nullptr;
  int32_t anim = -1;  // a sheet's animation, key and name, for its report
  const char16_t* key = nullptr;
  const FileName* name = nullptr;
};

// What a source's files have been through since the last burst ended.
struct Due {
  bool changed = false;  // a file of it changed, or its folder is new
  bool writing = false;  // one is still open for writing
  bool waits = false;    // ... and has not been quiet for writeGrace yet
};

bool on = false;
std::vector<Folder> folders;
std::vector<Pending> pending;
bool burst = false;  // a change came since the last burst ended
int64_t lastChange = 0;
bool rearm = false;  // folders were lost: they are tried again when the burst ends
// MODEL.txt as it was when its change was last acted on ('-' for absent, '+' and the bytes),
// and the baseline then: the same file seen again is no new change.
std::string seenFile, seenBase;
bool behind = false;  // a save merged a change on disk: MODEL.txt holds what is not shown

const std::u16string modelFile = u"MODEL.txt";

std::string Bytes(const std::u16string& s) { return MekBase::ToBytes(s.c_str()); }

// The folder of a file's path and its entry there: split at the last "/", "." without one.
void Split(const std::u16string& path, std::u16string& dir, std::u16string& entry) {
  size_t s = path.rfind(u'/');
  if (s == std::u16string::npos) {
    dir = u".";
    entry = path;
    return;
  }
  dir = s == 0 ? u"/" : path.substr(0, s);
  entry = path.substr(s + 1);
}

// The folder holding the folder `path`, and its name there; false when no name finds it there.
bool ParentOf(std::u16string path, std::u16string& parent, std::u16string& name) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  Split(path, parent, name);
  return !name.empty() && name != u"." && name != u"..";
}

int FolderAt(const std::u16string& path) {
  for (size_t f = 0; f < folders.size(); ++f) {
    if (folders[f].path == path) return static_cast<int>(f);
  }
  return -1;
}

// The folder at `path`, and `up` of the folders above it; its index.
int AddFolder(const std::u16string& path, int up) {
  int f = FolderAt(path);
  if (f < 0) {
    folders.emplace_back();
    folders.back().path = path;
    f = static_cast<int>(folders.size()) - 1;
  }
  std::u16string parent, name;
  if (up > 0 && folders[f].parent < 0 && ParentOf(path, parent, name)) {
    int p = AddFolder(parent, up - 1);
    folders[f].parent = p;
    folders[f].name = name;
  }
  return f;
}

std::u16string DirOf(const std::u16string& file) {
  std::u16string dir, entry;
  Split(file, dir, entry);
  return dir;
}

// The model's two folders and the model directory's own folder, so that the directory replaced
// is seen; the game's folders (in the data directory) and the one holding them.
void Lay() {
  folders.clear();
  const std::u16string model(srcPath);
  AddFolder(model + u"/TEXT", 2);
  AddFolder(model + u"/TEXTURES", 2);
  AddFolder(DirOf(DataFile(weapFolder) + u"x"), 1);
  AddFolder(DirOf(DataFile(flagFile)), 1);
  AddFolder(DirOf(DataFile(fontFile)), 1);
}

Source Picture(const std::u16string& path, TexRef& slot) {
  return Source{path, &slot, -1, nullptr, nullptr};
}

// Every file the editor loads, MODEL.txt first.
std::vector<Source> Sources() {
  std::vector<Source> s;
  s.push_back(
      Source{std::u16string(srcPath) + u"/TEXT/" + modelFile, nullptr, -1, nullptr, nullptr});
  for (int32_t i = 0; i < numAnims; ++i) {
    Anim& an = anim[i];
    auto sheet = [&](const char16_t* key, const FileName& n, TexRef& slot) {
      if (n[0] != 0) s.push_back(Source{SheetPath(n), &slot, i, key, &n});
    };
    sheet(u"resource", an.name[0], an.a[0]);
    sheet(u"resource2", an.name[1], an.a[1]);
    sheet(u"mask", an.mask[0], an.m[0]);
    sheet(u"mask2", an.mask[1], an.m[1]);
  }
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) s.push_back(Picture(WeapPath(ws.name), ws.tex));
  s.push_back(Picture(DataFile(flagFile), flagTex));
  s.push_back(Picture(DataFile(fontFile), font));
  return s;
}

// Calls f(folder, entry) for each file that source s may be loaded from.
template <class F>
void ForFiles(const Source& s, F f) {
  std::u16string dir, entry;
  if (s.slot == nullptr) {
    Split(s.path, dir, entry);
    f(FolderAt(dir), entry);
    return;
  }
  for (const char16_t* ext : pictureExts) {
    Split(s.path + ext, dir, entry);
    f(FolderAt(dir), entry);
  }
}

// A file in folder f of that name is one the editor loads.
bool Loaded(int f, const std::u16string& entry) {
  for (const Source& s : Sources()) {
    bool hit = false;
    ForFiles(s, [&](int g, const std::u16string& e) { hit = hit || (g == f && e == entry); });
    if (hit) return true;
  }
  return false;
}

bool Shared(int32_t id) {
  for (const Folder& d : folders) {
    if (d.id == id) return true;
  }
  return false;
}

// The system's reason, for a reader of the log.
const char16_t* Reason(int err) {
  switch (err) {
    case ENOSPC:
      return u"the system's limit of watches is reached";
    case EMFILE:
    case ENFILE:
      return u"the limit of watching programs or of open files is reached";
    case ENOMEM:
      return u"not enough memory";
    case EACCES:
      return u"permission denied";
    default:
      return u"the system refused";
  }
}

void TellRefusal(const std::u16string& what, int err) {
  Log::ParamMsg(u"unable to watch ^0: ^1 (^2)", what.c_str(), Reason(err),
                MekBase::IntToText(err).c_str());
  Log::Ln();
}

// The folder is not watched any more, nor anything under it (which may now be elsewhere).
void Lose(int f) {
  const int32_t id = folders[f].id;
  folders[f].id = -1;
  if (id >= 0 && !Shared(id)) MekWatch::Remove(id);
  rearm = true;
  for (size_t g = 0; g < folders.size(); ++g) {
    if (folders[g].parent == f) Lose(static_cast<int>(g));
  }
}

// The service's number for the folder at f's path now, or -1. A folder that does not exist is
// watched once its parent says it is there; one that cannot be watched is told once.
int32_t Watch(int f) {
  int err = 0;
  const int32_t id = MekWatch::Add(Bytes(folders[f].path).c_str(), err);
  if (id < 0 && err != ENOENT && err != ENOTDIR && !folders[f].told) {
    folders[f].told = true;
    TellRefusal(u"'" + folders[f].path + u"'", err);
  }
  return id;
}

// Watches folder f, if it is not, and what it holds of ours; `fresh`: any entry may be new.
void Arm(int f, bool fresh) {
  if (folders[f].id < 0) {
    const int32_t id = Watch(f);
    if (id < 0) return;
    folders[f].id = id;
    folders[f].fresh = fresh;
  }
  for (size_t g = 0; g < folders.size(); ++g) {
    if (folders[g].parent == f) Arm(static_cast<int>(g), fresh);
  }
}

// Its parent says something happened to folder f: the same number for its path means it is the
// same folder; another is a new one, watched at once, so that what is written into it from now
// on is seen.
void Rewatch(int f) {
  const int32_t id = Watch(f);
  if (id >= 0 && id == folders[f].id) return;
  Lose(f);
  if (id < 0) return;
  folders[f].id = id;
  folders[f].fresh = true;
  Arm(f, true);
}

void Changed(int64_t at) {
  burst = true;
  lastChange = at;
}

void Note(int f, const std::u16string& entry, const MekWatch::Change& c) {
  Pending* p = nullptr;
  for (Pending& q : pending) {
    if (q.folder == f && q.name == entry) p = &q;
  }
  if (p == nullptr) {
    pending.push_back(Pending{f, entry, false, 0});
    p = &pending.back();
  }
  p->writing = c.what == MekWatch::What::writing;
  p->last = c.at;
  Changed(c.at);
}

void Take(const MekWatch::Change& c) {
  if (c.what == MekWatch::What::overflow) {
    // Changes were lost: every folder is watched again and counts as new.
    for (size_t f = 0; f < folders.size(); ++f) Lose(static_cast<int>(f));
    Changed(c.at);
    return;
  }
  if (c.folder < 0) return;
  std::vector<int> hit;  // a folder watched under two paths has one number
  for (size_t f = 0; f < folders.size(); ++f) {
    if (folders[f].id == c.folder) hit.push_back(static_cast<int>(f));
  }
  const std::u16string entry = MekBase::FromBytes(c.name.c_str());
  for (int f : hit) {
    if (c.what == MekWatch::What::lost) {
      Lose(f);
      Changed(c.at);
      continue;
    }
    // A folder of ours made, moved in, removed or moved away.
    for (size_t g = 0; g < folders.size(); ++g) {
      if (folders[g].parent != f || folders[g].name != entry) continue;
      if (c.what == MekWatch::What::gone) {
        Lose(static_cast<int>(g));
      } else {
        Rewatch(static_cast<int>(g));
      }
      Changed(c.at);
    }
    if (Loaded(f, entry)) Note(f, entry, c);
  }
}

Due DueOf(const Source& s, int64_t now) {
  Due d;
  ForFiles(s, [&](int f, const std::u16string& entry) {
    if (f < 0) return;
    if (folders[f].fresh) d.changed = true;
    for (const Pending& p : pending) {
      if (p.folder != f || p.name != entry) continue;
      d.changed = true;
      if (p.writing) {
        d.writing = true;
        if (now < p.last + writeGrace) d.waits = true;
      }
    }
  });
  return d;
}

// Source s loaded again; a sheet within what the model's other sheets leave of their budget.
// One that does not load keeps its picture, and is told unless it is still being written: then
// its close brings it back.
bool Reload(const Source& s, bool writing) {
  std::u16string tried;
  PixelBudget room(SheetRoom(s.slot));
  TexRef t = TryTexture(s.path.c_str(), tried, s.anim >= 0 ? &room : nullptr);
  if (t) {
    *s.slot = std::move(t);
    if (s.anim >= 0) CheckSheet(s.anim, s.key, *s.name, *s.slot);
    return true;
  }
  if (!writing) {
    Tell(Problem::noTexture, s.anim >= 0 ? SheetSection(s.anim) : nullptr, s.key, u"", s.path,
         tried);
  }
  return false;
}

// MODEL.txt changed: loaded in place, unless that would lose unsaved point edits. True when it
// was loaded (and with it every picture of the model).
bool ModelChanged() {
  GbUtils::Loc loc = GbUtils::NewLoc(srcPath).This(u"TEXT");
  GbUtils::TextFile disk;
  const bool read = loc.res == GbUtils::ok && GbUtils::ReadTextFile(loc, modelFile.c_str(), disk);
  const std::string now = read ? '+' + disk.bytes : std::string("-");
  const std::string base = saved.valid ? '+' + saved.file.bytes : std::string("-");
  if (!behind && (now == base || (now == seenFile && base == seenBase))) return false;  // known
  if (behind && now == base && Unsaved()) return false;  // edited since: the next save says
  seenFile = now;
  seenBase = base;
  if (!read) {
    Tell(Problem::cantOpen, nullptr, nullptr, MekBase::IntToText(loc.res),
         GbUtils::ResultText(loc.res));
    return false;
  }
  if (Unsaved()) {
    Log::String(
        u"MODEL.txt changed on disk: your unsaved point edits are kept; a save merges them with "
        u"it");
    Log::Ln();
    return false;
  }
  Log::String(u"MODEL.txt changed on disk: reloaded");
  Log::Ln();
  behind = false;
  // As left Ctrl+O loads, from the bytes just compared: the selection and the view stay where
  // they are.
  LoadModelText(disk);
  AfterLoad();
  return true;
}

// The burst is over: what it changed is loaded again, what is still being written waits.
bool Settle(int64_t now) {
  burst = false;
  if (rearm) {
    rearm = false;
    for (size_t f = 0; f < folders.size(); ++f) Arm(static_cast<int>(f), true);
  }
  std::vector<Source> sources = Sources();
  bool shown = false;
  const Due model = DueOf(sources[0], now);
  bool all = model.changed && !model.waits && ModelChanged();
  if (all) sources = Sources();  // the names may be new
  // A load of the description has just loaded every picture but the font. The others that are
  // due are decoded ahead together, then loaded again in turn.
  std::vector<Due> due(sources.size());
  std::vector<std::u16string> ahead;
  for (size_t i = 1; i < sources.size(); ++i) {
    if (all && sources[i].slot != &font) continue;
    due[i] = DueOf(sources[i], now);
    if (due[i].changed && !due[i].waits) ahead.push_back(sources[i].path);
  }
  DecodeAhead(ahead);
  for (size_t i = 1; i < sources.size(); ++i) {
    if (due[i].changed && !due[i].waits) shown = Reload(sources[i], due[i].writing) || shown;
  }
  DropAhead();
  std::erase_if(pending,
                [now](const Pending& p) { return !p.writing || now >= p.last + writeGrace; });
  for (Folder& f : folders) f.fresh = false;
  return shown || all;
}

// When the next burst ends, or a file being written has waited long enough; -1: nothing waits.
int64_t NextDue() {
  if (burst || rearm) return lastChange + quietTime;
  int64_t due = -1;
  for (const Pending& p : pending) {
    if (due < 0 || p.last + writeGrace < due) due = p.last + writeGrace;
  }
  return due;
}

void Forget() {
  folders.clear();
  pending.clear();
  burst = rearm = behind = false;
  seenFile.clear();
  seenBase.clear();
}

void WakeLoop() { MekSDL::Wake(); }

}  // namespace

void SetWatching(bool want) {
  if (want == on) return;
  if (!want) {
    MekWatch::Close();
    Forget();
    on = false;
    Log::String(u"watching the model's files: off");
    Log::Ln();
    return;
  }
  int err = 0;
  if (!MekWatch::Open(WakeLoop, err)) {
    TellRefusal(u"the model's files", err);
    return;
  }
  on = true;
  Log::String(u"watching the model's files: on");
  Log::Ln();
  WatchModelAgain();
}

bool Watching() { return on; }

void WatchModelAgain() {
  if (!on) return;
  for (Folder& f : folders) {
    if (f.id >= 0) MekWatch::Remove(f.id);
  }
  Forget();
  Lay();
  for (size_t f = 0; f < folders.size(); ++f) Arm(static_cast<int>(f), false);
}

void WatchSavedMerge() {
  if (!on) return;
  behind = true;
  // A change of MODEL.txt now, as the save's own write is: the end of its burst loads the file.
  MekWatch::Change c;
  c.at = MekWatch::Now();
  std::u16string dir, entry;
  Split(std::u16string(srcPath) + u"/TEXT/" + modelFile, dir, entry);
  const int f = FolderAt(dir);
  if (f >= 0) Note(f, entry, c);
}

bool WatchStep() {
  if (!on) return false;
  try {
    std::vector<MekWatch::Change> got;
    MekWatch::Take(got);
    for (const MekWatch::Change& c : got) Take(c);
    const int64_t due = NextDue();
    const int64_t now = MekWatch::Now();
    if (due < 0 || now < due) return false;
    return Settle(now);
  } catch (const std::bad_alloc&) {
    // What was taken is lost: every folder counts as new once memory is back.
    for (size_t f = 0; f < folders.size(); ++f) Lose(static_cast<int>(f));
    return false;
  }
}

uint32_t WatchWait(uint32_t longest) {
  if (!on) return longest;
  const int64_t due = NextDue();
  if (due < 0) return longest;
  const int64_t left = due - MekWatch::Now();
  if (left <= 0) return 0;
  return left < longest ? static_cast<uint32_t>(left) : longest;
}

}  // namespace GbModelEdit
