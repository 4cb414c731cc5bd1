// Saving the edited points: they go into the description tree, and the whole tree is written as
// a new MODEL.txt that replaces the old one only once it is safely on the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "config/GbConfig.h"
#include "config/GbUtils.h"
#include "diagnostics/Log.h"
#include "base/MekBase.h"
#include "editor/GbModelEdit.h"

namespace GbModelEdit {

namespace {

constexpr int maxValue = 1023;  // the longest value the loader reads

// ---- point lists ----

void AddInt(std::u16string& buf, int32_t n) { buf += MekBase::IntToText(n); }

// The list "x:y,x:y,..." of n points into buf. A list the loader could not read back is never
// written, so the text stops at the first point past that limit: the writer refuses it, and a
// huge array never becomes an equally huge text.
void AddPointsToString(std::u16string& buf, const Point* p, int n) {
  buf.clear();
  for (int i = 0; i < n && static_cast<int>(buf.size()) <= maxValue; ++i) {
    if (i > 0) buf += u',';
    AddInt(buf, p[i].x);
    buf += u':';
    AddInt(buf, p[i].y);
  }
}

// ---- what the loader reads back ----

bool Blank(char16_t c) { return c >= 1 && c <= 32; }

// The parser drops blanks before a value and ends it at any character from 1 to 13, and an
// empty value would take the next line as its own.
bool ReadsBack(const char16_t* v) {
  if (v == nullptr || v[0] == 0 || Blank(v[0])) return false;
  for (int i = 0; v[i] != 0; ++i) {
    if (v[i] <= 13) return false;
  }
  return true;
}

// True when every value of c can be written and loaded again unchanged; else one log line.
bool Savable(const GbConfig::Config& c) {
  for (const GbConfig::Section* s = c.sections.get(); s; s = s->next.get()) {
    for (const GbConfig::Key* k = s->keys.get(); k; k = k->next.get()) {
      const char16_t* v = k->value.get();
      const char16_t* why = nullptr;
      if (v && MekBase::Len(v) > maxValue) {
        why = u"value longer than 1023 characters, config not saved";
      } else if (!ReadsBack(v)) {
        why = u"value would not read back, config not saved";
      }
      if (why) {
        Log::ParamMsg(u"error: [^0:^1] ", s->name.s, k->name.s, u"");
        Log::String(why);
        Log::Ln();
        return false;
      }
    }
  }
  return true;
}

void LogSaveError(int err) {
  Log::ParamMsg(u"error: unable to save config (^0)",
                MekBase::IntToText(GbUtils::ResultOf(err)).c_str(), u"", u"");
  Log::Ln();
}

// ---- the file being written ----

int out = -1;      // its descriptor
int outErr = 0;    // the first error of a write, 0 while all went well
std::string pend;  // bytes not yet written

constexpr size_t chunk = 8192;

void Flush() {
  size_t done = 0;
  while (outErr == 0 && done < pend.size()) {
    ssize_t n = write(out, pend.data() + done, pend.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      outErr = errno;
    } else if (n == 0) {
      outErr = EIO;
    }
  }
  pend.clear();
}

// The UTF-8 form of s, each 16-bit unit on its own, without the terminator.
void WriteString(const char16_t* s) {
  if (outErr != 0 || s == nullptr || s[0] == 0) return;
  pend += MekBase::ToUtf8(s);
  if (pend.size() >= chunk) Flush();
}

void WriteTree(const GbConfig::Config& c) {
  for (const GbConfig::Section* s = c.sections.get(); s; s = s->next.get()) {
    WriteString(u"[");
    WriteString(s->name.s);
    WriteString(u"]\r\n");
    for (const GbConfig::Key* k = s->keys.get(); k; k = k->next.get()) {
      WriteString(k->name.s);
      WriteString(u"=");
      WriteString(k->value.get());
      WriteString(u"\r\n");
    }
    WriteString(u"\r\n");
  }
  Flush();
}

// ---- the file system ----

// Creates dir and its missing parents, as mkdir -p does; false with errno set.
bool MakeDirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    if (dir[i - 1] == '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The permission bits the saved file gets: those of the file it replaces, or those of a newly
// created file; false with errno set when the old file's status cannot be read.
bool ModeFor(const std::string& file, mode_t& mode) {
  struct stat st;
  if (stat(file.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    return true;
  }
  if (errno != ENOENT) return false;
  mode = NewFileMode();
  return true;
}

bool SyncDir(const std::string& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  int err = errno;
  close(fd);
  errno = err;
  return ok;
}

// Writes the new file beside the old one and puts it in place; on failure the temporary file is
// gone, the old one untouched, and errno tells why.
bool Replace(const GbConfig::Config& c, const std::string& dir, const std::string& file,
             std::string tmp) {
  if (!dir.empty() && !MakeDirs(dir)) return false;
  mode_t mode = 0;
  if (!ModeFor(file, mode)) return false;
  out = mkstemp(tmp.data());
  if (out < 0) return false;

  outErr = 0;
  pend.clear();
  if (fchmod(out, mode) != 0) outErr = errno;
  try {
    WriteTree(c);
  } catch (const std::bad_alloc&) {
    if (outErr == 0) outErr = ENOMEM;
  }
  pend.clear();
  pend.shrink_to_fit();
  // A failed fsync may have dropped the written pages: the file is given up, never retried.
  if (outErr == 0 && fsync(out) != 0) outErr = errno;
  if (close(out) != 0 && outErr == 0) outErr = errno;
  out = -1;
  if (outErr == 0 && rename(tmp.c_str(), file.c_str()) != 0) outErr = errno;
  if (outErr != 0) {
    unlink(tmp.c_str());
    errno = outErr;
    return false;
  }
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
    std::u16string buf;
    GbConfig::Name key;
    for (int i = 0; i < numAnims; ++i) {
      for (int w = 0; w < numWeaps; ++w) {
        const Vec<Point>& p = anim[i].weap[w].points;
        if (p.empty()) continue;
        AddPointsToString(buf, p.data(), p.Length());
        MekBase::Copy(key.s, GbConfig::MaxName, weapName[w]);
        MekBase::Append(key.s, GbConfig::MaxName, u"_points");
        conf->SetString(animName[i], key.s, buf.c_str());
      }
    }
    AddPointsToString(buf, &flagPoint, 1);
    conf->SetString(u"Model", u"flag_point", buf.c_str());
    conf->SetInt(u"Model", u"flag_angle", flagAngle);
  } catch (const std::bad_alloc&) {
    LogSaveError(ENOMEM);
    return false;
  }
  return true;
}

bool WriteConfig(const GbConfig::Config& c, const char16_t* path) {
  if (!Savable(c)) return false;
  char16_t dir[GbUtils::maxName], name[GbUtils::maxName];
  if (!GbUtils::SplitPath(path, dir, name) || name[0] == 0) {
    LogSaveError(ENAMETOOLONG);
    return false;
  }
  // "/MODEL.txt" lies in the root directory, not in the current one.
  if (dir[0] == 0 && path[0] == u'/') MekBase::Copy(dir, GbUtils::maxName, u"/");
  GbUtils::Loc loc = GbUtils::NewLoc(dir);
  if (loc.res != GbUtils::ok) {
    LogSaveError(ENAMETOOLONG);
    return false;
  }
  bool ok = false;
  try {
    std::string file = loc.FileName(name);
    if (file.empty()) {
      LogSaveError(ENAMETOOLONG);
      return false;
    }
    ok = Replace(c, loc.path, file, loc.FileName(u".newXXXXXX"));
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;  // before the temporary file exists
  }
  if (!ok) {
    LogSaveError(errno);
    return false;
  }
  // The new file is in place; only its directory entry may not be on the disk yet.
  if (!SyncDir(loc.path)) {
    LogSaveError(errno);
    return false;
  }
  return true;
}

bool SaveModel() {
  if (!UpdateConfig()) return false;
  std::u16string path(srcPath);
  path += u"/TEXT/MODEL.txt";
  return WriteConfig(*conf, path.c_str());
}

}  // namespace GbModelEdit
