// The model checker: loads model directories with the editor's own loader, without a window and
// without GL, and reports every problem as a compiler-style line, or as JSON or SARIF for
// programs; the game's pictures are decoded once per run and many models are checked in
// parallel. On request it draws a model's contact sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "GbModelEditState.h"
#include "GbModelSheet.h"

namespace GbModelCheck {

// Exit statuses.
constexpr int clean = 0;     // no error; warnings allowed
constexpr int faulty = 1;    // at least one error
constexpr int unusable = 2;  // a usage error, a model directory that cannot be read, no sheet

constexpr int32_t maxJobs = 256;

// The program's version, as --version prints it.
extern const char16_t version[];

enum class Format { text, json, sarif };

struct Options {
  bool werror = false;  // warnings count as errors
  bool quiet = false;   // errors only
  bool help = false;
  bool version = false;
  Format format = Format::text;
  int32_t jobs = 0;        // models checked at once; 0: one per core
  std::string data;        // where WEAPONS/, TEXTURES/FLAGBLUE and the font are; "": here
  std::string sheet;       // the contact sheet to write; "": none
  bool sheetJpeg = false;  // the sheet as JPEG (its name ends in .jpg or .jpeg), else PNG
  int32_t weapon = GbModelEdit::noWeap;
  int32_t scale = 2;
  std::vector<std::string> dirs;
};

// The options of the command line (without the program name). False after writing what is
// wrong with it (on the standard error).
bool ParseArgs(const std::vector<std::string>& args, Options& o);

// The usage lines, `prog` the name the program was invoked by.
void Usage(const std::u16string& prog);
// The usage lines and a line for each option.
void Help(const std::u16string& prog);

// Where each line of a text starts, found once, so that any number of places are told by line
// and column in time proportional to the text. A line ends at a line feed, a carriage return
// and line feed, or a carriage return alone.
class LineTable {
 public:
  explicit LineTable(const std::u16string& text);
  // The line of `pos` (a position in the text, clamped to it), from 1.
  int32_t Line(int32_t pos) const;
  // Its place in the line, from 1, in characters: a surrogate pair counts one.
  int32_t Column(int32_t pos) const;

 private:
  int32_t Clamp(int32_t pos) const;
  int32_t size_;
  std::vector<int32_t> starts_;
  std::vector<int32_t> pairs_;  // surrogate pairs before each position; empty when none
};

// The known name nearest to `name` when it is close enough to be a typing slip: case does not
// count, and at most one edit in four characters (never more than two). Empty when none is.
std::u16string Nearest(const std::u16string& name, const std::vector<std::u16string>& known);

// One finding as it is written.
struct Finding {
  std::u16string file;  // what it is about as the user names it; "" for the run as a whole
  int32_t line = 0;     // from 1; 0 when it has no line
  int32_t column = 0;   // from 1; 0 when the place in the line is not known
  bool error = false;   // else a warning
  bool hasSec = false, hasKey = false;
  std::u16string sec, key;  // the section and key it is about
  std::u16string message;
  std::u16string hint;     // a likely cause or a way out; "" for none
  bool parenHint = false;  // the hint in parentheses after the message, else after "; "
  std::u16string rule;     // the kind of finding ("too-few-points")
};

// An error of the run itself (no line, no section) about `file`, of the kind `rule`.
Finding Fault(const std::u16string& file, const std::u16string& message, const char16_t* rule);
// A model directory of the command line as findings name it: its bytes as characters, without
// the slashes at its end.
std::u16string ShownDir(const std::string& dir);

// What checking one model directory found.
struct Result {
  std::vector<Finding> found;
  bool unusable = false;  // the directory could not be read
};

// ---- output ----

// The compiler-style line of `f` with its line end, headed by `prog` when it has no file. A
// control character of a name or a value shows as an escape ("\n"): no line is ever split.
std::u16string TextLine(const Finding& f, const std::u16string& prog);
// The message as it follows "error: " in the line: the section and key, the message, the hint.
std::u16string FullMessage(const Finding& f);
// One JSON document: the list of the findings.
std::string Json(const std::vector<Finding>& all);
// A SARIF 2.1.0 log of one run of `tool` (its name) with the findings as results.
std::string Sarif(const std::vector<Finding>& all, const std::u16string& tool);
// A result as bytes and back, for a result made in another process; Get is false on bytes that
// Put did not make.
void Put(const Result& r, std::string& out);
bool Get(std::string_view in, Result& r);

// ---- the run ----

// What checking needs of the run: the options, and the working directory the command line's
// paths are relative to (with --data the process works from the data directory).
struct Where {
  const Options& o;
  std::string here;
  // A path of the command line as the process reaches it.
  std::string Absolute(const std::string& p) const;
  // A path of the game's data as the user finds it.
  std::u16string InData(const std::u16string& p) const;
};

// The game's pictures (the weapon sprites and the flag) and the font, loaded once per run into
// the editor's state and `font`; the findings about the pictures (the program's, with no file).
// Those about the font go to `noFont`, unusable when there are any: only a sheet needs it.
Result LoadGame(const Where& w, GbModelEdit::TexRef& font, Result& noFont);

// Loads and checks the model directory `dir` (as the user gave it) into the editor's state, the
// game's pictures being loaded. `marks`, when given, gets the sheet's cells that have findings.
Result CheckModel(const Where& w, const std::string& dir, GbModelSheet::Marks* marks);

// Checks models 0 to n - 1 with `check` in up to `jobs` processes forked from this one (all of
// them in this one when no process can be made), and hands each result to `take` in the order of
// the models. A process that ends before a model's result gives `stopped(k, why)` in its place.
void Parallel(int32_t n, int32_t jobs, const std::function<Result(int32_t)>& check,
              const std::function<void(int32_t, Result&)>& take,
              const std::function<Result(int32_t, const std::u16string&)>& stopped);

// Runs the whole program on the options; the exit status.
int Run(const Options& o, const std::u16string& prog);

// The process entry's main procedure: the command line, Run, then the end with its status.
void Main();

}  // namespace GbModelCheck
