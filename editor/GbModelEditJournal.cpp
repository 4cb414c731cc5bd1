// The recovery journal: while there are unsaved point edits, every change of a point or of the
// flag's angle is appended to a journal outside the model before the next picture shows it, so
// that an editor killed, faulting or losing its display loses at most the edit being made. The
// next start on the model reads it back. One editor at a time holds a model's journal (a lock
// on the file); syncs come at most about once a second.
#include "GbModelEditJournal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <exception>
#include <new>

#include "GbModelEdit.h"
#include "GbUtils.h"
#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"

namespace GbModelEdit {

// ---- the file form ----
//
// "GBMJ", the version (4 bytes), then records: the payload's length and its CRC-32 (4 bytes
// each), then the payload. The first record is the head: kind 1, the model's real path and the
// bytes of MODEL.txt, each after its length. Every other record is kind 2: the time it was made
// (8 bytes), the number of entries (4) and the entries, each the animation, the weapon (1 byte
// each), the frame, x and y (4 bytes each). Numbers are little-endian.

namespace {

constexpr char magic[4] = {'G', 'B', 'M', 'J'};
constexpr uint32_t version = 1;
constexpr uint8_t headKind = 1, editKind = 2;
constexpr size_t frameLen = 8;  // length and checksum before each payload
constexpr size_t entryLen = 14;
constexpr size_t editFixed = 13;  // kind, time, count

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}
uint64_t Get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

uint32_t Crc(const char* p, size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    uInt part = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    c = crc32(c, reinterpret_cast<const Bytef*>(p), part);
    p += part;
    n -= part;
  }
  return static_cast<uint32_t>(c);
}

void Frame(std::string& out, const std::string& payload) {
  Put32(out, static_cast<uint32_t>(payload.size()));
  Put32(out, Crc(payload.data(), payload.size()));
  out += payload;
}

// A record at `at` of `b`: its payload, when it is all there and checks.
enum class Got { ok, cut, bad };
Got Record(const std::string& b, size_t at, size_t& from, size_t& len) {
  if (b.size() - at < frameLen) return Got::cut;
  len = Get32(b.data() + at);
  from = at + frameLen;
  if (b.size() - from < len) return Got::cut;
  return Crc(b.data() + from, len) == Get32(b.data() + at + 4) ? Got::ok : Got::bad;
}

// The head's payload: kind, then the path and the base, each after its length.
bool ReadHead(const char* p, size_t len, std::string& model, std::string& base) {
  if (len < 9 || static_cast<uint8_t>(p[0]) != headKind) return false;
  size_t n = Get32(p + 1);
  if (n > len - 9) return false;
  size_t m = Get32(p + 5 + n);
  if (m != len - 9 - n) return false;
  model.assign(p + 5, n);
  base.assign(p + 9 + n, m);
  return true;
}

bool ReadEdits(const char* p, size_t len, JournalContent& c) {
  if (len < editFixed || static_cast<uint8_t>(p[0]) != editKind) return false;
  uint32_t n = Get32(p + 9);
  if ((len - editFixed) % entryLen != 0 || (len - editFixed) / entryLen != n) return false;
  c.time = static_cast<int64_t>(Get64(p + 1));
  for (const char* e = p + editFixed; e < p + len; e += entryLen) {
    JournalEntry j;
    j.at.anim = static_cast<int8_t>(e[0]);
    j.at.weap = static_cast<int8_t>(e[1]);
    j.at.frame = static_cast<int32_t>(Get32(e + 2));
    j.v.x = static_cast<int32_t>(Get32(e + 6));
    j.v.y = static_cast<int32_t>(Get32(e + 10));
    c.entries.push_back(j);
  }
  ++c.records;
  return true;
}

}  // namespace

const char16_t* JournalFaultText(JournalFault f) {
  switch (f) {
    case JournalFault::cutShort:
      return u"cut short";
    case JournalFault::notJournal:
      return u"not a recovery journal";
    case JournalFault::otherVersion:
      return u"of another version";
    case JournalFault::otherModel:
      return u"of another model";
    case JournalFault::damaged:
      return u"damaged";
    default:
      return u"";
  }
}

