// One step of the frame walk: from a frame's registers to its caller's, by the call-frame
// information (.eh_frame) of the loaded image that holds the code, so that code compiled
// without frame pointers (the C library, SDL) is walked through as well. Allocation-free.
#pragma once

#include <cstdint>

namespace MekDebugUnwind {

// The registers in their DWARF numbers (x86-64 psABI); rip is the return address column.
enum Reg : int {
  rax,
  rdx,
  rcx,
  rbx,
  rsi,
  rdi,
  rbp,
  rsp,
  r8,
  r9,
  r10,
  r11,
  r12,
  r13,
  r14,
  r15,
  rip,
  numRegs
};

struct Regs {
  uint64_t r[numRegs];
  uint32_t known;       // bit i: r[i] holds the register's value
  uint64_t raSlot = 0;  // of a caller's registers: where its code address was read, or 0
};

// The frame of code address `pc` (looked up as given: the caller's pc must already be the
// return address minus 1). On success *cfa is the frame's canonical frame address and
// *caller holds the caller's registers, its code address being the return address itself.
// False when the image holds no call-frame information for pc, or it cannot be followed.
bool Step(const Regs& regs, uint64_t pc, uint64_t* cfa, Regs* caller);

// The value of the DWARF expression of `len` bytes at e over the registers `regs`, the CFA
// pushed first when pushCfa. False for an expression it refuses: one that is malformed, reads a
// register without a value or memory that cannot be read, or would fault.
bool Eval(const uint8_t* e, uint64_t len, const Regs& regs, bool pushCfa, uint64_t cfa,
          uint64_t* out);

}  // namespace MekDebugUnwind
