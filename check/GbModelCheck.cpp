// The checker's run: the command line, the game's pictures decoded once, the models checked (in
// parallel when there are several), their findings written in the order given, the sheet.
#include "GbModelCheck.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "GbConfig.h"
#include "GbModelEditLoad.h"
#include "GbModelSheet.h"
#include "GbUtils.h"
#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekLog.h"

namespace GbModelCheck {

// Turns the command line into options, has the models checked and ends the process with a status.
// Main collects the arguments, ParseArgs fills an Options or explains on the standard error what
// is wrong, and Run hands valid options to a Checker. The Checker loads the game's pictures before
// any model is checked, so that work is shared by all models, then passes every result through one
// function that writes or collects findings and raises the status. Text findings are written as
// results arrive, while JSON and SARIF wait for the end to form one document. Main passes the
// status through Written last, so failed output can still change it.
const char16_t version[] = u"" GB_VERSION;

using namespace GbModelEdit;

namespace {

// Bytes of the command line or the system, each one character.
std::u16string Wide(const std::string& s) { return MekBase::FromBytes(s.c_str()); }

// State of one run, used for a single call of Go. It keeps references to the Options, directly and
// inside `where`, so these must outlive it.
struct Checker {
  Checker(const Options& opts, const std::u16string& name) : where{opts, ""}, o(opts), prog(name) {}
  Where where;
  const Options& o;
  std::u16string prog;
  int status = clean;
  std::vector<Finding> all;  // for a document written at the end

  // Keeps the worst status seen: after a model with errors (1) and an unreadable one (2) the run
  // ends with 2, whatever their order.
  void Raise(int s) { status = std::max(status, s); }

  // The findings of one model, or of the run, in their place in the output.
  void Emit(const Result& r) {
    // Taken from the result itself and not from its findings, so an unusable result counts even if
    // its list were empty.
    if (r.unusable) Raise(unusable);
    std::u16string lines;
    for (const Finding& f : r.found) {
      // Only the finding's own error flag counts here; the werror and quiet options are not
      // consulted at this point.
      if (f.error) Raise(faulty);
      if (o.format == Format::text) {
        lines += TextLine(f, prog);
      } else {
        all.push_back(f);
      }
    }
    // One write per result, so the lines of a model stay together; a result without findings
    // writes nothing.
    if (!lines.empty()) Log::String(lines.c_str());
  }

  // Wraps a failure of the run in a Result marked unusable, so it takes the same way out as model
  // findings, in any format, and makes the exit status 2.
  void EmitFault(const std::u16string& file, const std::u16string& message, const char16_t* rule) {
    Result r;
    r.found.push_back(Fault(file, message, rule));
    r.unusable = true;
    Emit(r);
  }

  // Reports the font's findings only here, because a run without a sheet does not need the font.
  // Reads just the first directory, as ParseArgs lets a sheet through with exactly one.
  void Sheet(const TexRef& font, const Result& noFont, const GbModelSheet::Marks& marks) {
    if (!font) return Emit(noFont);
    const std::u16string err =
        GbModelSheet::Write(Wide(where.Absolute(o.sheet)).c_str(), ShownDir(o.dirs[0]), *font,
                            o.weapon, o.scale, o.sheetJpeg, marks);
    if (!err.empty()) EmitFault(Wide(o.sheet), err, u"sheet");
  }

