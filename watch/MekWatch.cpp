// The folder watch service's front: the free functions forward to the installed back-end.
#include "MekWatch.h"

namespace MekWatch {

Hook* hook = nullptr;

namespace {

Hook& Installed() {
  MEK_CHECK(hook != nullptr, 20);
  return *hook;
}

}  // namespace

void SetHook(Hook* h) {
  MEK_CHECK(h != nullptr, 20);
  MEK_CHECK(hook == nullptr, 21);
  hook = h;
}

bool Open(void (*wake)(), int& err) { return Installed().Open(wake, err); }

void Close() { Installed().Close(); }

int32_t Add(const char* path, int& err) {
  MEK_CHECK(path != nullptr, 21);
  return Installed().Add(path, err);
}

void Remove(int32_t folder) { Installed().Remove(folder); }

void Take(std::vector<Change>& out) { Installed().Take(out); }

int64_t Now() { return Installed().Now(); }

}  // namespace MekWatch
