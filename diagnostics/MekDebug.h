// The trap report: on a failed check or a fatal signal, a report of the fault and of every
// frame's variables goes to the log, and the process ends with status 1.
#pragma once

#include <signal.h>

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

// ---- helper threads ----
// A helper thread of the program (one that decodes pictures, say) takes none of the signals the
// process is sent: they reach the main thread, whose report shows the program where it was. Its
// own fault cannot wait like that: the system hands it to the faulting thread whatever that
// thread blocks, and ends the process unreported if it is blocked. So the fault signals stay
// open on a helper; its handler keeps what the report needs and the helper stops for good, and
// the main thread writes the report, of the helper's frames, the next time it waits for helpers.

// The signals a helper thread blocks: every one but the four of a fault (illegal instruction,
// floating point, segmentation, bus error), which a thread raises itself.
void HelperSignals(sigset_t& s);
// Run first on a helper thread: blocks HelperSignals (a thread made with them blocked has them
// from its first instruction on), gives the thread an alternate stack for its handler and notes
// the thread and its stack.
void StartHelper();
// True once a helper faulted (and has stopped).
bool HelperFaulted();
// The helpers that have stopped for good after a fault.
int StoppedHelpers();
// Writes the report of the first helper fault from the calling thread, the main one, and ends
// the run as after any report. Requires HelperFaulted() (20).
[[noreturn]] void ReportHelperFault();

// The fault the handler hands to Trap.
struct Fault {
  int32_t num;   // trap number
  int64_t val;   // data address, first instruction bytes or floating-point sub-code
  uint64_t pc;   // code address of the fault
  uint64_t fp;   // frame pointer at the fault
  uint64_t top;  // upper end of the faulting thread's stack region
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
