// A program that faults on request, for the trap report's tests: `trapprog <case> [n]`. Each
// case's procedures hold known variables and end in one kind of fault; the report goes through
// the real log sink to the standard output.
#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "Log.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekLog.h"

// A namespace with nothing of its own in this file: its entry in the debug information has no
// children, and covers none of what follows it.
namespace TrapProgUsed {}
using namespace TrapProgUsed;

namespace TrapProg {

struct Point {
  int32_t x, y;
};

struct Base {
  int32_t id;
};

struct Shape : Base {
  Point at;
  double scale;
};

struct Named {
  virtual ~Named() = default;
  int32_t kind = 1;
};

struct Circle : Named {
  int32_t radius = 7;
};

const Point fixedPoint = {5, 6};  // read-only data: no object lives there

volatile int sink;

void Leaf() { sink = 1; }

void Assert() {
  int32_t a = 3;
  MEK_CHECK(a == 4, 7);
}

void Pre(int32_t count, const char16_t* name) {
  MEK_CHECK(count >= 0, 20);
  sink = name[0];
}

int32_t Index(int32_t i) {
  MekBase::Array<int32_t, 4> a{};
  return a[i];
}

int32_t VecIndex(int32_t i) {
  const MekBase::Vec<int32_t> v(3);
  return v[i];
}

int32_t Divide(int32_t a, int32_t b) { return a / b; }

int32_t ReadNil(const Point* p) { return p->y; }

// Not inlined: a constant address would be seen, and warned about, at the call.
[[gnu::noinline]] int32_t ReadAt(uint64_t adr) { return *reinterpret_cast<volatile int32_t*>(adr); }

void CallNil(void (*f)()) { f(); }

}  // namespace TrapProg

// Code of this file outside the program's namespaces: to the report it lies in TrapProg's code
// but in no procedure.
extern "C" [[gnu::noinline]] int32_t trapProgLoose(const int32_t* p) { return *p; }