  // The order matters: enter the data directory, choose how textures are kept, load the game's
  // pictures, check the models, then draw the sheet.
  int Go() {
    if (!o.data.empty()) {
      char buf[PATH_MAX];
      // The working directory is read before it is left, since relative paths of the command line
      // are still meant from there.
      if (getcwd(buf, sizeof buf) == nullptr || chdir(o.data.c_str()) != 0) {
        EmitFault(Wide(o.data),
                  u"cannot enter the data directory (" + Wide(std::strerror(errno)) + u")",
                  u"data-directory");
        // Goes through End even on this early failure, so JSON or SARIF output is still a whole
        // document holding the fault.
        return End();
      }
      where.here = buf;
    }
    // Nothing is made for GL: a contact sheet needs the pictures' pixels, a check their sizes.
    makeTexture = o.sheet.empty() ? KeepSize : KeepPixels;
    TexRef font;
    Result noFont;
    Emit(LoadGame(where, font, noFont));

    const int32_t n = static_cast<int32_t>(o.dirs.size());
    GbModelSheet::Marks marks;
    bool loaded = true;
    // `marks` is filled through a pointer, which reaches Sheet only because a sheet run checks its
    // model in this process; a forked worker would fill its own copy.
    auto check = [&](int32_t k) {
      return CheckModel(where, o.dirs[static_cast<size_t>(k)], o.sheet.empty() ? nullptr : &marks);
    };
    // Called in the order of the models whatever order they finish in, so the output does not
    // depend on the number of jobs. Also remembers whether a model was unusable, which rules out
    // the sheet.
    auto take = [&](int32_t, Result& r) {
      loaded = loaded && !r.unusable;
      Emit(r);
    };
    // Stands in for the result of a worker that died or sent damaged bytes. `unusable` stays
    // false, so the model counts through its finding and not as an unreadable directory.
    auto stopped = [&](int32_t k, const std::u16string& why) {
      Result r;
      r.found.push_back(Fault(ShownDir(o.dirs[static_cast<size_t>(k)]),
                              u"the check of this model stopped: " + why, u"stopped"));
      return r;
    };
    // The sheet draws from the state the check leaves: one model, here.
    const int32_t jobs = o.sheet.empty() ? (o.jobs > 0 ? o.jobs : MekBase::Cores()) : 1;
    // With one job or one model no process is forked and `check` runs here.
    Parallel(n, jobs, check, take, stopped);
    if (!o.sheet.empty() && loaded) Sheet(font, noFont, marks);
    return End();
  }

  // The document, when findings are one; the status.
  int End() {
    // Written even when there are no findings, so a reader of JSON or SARIF gets a document from a
    // run without problems too.
    if (o.format == Format::json) {
      Log::String(Wide(Json(all)).c_str());
    } else if (o.format == Format::sarif) {
      Log::String(Wide(Sarif(all, u"gbmodelcheck")).c_str());
    }
    return status;
  }
};

// True when args[i] is the option `opt`, its value in `v`: "--opt VALUE" or "--opt=VALUE"; ""
// when there is none.
bool Value(const std::vector<std::string>& args, size_t& i, const std::string& opt,
           std::string& v) {
  // With "--data DIR" the index moves on to DIR, so the caller's loop does not see it again; the
  // next argument is taken even if it starts with a dash. With "--data=DIR" seven characters are
  // compared and the value starts at the eighth.
  const std::string& a = args[i];
  if (a == opt) {
    v = i + 1 < args.size() ? args[++i] : "";
    return true;
  }
  if (a.compare(0, opt.size() + 1, opt + "=") == 0) {
    v = a.substr(opt.size() + 1);
    return true;
  }
  return false;
}

// Lines for the standard error.
void ToError(const std::u16string& text) {
  // The console descriptor is shared by all logging, so it is set back to 1 at once; otherwise
  // later findings would go to the standard error.
  MekLog::consoleFd = 2;
  Log::String(text.c_str());
  MekLog::consoleFd = 1;
}

// What is wrong with the command line, as one line; always false.
bool Complain(const std::u16string& what, const std::u16string& p0) {
  // Puts `p0` wherever `what` has "^0": "unknown option ^0" with "--foo" gives "unknown option
  // --foo". The inserted text is not scanned again, so a "^0" typed by the user stays as it is.
  std::u16string line;
  for (size_t i = 0; i < what.size(); ++i) {
    if (what[i] == u'^' && i + 1 < what.size() && what[i + 1] == u'0') {
      line += p0;
      ++i;
    } else {
      line += what[i];
    }
  }
  ToError(line + u"\n");
  return false;
}

// Folds only the ASCII letters A to Z; other characters must match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool SameFolded(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool EndsWith(const std::string& s, const std::u16string& ext) {
  // A name that is nothing but the extension is refused: ".png" has four characters, no more than
  // the extension itself.
  if (s.size() <= ext.size()) return false;
  return SameFolded(Wide(s.substr(s.size() - ext.size())), ext);
}

std::u16string UsageText(const std::u16string& prog) {
  return u"usage: " + prog +
         u" [--werror] [--quiet] [--format text|json|sarif] [--jobs N] [--data DIR] MODELDIR...\n"
         u"       " +
         prog + u" --sheet OUT.png|OUT.jpg [--weapon NAME] [--scale N] [--data DIR] MODELDIR\n";
}

}  // namespace