std::string JournalHead(const std::string& model, const std::string& base) {
  std::string payload;
  payload.push_back(static_cast<char>(headKind));
  Put32(payload, static_cast<uint32_t>(model.size()));
  payload += model;
  Put32(payload, static_cast<uint32_t>(base.size()));
  payload += base;
  std::string out(magic, sizeof magic);
  Put32(out, version);
  Frame(out, payload);
  return out;
}

std::string JournalRecord(int64_t time, const std::vector<JournalEntry>& entries) {
  std::string payload;
  payload.reserve(editFixed + entryLen * entries.size());
  payload.push_back(static_cast<char>(editKind));
  Put64(payload, static_cast<uint64_t>(time));
  Put32(payload, static_cast<uint32_t>(entries.size()));
  for (const JournalEntry& e : entries) {
    payload.push_back(static_cast<char>(e.at.anim));
    payload.push_back(static_cast<char>(e.at.weap));
    Put32(payload, static_cast<uint32_t>(e.at.frame));
    Put32(payload, static_cast<uint32_t>(e.v.x));
    Put32(payload, static_cast<uint32_t>(e.v.y));
  }
  std::string out;
  Frame(out, payload);
  return out;
}

JournalContent ReadJournal(const std::string& b, const std::string& model) {
  JournalContent c;
  size_t have = b.size() < sizeof magic ? b.size() : sizeof magic;
  if (std::memcmp(b.data(), magic, have) != 0) {
    c.fault = JournalFault::notJournal;
    return c;
  }
  if (b.size() < sizeof magic + 4) {
    c.fault = JournalFault::cutShort;
    return c;
  }
  if (Get32(b.data() + sizeof magic) != version) {
    c.fault = JournalFault::otherVersion;
    return c;
  }
  size_t from = 0, len = 0;
  Got head = Record(b, sizeof magic + 4, from, len);
  if (head != Got::ok || !ReadHead(b.data() + from, len, c.model, c.base)) {
    c.fault = head == Got::cut ? JournalFault::cutShort : JournalFault::damaged;
    return c;
  }
  if (c.model != model) {
    c.fault = JournalFault::otherModel;
    return c;
  }
  for (c.end = from + len; Record(b, c.end, from, len) == Got::ok; c.end = from + len) {
    // A record that checks holds what the editor wrote: one it cannot read is no torn write.
    if (!ReadEdits(b.data() + from, len, c)) {
      c.fault = JournalFault::damaged;
      return c;
    }
  }
  return c;
}

std::string JournalName(const std::string& model) {
  // FNV-1a: the name tells models apart; the head's path is what is checked.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char ch : model) h = (h ^ ch) * 1099511628211ull;
  size_t slash = model.rfind('/');
  std::string last = model.substr(slash == std::string::npos ? 0 : slash + 1, 64);
  for (char& ch : last) {
    bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '-' || ch == '_';
    if (!safe) ch = '_';
  }
  static const char hex[] = "0123456789abcdef";
  std::string name = last.empty() ? "model" : last;
  name += '-';
  for (int i = 15; i >= 0; --i) name += hex[h >> (4 * i) & 0xF];
  return name + ".journal";
}

std::string JournalDir() {
  const char* state = getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/gbmodeledit";
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return std::string();
  return std::string(home) + "/.local/state/gbmodeledit";
}

// ---- the journal of this run ----

