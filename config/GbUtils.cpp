// Path splitting, directory locators, reading a whole text file (UTF-8, or Latin-1 when the
// bytes are not well-formed UTF-8 by the editor's rules), patching its bytes, and replacing a
// file in one step without ever leaving a half-written one or a stray temporary file.
#include "GbUtils.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <new>

#include "MekBase.h"

namespace GbUtils {

int32_t ResultOf(int err) {
  switch (err) {
    case 0:
      return ok;
    case EPERM:
    case EACCES:
      return accessDenied;
    case ENOENT:
      return notFound;
    case EIO:
      return ioError;
    case ENOMEM:
      return outOfMemory;
    case EEXIST:
      return existing;
    case ENOTDIR:
    case ENAMETOOLONG:
      return invalidName;
    case ENFILE:
    case ENOSPC:
    case ENOBUFS:
      return noSpace;
    case EROFS:
      return readOnly;
    default:
      return -err;
  }
}

std::u16string ResultText(int32_t res) {
  switch (res) {
    case ok:
      return u"done";
    case invalidName:
      return u"not a valid name, or not a directory on the way";
    case notFound:
      return u"no such file";
    case existing:
      return u"already there";
    case readOnly:
      return u"read-only file system";
    case ioError:
      return u"input/output error";
    case accessDenied:
      return u"access denied, locked, or not a regular file";
    case outOfMemory:
      return u"out of memory";
    case noSpace:
      return u"no space left, or too many open files";
    default:
      return res < 0 ? MekBase::FromBytes(std::strerror(-res)) : u"unknown result";
  }
}

namespace {

// File names are bytes: each character is one byte, so characters above 255 cannot be named.
bool ToPlatform(const char16_t* s, std::string& out) {
  out.clear();
  for (; *s != 0; ++s) {
    if (*s > 255) return false;
    out.push_back(static_cast<char>(*s));
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& sub) {
  if (sub.empty()) return dir;
  if (sub[0] == '/' || dir.empty()) return sub;
  return dir + "/" + sub;
}

// Copies `len` characters of `src` into `dst`, cut to what fits; false when cut.
bool CopyPart(char16_t (&dst)[maxName], const char16_t* src, int len) {
  bool fits = len < maxName;
  if (!fits) len = maxName - 1;
  for (int i = 0; i < len; ++i) dst[i] = src[i];
  dst[len] = 0;
  return fits;
}

// Closes the descriptor, and with it the lock, on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool Cont(unsigned char b) { return b >= 128 && b <= 223; }

// The characters of `b` as UTF-8 up to its first zero, a zero byte or a decoded zero character:
// their count in `len`, the bytes before that zero in `end`. False when the bytes before it are
// malformed (or a sequence gives a value beyond 16 bits, which no character can hold).
bool DecodeUtf8(const unsigned char* b, char16_t* t, size_t& len, size_t& end) {
  size_t i = 0;
  size_t k = 0;
  while (b[i] != 0) {
    unsigned c = b[i];
    unsigned x;
    size_t n;
    if (c < 128) {
      x = c;
      n = 1;
    } else if (c >= 192 && c <= 223) {
      if (!Cont(b[i + 1])) return false;
      x = (c - 192) * 64 + (b[i + 1] - 128u);
      n = 2;
    } else if (c >= 224 && c <= 239) {
      if (!Cont(b[i + 1]) || !Cont(b[i + 2])) return false;
      x = ((c - 224) * 64 + b[i + 1] - 128u) * 64 + b[i + 2] - 128u;
      if (x > 0xFFFF) return false;
      n = 3;
    } else {
      return false;
    }
    if (x == 0) break;  // an over-long zero ends the text as a zero byte does
    t[k++] = static_cast<char16_t>(x);
    i += n;
  }
  t[k] = 0;
  len = k;
  end = i;
  return true;
}

size_t DecodeLatin1(const unsigned char* b, char16_t* t) {
  size_t i = 0;
  for (; b[i] != 0; ++i) t[i] = b[i];
  t[i] = 0;
  return i;
}

// The byte at which character `to` starts, walking well-formed UTF-8 from character `pos` at
// byte `at`.
size_t ByteOf(const unsigned char* b, size_t pos, size_t at, size_t to) {
  for (; pos < to; ++pos) at += b[at] < 128 ? 1 : b[at] < 224 ? 2 : 3;
  return at;
}

// Appends `s` as UTF-8 (each 16-bit unit on its own) or one byte per character; false when a
// character does not fit a byte.
bool Encode(const std::u16string& s, bool latin1, std::string& out) {
  if (!latin1) {
    out += MekBase::ToUtf8(s.c_str());
    return true;
  }
  for (char16_t c : s) {
    if (c > 255) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

Loc Loc::This(const char16_t* sub) const {
  Loc r;
  std::string s;
  r.valid = valid && sub != nullptr && ToPlatform(sub, s);
  r.path = r.valid ? Join(path, s) : path;
  r.res = r.valid ? ok : invalidName;
  return r;
}

std::string Loc::FileName(const char16_t* name) const {
  std::string n;
  if (!ToPlatform(name, n)) return std::string();
  return Join(path, n);
}

Loc NewLoc(const char16_t* path) { return Loc().This(path); }

bool SplitPath(const char16_t* path, char16_t (&dir)[maxName], char16_t (&name)[maxName]) {
  int n = MekBase::Len(path);
  int slash = n - 1;
  while (slash >= 0 && path[slash] != u'/') --slash;
  if (slash < 0) {
    dir[0] = 0;
    return CopyPart(name, path, n);
  }
  bool dirFits = CopyPart(dir, path, slash);
  bool nameFits = CopyPart(name, path + slash + 1, n - slash - 1);
  return dirFits && nameFits;
}

bool ReadTextFile(Loc& loc, const char16_t* name, TextFile& f) {
  MEK_CHECK(name != nullptr && name[0] != 0, 21);
  f = TextFile();
  std::string n;
  if (!loc.valid || MekBase::Len(name) > maxName - 1 || !ToPlatform(name, n) ||
      n.find('/') != std::string::npos) {
    loc.res = invalidName;
    return false;
  }
  std::string file = Join(loc.path, n);

  // Only regular files are read, and reading never waits on a FIFO or a device.
  Fd fd{MekBase::OpenRegular(file.c_str())};
  struct stat st;
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0) {
    loc.res = ResultOf(errno);
    return false;
  }

  // Shared read lock on the whole file, without waiting: a writer's lock refuses at once.
  struct flock lk {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  if (fcntl(fd.fd, F_SETLK, &lk) != 0) {
    loc.res = errno == EAGAIN || errno == EACCES ? accessDenied : ResultOf(errno);
    return false;
  }

  // Decoding never yields more characters than bytes: size + 1 of each is enough.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > (SIZE_MAX / 4) - 1) {
    loc.res = outOfMemory;
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  try {
    f.bytes.resize(size);
  } catch (const std::bad_alloc&) {
    loc.res = outOfMemory;
    return false;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(fd.fd, f.bytes.data() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      loc.res = ResultOf(errno);
      f = TextFile();
      return false;
    }
    if (r == 0) break;  // the file shrank: what was there is the text
    got += static_cast<size_t>(r);
  }
  f.bytes.resize(got);
  Decode(f);
  if (!f.text) {
    loc.res = outOfMemory;
    f = TextFile();
    return false;
  }
  loc.res = f.latin1 ? notFound : ok;  // 2: read, but as Latin-1
  return true;
}

Text ReadText(Loc& loc, const char16_t* name) {
  TextFile f;
  if (!ReadTextFile(loc, name, f)) return nullptr;
  if (f.mark == 0) return std::move(f.text);
  // The mark goes in front again, decoded as the rest was.
  const size_t n = f.latin1 ? markLen : 1;
  Text t(new (std::nothrow) char16_t[n + f.len + 1]);
  if (!t) {
    loc.res = outOfMemory;
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i)
    t[i] = f.latin1 ? static_cast<unsigned char>(byteOrderMark[i]) : char16_t{0xFEFF};
  std::char_traits<char16_t>::copy(t.get() + n, f.text.get(), f.len + 1);
  return t;
}

void Decode(TextFile& f) {
  f.mark = f.bytes.compare(0, markLen, byteOrderMark) == 0 ? markLen : 0;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(f.bytes.c_str()) + f.mark;
  // Decoding never yields more characters than bytes.
  f.text.reset(new (std::nothrow) char16_t[std::char_traits<char>::length(f.bytes.c_str()) + 1]);
  if (!f.text) return;
  size_t end = 0;
  f.latin1 = !DecodeUtf8(b, f.text.get(), f.len, end);
  if (f.latin1) end = f.len = DecodeLatin1(b, f.text.get());
  f.end = f.mark + end;
}

bool Patched(const TextFile& f, const std::vector<GbConfig::Edit>& edits, std::string& out) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(f.bytes.data());
  out.clear();
  out.reserve(f.bytes.size() + 64);
  out.append(f.bytes, 0, f.mark);
  size_t pos = 0, at = f.mark;  // a character of the text and its first byte
  for (const GbConfig::Edit& e : edits) {
    MEK_CHECK(e.from >= pos && e.from <= e.to && e.to <= f.len, 20);
    size_t from = f.latin1 ? f.mark + e.from : ByteOf(b, pos, at, e.from);
    size_t to = f.latin1 ? f.mark + e.to : ByteOf(b, e.from, from, e.to);
    out.append(f.bytes, at, from - at);
    if (!Encode(e.text, f.latin1, out)) return false;
    pos = e.to;
    at = to;
  }
  out.append(f.bytes, at, std::string::npos);
  return true;
}

// ---- plain steps of writing ----

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    } else if (n == 0) {
      errno = EIO;
      return false;
    }
  }
  return true;
}

bool MakeDirs(const std::string& dir, mode_t mode, std::vector<std::string>* made) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    if (dir[i - 1] == '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), mode) == 0) {
      if (made != nullptr) made->push_back(part);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return true;
}

bool SyncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  int err = errno;
  close(fd);
  errno = err;
  return synced;
}