// Reads from left to right and stops at the first mistake. A repeated option replaces its earlier
// value, while directories add up. Rules that tie options together are checked after the loop, so
// their order on the command line is free.
bool ParseArgs(const std::vector<std::string>& args, Options& o) {
  bool options = true;
  bool scaled = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    // After "--" every argument is a directory, even one starting with a dash. A lone "-" and an
    // empty argument count as directories as well.
    if (!options || a.empty() || a[0] != '-' || a == "-") {
      o.dirs.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (a == "--werror") {
      o.werror = true;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
      // Returns at once, skipping the checks below, so --help and --version need no model
      // directory.
      return true;
    } else if (a == "--version") {
      o.version = true;
      return true;
    } else if (Value(args, i, "--data", v)) {
      if (v.empty()) return Complain(u"--data needs a directory", u"");
      o.data = v;
    } else if (Value(args, i, "--format", v)) {
      if (v == "text") {
        o.format = Format::text;
      } else if (v == "json") {
        o.format = Format::json;
      } else if (v == "sarif") {
        o.format = Format::sarif;
      } else {
        return Complain(u"--format takes text, json or sarif", u"");
      }
    } else if (Value(args, i, "--jobs", v) || a.rfind("-j", 0) == 0) {
      // Handles the short form: "-j8" leaves "8". "--jobs" cannot match here, as its second
      // character is a dash.
      if (a.rfind("-j", 0) == 0) v = a.substr(2);
      int32_t n = 0;
      if (!GbConfig::StrToInt(Wide(v).c_str(), n) || n < 1 || n > maxJobs)
        return Complain(u"--jobs takes a whole number from 1 to ^0", MekBase::IntToText(maxJobs));
      o.jobs = n;
    } else if (Value(args, i, "--sheet", v)) {
      if (v.empty()) return Complain(u"--sheet needs a file name", u"");
      o.sheetJpeg = EndsWith(v, u".jpg") || EndsWith(v, u".jpeg");
      if (!o.sheetJpeg && !EndsWith(v, u".png"))
        return Complain(u"--sheet writes PNG (.png) or JPEG (.jpg, .jpeg), not ^0", Wide(v));
      o.sheet = v;
    } else if (Value(args, i, "--weapon", v)) {
      // Cleared first, so that an unknown name is noticed even after an earlier valid --weapon.
      o.weapon = noWeap;
      std::u16string names;
      for (int w = 0; w < numWeaps; ++w) {
        if (SameFolded(Wide(v), weapName[w])) o.weapon = w;
        names += (w > 0 ? u", " : u"") + std::u16string(weapName[w]);
      }
      if (o.weapon == noWeap) return Complain(u"--weapon takes one of ^0", names);
    } else if (Value(args, i, "--scale", v)) {
      int32_t n = 0;
      if (!GbConfig::StrToInt(Wide(v).c_str(), n) || n < 1 || n > GbModelSheet::maxScale)
        return Complain(u"--scale takes a whole number from 1 to ^0",
                        MekBase::IntToText(GbModelSheet::maxScale));
      o.scale = n;
      // Needed because the default is 2: the value alone cannot tell "--scale 2" from no --scale,
      // which matters for the check without --sheet.
      scaled = true;
    } else {
      return Complain(u"unknown option ^0", Wide(a));
    }
  }
  if (o.dirs.empty()) return Complain(u"no model directory given", u"");
  if (!o.sheet.empty() && o.dirs.size() != 1)
    return Complain(u"--sheet draws one model: give one model directory", u"");
  if (o.sheet.empty() && (o.weapon != noWeap || scaled))
    return Complain(u"--weapon and --scale are options of --sheet", u"");
  return true;
}

