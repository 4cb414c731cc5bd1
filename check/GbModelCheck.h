// The model checker: loads model directories with the editor's own loader, without a window and
// without GL, and reports every problem as a compiler-style line; on request it draws a model's
// contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GbModelEditState.h"

namespace GbModelCheck {

// Exit statuses.
constexpr int clean = 0;     // no error; warnings allowed
constexpr int faulty = 1;    // at least one error
constexpr int unusable = 2;  // a usage error, a model directory that cannot be read, no sheet

struct Options {
  bool werror = false;  // warnings count as errors
  bool quiet = false;   // errors only
  bool help = false;
  std::string data;   // where WEAPONS/, TEXTURES/FLAGBLUE and the font are; "": here
  std::string sheet;  // the contact sheet to write; "": none
  int32_t weapon = GbModelEdit::noWeap;
  int32_t scale = 2;
  std::vector<std::string> dirs;
};

// The options of the command line (without the program name). False after writing what is
// wrong with it.
bool ParseArgs(const std::vector<std::string>& args, Options& o);

// The usage lines, `prog` the name the program was invoked by.
void Usage(const std::u16string& prog);

// The line of `pos` in `text`, from 1; a line ends at a line feed, a carriage return and line
// feed, or a carriage return alone.
int32_t LineOf(const std::u16string& text, int32_t pos);

// The known name nearest to `name` when it is close enough to be a typing slip: case does not
// count, and at most one edit in four characters (never more than two). Empty when none is.
std::u16string Nearest(const std::u16string& name, const std::vector<std::u16string>& known);

// Runs the whole program on the options; the exit status.
int Run(const Options& o, const std::u16string& prog);

// The process entry's main procedure: the command line, Run, then the end with its status.
void Main();

}  // namespace GbModelCheck
