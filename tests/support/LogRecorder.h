// A log sink for tests: keeps what the log is given, as the console sink would write it
// (parameters filled in, integers and booleans after a blank), and hands it out as UTF-8 text
// or as lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Log.h"

namespace TestSupport {

struct LogRecorder : Log::Hook {
  std::u16string text;  // everything since the last Clear

  void Clear() { text.clear(); }
  std::string Utf8() const;
  // The finished lines, without their line ends.
  std::vector<std::string> Lines() const;
  // What follows the last line end: a line not finished yet.
  std::string Partial() const;

  void Beep() override {}
  void Bool(bool b) override { text += b ? u" $TRUE" : u" $FALSE"; }
  void Char(char16_t ch) override { text += ch; }
  void ClearBuf() override {}
  void FlushBuf() override {}
  bool Guard(const MekBase::Object*) override { return true; }
  void Int(int64_t n) override;
  void IntForm(int64_t n, int, int, char16_t, bool) override { Int(n); }
  void Ln() override { text += u'\n'; }
  void Para() override { text += u"\n\n"; }
  void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                const char16_t* p2) override;
  void Real(double x) override;
  void RealForm(double x, int, int, int, char16_t) override { Real(x); }
  void Set(MekBase::Set s) override;
  void String(const char16_t* s) override { text += s; }
  void Tab() override { text += u'\t'; }
  void View(const MekBase::Object*) override {}
  void ViewForm(const MekBase::Object*, int, int) override {}
};

// Installs `rec` as the log for its lifetime, then puts back the sink that was there.
struct LogCapture {
  LogRecorder rec;
  Log::Hook* before;
  LogCapture() : before(Log::hook) { Log::SetHook(&rec); }
  ~LogCapture() { Log::SetHook(before); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace TestSupport
