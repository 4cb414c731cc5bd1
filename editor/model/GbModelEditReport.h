// What loading finds wrong with a model: one record per problem, with its place in MODEL.txt,
// handed to the installed report hook. The editor's hook writes the log lines the editor has
// always written; the model checker takes every record. The messages' texts live here alone.
#pragma once

#include <cstdint>
#include <string>

#include "GbConfig.h"
#include "MekBase.h"

namespace GbModelEdit {

// The kinds of problem; `problems` holds the text of each.
enum class Problem {
  // written to the editor's log
  cantOpen,       // MODEL.txt cannot be read
  zeroByte,       // a zero byte ends the text early: what follows it is not read
  cantParse,      // the parser reports an error
  notModel,       // no section Model
  badVersion,     // a format version other than 1
  tooManyPoints,  // a point list longer than the frames
  tooFewPoints,
  pointSyntax,   // a point list that is not one
  longFileName,  // a file name that does not fit
  pointMemory,   // the point arrays of an animation do not fit in memory
  loadMemory,    // the tree does not fit in memory
  noTexture,     // an image that does not load under any of the names tried
  // only for a program that asks for them: the editor logs nothing here
  noPointList,  // a weapon without points in an animation that has them: 0:0 everywhere
  clamped,      // an integer out of the range it is brought into
  notInteger,   // not an integer: the default is used
  outsideCell,  // a weapon point outside the model cell
  flagOutside,  // the flag point outside the model cell
  sheetNarrow,  // a sheet too narrow for its frames
  sheetLow,     // a sheet lower than the cell
};

// How the editor's log shows a problem.
enum class LogForm {
  none,   // not logged
  plain,  // the text alone
  key,    // "error: [Section:Key] " and the text
  keyAt,  // "error: [Section:Key:place in the value] " and the text
};

struct ProblemText {
  const char16_t* text;    // "^0" .. "^2": the record's parameters
  const char16_t* detail;  // what a checker adds after the text; "" for nothing
  bool error;              // false: a warning
  LogForm log;
  const char16_t* rule;  // the problem's name for programs that read findings ("too-few-points")
};

const ProblemText& TextOf(Problem p);
// What a parse result code (GbConfig's res) means, for a reader of the text.
const char16_t* ParseReason(int32_t res);

struct Report {
  explicit Report(Problem w) : what(w) {}
  Problem what;
  const char16_t* sec = nullptr;  // the section and key it is about; null: the whole file
  const char16_t* key = nullptr;
  int32_t pos = -1;  // its place in the text of MODEL.txt (the key, or the section's header, or
                     // where the parser stopped); -1 when there is none
  int32_t at = -1;   // the place in the key's value where reading stopped; -1 when none
  // The frames of the section's animation it is about, `from` up to `to` (not included); none
  // when `to` is not above `from`.
  int32_t from = 0, to = 0;
  std::u16string p[3];
};

// Where loading reports. Installed with SetReportHook; the editor's log until then.
struct ReportHook : MekBase::Hook {
  // The text of MODEL.txt as read, before it is parsed: positions count its characters.
  virtual void Text(const char16_t* text) = 0;
  virtual void Take(const Report& r) = 0;
  // The loader looked `key` up in the present section `sec`: a key the format has there.
  virtual void Looked(const char16_t* sec, const char16_t* key) = 0;
};

// The editor's: each problem with a log form, as one log line.
struct LogReport : ReportHook {
  void Text(const char16_t*) override {}
  void Take(const Report& r) override;
  void Looked(const char16_t*, const char16_t*) override {}
};

extern ReportHook* reportHook;
// `h` null puts the editor's log back.
void SetReportHook(ReportHook* h);

// The place of `key` in `sec` as the parser found it; the section's when the key is absent,
// -1 without a section.
int32_t PlaceOf(const GbConfig::Section* sec, const char16_t* key);

// A record about `key` of `sec` (null: the whole file), placed as Tell places it.
Report About(Problem what, const GbConfig::Section* sec, const char16_t* key);

// Hands a record about `key` of `sec` (null: the whole file) to the installed hook.
void Tell(Problem what, const GbConfig::Section* sec, const char16_t* key,
          const std::u16string& p0 = u"", const std::u16string& p1 = u"",
          const std::u16string& p2 = u"");

}  // namespace GbModelEdit
