// The texts of the loader's problems, the editor's log of them, and the installed report hook.
#include "GbModelEditReport.h"

#include "Log.h"

namespace GbModelEdit {

namespace {

// By Problem, in its order.
const ProblemText problems[] = {
    {u"unable to open MODEL.txt (loc.res ^0)", u": ^1", true, LogForm::plain, u"cant-open"},
    {u"MODEL.txt is cut at a zero byte (pos = ^0): what follows it is not read", u"", true,
     LogForm::plain, u"zero-byte"},
    {u"error while parsing MODEL.txt (pos = ^0)", u": ^1", true, LogForm::plain, u"parse-error"},
    {u"not model config", u" (no section [Model])", true, LogForm::plain, u"not-model"},
    {u"unsupported model format version", u" (^0; only 1 is known)", true, LogForm::plain,
     u"bad-version"},
    {u"too many points", u" (more than ^1)", true, LogForm::keyAt, u"too-many-points"},
    {u"too few points", u" (^0 of ^1)", true, LogForm::keyAt, u"too-few-points"},
    {u"syntax error in points definition", u" (at character ^2 of the value)", true, LogForm::keyAt,
     u"point-syntax"},
    {u"file name longer than 255 characters", u"", true, LogForm::key, u"long-file-name"},
    {u"not enough memory for the points of ^0 frames", u"", true, LogForm::key, u"point-memory"},
    {u"error while loading MODEL.txt (out of memory)", u"", true, LogForm::plain, u"load-memory"},
    {u"unable to load texture '^1'", u" (tried ^2)", true, LogForm::plain, u"no-texture"},
    {u"no point list: the editor shows and saves 0:0 in all ^0 frames", u"", true, LogForm::none,
     u"no-point-list"},
    {u"value ^0 out of range ^1; ^2 used", u"", false, LogForm::none, u"out-of-range"},
    {u"not a valid integer; ^0 used", u"", false, LogForm::none, u"not-integer"},
    {u"point ^0 of frame ^1 outside the 64 x 64 model cell", u"", false, LogForm::none,
     u"point-outside"},
    {u"flag point ^0 outside the 64 x 64 model cell", u"", false, LogForm::none, u"flag-outside"},
    {u"sheet '^0' is ^1 pixels wide, narrower than ^2 frames x 64: frames are cut", u"", true,
     LogForm::none, u"sheet-narrow"},
    {u"sheet '^0' is ^1 pixels high, lower than a 64 x 64 frame: frames are cut", u"", true,
     LogForm::none, u"sheet-low"},
};
// TextOf indexes the table with the enum's value, so a new Problem needs its row at the same
// place. The count is taken from sheetLow: a value added after it has to replace it here. The
// check sees the count alone, not the order of the rows.
static_assert(sizeof problems / sizeof problems[0] == static_cast<size_t>(Problem::sheetLow) + 1,
              "one text per problem");

LogReport logReport;

// The parameter i when `text` uses it: the log receives no parameter its line does not show.
const char16_t* Used(const char16_t* text, int i, const std::u16string& p) {
  // The character after a '^' is skipped with it, so in "^^0" the second '^' does not start a
  // parameter.
  for (const char16_t* c = text; *c != 0; ++c) {
    if (*c != u'^') continue;
    if (c[1] == u'0' + i) return p.c_str();
    // A '^' that ends the text: skipping the character after it would step past the terminator.
    if (c[1] == 0) break;
    ++c;
  }
  return u"";
}

}  // namespace

// Tell calls through this pointer without a test; SetReportHook keeps that valid by turning null
// into the log.
ReportHook* reportHook = &logReport;

const ProblemText& TextOf(Problem p) { return problems[static_cast<int>(p)]; }

// An unknown code gives an empty text, not null, so the result can be shown as it is.
const char16_t* ParseReason(int32_t res) {
  switch (res) {
    case GbConfig::errLongName:
      return u"a name longer than 31 or a value longer than 1023 characters";
    case GbConfig::errSyn:
      return u"no item starts with this character";
    case GbConfig::errEos:
      return u"the text ends inside a name or value (the last value needs a line end)";
    default:
      return u"";
  }
}

// The hook is not owned: it has to live until another one is installed.
void SetReportHook(ReportHook* h) { reportHook = h != nullptr ? h : &logReport; }

void LogReport::Take(const Report& r) {
  const ProblemText& t = TextOf(r.what);
  switch (t.log) {
    case LogForm::none:
      return;
    case LogForm::plain:
      break;
    case LogForm::key:
      Log::ParamMsg(u"error: [^0:^1] ", r.sec, r.key, u"");
      break;
    case LogForm::keyAt:
      Log::ParamMsg(u"error: [^0:^1:^2] ", r.sec, r.key, MekBase::IntToText(r.at).c_str());
      break;
  }
  // Only the text is logged, not the detail. For tooFewPoints with sec "WalkAnim", key
  // "CSaw_points" and at 12 the line is "error: [WalkAnim:CSaw_points:12] too few points"; the
  // counts ^0 and ^1 stand in the detail alone, so Used passes empty strings for them.
  Log::ParamMsg(t.text, Used(t.text, 0, r.p[0]), Used(t.text, 1, r.p[1]), Used(t.text, 2, r.p[2]));
  Log::Ln();
}

int32_t PlaceOf(const GbConfig::Section* sec, const char16_t* key) {
  if (sec == nullptr) return -1;
  const GbConfig::Key* k = key != nullptr ? sec->FindKey(key) : nullptr;
  return k != nullptr ? k->pos : sec->pos;
}

// The record borrows its strings: sec points into the section and key is the caller's pointer, so
// a hook that keeps records must copy them or keep both alive. Without a section the key is
// dropped too and pos stays -1.
Report About(Problem what, const GbConfig::Section* sec, const char16_t* key) {
  Report r(what);
  if (sec != nullptr) {
    r.sec = sec->name.s;
    r.key = key;
    r.pos = PlaceOf(sec, key);
  }
  return r;
}

// at, from and to keep their defaults here: a record that needs them is made with About, filled in
// and handed to reportHook directly.
void Tell(Problem what, const GbConfig::Section* sec, const char16_t* key, const std::u16string& p0,
          const std::u16string& p1, const std::u16string& p2) {
  Report r = About(what, sec, key);
  r.p[0] = p0;
  r.p[1] = p1;
  r.p[2] = p2;
  reportHook->Take(r);
}

}  // namespace GbModelEdit
