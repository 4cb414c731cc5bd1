// The folder watch service on Linux's inotify: one instance while open, a thread of its own that
// waits on it, reads what the system reports and wakes the program; the program's thread takes
// the changes. The thread touches nothing of the program but the waiting changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MekWatch.h"

namespace MekWatchLin32 {

// Installs the back-end and registers Fin; runs after MekSDLLin32's Start, so that the orderly
// end stops the thread (and its wake-up calls) before SDL shuts down.
void Start();
// Closes the service; after a trap report it leaves the thread to the end of the process, which
// may have stopped holding a lock the thread waits for.
void Fin();

// The thread's name, as the system shows it.
inline constexpr char threadName[] = "gb-watch";

struct Hook : MekWatch::Hook {
  bool Open(void (*wake)(), int& err) override;
  void Close() override;
  int32_t Add(const char* path, int& err) override;
  void Remove(int32_t folder) override;
  void Take(std::vector<MekWatch::Change>& out) override;
  int64_t Now() override;
};

}  // namespace MekWatchLin32
