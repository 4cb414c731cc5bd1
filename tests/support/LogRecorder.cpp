// The recording log sink of the tests; see LogRecorder.h.
#include "LogRecorder.h"

#include <string>

#include "MekBase.h"

namespace TestSupport {

std::string LogRecorder::Utf8() const { return MekBase::ToUtf8(text.c_str()); }

std::vector<std::string> LogRecorder::Lines() const {
  std::vector<std::string> r;
  const std::string all = Utf8();
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    r.push_back(all.substr(start, end - start));
  return r;
}

std::string LogRecorder::Partial() const {
  const std::string all = Utf8();
  size_t end = all.rfind('\n');
  return end == std::string::npos ? all : all.substr(end + 1);
}

void LogRecorder::Int(int64_t n) { text += u" " + MekBase::IntToText(n); }

// As the console sink: an "#id:" prefix is dropped, ^0 to ^2 take their parameter, and any other
// "^" stands for itself, eating the character after it.
void LogRecorder::ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                           const char16_t* p2) {
  if (s[0] == u'#') {
    int i = 1;
    while (s[i] != 0 && s[i] != u':' && s[i] > u' ') ++i;
    if (s[i] == u':') s += i;
  }
  const char16_t* params[3] = {p0, p1, p2};
  for (; *s != 0; ++s) {
    if (*s != u'^') {
      text += *s;
    } else if (s[1] >= u'0' && s[1] <= u'2') {
      if (params[s[1] - u'0'] != nullptr) text += params[s[1] - u'0'];
      ++s;
    } else {
      text += u'^';
      if (s[1] == 0) break;
      ++s;
    }
  }
}

void LogRecorder::Real(double x) {
  std::string r = " " + std::to_string(x);
  text += MekBase::FromBytes(r.c_str());
}

void LogRecorder::Set(MekBase::Set s) {
  text += u" {";
  bool first = true;
  for (int e = 0; e < 32; ++e) {
    if (!s.Has(e)) continue;
    if (!first) text += u", ";
    text += MekBase::IntToText(e);
    first = false;
  }
  text += u'}';
}

}  // namespace TestSupport
