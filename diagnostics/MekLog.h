// The log sink: formats every log operation and writes it at once to the standard output in the
// character set of the process locale (and, when one is attached, to a file as UTF-8).
#pragma once

namespace MekLog {

extern bool console;  // write to the standard output; true from start
extern bool beep;     // gates Beep; true from start
// The file descriptor console output goes to: 1, the standard output, from start; a program
// may point it at 2 for the lines that belong on the standard error (a usage error).
extern int consoleFd;
// The error (an errno) of the first write to the standard output that failed, 0 while none did:
// a program whose output is its result ends with a failure when it is set.
extern int outError;

// Sets the locale from the environment, takes its character set and installs the sink. Safe to
// call again: the character set is then taken anew from the environment.
void Start();

// Attaches a file that receives every piece as UTF-8 as well (created or truncated); false when
// it cannot be opened. An earlier file is closed first.
bool Attach(const char* path);
// Closes the attached file, if any.
void Detach();
// True while a file is attached.
bool Attached();

// The character set the console output is converted into (for example "UTF-8", "ASCII").
const char* Charset();

}  // namespace MekLog