namespace {

constexpr uint64_t syncGap = 1000;      // ms: at most one sync per second while edits go on
constexpr size_t rewriteAt = 1u << 20;  // bytes of records past its head: it is written anew

bool on = false;        // journaling in this run
std::string dir, path;  // the journals' directory and this model's journal
std::string model;      // the model directory's real path
int fd = -1;            // the journal in place, held by this editor; -1 when there is none
size_t size = 0;        // its bytes
bool afresh = false;    // write it anew from the state
bool dirty = false;     // written and not yet synced
bool dirDirty = false;  // put in place and its directory not yet synced
bool synced = false;    // lastSync is set
uint64_t lastSync = 0;
bool started = false;  // StartJournal ran: this run keeps journals
bool kept = false;     // the end leaves it for the next start
bool unsaved = false;  // as of the last tick
std::vector<JournalEntry> pending;

std::u16string Text(const std::string& bytes) { return MekBase::FromBytes(bytes.c_str()); }
std::u16string Code(int err) { return MekBase::IntToText(GbUtils::ResultOf(err)); }

// A directory or file that cannot be used: one line, and no journal for the rest of the run.
void GiveUp(int err) {
  Log::ParamMsg(
      u"error: no recovery journal can be kept in ^0 (^1): editing goes on without "
      u"recovery",
      Text(dir).c_str(), Code(err).c_str(), u"");
  Log::Ln();
  on = false;
  pending.clear();
}

void OtherEditor() {
  Log::String(
      u"another editor keeps the recovery journal of this model: it is left alone, and "
      u"this editor keeps none");
  Log::Ln();
  on = false;
  pending.clear();
}

// Holds `f` for this editor; false when another one holds it.
bool Lock(int f) {
  int r;
  do {
    r = flock(f, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// `f` is still the file at `path`: a journal removed or replaced since it was opened is not.
bool StillThere(int f) {
  struct stat a, b;
  return fstat(f, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void Close() {
  if (fd >= 0) close(fd);
  fd = -1;
  size = 0;
  dirty = dirDirty = false;
}

// No unsaved edits: no journal.
void Remove() {
  if (fd >= 0) unlink(path.c_str());  // while it is held, so that no other editor takes it first
  Close();
  afresh = false;
  pending.clear();
}

std::vector<JournalEntry> Differences() {
  std::vector<JournalEntry> d;
  for (int i = 0; i < numAnims; ++i) {
    for (int w = 0; w < numWeaps; ++w) {
      const Vec<Point>& p = anim[i].weap[w].points;
      const Vec<Point>& s = saved.points[i][w];
      for (int f = 0; f < p.Length() && f < s.Length(); ++f) {
        if (!(p[f] == s[f]))
          d.push_back({PointRef{static_cast<int8_t>(i), static_cast<int8_t>(w), f}, p[f]});
      }
    }
  }
  if (!(flagPoint == saved.flagPoint)) d.push_back({PointRef{flagRef, 0, 0}, flagPoint});
  if (flagAngle != saved.flagAngle) d.push_back({PointRef{angleRef, 0, 0}, Point{flagAngle, 0}});
  return d;
}

// Writes the journal anew, the state's differences from the saved values in one record, and puts
// it in place: beside the one this editor holds, or where there is none (never over another
// editor's). It is locked before anyone can see it.
void WriteAnew() {
  // The state directory is the user's alone.
  if (!GbUtils::MakeDirs(dir, 0700)) return GiveUp(errno);
  std::string tmp = dir + "/." + JournalName(model) + ".XXXXXX";
  int f = mkstemp(tmp.data());
  if (f < 0) return GiveUp(errno);
  std::string bytes = JournalHead(model, saved.file.bytes);
  bytes += JournalRecord(time(nullptr), Differences());
  int err = 0;
  if (!Lock(f) || fcntl(f, F_SETFD, FD_CLOEXEC) != 0 || !GbUtils::WriteAll(f, bytes)) err = errno;
  bool taken = false;  // there is a journal that is not this editor's
  if (err == 0 && fd >= 0) {
    if (rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  } else if (err == 0 && link(tmp.c_str(), path.c_str()) != 0) {
    taken = errno == EEXIST;
    if (!taken) err = errno;
  }
  if (err != 0 || fd < 0) unlink(tmp.c_str());
  if (err != 0) {
    close(f);
    return GiveUp(err);
  }
  if (taken) {
    // Another editor's, live or left for the next start: this one leaves it as it is.
    close(f);
    return OtherEditor();
  }
  Close();
  fd = f;
  size = bytes.size();
  dirty = dirDirty = true;
  afresh = false;
  pending.clear();
}

void Append() {
  std::string r = JournalRecord(time(nullptr), pending);
  pending.clear();
  if (!GbUtils::WriteAll(fd, r)) return GiveUp(errno);
  size += r.size();
  dirty = true;
}

void Sync(uint64_t now) {
  if (fdatasync(fd) != 0) return GiveUp(errno);
  if (dirDirty) (void)GbUtils::SyncDir(dir);
  dirty = dirDirty = false;
  synced = true;
  lastSync = now;
}

// The orderly end discards the edits, and so the journal; the other ends keep it.
void End() {
  if (fd < 0) return;
  if (kept) {
    if (dirty) fdatasync(fd);
    return;  // held until the process is gone
  }
  unlink(path.c_str());
  Close();
}

// ---- reading it back ----

// The journal found at the start, held by this editor; -1 when there is none, another editor
// holds it (said), or it cannot be opened.
int Take() {
  for (int tries = 0; tries < 3; ++tries) {
    int f = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (f < 0) return -1;
    if (!Lock(f)) {
      close(f);
      OtherEditor();
      return -1;
    }
    if (StillThere(f)) return f;
    close(f);  // removed or replaced in between: look again
  }
  return -1;
}

bool ReadAll(int f, std::string& out) {
  struct stat st;
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  try {
    out.resize(static_cast<size_t>(st.st_size));
  } catch (const std::exception&) {
    return false;
  }
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = pread(f, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

// Moves an unreadable journal out of the way, kept for a look: "NAME.unreadable", or with a
// number when that is taken.
void SetAside(int f, JournalFault why) {
  std::string to;
  int err = 0;
  for (int n = 0; n < 100; ++n) {
    to = path + ".unreadable" + (n == 0 ? "" : "." + std::to_string(n));
    if (link(path.c_str(), to.c_str()) == 0) break;
    err = errno;
    to.clear();
    if (err != EEXIST) break;
  }
  if (!to.empty()) unlink(path.c_str());
  close(f);
  if (to.empty()) {
    Log::ParamMsg(
        u"recovery journal ^0 cannot be read (^1) and cannot be set aside (^2): its "
        u"edits are not restored",
        Text(path).c_str(), JournalFaultText(why), Code(err).c_str());
    Log::Ln();
    on = false;
    return;
  }
  Log::ParamMsg(u"recovery journal ^0 cannot be read (^1): set aside as ^2", Text(path).c_str(),
                JournalFaultText(why), Text(to).c_str());
  Log::Ln();
}

// While it lives, the loads the journal makes report to nobody: what loading MODEL.txt had to
// say is said already.
struct Quiet : ReportHook {
  ReportHook* was = reportHook;
  Quiet() { SetReportHook(this); }
  ~Quiet() override { SetReportHook(was); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
  void Text(const char16_t*) override {}
  void Take(const Report&) override {}
  void Looked(const char16_t*, const char16_t*) override {}
};

// The state as loaded from the journal's copy of MODEL.txt; false when it does not load.
bool LoadBase(const std::string& base) {
  GbUtils::TextFile file;
  file.bytes = base;
  GbUtils::Decode(file);
  if (!file.text) return false;
  const Quiet quiet;
  return LoadModelText(file) && saved.valid && saved.file.bytes == base;
}

bool Fits(const JournalEntry& e) {
  if (e.at.anim == flagRef || e.at.anim == angleRef) return true;
  if (e.at.anim < 0 || e.at.anim >= numAnims || e.at.weap < 0 || e.at.weap >= numWeaps)
    return false;
  return e.at.frame >= 0 && e.at.frame < anim[e.at.anim].weap[e.at.weap].points.Length();
}

std::u16string When(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  tm local{};
  char buf[32] = "";
  if (localtime_r(&tt, &local) != nullptr) strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return MekBase::FromBytes(buf);
}

// Puts the entries back as one step of the history and says how many points came back.
void Restore(const JournalContent& c) {
  BeginStep(StepKind::other);
  for (const JournalEntry& e : c.entries) {
    if (e.at.anim == angleRef) {
      StoreAngle(e.v.x);
    } else {
      StorePoint(e.at, e.v);
    }
  }
  EndStep();
  GetPosition();
  pending.clear();  // they are in the journal already
  afresh = false;
  int n = static_cast<int>(Differences().size());
  if (n == 0) {
    Remove();
    return;
  }
  Log::ParamMsg(n == 1 ? u"restored ^0 unsaved point edit from ^1 (left Ctrl+O discards it)"
                       : u"restored ^0 unsaved point edits from ^1 (left Ctrl+O discards them)",
                MekBase::IntToText(n).c_str(), When(c.time).c_str(), u"");
  Log::Ln();
}

}  // namespace

void StartJournal() {
  on = false;
  Close();
  started = true;
  kept = unsaved = afresh = synced = false;
  pending.clear();
  dir = JournalDir();
  char real[PATH_MAX];
  std::string src = MekBase::ToBytes(srcPath);
  if (realpath(src.c_str(), real) == nullptr) return;  // no model directory: nothing to edit
  model = real;
  static bool registered = false;
  if (!registered) {
    MekBase::AtEnd(End);
    registered = true;
  }
  on = true;
  if (dir.empty()) return GiveUp(ENOENT);
  path = dir + "/" + JournalName(model);

  int f = Take();
  if (f < 0) return;
  std::string bytes;
  if (!ReadAll(f, bytes)) {
    close(f);
    return GiveUp(errno);
  }
  JournalContent c = ReadJournal(bytes, model);
  if (c.fault != JournalFault::none) return SetAside(f, c.fault);
  fd = f;
  size = c.end;
  if (c.entries.empty()) return Remove();  // made, and ended before its first record was whole

  // The edits were made on the file as it was then: its values are what they change, and what a
  // save merges with the file on disk now.
  bool same = saved.valid && saved.file.bytes == c.base;
  bool fits = same || LoadBase(c.base);
  for (const JournalEntry& e : c.entries) fits = fits && Fits(e);
  if (!fits) {
    fd = -1;
    if (!same) {  // back to the file on disk
      const Quiet quiet;
      LoadModelConfig();
      AfterLoad();
    }
    return SetAside(f, JournalFault::damaged);
  }
  // Records are appended where the complete ones end, not over the head where reading left the
  // file's offset, nor after a record cut short, which would hide them.
  if (lseek(f, static_cast<off_t>(c.end), SEEK_SET) < 0 ||
      ftruncate(f, static_cast<off_t>(c.end)) != 0)
    GiveUp(errno);
  if (!same) AfterLoad();
  Restore(c);
}

bool DropJournal() {
  if (on) Remove();
  return started;
}

void JournalChange(PointRef r, Point v) {
  if (!on) return;
  try {
    pending.push_back(JournalEntry{r, v});
  } catch (const std::bad_alloc&) {
    afresh = true;  // the next record is made from the state
    pending.clear();
  }
}

void JournalAfresh() {
  if (!on) return;
  afresh = true;
  pending.clear();
}

void TickJournal(bool now_unsaved, uint64_t now) {
  unsaved = now_unsaved;
  if (!on) return;
  if (!unsaved) {
    if (fd >= 0 || !pending.empty()) Remove();
    return;
  }
  try {
    if (fd < 0 || afresh || size > saved.file.bytes.size() + rewriteAt) {
      WriteAnew();
    } else if (!pending.empty()) {
      Append();
    }
  } catch (const std::bad_alloc&) {
    GiveUp(ENOMEM);
  }
  if (on && dirty && (!synced || now - lastSync >= syncGap)) {
    // Removed by someone else meanwhile: written anew, so that a crash still finds it.
    if (!StillThere(fd)) {
      Close();
      WriteAnew();
    }
    if (on) Sync(now);
  }
}

const char16_t* KeepJournal() {
  // After a trap the state may be half changed and the heap's lock held: what is written stays.
  if (on && !MekDebug::Trapped() && !pending.empty() && fd >= 0) {
    try {
      Append();
    } catch (const std::bad_alloc&) {
    }
  }
  kept = true;
  if (fd >= 0) return u"unsaved point edits kept for recovery";
  return unsaved || !pending.empty() ? u"unsaved point edits lost" : u"no unsaved point edits";
}

}  // namespace GbModelEdit
