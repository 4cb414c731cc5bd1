// How much memory the process may still take: the least of what the system has available, what
// the memory limits of its control groups leave, and what its address-space and data-size
// limits leave. Read from the system through a hook, so that tests can give other facts.
#pragma once

#include <cstdint>
#include <string>

#include "MekBase.h"

namespace MekMemory {

constexpr uint64_t unknown = UINT64_MAX;  // no limit known

// Where the facts come from: the system's files and the process's resource limits.
struct Hook : MekBase::Hook {
  // The text of the file at `path`, "" when it cannot be read.
  virtual std::string Read(const std::string& path) = 0;
  // The soft limit of the resource (RLIMIT_AS, RLIMIT_DATA) in bytes; unknown for none.
  virtual uint64_t Limit(int resource) = 0;
};

// `h` null puts the system's facts back.
void SetHook(Hook* h);

// The bytes the process may still take before the system refuses them or ends the process:
// the least of MemAvailable (/proc/meminfo); for each memory controller it is under (version 2,
// version 1, or both), the room under the limit of its control group and of every group above
// it up to the controller's mount; the address-space limit less the address space in use
// (VmSize), and the data-size limit less the data in use (VmData). unknown when none is known.
uint64_t Room();

}  // namespace MekMemory
