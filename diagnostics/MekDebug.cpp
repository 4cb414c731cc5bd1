// The fault handler: maps each fatal signal to its trap number, writes the report on an
// alternate signal stack (so that a stack overflow is reported too) and returns to RunMain,
// which enters the main procedure again. An interrupt that hit system code first lets that code
// return into the program. A fault it cannot report gets a line on the standard error stream
// and aborts the process.
#include "MekDebug.h"

#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Log.h"
#include "MekBase.h"
#include "MekDebugMem.h"
#include "MekDebugShow.h"
#include "MekDebugSym.h"
#include "MekDebugTraps.h"

namespace MekDebug {

Fault fault;
void (*endWaits)() = nullptr;
MekDebugUnwind::Regs faultRegs;

namespace {

pid_t mainTid = 0;
sigjmp_buf entry;
// Read and written by the handler as well.
volatile sig_atomic_t installed = 0;
volatile sig_atomic_t running = 0;  // the main procedure runs (RunMain entered it)
volatile sig_atomic_t reporting = 0;
volatile sig_atomic_t trapped = 0;
volatile sig_atomic_t diverting = 0;   // an interrupted system call runs on to its return
uint64_t stackHi = 0, stackFloor = 0;  // the main stack's mapping top and its lowest reach

constexpr size_t altSize = 1 << 20;  // the alternate stack the handler runs on
constexpr unsigned endWait = 5;      // seconds the orderly end after a report may take
constexpr int signals[] = {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGBUS};
constexpr int faultSignals[] = {SIGILL, SIGFPE, SIGSEGV, SIGBUS};  // those a thread causes itself

pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// ---- the minimal report ----

void Put(const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void PutText(const char* s) { Put(s, std::strlen(s)); }

void PutDec(int64_t n) {
  char b[24];
  Put(b, static_cast<size_t>(MekDebugMem::DecText(b, n)));
}

void PutHex(uint64_t n) {
  char b[24];
  Put(b, static_cast<size_t>(MekDebugMem::HexText(b, n)));
}

[[noreturn]] void Minimal(int sig, int32_t num, uint64_t val, uint64_t pc, uint64_t fp,
                          const char* why) {
  PutText("MekDebug: TRAP ");
  PutDec(num);
  PutText(" (signal ");
  PutDec(sig);
  PutText(") at pc=");
  PutHex(pc);
  PutText(" fp=");
  PutHex(fp);
  PutText(" val=");
  PutHex(val);
  PutText(", ");
  PutText(why);
  PutText("; aborting\n");
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

// ---- helper threads ----

constexpr int maxHelpers = 32;
constexpr size_t helperAltSize = 64 * 1024;

// The helpers noted by StartHelper: thread and stack top, a slot each, its thread written last.
struct Helper {
  std::atomic<pid_t> tid{0};
  uint64_t top = 0;
};
Helper helpers[maxHelpers];
std::atomic<int> helperSlots{0};

// The first helper fault, for the main thread's report.
struct HelperFault {
  std::atomic<int> state{0};  // 0 none, 1 being kept, 2 kept
  int sig = 0;
  int32_t num = 0;
  int64_t val = 0;
  uint64_t top = 0;
  MekDebugUnwind::Regs regs;
};
HelperFault helperFault;
std::atomic<int> stoppedHelpers{0};
volatile sig_atomic_t reportingHelper = 0;  // ReportHelperFault's signal is on its way

const Helper* FindHelper(pid_t tid) {
  for (const Helper& h : helpers)
    if (h.tid.load() == tid) return &h;
  return nullptr;
}

// A helper's own fault: kept for the main thread (the first one), and the helper stops here for
// good, all it holds left as it is for the report to read.
[[noreturn]] void StopHelper(int sig, int32_t num, int64_t val, const MekDebugUnwind::Regs& r,
                             uint64_t top) {
  int none = 0;
  if (helperFault.state.compare_exchange_strong(none, 1)) {
    helperFault.sig = sig;
    helperFault.num = num;
    helperFault.val = val;
    helperFault.top = top;
    helperFault.regs = r;
    helperFault.state.store(2);
  }
  stoppedHelpers.fetch_add(1);
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
  for (;;) pause();
}

// ---- after the report ----

// Ends the process if the orderly end after a report does not finish (a lock that the code
// left behind by the report still holds).
void EndNow(int) {
  PutText("MekDebug: the orderly end after the trap report did not finish; ending now\n");
  _exit(1);
}

void Watchdog() {
  MekBase::Catch(SIGALRM, EndNow, 0);
  alarm(endWait);
}

}  // namespace

// The system code an interrupt hit returns here instead of into the program: everything it
// held (the heap's lock, say) is released by then, and the orderly end can use it.
extern "C" [[noreturn]] __attribute__((visibility("hidden"), used)) void mekDebugDiverted() {
  siglongjmp(entry, 1);
}

extern "C" void mekDebugReturn();
__asm__(
    ".text\n"
    ".hidden mekDebugReturn\n"
    ".globl mekDebugReturn\n"
    ".type mekDebugReturn, @function\n"
    "mekDebugReturn:\n"
    "  and $-16, %rsp\n"
    "  call mekDebugDiverted\n"
    "  ud2\n"
    ".size mekDebugReturn, .-mekDebugReturn\n");

namespace {

// An interrupt that hit system code (a sleep, the heap, a driver): that code may hold locks the
// orderly end needs, so after the report it runs on, and its return into the program is turned
// to RunMain. Any fault in the meantime goes there at once.
bool Divert(uint64_t pc) {
  uint64_t now;
  if (returnSlot == 0 || MekDebugSym::FindProc(pc) != nullptr) return false;
  if (!MekDebugMem::Get(returnSlot, &now) || now != returnTo) return false;
  *reinterpret_cast<uint64_t*>(returnSlot) = reinterpret_cast<uint64_t>(&mekDebugReturn);
  return true;
}

// ---- trap numbers ----

bool StackOverflow(uint64_t adr, uint64_t sp) {
  constexpr uint64_t near = 64 * 1024;
  if (adr + near >= sp && adr < sp + near) return true;
  return stackHi != 0 && adr < stackHi && adr + 2 * 1024 * 1024 >= stackFloor;
}

void Classify(int sig, const siginfo_t* si, const MekDebugUnwind::Regs& r, int32_t* num,
              int64_t* val) {
  namespace T = MekDebugTraps;
  uint64_t adr = reinterpret_cast<uint64_t>(si->si_addr);
  *val = 0;
  switch (sig) {
    case SIGINT:
      *num = T::interrupt;
      break;
    case SIGILL: {
      unsigned char code[8] = {};
      MekDebugMem::Read(r.r[MekDebugUnwind::rip], code, sizeof code);
      int n;
      if (MekBase::CheckNumber(code, static_cast<int64_t>(r.r[MekDebugUnwind::rdi]), &n)) {
        *num = n;
      } else {
        uint32_t first;
        std::memcpy(&first, code, sizeof first);
        *num = T::illegalCode;
        *val = first;
      }
      break;
    }
    case SIGFPE:
      *val = si->si_code;
      *num = T::FromFpe(si->si_code);
      break;
    case SIGSEGV:
      *val = static_cast<int64_t>(adr);
      *num = StackOverflow(adr, r.r[MekDebugUnwind::rsp]) ? T::stackOverflow : T::badRead;
      break;
    case SIGBUS:
      *val = static_cast<int64_t>(adr);
      *num = T::busError;
      break;
    default:
      *num = -sig;
      break;
  }
}

MekDebugUnwind::Regs RegsOf(const ucontext_t* uc) {
  static constexpr int order[MekDebugUnwind::numRegs] = {
      REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
      REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
  MekDebugUnwind::Regs r;
  for (int i = 0; i < MekDebugUnwind::numRegs; ++i) {
    r.r[i] = static_cast<uint64_t>(uc->uc_mcontext.gregs[order[i]]);
  }
  r.known = (1u << MekDebugUnwind::numRegs) - 1;
  return r;
}

void Handler(int sig, siginfo_t* si, void* ctx) {
  int savedErrno = errno;
  MekDebugUnwind::Regs r = RegsOf(static_cast<const ucontext_t*>(ctx));
  uint64_t pc = r.r[MekDebugUnwind::rip], fp = r.r[MekDebugUnwind::rbp];
  int32_t num;
  int64_t val;
  if (Tid() != mainTid) {
    // An interrupt, or a signal sent rather than caused here, is the process's: the main thread
    // takes it.
    if (sig == SIGINT || si->si_code <= 0) {
      syscall(SYS_tgkill, getpid(), mainTid, sig);
      errno = savedErrno;
      return;
    }
    Classify(sig, si, r, &num, &val);
    const Helper* h = FindHelper(Tid());
    if (h != nullptr) StopHelper(sig, num, val, r, h->top);
    Minimal(sig, num, static_cast<uint64_t>(val), pc, fp, "on a thread other than the main one");
  }
  if (diverting) siglongjmp(entry, 1);
  if (reportingHelper) {
    // The fault is the helper's: its frames, from where it faulted to the top of its stack.
    reportingHelper = 0;
    num = helperFault.num;
    val = helperFault.val;
    r = helperFault.regs;
    pc = r.r[MekDebugUnwind::rip];
    fp = r.r[MekDebugUnwind::rbp];
    fault.top = helperFault.top;
  } else {
    Classify(sig, si, r, &num, &val);
  }
  uint64_t v = static_cast<uint64_t>(val);
  if (reporting) Minimal(sig, num, v, pc, fp, "inside the trap report");
  if (!running) Minimal(sig, num, v, pc, fp, "before the main procedure started");
  if (MekBase::Ending()) Minimal(sig, num, v, pc, fp, "while the process ends");
  reporting = 1;
  fault.num = num;
  fault.val = val;
  fault.pc = pc;
  fault.fp = fp;
  faultRegs = r;
  returnSlot = 0;
  if (num != MekDebugTraps::silentStop) Trap();
  trapped = 1;
  reporting = 0;
  Watchdog();
  if (sig == SIGINT && Divert(pc)) {
    diverting = 1;
    if (endWaits != nullptr) endWaits();
    errno = savedErrno;
    return;
  }
  siglongjmp(entry, 1);
}

// The main stack's top and how far down it may grow, for telling a stack overflow.
void StackLimits() {
  uint64_t lo, hi;
  if (!MekDebugMem::ScanMaps() || !MekDebugMem::StackRange(&lo, &hi)) return;
  rlimit rl;
  uint64_t reach = 8ull << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) reach = rl.rlim_cur;
  stackHi = hi;
  stackFloor = hi > reach ? hi - reach : 0;
}

// ---- start-up ----

// What start-up could not set up, on a line of its own; the program goes on without it.
void Lost(const char16_t* what, const char* call, int err, const char16_t* consequence) {
  std::u16string msg = u"trap report: ";
  msg += what;
  msg += u" (";
  msg += MekBase::FromBytes(call);
  msg += u" failed, errno " + MekBase::IntToText(err) + u"): ";
  msg += consequence;
  Log::String(msg.c_str());
  Log::Ln();
}

// The stack the handler runs on, so that a stack overflow can be reported.
void AltStack() {
  constexpr const char16_t* what = u"no alternate signal stack";
  constexpr const char16_t* lost = u"a stack overflow will not be reported";
  void* alt = mmap(nullptr, altSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (alt == MAP_FAILED) return Lost(what, "mmap", errno, lost);
  stack_t ss = {};
  ss.ss_sp = alt;
  ss.ss_size = altSize;
  if (sigaltstack(&ss, nullptr) == 0) return;
  int err = errno;
  munmap(alt, altSize);
  Lost(what, "sigaltstack", err, lost);
}

void NotCaught(int sig, int err) {
  const char* abbrev = sigabbrev_np(sig);
  std::u16string what = u"SIG" + MekBase::FromBytes(abbrev != nullptr ? abbrev : "?");
  what += u" not caught";
  Lost(what.c_str(), "sigaction", err, u"its faults will not be reported");
}

int TakeBias(dl_phdr_info* info, size_t, void* data) {
  *static_cast<uint64_t*>(data) = info->dlpi_addr;
  return 1;  // the first entry is the program itself
}

}  // namespace

void Start() {
  mainTid = Tid();
  MekDebugMem::Start();
  uint64_t bias = 0;
  dl_iterate_phdr(TakeBias, &bias);
  // The tables come from the program's own file only: libdw must never ask a debuginfod
  // server over the network for anything it does not find there.
  unsetenv("DEBUGINFOD_URLS");
  MekDebugSym::Load("/proc/self/exe", bias);
  StackLimits();
  if (!installed) {
    AltStack();
    for (int s : signals) {
      if (!MekBase::Catch(s, Handler, SA_ONSTACK | SA_NODEFER)) NotCaught(s, errno);
    }
    installed = 1;
  }
}

void RunMain(void (*main)()) {
  fault.top = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  sigsetjmp(entry, 1);
  diverting = 0;
  running = 1;
  main();
  running = 0;
}

bool Trapped() { return trapped != 0; }

void HelperSignals(sigset_t& s) {
  sigfillset(&s);
  for (int f : faultSignals) sigdelset(&s, f);
}

void StartHelper() {
  sigset_t s;
  HelperSignals(s);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  void* alt =
      mmap(nullptr, helperAltSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (alt != MAP_FAILED) {
    stack_t ss = {};
    ss.ss_sp = alt;
    ss.ss_size = helperAltSize;
    sigaltstack(&ss, nullptr);
  }
  uint64_t top = 0;
  pthread_attr_t a;
  if (pthread_getattr_np(pthread_self(), &a) == 0) {
    void* lo = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&a, &lo, &size) == 0) top = reinterpret_cast<uint64_t>(lo) + size;
    pthread_attr_destroy(&a);
  }
  // A helper beyond the slots gets the minimal report for a fault.
  const int k = helperSlots.fetch_add(1);
  if (k >= maxHelpers) return;
  helpers[k].top = top;
  helpers[k].tid.store(Tid());
}

bool HelperFaulted() { return helperFault.state.load() == 2; }

int StoppedHelpers() { return stoppedHelpers.load(); }

void ReportHelperFault() {
  MEK_CHECK(HelperFaulted(), 20);
  reportingHelper = 1;
  syscall(SYS_tgkill, getpid(), Tid(), helperFault.sig);
  // Without the handler the signal has ended the process; with it, control is back in RunMain.
  for (;;) pause();
}

}  // namespace MekDebug
