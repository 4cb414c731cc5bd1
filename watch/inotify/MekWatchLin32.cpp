// The folder watch service on inotify. Folders are watched, not files: programs replace a file
// by renaming a new one over it, which a watch on the old file would never see.
#include "MekWatchLin32.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "MekBase.h"
#include "MekDebug.h"

namespace MekWatchLin32 {

namespace {

using MekWatch::Change;
using MekWatch::What;

// What is asked of every watch: the entries' changes, the folder's own end, folders only, and
// nothing of files that were removed while still open (temporary files).
constexpr uint32_t entryEvents =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
constexpr uint32_t watchMask =
    entryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Changes kept for Take; past that they are dropped, and Take says so with one overflow.
constexpr size_t maxWaiting = size_t{1} << 16;

Hook theHook;
int fd = -1;      // the inotify instance, while open
int stopFd = -1;  // tells the thread to end
pthread_t reader;
bool started = false;  // `reader` runs
void (*wakeUp)() = nullptr;

// Shared with the thread, under `lock`.
std::mutex lock;
std::vector<Change> waiting;
bool overflowed = false;
bool woken = false;  // a wake-up was sent and nothing has been taken since

int64_t Clock() { return static_cast<int64_t>(MekBase::MonotonicMs()); }

// One system event as a change; false for what is not one.
bool Translate(const inotify_event& e, int64_t now, Change& c) {
  c = Change{};
  c.folder = e.wd;
  c.at = now;
  c.dir = (e.mask & IN_ISDIR) != 0;
  if (e.mask & IN_Q_OVERFLOW) {
    c.folder = -1;
    c.what = What::overflow;
    return true;
  }
  if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    c.what = What::lost;
    return true;
  }
  if (e.len > 0) c.name.assign(e.name, strnlen(e.name, e.len));
  if (e.mask & IN_CREATE) {
    c.what = c.dir ? What::written : What::writing;
  } else if (e.mask & IN_MODIFY) {
    c.what = What::writing;
  } else if (e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)) {
    c.what = What::written;
  } else if (e.mask & (IN_DELETE | IN_MOVED_FROM)) {
    c.what = What::gone;
  } else {
    return false;
  }
  return true;
}

// Reads everything the instance holds now, then hands it over and wakes the program once.
void ReadAll() {
  alignas(inotify_event) char buf[16 * 1024];
  std::vector<Change> got;
  for (;;) {
    ssize_t len = read(fd, buf, sizeof buf);
    if (len <= 0) break;  // EAGAIN: all read
    const int64_t now = Clock();
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      Change c;
      if (Translate(*e, now, c)) got.push_back(std::move(c));
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (got.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(lock);
    for (Change& c : got) {
      if (waiting.size() >= maxWaiting) {
        overflowed = true;
        break;
      }
      waiting.push_back(std::move(c));
    }
    wake = !woken;
    woken = true;
  }
  if (wake && wakeUp != nullptr) wakeUp();
}

void* Run(void*) {
  pthread_setname_np(pthread_self(), threadName);
  pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    if (p[1].revents != 0) return nullptr;
    if (p[0].revents & POLLIN) {
      try {
        ReadAll();
      } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> g(lock);
        overflowed = true;  // what was read is lost: anything may have changed
      }
    }
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return nullptr;
  }
}

// Tells the thread to end; true when it was told.
bool Stop() {
  const uint64_t one = 1;
  return stopFd >= 0 && write(stopFd, &one, sizeof one) == sizeof one;
}

void CloseFds() {
  if (fd >= 0) close(fd);
  if (stopFd >= 0) close(stopFd);
  fd = stopFd = -1;
}

}  // namespace

void Start() {
  MekWatch::SetHook(&theHook);
  MekBase::AtEnd(Fin);
}

void Fin() {
  if (MekDebug::Trapped()) {
    // Told to end, never waited for: it may wait for the lock the fault left held.
    if (started) Stop();
    return;
  }
  theHook.Close();
}

bool Hook::Open(void (*wake)(), int& err) {
  err = 0;
  wakeUp = wake;
  if (fd >= 0) return true;
  fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd < 0) {
    err = errno;
    CloseFds();
    return false;
  }
  // Signals are the program's thread's: the crash report's, Ctrl-C's, SIGTERM's. Only the
  // faults the thread itself could raise stay with it.
  sigset_t all, was;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&all, s);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  err = pthread_create(&reader, nullptr, Run, nullptr);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  started = err == 0;
  if (!started) {
    CloseFds();
    return false;
  }
  return true;
}

void Hook::Close() {
  if (fd < 0) return;
  if (Stop()) {
    pthread_join(reader, nullptr);
  } else {
    pthread_detach(reader);  // cannot be told to end: it ends with the process
  }
  started = false;
  CloseFds();
  std::lock_guard<std::mutex> g(lock);
  waiting.clear();
  overflowed = woken = false;
}

int32_t Hook::Add(const char* path, int& err) {
  err = 0;
  if (fd < 0) {
    err = EBADF;
    return -1;
  }
  int wd = inotify_add_watch(fd, path, watchMask);
  if (wd < 0) err = errno;
  return wd;
}

void Hook::Remove(int32_t folder) {
  if (fd >= 0 && folder >= 0) inotify_rm_watch(fd, folder);
}

void Hook::Take(std::vector<Change>& out) {
  std::lock_guard<std::mutex> g(lock);
  woken = false;
  try {
    for (Change& c : waiting) out.push_back(std::move(c));
    waiting.clear();
    if (overflowed) {
      Change c;
      c.what = What::overflow;
      c.at = Clock();
      out.push_back(std::move(c));
      overflowed = false;
    }
  } catch (const std::bad_alloc&) {
    // What did not fit is lost, which the next call tells: anything may have changed.
    waiting.clear();
    overflowed = true;
  }
}

int64_t Hook::Now() { return Clock(); }

}  // namespace MekWatchLin32