// ---- replacing a file ----

namespace {

// The temporary file of the replace in progress: a fixed buffer, so that a signal handler can
// remove it with nothing but unlink.
char pendingPath[PATH_MAX];
volatile sig_atomic_t pending = 0;

// The terminating signals besides those the trap report handles (interrupt, illegal
// instruction, arithmetic, segmentation and bus faults) and those that cannot be caught.
constexpr int endingSignals[] = {SIGHUP,    SIGQUIT, SIGTRAP, SIGABRT,   SIGUSR1, SIGUSR2,
                                 SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// Removes the pending file, then lets the signal do what it does by default: the handler was
// reset on entry (SA_RESETHAND) and the signal is not blocked (SA_NODEFER).
void EndBySignal(int sig) {
  int err = errno;
  RemovePending();
  raise(sig);
  errno = err;
}

void InstallCleanup() {
  static bool done = false;
  if (done) return;
  done = true;
  MekBase::AtEnd(RemovePending);
  std::vector<int> sigs(std::begin(endingSignals), std::end(endingSignals));
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigs.push_back(s);
  for (int s : sigs) {
    if (MekBase::IsDefault(s)) MekBase::Catch(s, EndBySignal, SA_RESETHAND | SA_NODEFER);
  }
}

// Blocks the signals whose handlers look at the pending file, while it is made or given up.
struct Hold {
  sigset_t old;
  Hold() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
  }
  ~Hold() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Removes the directories MakeDirs made, the deepest first, keeping errno.
void RemoveDirs(const std::vector<std::string>& made) {
  int err = errno;
  for (auto d = made.rbegin(); d != made.rend(); ++d) rmdir(d->c_str());
  errno = err;
}

std::string DirOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// The file that writing `path` replaces: `path` itself, or the end of its chain of symbolic
// links (which need not exist yet). False with errno set.
bool Target(std::string path, std::string& target) {
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      target = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = path;
      return true;
    }
    std::string to(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= to.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    to.resize(static_cast<size_t>(n));
    path = to[0] == '/' ? to : DirOf(path) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes the new file beside `target`, in its directory `dir`, and puts it in place; false
// with errno set, the temporary file gone and the old file untouched.
bool Write(const std::string& target, const std::string& dir, std::string_view bytes) {
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  mode_t mode = exists ? st.st_mode & 07777 : NewFileMode();
  if (exists) {
    // A modder who made the file read-only meant it, also for a process that could write it.
    if ((mode & 0222) == 0) {
      errno = EACCES;
      return false;
    }
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
  }
  std::string tmpl = dir + "/.newXXXXXX";
  if (tmpl.size() >= sizeof pendingPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd;
  {
    Hold hold;
    std::memcpy(pendingPath, tmpl.c_str(), tmpl.size() + 1);
    fd = mkstemp(pendingPath);
    if (fd < 0) return false;
    pending = 1;
  }
  int err = 0;
  // The owner first: changing it may clear the set-user-ID and set-group-ID bits.
  if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()) &&
      fchown(fd, st.st_uid, st.st_gid) != 0) {
    (void)fchown(fd, static_cast<uid_t>(-1), st.st_gid);  // not allowed: saved anyway
  }
  if (fchmod(fd, mode) != 0) err = errno;
  if (err == 0 && !WriteAll(fd, bytes)) err = errno;
  // A failed fsync may have dropped the written pages: the file is given up, never retried.
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(pendingPath, target.c_str()) != 0) err = errno;
  Hold hold;
  if (err != 0) unlink(pendingPath);
  pending = 0;
  errno = err;
  return err == 0;
}

// Writes the new file beside `target` and puts it in place, making its missing directories
// (listed in `made`); false with errno set, the temporary file and those directories gone and
// the old file untouched.
bool Replace(const std::string& target, std::string_view bytes, std::vector<std::string>& made) {
  std::string dir = DirOf(target);
  if (MakeDirs(dir, 0777, &made) && Write(target, dir, bytes)) return true;
  RemoveDirs(made);
  made.clear();
  return false;
}

}  // namespace