void Usage(const std::u16string& prog) { ToError(UsageText(prog)); }

void Help(const std::u16string& prog) {
  Log::String((UsageText(prog) +
               u"Checks Grimblast player models as the editor loads them, without a window: one "
               u"line per problem,\n"
               u"FILE:LINE:COLUMN: error: ..., and nothing for a model without any.\n"
               u"  --werror          count warnings as errors\n"
               u"  --quiet, -q       print errors only\n"
               u"  --format FORMAT   text (the default), json (a list of findings) or sarif "
               u"(SARIF 2.1.0)\n"
               u"  --jobs N, -jN     check N models at once (default: one per core)\n"
               u"  --data DIR        find WEAPONS/, TEXTURES/FLAGBLUE and the font in DIR, not "
               u"here\n"
               u"  --sheet FILE      draw the contact sheet of one model into FILE (.png, .jpg, "
               u".jpeg)\n"
               u"  --weapon NAME     on the sheet: NAME's sprite at its points, not a marker per "
               u"weapon\n"
               u"  --scale N         on the sheet: N sheet pixels per model pixel (1 to 16, "
               u"default 2)\n"
               u"  --help, -h        print this help\n"
               u"  --version         print the version\n"
               u"Exit status: 0 without errors, 1 with errors, 2 for a usage error, a model "
               u"directory that\n"
               u"cannot be read, a sheet or the output that cannot be written.\n")
                  .c_str());
}

// `status`, unless the standard output could not take what was written: findings lost must not
// read as a clean model, so that ends as a model that cannot be checked, with a line on the
// standard error.
int Written(int status, const std::u16string& prog) {
  if (MekLog::outError == 0) return status;
  ToError(prog + u": error: cannot write the standard output (" +
          Wide(std::strerror(MekLog::outError)) + u")\n");
  return unusable;
}

int Run(const Options& o, const std::u16string& prog) {
  Checker c(o, prog);
  return c.Go();
}

// Each outcome ends in MekBase::End, and the code after a branch relies on that call not
// returning.
void Main() {
  // Entered again after a trap report: that run is over.
  if (MekDebug::Trapped()) MekBase::End(faulty);
  std::u16string prog = MekBase::argc > 0 && MekBase::argv != nullptr && MekBase::argv[0] != nullptr
                            ? MekBase::FromBytes(MekBase::argv[0])
                            : u"gbmodelcheck";
  std::vector<std::string> args;
  for (int i = 1; i < MekBase::argc; ++i) args.emplace_back(MekBase::argv[i]);
  Options o;
  if (!ParseArgs(args, o)) {
    // Complain has already written the reason, so the usage lines follow it on the standard error.
    Usage(prog);
    MekBase::End(unusable);
  }
  if (o.help) {
    Help(prog);
    MekBase::End(Written(clean, prog));
  }
  if (o.version) {
    Log::String((u"gbmodelcheck " + std::u16string(version) + u"\n").c_str());
    MekBase::End(Written(clean, prog));
  }
  // Run finishes before Written looks at the output error, so a failure in any of its writes is
  // seen.
  MekBase::End(Written(Run(o, prog), prog));
}

}  // namespace GbModelCheck
