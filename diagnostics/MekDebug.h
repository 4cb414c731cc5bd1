// The trap report: on a failed check or a fatal signal, a report of the fault and of every
// frame's variables goes to the log, and the process ends with status 1.
#pragma once

namespace MekDebug {

// Installs the report and the fault handler; runs right after the log sink starts.
void Start();

// Runs the program's main procedure. After a report, control comes back here and the main
// procedure is entered again, which then ends the process (see Trapped).
void RunMain(void (*main)());

// True once a report has been written in this process.
bool Trapped();

}  // namespace MekDebug