void RemovePending() {
  if (pending == 0) return;
  unlink(pendingPath);
  pending = 0;
}

bool WriteText(Loc& loc, const char16_t* name, const std::string& bytes,
               std::vector<std::string>* made) {
  MEK_CHECK(name != nullptr && name[0] != 0, 21);
  std::vector<std::string> dirs;
  std::string n;
  if (!loc.valid || !ToPlatform(name, n) || n.find('/') != std::string::npos) {
    loc.res = invalidName;
    return false;
  }
  InstallCleanup();
  std::string target;
  if (!Target(Join(loc.path.empty() ? "." : loc.path, n), target) ||
      !Replace(target, bytes, dirs)) {
    loc.res = ResultOf(errno);
    return false;
  }
  // The new file is in place; only its directory entry may not be on the disk yet.
  loc.res = SyncDir(DirOf(target)) ? ok : ResultOf(errno);
  if (made != nullptr) *made = std::move(dirs);
  return true;
}

bool WriteFile(Loc& loc, const char16_t* name, std::string_view bytes, int& err) {
  MEK_CHECK(name != nullptr && name[0] != 0, 21);
  err = 0;
  std::string n;
  if (!loc.valid || !ToPlatform(name, n) || n.find('/') != std::string::npos) {
    loc.res = invalidName;
    err = ENAMETOOLONG;
    return false;
  }
  InstallCleanup();
  std::string target;
  struct stat st;
  if (!Target(Join(loc.path.empty() ? "." : loc.path, n), target)) {
    err = errno;
  } else if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Written into, never replaced: a device, a pipe, a terminal (a pipe waits for its reader).
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
    } else {
      if (!WriteAll(fd, bytes)) err = errno;
      close(fd);
    }
  } else if (!Write(target, DirOf(target), bytes)) {
    err = errno;
  } else {
    (void)SyncDir(DirOf(target));  // in place; its directory entry may yet be only in memory
  }
  loc.res = ResultOf(err);
  return err == 0;
}

}  // namespace GbUtils