namespace TrapProg {

void Loose() {
  int32_t (*loose)(const int32_t*) = &trapProgLoose;
  sink = loose(nullptr);
}

// Types declared inside a procedure belong to its module.
void Locals() {
  struct Local {
    int32_t a;
  };
  struct {
    int32_t b;
  } anon;
  Local local = {1};
  anon.b = 2;
  int32_t n = 3;
  auto lambda = [n] { return n; };
  timespec time = {4, 5};  // a type of the system, in no namespace
  MEK_CHECK(local.a + anon.b + lambda() + static_cast<int>(time.tv_sec) < 0, 23);
}

void Wait(int32_t rounds) {
  Log::String(u"ready");
  Log::Ln();
  for (int32_t i = 0; i < rounds; ++i) {
    timespec ts = {0, 27 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

// ---- a helper thread ----

std::atomic<pid_t> helperTid{0};

void HelperNil(int32_t job) { sink = ReadNil(nullptr) + job; }

// Runs as the program's helper: faults with `fault`, else waits for good.
void* Helper(void* fault) {
  MekDebug::StartHelper();
  helperTid.store(static_cast<pid_t>(syscall(SYS_gettid)));
  const int32_t job = 12;
  if (fault != nullptr) HelperNil(job);
  for (;;) pause();
}

// The main thread waits for its helper as a program waiting for helpers does, looking whether
// one faulted.
void AwaitHelper(bool fault) {
  pthread_t th;
  pthread_create(&th, nullptr, Helper, fault ? &th : nullptr);
  for (int32_t i = 0; i < 500; ++i) {
    if (MekDebug::HelperFaulted()) MekDebug::ReportHelperFault();
    if (!fault && helperTid.load() != 0) {
      // A fault signal sent to the helper, not caused there: the process's.
      syscall(SYS_tgkill, getpid(), helperTid.exchange(-1), SIGSEGV);
    }
    timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

void* RaiseInterrupt(void*) {
  timespec ts = {0, 100 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  raise(SIGINT);  // at this thread: the report must still come from the main thread
  return nullptr;
}

void* Idle(void*) {
  for (;;) pause();
}

// The heap in use all the time, with a second thread so that it takes its lock.
void Churn() {
  pthread_t th;
  pthread_create(&th, nullptr, Idle, nullptr);
  Log::String(u"ready");
  Log::Ln();
  for (int32_t i = 0;; ++i) {
    void* p = std::malloc(16 + static_cast<size_t>(i % 4000));
    sink = *static_cast<volatile char*>(p);
    std::free(p);
  }
}

// A shutdown step that needs the heap.
void EndStep() {
  void* p = std::malloc(100);
  std::free(p);
  Log::String(u"ended");
  Log::Ln();
}

// A shutdown step that never finishes.
void StuckStep() {
  for (;;) pause();
}

int32_t Recurse(int32_t depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + pad[0];
}

void Deep(int32_t n) {
  if (n == 0) MEK_CHECK(n != 0, 100);
  Deep(n - 1);
  sink = n;
}

void Refs(const Shape& shape, const Point& nilRef, Named& dyn, int32_t& count,
          const Point& badRef) {
  MEK_CHECK(count > 100, 22);
  sink = shape.id + nilRef.x + dyn.kind + badRef.x;
}

void Vars() {
  char16_t Buf[10] = {u'a', u'b', 0, 0, 0, u'c', 0};
  int32_t a = -5;
  int32_t b = 42;
  bool flag;
  const uint8_t two = 2;
  std::memcpy(&flag, &two, 1);
  double half = 0.5;
  float quarter = 0.25f;
  int64_t big = (int64_t{1} << 32) + 5;
  int64_t small = -7;
  Point* none = nullptr;
  Point* low = reinterpret_cast<Point*>(0x10);
  auto* heap = new Point{1, 2};
  auto* stray = const_cast<Point*>(&fixedPoint);
  Shape shape;
  shape.id = 9;
  shape.at = {3, 4};
  shape.scale = 1.5;
  MekBase::Set set = {0, 2, 3, 4, 7};
  char name[8] = "hi";
  char16_t wide[6] = {u'x', u'\u0436', u'y', 0, 0, 0};
  char16_t ch = u'\u0436';
  char sc = 'q';
  uint8_t byte = 200;
  int16_t shortv = -300;
  void (*proc)() = &Leaf;
  void (*noproc)() = nullptr;
  MekBase::Vec<Point> pts = {{1, 2}, {3, 4}};
  auto owned = std::make_unique<Point>(Point{7, 8});
  MekBase::Array<Point, 2> pair = {{{10, 11}, {12, 13}}};
  int32_t grid[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  char16_t codes[8] = {u'\t', u'x', 0x0A, 0x1B, 0xE9, u'"', 0x7F, 0};
  MEK_CHECK(a > 0, 21);
  sink = Buf[0] + b + flag + static_cast<int>(half + quarter) + static_cast<int>(big + small) +
         (none != nullptr) + (low != nullptr) + heap->x + stray->x + shape.id +
         static_cast<int>(set.bits) + name[0] + wide[0] + ch + sc + byte + shortv +
         (proc != nullptr) + (noproc != nullptr) + pts.Length() + owned->x + pair[0].x +
         grid[0][0] + codes[0];
}

// A read at a stray address inside the C library (strlen has no frame pointer).
size_t LibcFault(uint64_t adr) {
  const char* text = reinterpret_cast<const char*>(adr);
  return std::strlen(text);
}

// A read at a stray address inside SDL: the window's magic is checked first.
void SdlFault(uint64_t adr) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  int32_t started = SDL_Init(SDL_INIT_VIDEO);
  sink = started + *SDL_GetWindowTitle(reinterpret_cast<SDL_Window*>(adr));
}

// The frame's saved frame pointer and return address overwritten with junk, then a fault in
// the procedure it calls.
void Smash() {
  int32_t marker = 77;
  auto* frame = static_cast<uint64_t*>(__builtin_frame_address(0));
  frame[0] = 0x123456;  // the caller's frame pointer
  frame[1] = 0x654321;  // the return address
  sink = marker + ReadAt(0x10);
}

void Illegal() {
  int32_t before = 1;
  sink = before;
  __asm__ volatile("ud2\n\tnop\n\tnop");
}

void Bus() {
  char path[] = "/tmp/trapprogXXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  auto* p = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  sink = p[0];  // the file is empty: no page behind the mapping
}

void FloatFault(bool invalid) {
  feenableexcept(FE_INVALID | FE_DIVBYZERO);
  volatile double zero = 0;
  volatile double r = invalid ? zero / zero : 1.0 / zero;
  sink = static_cast<int>(r);
}

// Passes every piece on to the real sink; the closing line of a report faults.
struct FaultingSink : Log::Hook {
  Log::Hook* real;
  explicit FaultingSink(Log::Hook* r) : real(r) {}
  void Beep() override { real->Beep(); }
  void Bool(bool b) override { real->Bool(b); }
  void Char(char16_t ch) override { real->Char(ch); }
  void ClearBuf() override { real->ClearBuf(); }
  void FlushBuf() override { real->FlushBuf(); }
  bool Guard(const MekBase::Object* o) override { return real->Guard(o); }
  void Int(int64_t n) override { real->Int(n); }
  void IntForm(int64_t n, int base, int w, char16_t f, bool s) override {
    real->IntForm(n, base, w, f, s);
  }
  void Ln() override { real->Ln(); }
  void Para() override { real->Para(); }
  void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                const char16_t* p2) override {
    real->ParamMsg(s, p0, p1, p2);
  }
  void Real(double x) override { real->Real(x); }
  void RealForm(double x, int p, int w, int e, char16_t f) override {
    real->RealForm(x, p, w, e, f);
  }
  void Set(MekBase::Set s) override { real->Set(s); }
  void String(const char16_t* s) override {
    if (MekBase::Equal(s, u"==============")) ReadNil(nullptr);
    real->String(s);
  }
  void Tab() override { real->Tab(); }
  void View(const MekBase::Object* v) override { real->View(v); }
  void ViewForm(const MekBase::Object* v, int w, int h) override { real->ViewForm(v, w, h); }
};

// Logs from its destructor, which runs at exit after those of the libraries' files.
struct LogsAtExit {
  bool armed = false;
  ~LogsAtExit() {
    if (!armed) return;
    Log::String(u"logged at exit");
    Log::Ln();
  }
} logsAtExit;

bool Is(const char* c) { return std::strcmp(MekBase::argv[1], c) == 0; }

void Main() {
  if (MekDebug::Trapped()) MekBase::End(1);
  if (MekBase::argc < 2) MekBase::End(2);
  int32_t n = MekBase::argc > 2 ? std::atoi(MekBase::argv[2]) : 0;
  if (Is("ok")) MekBase::End(0);
  if (Is("exitlog")) {
    logsAtExit.armed = true;
    MekBase::End(0);
  }
  if (Is("assert")) Assert();
  if (Is("pre")) Pre(-1, u"x");
  if (Is("index")) Index(4);
  if (Is("vecindex")) VecIndex(-1);
  if (Is("div")) Divide(7, n);
  if (Is("nil")) ReadNil(nullptr);
  if (Is("adr")) ReadAt(0x123456);
  if (Is("call")) CallNil(nullptr);
  if (Is("loose")) Loose();
  if (Is("locals")) Locals();
  if (Is("int")) Wait(n > 0 ? n : 400);
  if (Is("thread")) {
    pthread_t th;
    pthread_create(&th, nullptr, RaiseInterrupt, nullptr);
    Wait(400);
  }
  if (Is("helper")) AwaitHelper(true);
  if (Is("helpersent")) AwaitHelper(false);
  if (Is("heap")) {
    MekBase::AtEnd(EndStep);
    Churn();
  }
  if (Is("stuck")) {
    MekBase::AtEnd(StuckStep);
    Assert();
  }
  if (Is("stack")) Recurse(0);
  if (Is("deep")) Deep(n);
  if (Is("vars")) Vars();
  if (Is("refs")) {
    Shape shape;
    shape.id = 3;
    shape.at = {1, 2};
    shape.scale = 2.0;
    Circle circle;
    int32_t count = 5;
    Refs(shape, *static_cast<Point*>(nullptr), circle, count,
         *reinterpret_cast<Point*>(uintptr_t{0x123456}));
  }
  if (Is("ill")) Illegal();
  if (Is("libc")) LibcFault(0x123456);
  if (Is("sdl")) SdlFault(0x123456);
  if (Is("smash")) Smash();
  if (Is("halt")) MekBase::Halt(n);
  if (Is("bus")) Bus();
  if (Is("finv")) FloatFault(true);
  if (Is("fdiv")) FloatFault(false);
  if (Is("nested")) {
    static FaultingSink faulting(Log::hook);
    Log::SetHook(&faulting);
    ReadNil(nullptr);
  }
  MekBase::End(3);  // an unknown case
}

}  // namespace TrapProg

int main(int argc, char** argv) {
  MekBase::argc = argc;
  MekBase::argv = argv;
  MekLog::Start();
  // Without the trap report: checks take the plain path of MekBase.
  if (argc > 1 && std::strcmp(argv[1], "plain") == 0) TrapProg::Assert();
  if (argc > 1 && std::strcmp(argv[1], "plainhalt") == 0) MekBase::Halt(42);
  if (argc > 1 && std::strcmp(argv[1], "plainill") == 0) TrapProg::Illegal();
  MekDebug::Start();
  if (argc > 1 && std::strcmp(argv[1], "before") == 0) TrapProg::ReadNil(nullptr);
  MekDebug::RunMain(TrapProg::Main);
  MekBase::End(0);
}
