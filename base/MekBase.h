// Basics every unit shares: 16-bit texts, the root of all service hooks, a 32-bit bit set,
// checked arrays, the numbered checks and the one orderly end of the process.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace MekBase {

// Root of every object the log can name by its dynamic type.
struct Object {
  virtual ~Object() = default;
};

// Common abstract base of every platform service's Hook.
struct Hook : Object {};

// ---- numbered checks ----

// A failed check raises an illegal instruction in the procedure whose check failed: `ud2`,
// then the marker "MK" and the check's number as data. The fault handler of the trap report
// reads the number back, so the report's first frame is that procedure with its variables.
// `n` must be a constant; Halt takes a number known only at run time.
#if defined(__x86_64__)
#define MEK_CHECK(cond, n)                                     \
  do {                                                         \
    if (!(cond)) [[unlikely]] {                                \
      __asm__ volatile(                                        \
          "ud2\n\t.byte 0x4d, 0x4b\n\t.long %c0\n\t"           \
          ".reloc ., R_X86_64_NONE, mekCheckAnchor" ::"i"(n)); \
      __builtin_unreachable();                                 \
    }                                                          \
  } while (0)
#else
#define MEK_CHECK(cond, n)           \
  do {                               \
    if (!(cond)) ::MekBase::Halt(n); \
  } while (0)
#endif

// Raises the trap report for check number n the same way (`ud2`, "MR", the number in edi);
// never returns.
[[noreturn]] void Halt(int n);
// What a failed check calls while the trap report is not installed (tests, tools). The plain
// one names the check on the standard error stream and ends the process with status 1.
extern void (*haltHandler)(int n);
// The number of the failed check whose `ud2` lies at `code`, with `edi` the register of the
// fault; false when the instruction there is no check.
bool CheckNumber(const unsigned char* code, int64_t edi, int* n);

constexpr int indexCheck = 135;  // array index outside the array

// ---- files ----

// Opens the file at `path` for reading when it is a regular file, never waiting: a FIFO, a
// device or a directory is refused before it is opened, the open itself does not block should
// the name change in between, and what was opened is looked at again. The descriptor, or -1
// with errno set (EACCES for a file that is not a regular one).
int OpenRegular(const char* path);

// ---- signals ----

// Handles `sig` with `h` and `flags` (SA_SIGINFO for the three-argument form), nothing more
// blocked while it runs. False when the system refused.
bool Catch(int sig, void (*h)(int), int flags);
bool Catch(int sig, void (*h)(int, siginfo_t*, void*), int flags);
// True when `sig` still has the system's default action: nobody has taken it yet.
bool IsDefault(int sig);

// ---- time ----

// Milliseconds of the monotonic clock: for intervals, never for the time of day.
uint64_t MonotonicMs();

// ---- threads ----

// The processors this process may run on (at least 1).
int Cores();
// Waits while `w` holds `seen`, at most `ms` milliseconds; a wake-up, a signal or a change may end
// the wait sooner. Holds no lock, so a signal handler may leave it at any point.
void WaitWhile(const std::atomic<uint32_t>& w, uint32_t seen, int ms);
// Wakes every thread waiting on `w`. Safe in a signal handler.
void WakeAll(std::atomic<uint32_t>& w);

// ---- the orderly end ----

// Registers a shutdown step; the steps run in the reverse order of registration.
void AtEnd(void (*fin)());
// Runs the shutdown steps once, then ends the process with `status`.
[[noreturn]] void End(int status);
// True once End has begun.
bool Ending();

// The command line, kept by the process entry.
extern int argc;
extern char** argv;

// ---- 16-bit texts: char16_t, ending at the first 0 ----

int Len(const char16_t* s);
bool Equal(const char16_t* a, const char16_t* b);
// Copies `src` into `dst` of `cap` characters (terminator included). Returns false when it did
// not fit; `dst` then holds as much as fits, always terminated.
bool Copy(char16_t* dst, int cap, const char16_t* src);
// Appends `src` to the text in `dst`, with the same rule.
bool Append(char16_t* dst, int cap, const char16_t* src);
// Each byte becomes one character (command-line arguments, file names).
std::u16string FromBytes(const char* s);
// Keeps the low 8 bits of each character (the inverse of FromBytes).
std::string ToBytes(const char16_t* s);
// UTF-8, each 16-bit unit encoded on its own (a surrogate half as three bytes).
std::string ToUtf8(const char16_t* s);
// Decimal text of n, "-" before a negative value.
std::u16string IntToText(int64_t n);

// Integer division rounding towards minus infinity.
template <class T>
constexpr T FloorDiv(T a, T b) {
  return a / b - static_cast<T>(a % b != 0 && (a < 0) != (b < 0));
}

// ---- a 32-bit set: bit k is element k ----

struct Set {
  uint32_t bits = 0;
  constexpr Set() = default;
  constexpr explicit Set(uint32_t b) : bits(b) {}
  constexpr Set(std::initializer_list<int> elems) {
    for (int e : elems) bits |= 1u << e;
  }
  constexpr bool Has(int e) const { return e >= 0 && e < 32 && (bits >> e & 1u) != 0; }
  constexpr bool Empty() const { return bits == 0; }
  constexpr Set operator|(Set o) const { return Set(bits | o.bits); }
  constexpr Set operator&(Set o) const { return Set(bits & o.bits); }
  constexpr bool operator==(const Set&) const = default;
};

// ---- arrays whose index is checked (check 135) ----
// The index operators are inlined in every build, -O0 too: a failed check then lies in the
// procedure that indexed the array, and the trap report starts at that procedure, with its
// variables and the line of the access.

template <class T, int N>
struct Array {
  T e[N];
  [[gnu::always_inline]] T& operator[](int i) {
    MEK_CHECK(static_cast<unsigned>(i) < static_cast<unsigned>(N), indexCheck);
    return e[i];
  }
  [[gnu::always_inline]] const T& operator[](int i) const {
    MEK_CHECK(static_cast<unsigned>(i) < static_cast<unsigned>(N), indexCheck);
    return e[i];
  }
  static constexpr int Length() { return N; }
  T* begin() { return e; }
  T* end() { return e + N; }
  const T* begin() const { return e; }
  const T* end() const { return e + N; }
};

// A dynamic array whose index is checked; empty means absent.
template <class T>
struct Vec : std::vector<T> {
  using std::vector<T>::vector;
  [[gnu::always_inline]] T& operator[](int i) {
    MEK_CHECK(static_cast<size_t>(static_cast<unsigned>(i)) < this->size() && i >= 0, indexCheck);
    return std::vector<T>::operator[](static_cast<size_t>(i));
  }
  [[gnu::always_inline]] const T& operator[](int i) const {
    MEK_CHECK(static_cast<size_t>(static_cast<unsigned>(i)) < this->size() && i >= 0, indexCheck);
    return std::vector<T>::operator[](static_cast<size_t>(i));
  }
  int Length() const { return static_cast<int>(this->size()); }
};

}  // namespace MekBase
