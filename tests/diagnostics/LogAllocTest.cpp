// The pieces the trap report writes from a signal handler must not touch the heap: malloc is
// replaced here by a counting one around the calls under test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Log.h"
#include "MekLog.h"

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t m);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
void Count() {
  if (counting.load()) allocations.fetch_add(1);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  Count();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

namespace {

// Allocations made by the log calls of a trap report, with fd 1 on /dev/null.
int AllocationsOfReportPieces() {
  std::u16string longText;
  for (int i = 0; i < 5000; ++i) longText.push_back(i % 3 ? u'x' : u'\u00E9');
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  allocations = 0;
  counting = true;
  Log::String(u"TRAP 135 \u00E9\u20AC");
  Log::String(longText.c_str());
  Log::Char(u'\u00FC');
  Log::Char(static_cast<char16_t>(0xD800));
  Log::Int(-123456789);
  Log::IntForm(0x1A3, 16, 9, u'0', true);
  Log::IntForm(-1, 2, 600, u' ', false);
  Log::Tab();
  Log::Ln();
  Log::Real(3.25e-7);
  Log::Set({1, 2, 3, 9});
  Log::ParamMsg(u"a ^0 b", u"p", u"", u"");
  counting = false;
  dup2(saved, 1);
  close(saved);
  return allocations.load();
}

TEST(LogAlloc, ReportPiecesDoNotAllocateUnderUtf8) {
  unsetenv("LC_ALL");
  setenv("LANG", "C.UTF-8", 1);
  MekLog::Start();
  int n = AllocationsOfReportPieces();
  EXPECT_EQ(n, 0) << "got " << n << " heap allocations, expected none";
}

TEST(LogAlloc, ReportPiecesDoNotAllocateWhenCharactersBecomeQuestionMarks) {
  unsetenv("LC_ALL");
  setenv("LANG", "C", 1);
  MekLog::Start();
  int n = AllocationsOfReportPieces();
  EXPECT_EQ(n, 0) << "got " << n << " heap allocations, expected none";
}

TEST(LogAlloc, CounterSeesAnAllocation) {
  allocations = 0;
  counting = true;
  void* volatile p = malloc(16);
  counting = false;
  free(p);
  EXPECT_EQ(allocations.load(), 1) << "the counting malloc is not in use";
}

}  // namespace
