// Path splitting, directory locators, and reading a whole text file: UTF-8, or Latin-1 when the
// bytes are not well-formed UTF-8 by the editor's rules.
#include "config/GbUtils.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "base/MekBase.h"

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

// The characters of `b` up to its first 0 byte as UTF-8; false when the bytes are malformed
// (or a sequence gives a value beyond 16 bits, which no character can hold).
bool DecodeUtf8(const unsigned char* b, char16_t* t) {
  size_t i = 0;
  size_t k = 0;
  while (b[i] != 0) {
    unsigned c = b[i];
    unsigned x;
    if (c < 128) {
      x = c;
      i += 1;
    } else if (c >= 192 && c <= 223) {
      if (!Cont(b[i + 1])) return false;
      x = (c - 192) * 64 + (b[i + 1] - 128u);
      i += 2;
    } else if (c >= 224 && c <= 239) {
      if (!Cont(b[i + 1]) || !Cont(b[i + 2])) return false;
      x = ((c - 224) * 64 + b[i + 1] - 128u) * 64 + b[i + 2] - 128u;
      if (x > 0xFFFF) return false;
      i += 3;
    } else {
      return false;
    }
    t[k++] = static_cast<char16_t>(x);
  }
  t[k] = 0;
  return true;
}

void DecodeLatin1(const unsigned char* b, char16_t* t) {
  size_t i = 0;
  for (; b[i] != 0; ++i) t[i] = b[i];
  t[i] = 0;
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

Text ReadText(Loc& loc, const char16_t* name) {
  MEK_CHECK(name != nullptr && name[0] != 0, 21);
  std::string n;
  if (!loc.valid || MekBase::Len(name) > maxName - 1 || !ToPlatform(name, n) ||
      n.find('/') != std::string::npos) {
    loc.res = invalidName;
    return nullptr;
  }
  std::string file = Join(loc.path, n);

  // Only regular files are read: a FIFO or a device is refused before it is even opened, and
  // the open itself never waits (O_NONBLOCK) should the name change in between.
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    loc.res = ResultOf(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    loc.res = accessDenied;
    return nullptr;
  }
  Fd f{-1};
  do {
    f.fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (f.fd < 0 && errno == EINTR);
  if (f.fd < 0) {
    loc.res = ResultOf(errno);
    return nullptr;
  }
  if (fstat(f.fd, &st) != 0) {
    loc.res = ResultOf(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    loc.res = accessDenied;
    return nullptr;
  }

  // Shared read lock on the whole file, without waiting: a writer's lock refuses at once.
  struct flock lk {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  if (fcntl(f.fd, F_SETLK, &lk) != 0) {
    loc.res = errno == EAGAIN || errno == EACCES ? accessDenied : ResultOf(errno);
    return nullptr;
  }

  // Decoding never yields more characters than bytes: size + 1 of each is enough.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > (SIZE_MAX / 4) - 1) {
    loc.res = outOfMemory;
    return nullptr;
  }
  size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size + 1]);
  Text text(new (std::nothrow) char16_t[size + 1]);
  if (!bytes || !text) {
    loc.res = outOfMemory;
    return nullptr;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(f.fd, bytes.get() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      loc.res = ResultOf(errno);
      return nullptr;
    }
    if (r == 0) break;  // the file shrank: what was there is the text
    got += static_cast<size_t>(r);
  }
  bytes[got] = 0;

  if (DecodeUtf8(bytes.get(), text.get())) {
    loc.res = ok;
  } else {
    DecodeLatin1(bytes.get(), text.get());
    loc.res = notFound;  // read, but as Latin-1
  }
  return text;
}

}  // namespace GbUtils
