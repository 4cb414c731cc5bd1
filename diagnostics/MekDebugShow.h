// The parts of the trap report below Trap: the frame walk and the display of variables.
#pragma once

#include <cstdint>

#include "MekDebugSym.h"
#include "MekDebugUnwind.h"

namespace MekDebug {

// Every register at the fault; the frame walk starts from them.
extern MekDebugUnwind::Regs faultRegs;

// The frames from the fault outwards, at most 100.
void ShowStack();
// Found by ShowStack when the fault interrupted system code: the stack slot that holds the
// address at which that code returns into the program (returnTo); 0 when there is none.
extern uint64_t returnSlot, returnTo;
// One variable on a line of its own: `name` (with a "." before it when `dot`), its type and
// value at adr; `byRef` when adr holds the address of the value.
void ShowVar(const char16_t* name, bool dot, uint64_t adr, int32_t type, bool byRef, int level);
void ShowRecord(uint64_t adr, int level, int32_t type);
// `len` is the element count of a dynamic array, else ignored.
void ShowArray(uint64_t adr, int level, int32_t type, int64_t len);
void ShowPointer(uint64_t x, const MekDebugSym::Type& type);
void ShowProcVar(uint64_t x);
// `len` as for ShowArray; -1 for an element type whose count is not known.
void WriteName(int32_t type, int64_t len);

}  // namespace MekDebug
