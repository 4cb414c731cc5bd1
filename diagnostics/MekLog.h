// The log sink: formats every log operation and writes it at once to the standard output in the
// character set of the process locale (and, when one is attached, to a file as UTF-8).
#pragma once

namespace MekLog {

extern bool console;  // write to the standard output; true from start
extern bool beep;     // gates Beep; true from start

// Sets the locale from the environment, takes its character set and installs the sink.
void Start();

}  // namespace MekLog
