// A whole model directory whose MODEL.txt is the input: LoadModelConfig keeps the state
// consistent whatever the text, logs one line per picture it could not load, and a save never
// loses the file: it is either left exactly as it was, or it loads back into the same state and
// the same description tree.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "GbUtils.h"
#include "MekBase.h"

namespace Fuzz {

namespace {

using namespace GbModelEdit;

// Frame counts above this make ten arrays per animation that only cost time here; the model
// tests cover counts that do not fit in memory.
constexpr int32_t maxFrames = 2000;

bool HasPoints(int i) { return i != 2 && i != 3 && i != 9; }

std::string DumpTree(const GbConfig::Config* c) {
  if (c == nullptr) return "<no tree>";
  std::string s;
  for (const GbConfig::Section* sec = c->sections.get(); sec; sec = sec->next.get()) {
    s += "[" + Show(sec->name.s) + "]\n";
    for (const GbConfig::Key* k = sec->keys.get(); k; k = k->next.get())
      s += Show(k->name.s) + "=" + Show(k->value.get()) + "\n";
  }
  return s;
}

std::string DumpState() {
  std::string s;
  for (int i = 0; i < numAnims; ++i) {
    const Anim& a = anim[i];
    s += Show(animName[i]) + ": " + Show(a.name[0]) + " " + Show(a.name[1]) + " " +
         Show(a.mask[0]) + " " + Show(a.mask[1]) + " frames " + std::to_string(a.frames) +
         " back " + std::to_string(a.back) + " wait " + std::to_string(a.wait) + "\n";
    for (int w = 0; w < numWeaps; ++w) {
      if (a.weap[w].points.empty()) continue;
      s += "  " + Show(weapName[w]) + ":";
      for (const Point& p : a.weap[w].points)
        s += " " + std::to_string(p.x) + ":" + std::to_string(p.y);
      s += "\n";
    }
  }
  s += "flag " + std::to_string(flagPoint.x) + ":" + std::to_string(flagPoint.y) + " angle " +
       std::to_string(flagAngle) + "\n";
  return s;
}

void Reset(int shown) {
  for (Anim& a : anim) a = Anim{};
  conf.reset();
  flagPoint = Point{};
  flagAngle = 0;
  curAnim = shown;
  curFrame = 1000;  // past the end of every animation here: a load brings it back
}

int NameCount() {
  int n = 0;
  for (const Anim& a : anim)
    n += (a.name[0][0] != 0) + (a.name[1][0] != 0) + (a.mask[0][0] != 0) + (a.mask[1][0] != 0);
  return n;
}

// What every load leaves, whatever the text.
void CheckState(const std::string& what) {
  for (int i = 0; i < numAnims; ++i) {
    const Anim& a = anim[i];
    for (const FileName* n : {&a.name[0], &a.name[1], &a.mask[0], &a.mask[1]})
      if (MekBase::Len(*n) >= nameLen) Fail(what + ": a sheet name without its end");
    if (a.frames < 0) Fail(what + ": " + std::to_string(a.frames) + " frames");
    for (int w = 0; w < numWeaps; ++w) {
      size_t n = a.weap[w].points.size();
      if (n != 0 && (!HasPoints(i) || n != static_cast<size_t>(a.frames)))
        Fail(what + ": " + Show(animName[i]) + " " + Show(weapName[w]) + " holds " +
             std::to_string(n) + " points for " + std::to_string(a.frames) + " frames");
    }
  }
  int32_t last = anim[curAnim].frames > 0 ? anim[curAnim].frames - 1 : 0;
  if (curFrame < 0 || curFrame > last)
    Fail(what + ": frame " + std::to_string(curFrame) + " outside 0 to " + std::to_string(last));
  if (!Lines().Partial().empty()) Fail(what + ": unfinished log line " + Lines().Partial());
  // One line for each picture that did not load: every named sheet, 60 weapon sprites, the flag.
  int textures = 0;
  for (const std::string& l : Lines().Lines())
    if (l.rfind("unable to load texture '", 0) == 0) ++textures;
  int expected = NameCount() + numWeaps * numDirs * numStates + 1;
  if (textures != expected)
    Fail(what + ": " + std::to_string(textures) + " texture lines, expected " +
         std::to_string(expected));
}

// The tree of `bytes` read one byte per character, up to the first zero byte.
std::string TreeAsLatin1(const std::string& bytes) {
  std::u16string t;
  for (size_t i = 0; i < bytes.size() && bytes[i] != 0; ++i)
    t.push_back(static_cast<unsigned char>(bytes[i]));
  return DumpTree(GbConfig::Parse(t.c_str()).get());
}

bool Loaded() {
  if (!conf) return false;
  const GbConfig::Section* m = conf->FindSection(u"Model");
  return m != nullptr && m->GetInt(u"version", INT32_MIN, INT32_MAX, 1) == 1;
}

}  // namespace

int Model(const uint8_t* data, size_t size) {
  static const std::string dir = Scratch() + "/model";
  static const std::string textDir = dir + "/TEXT";
  static const std::string file = textDir + "/MODEL.txt";
  static const std::u16string dir16 = MekBase::FromBytes(dir.c_str());
  std::error_code ec;
  std::filesystem::create_directories(textDir, ec);
  if (!WriteBytes(file, data, size)) Fail("cannot write " + file);
  std::string before(reinterpret_cast<const char*>(data), size);

  bool latin1;
  {
    GbUtils::Loc loc = GbUtils::NewLoc(MekBase::FromBytes(textDir.c_str()).c_str());
    GbUtils::Text text = GbUtils::ReadText(loc, u"MODEL.txt");
    if (!text) Fail("cannot read " + file);
    latin1 = loc.res == GbUtils::notFound;
    std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(text.get());
    for (int i = 0; i < numAnims; ++i)
      if (HasPoints(i) && c->GetInt(animName[i], u"frames", 0, INT32_MAX, 0) > maxFrames) return -1;
  }

  MekBase::Copy(srcPath, nameLen, dir16.c_str());
  Reset(static_cast<int>(size % numAnims));
  Lines().Clear();
  LoadModelConfig();
  CheckState("load");
  bool loaded = Loaded();
  std::string state = DumpState();

  // The save key: the points into the tree, then the tree into the file.
  Lines().Clear();
  bool saved = SaveModel();
  if (saved && !conf) Fail("a save without a tree reported success");
  std::string tree = DumpTree(conf.get());
  if (!OnlyModelFile(textDir)) Fail("TEXT/ holds more than MODEL.txt after a save");

  std::string after;
  if (!ReadBytes(file, after)) Fail("MODEL.txt is gone after a save");
  if (!saved) {
    if (after != before) Fail("a save that failed changed MODEL.txt");
    if (Lines().Lines().size() != 1)
      Fail("a save that failed logged " + std::to_string(Lines().Lines().size()) + " lines");
    return 0;
  }

  // The saved file loads back into the same tree and, after a full load, the same state. A
  // Latin-1 file whose only bytes that were not UTF-8 lay in values the save replaced reads as
  // UTF-8 afterwards: its bytes are then compared as read in Latin-1.
  Reset(static_cast<int>(size % numAnims));
  Lines().Clear();
  LoadModelConfig();
  CheckState("reload");
  GbUtils::TextFile now;
  now.bytes = after;
  GbUtils::Decode(now);
  bool flipped = latin1 && !now.latin1;
  std::string reloaded = flipped ? TreeAsLatin1(after) : DumpTree(conf.get());
  if (reloaded != tree) Fail("the saved tree\n" + tree + "loaded back as\n" + reloaded);
  if (loaded && !flipped && DumpState() != state)
    Fail("the saved state\n" + state + "loaded back as\n" + DumpState());
  return 0;
}

}  // namespace Fuzz
