// The patching save on generated files: the input's first four bytes choose edits in the editor
// and a change made on disk after the load, the rest is MODEL.txt. Whatever they are:
// - the save leaves no temporary file, and a refused save leaves the file as it was;
// - with nothing changed on disk, the saved file parses to the tree a full rewrite gives;
// - every change made on disk survives, or the save is refused (and then only for a key the
//   editor changed too);
// - the bytes outside the written values are those of the file before the save: undoing the
//   written values in the new file gives back the old bytes;
// - an unedited save of a complete file changes no byte.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "GbUtils.h"
#include "MekBase.h"

namespace Fuzz {

namespace {

using namespace GbModelEdit;

constexpr int32_t maxFrames = 2000;  // as in the whole-model target

bool HasPoints(int i) { return i != 2 && i != 3 && i != 9; }

// A small generator for the choices, seeded by the input.
struct Dice {
  uint32_t s;
  uint32_t Next(uint32_t n) {
    s = s * 1103515245u + 12345u;
    return n == 0 ? 0 : (s >> 8) % n;
  }
};

struct Parsed {
  GbUtils::TextFile file;
  std::unique_ptr<GbConfig::Config> tree;
  GbConfig::Spans spans;
};

// The bytes as the editor reads them; `latin1` forces that decoding (-1: as reading decides).
Parsed ParseBytes(const std::string& bytes, int latin1 = -1) {
  Parsed p;
  p.file.bytes = bytes;
  GbUtils::Decode(p.file);
  if (!p.file.text) Fail("out of memory decoding");
  if (latin1 == 1 && !p.file.latin1) {
    // One character a byte, after the mark, up to the first 0 byte (no over-long zero here).
    const size_t mark = p.file.mark, end = std::min(bytes.find('\0'), bytes.size());
    for (size_t i = mark; i < end; ++i)
      p.file.text[i - mark] = static_cast<unsigned char>(bytes[i]);
    p.file.text[end - mark] = 0;
    p.file.len = end - mark;
    p.file.end = end;
    p.file.latin1 = true;
  }
  if (latin1 == 0 && p.file.latin1) Fail("a UTF-8 decoding was asked of malformed bytes");
  p.tree = GbConfig::Parse(p.file.text.get(), &p.spans);
  return p;
}

// The byte at which character `pos` of the file's text starts (an independent walk).
size_t ByteAt(const GbUtils::TextFile& f, size_t pos) {
  if (f.latin1) return f.mark + pos;
  size_t at = f.mark;
  for (size_t i = 0; i < pos; ++i) {
    unsigned char c = static_cast<unsigned char>(f.bytes[at]);
    at += c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
  }
  return at;
}

struct KeyName {
  std::u16string section, key;
  bool operator<(const KeyName& o) const {
    return section != o.section ? section < o.section : key < o.key;
  }
};

// The keys the editor writes: every present point array and the two flag keys.
std::vector<KeyName> EditorKeys() {
  std::vector<KeyName> r;
  for (int i = 0; i < numAnims; ++i)
    for (int w = 0; w < numWeaps; ++w)
      if (!anim[i].weap[w].points.empty())
        r.push_back({animName[i], std::u16string(weapName[w]) + u"_points"});
  r.push_back({u"Model", u"flag_point"});
  r.push_back({u"Model", u"flag_angle"});
  return r;
}

std::u16string ValueOf(const GbConfig::Config& c, const KeyName& k) {
  GbConfig::Value v = c.GetString(k.section.c_str(), k.key.c_str());
  return v ? std::u16string(u"=") + v.get() : u"<absent>";
}

// Every key of either tree whose value differs between them.
std::set<KeyName> Changed(const GbConfig::Config& a, const GbConfig::Config& b) {
  std::set<KeyName> all, r;
  for (const GbConfig::Config* c : {&a, &b})
    for (const GbConfig::Section* s = c->sections.get(); s; s = s->next.get())
      for (const GbConfig::Key* k = s->keys.get(); k; k = k->next.get())
        all.insert({s->name.s, k->name.s});
  for (const KeyName& k : all)
    if (ValueOf(a, k) != ValueOf(b, k)) r.insert(k);
  return r;
}

std::string Dump(const GbConfig::Config& c) {
  std::string s;
  for (const GbConfig::Section* sec = c.sections.get(); sec; sec = sec->next.get()) {
    s += "[" + Show(sec->name.s) + "]\n";
    for (const GbConfig::Key* k = sec->keys.get(); k; k = k->next.get())
      s += Show(k->name.s) + "=" + Show(k->value.get()) + "\n";
  }
  return s;
}

void EditEditor(Dice& d, int count) {
  for (int n = 0; n < count; ++n) {
    uint32_t what = d.Next(6);
    int32_t x = static_cast<int32_t>(d.Next(200)) - 100,
            y = static_cast<int32_t>(d.Next(200)) - 100;
    if (what == 0) {
      flagPoint = Point{x, y};
    } else if (what == 1) {
      flagAngle = x;
    } else {
      int i = static_cast<int>(d.Next(numAnims)), w = static_cast<int>(d.Next(numWeaps));
      Vec<Point>& p = anim[i].weap[w].points;
      if (!p.empty()) p[static_cast<int>(d.Next(static_cast<uint32_t>(p.size())))] = Point{x, y};
    }
  }
}

const char* const keyLines[] = {"frames=4",        "CSaw_points=1:1,2:2", "Flm_points=9:9",
                                "flag_point=1:2",  "flag_angle=5",        "version=2",
                                "[StandAnim]",     "[WalkAnim]",          "resource=X",
                                "HGun_points=3:3", "; changed on disk",   "[Model]"};
const char* const values[] = {"7:7", "1:2,3:4", "0", "3", "-5:6,7:8,9:10", "x"};

// The file on disk after a change made by hand; `gone` when it was removed instead.
std::string ChangeOnDisk(Dice& d, uint32_t kind, const Parsed& base, bool& gone) {
  const std::string& b = base.file.bytes;
  gone = false;
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] == '\n') starts.push_back(i + 1);
  size_t at = starts[d.Next(static_cast<uint32_t>(starts.size()))];
  size_t end = b.find('\n', at);
  end = end == std::string::npos ? b.size() : end + 1;
  std::string line = std::string(keyLines[d.Next(sizeof keyLines / sizeof *keyLines)]) + "\n";
  switch (kind) {
    case 1:  // a line added
      return b.substr(0, at) + line + b.substr(at);
    case 2:  // a line removed
      return b.substr(0, at) + b.substr(end);
    case 3:  // a line replaced
      return b.substr(0, at) + line + b.substr(end);
    case 4:
      gone = true;
      return b;
    case 5: {  // a value of a key the editor writes, or of frames, changed where it stands
      std::vector<KeyName> keys = EditorKeys();
      for (int i = 0; i < numAnims; ++i) keys.push_back({animName[i], u"frames"});
      const KeyName& k = keys[d.Next(static_cast<uint32_t>(keys.size()))];
      const GbConfig::Section* s = base.tree->FindSection(k.section.c_str());
      const GbConfig::Key* key = s ? s->FindKey(k.key.c_str()) : nullptr;
      if (key == nullptr) return b;
      GbConfig::Spans::At v = base.spans.values.at(key);
      size_t from = ByteAt(base.file, v.from), to = ByteAt(base.file, v.to);
      return b.substr(0, from) + values[d.Next(sizeof values / sizeof *values)] + b.substr(to);
    }
    default:
      return b;
  }
}

