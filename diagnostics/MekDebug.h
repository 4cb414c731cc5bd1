// The trap report: on a failed check or a fatal signal, a report of the fault and of every
// frame's variables goes to the log, and the process ends with status 1.
#pragma once

#include <cstdint>

namespace MekDebug {

// Installs the report and the fault handler; runs right after the log sink starts. Reads the
// program's symbol information into the report's tables.
void Start();

// Runs the program's main procedure. After a report, control comes back here and the main
// procedure is entered again, which then ends the process (see Trapped).
void RunMain(void (*main)());

// True once a report has been written in this process.
bool Trapped();

// After the report of an interrupt that hit system code, that code runs on to its return into
// the program; when the program waits there for something outside it (a message box's process),
// this ends the wait. Called from the signal handler, so it must be safe there; null: nothing.
extern void (*endWaits)();

// The fault the handler hands to Trap.
struct Fault {
  int32_t num;   // trap number
  int64_t val;   // data address, first instruction bytes or floating-point sub-code
  uint64_t pc;   // code address of the fault
  uint64_t fp;   // frame pointer at the fault
  uint64_t top;  // upper end of the main procedure's stack region
};
extern Fault fault;

// Writes one report of `fault` through the log.
void Trap();

// The report's pieces, each written through the log.
void WriteInt(int64_t n);   // decimal, no blank
void WriteHex(int64_t n);   // at least six hexadecimal digits and "%16"
void OutAdr(uint64_t adr);  // " (adr = ...%16)"
// len characters of `base` bytes (1 or 2) from adr as quoted runs and codes; see the report.
void WriteString(uint64_t adr, int64_t len, int base, bool zterm, bool unicode);

}  // namespace MekDebug
