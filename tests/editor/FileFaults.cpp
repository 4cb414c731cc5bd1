// rename, fsync and fdatasync of this test binary: they fail as FileFaults asks, else they are the
// C library's.
#include "FileFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

namespace FileFaults {

// Each fault stays set until it is changed or cleared, so it fails repeated calls, not just the
// next one.
int renameErr = 0;
int dirSyncErr = 0;
int dataSyncErr = 0;
int dirSyncs = 0, dataSyncs = 0, renames = 0;

void Clear() { renameErr = dirSyncErr = dataSyncErr = dirSyncs = dataSyncs = renames = 0; }

}  // namespace FileFaults

namespace {

// RTLD_NEXT searches the objects loaded after this one; a plain call by name would find the
// wrapper itself and recurse without end.
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  // Counted before the fault check, so failed attempts count too.
  ++FileFaults::renames;
  if (FileFaults::renameErr != 0) {
    errno = FileFaults::renameErr;
    return -1;
  }
  return real(from, to);
}

extern "C" int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  struct stat st;
  // Regular files, and descriptors that fstat rejects, go straight to the real fsync, uncounted.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ++FileFaults::dirSyncs;
    if (FileFaults::dirSyncErr != 0) {
      errno = FileFaults::dirSyncErr;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = Next<int (*)(int)>("fdatasync");
  ++FileFaults::dataSyncs;
  // Unlike fsync, this applies to whatever descriptor is given.
  if (FileFaults::dataSyncErr != 0) {
    errno = FileFaults::dataSyncErr;
    return -1;
  }
  return real(fd);
}