// The new file with every written value undone: a value the old file held gets the old file's
// bytes back, a key line the save added goes. The old file's bytes come out, but for one line
// end added where the old text's last line had none.
std::string Undone(const Parsed& now, const Parsed& old, bool& addedLineEnd) {
  struct Cut {
    size_t from, to;
    std::string bytes;
  };
  std::vector<Cut> cuts;
  addedLineEnd = false;
  const std::u16string le = GbConfig::LineEnd(old.file.text.get());
  for (const KeyName& k : EditorKeys()) {
    const GbConfig::Section* s = now.tree->FindSection(k.section.c_str());
    const GbConfig::Key* key = s ? s->FindKey(k.key.c_str()) : nullptr;
    if (key == nullptr) continue;
    GbConfig::Spans::At v = now.spans.values.at(key);
    const GbConfig::Section* os = old.tree->FindSection(k.section.c_str());
    const GbConfig::Key* okey = os ? os->FindKey(k.key.c_str()) : nullptr;
    if (okey != nullptr) {
      GbConfig::Spans::At o = old.spans.values.at(okey);
      size_t of = ByteAt(old.file, o.from), ot = ByteAt(old.file, o.to);
      cuts.push_back(
          {ByteAt(now.file, v.from), ByteAt(now.file, v.to), old.file.bytes.substr(of, ot - of)});
    } else {
      // Added as "key=value" and a line end.
      size_t from = v.from - k.key.size() - 1;
      if (now.file.text[from] == 0 ||
          std::u16string(now.file.text.get() + from, k.key.size()) != k.key)
        Fail("an added key " + Show(k.key) + " is not on a line of its own");
      cuts.push_back({ByteAt(now.file, from), ByteAt(now.file, v.to + le.size()), ""});
    }
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.from < b.from; });
  std::string r;
  size_t at = 0;
  for (const Cut& c : cuts) {
    if (c.from < at) Fail("written values overlap");
    r += now.file.bytes.substr(at, c.from - at) + c.bytes;
    at = c.to;
  }
  r += now.file.bytes.substr(at);
  if (r == old.file.bytes) return r;
  // The one line end that goes before lines added after a last line without one.
  std::string leBytes = MekBase::ToUtf8(le.c_str());
  size_t textEnd = old.file.end;
  if (r.compare(0, textEnd, old.file.bytes, 0, textEnd) == 0 &&
      r.compare(textEnd, leBytes.size(), leBytes) == 0 &&
      r.substr(textEnd + leBytes.size()) == old.file.bytes.substr(textEnd)) {
    addedLineEnd = true;
    return old.file.bytes;
  }
  return r;
}

