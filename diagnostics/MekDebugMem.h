// Memory access for the trap report: reads that fail instead of faulting, and the process's
// mappings, taken with plain system calls into fixed buffers (usable in a signal handler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace MekDebugMem {

// Chooses the checked read path; runs once at start-up.
void Start();

// Copies n bytes from adr into dst; false (and nothing certain in dst) when any byte of the
// range cannot be read.
bool Read(uint64_t adr, void* dst, size_t n);
bool Readable(uint64_t adr, size_t n);

template <class T>
bool Get(uint64_t adr, T* v) {
  return Read(adr, v, sizeof(T));
}

// Reads /proc/self/maps anew; false when it cannot be read.
bool ScanMaps();
// True when adr lies where objects live: the heap, an anonymous or stack mapping, or the
// writable data of a loaded image (from the last ScanMaps).
bool InObjectRange(uint64_t adr);
// True when a and b lie in one such mapping.
bool SameObjectRange(uint64_t a, uint64_t b);
// The main thread's stack mapping from the last ScanMaps, or false.
bool StackRange(uint64_t* lo, uint64_t* hi);

// Decimal and hexadecimal text of a value into buf (at least 24 bytes); returns the length.
int DecText(char* buf, int64_t n);
int HexText(char* buf, uint64_t n);

}  // namespace MekDebugMem