void Reset() {
  for (Anim& a : anim) a = Anim{};
  conf.reset();
  saved = SavedValues{};
  flagPoint = Point{};
  flagAngle = 0;
  curAnim = 0;
  curFrame = 0;
}

}  // namespace

int Save(const uint8_t* data, size_t size) {
  if (size < 4) return -1;
  static const std::string dir = Scratch() + "/save";
  static const std::string textDir = dir + "/TEXT";
  static const std::string file = textDir + "/MODEL.txt";
  static const std::u16string dir16 = MekBase::FromBytes(dir.c_str());
  std::error_code ec;
  std::filesystem::remove_all(textDir, ec);
  std::filesystem::create_directories(textDir, ec);
  const std::string before(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (!WriteBytes(file, reinterpret_cast<const uint8_t*>(before.data()), before.size()))
    Fail("cannot write " + file);
  Parsed base = ParseBytes(before);
  for (int i = 0; i < numAnims; ++i)
    if (HasPoints(i) && base.tree->GetInt(animName[i], u"frames", 0, INT32_MAX, 0) > maxFrames)
      return -1;

  MekBase::Copy(srcPath, nameLen, dir16.c_str());
  Reset();
  LoadModelConfig();
  Dice dice{static_cast<uint32_t>(data[2]) << 8 | data[3]};
  EditEditor(dice, data[0] % 4);
  bool edited = Unsaved();
  bool gone = false;
  uint32_t kind = data[1] % 6;
  std::string disk = kind == 0 ? before : ChangeOnDisk(dice, kind, base, gone);
  if (gone) {
    std::filesystem::remove(file, ec);
  } else if (disk != before) {
    if (!WriteBytes(file, reinterpret_cast<const uint8_t*>(disk.data()), disk.size()))
      Fail("cannot write " + file);
  }
  bool changedOnDisk = gone || disk != before;

  Lines().Clear();
  bool ok = SaveModel();
  std::vector<std::string> lines = Lines().Lines();
  if (!OnlyModelFile(textDir) && !(gone && !ok && std::filesystem::is_empty(textDir)))
    Fail("TEXT/ holds more than MODEL.txt after a save");
  std::string after;
  bool exists = ReadBytes(file, after);

  if (!ok) {
    if (gone ? exists : after != disk) Fail("a refused save changed MODEL.txt");
    if (lines.empty()) Fail("a refused save logged nothing");
    for (const std::string& l : lines) {
      if (l.rfind("error: ", 0) != 0) Fail("a refusal line without \"error: \": " + l);
      if (l.find("changed on disk since it was loaded") != std::string::npos &&
          (!edited || !changedOnDisk))
        Fail("a conflict without edits on both sides: " + l);
    }
    return 0;
  }
  if (!exists) Fail("a save reported success but MODEL.txt is not there");
  if (Unsaved()) Fail("the editor's values are not the baseline after a save");
  const std::string& old = gone ? before : disk;
  Parsed was = ParseBytes(old);
  if (was.tree->res != GbConfig::ok) Fail("a file that does not parse was saved over");
  // The new bytes read as the old ones were: a Latin-1 file stays one byte per character even
  // where the save replaced the only bytes that were not UTF-8.
  Parsed now = ParseBytes(after, was.file.latin1 ? 1 : 0);
  if (now.tree->res != GbConfig::ok)
    Fail("the saved file does not parse (pos " + std::to_string(now.tree->pos) + ")");

  if (!changedOnDisk && Dump(*now.tree) != Dump(*conf))
    Fail("the saved file parses to\n" + Dump(*now.tree) + "where a full rewrite gives\n" +
         Dump(*conf));
  for (const KeyName& k : Changed(*base.tree, *was.tree))
    if (ValueOf(*now.tree, k) != ValueOf(*was.tree, k))
      Fail("the change on disk of [" + Show(k.section) + ":" + Show(k.key) + "] to " +
           Show(ValueOf(*was.tree, k)) + " was lost: the file holds " +
           Show(ValueOf(*now.tree, k)));
  bool addedLineEnd;
  std::string undone = Undone(now, was, addedLineEnd);
  if (undone != old)
    Fail("the bytes outside the written values changed: undone, the new file is\n" +
         Show(MekBase::FromBytes(undone.c_str())) + "\nnot\n" +
         Show(MekBase::FromBytes(old.c_str())));

  // Complete and unedited: every value written already held.
  bool complete = !edited && !changedOnDisk;
  for (const KeyName& k : EditorKeys())
    complete = complete && ValueOf(*was.tree, k) == ValueOf(*conf, k);
  if (complete && after != old) Fail("an unedited save of a complete file changed bytes");
  return 0;
}

}  // namespace Fuzz
