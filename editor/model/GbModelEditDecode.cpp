// Decoding pictures on helper threads ahead of the one thread that makes them textures: a load
// names its files first, helpers decode them while the editor goes on (at start-up, while the
// window and its GL context are made), and the textures are made in the load's own order, so
// that every report comes where and when it came before. The helpers only decode: no editor
// state, no GL, no log.
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "GbModelEditLoad.h"
#include "MekBase.h"
#include "MekDebug.h"
#include "MekSDLImage.h"

namespace GbModelEdit {

namespace {

// The ink of a decoded picture; without room for it the picture is simply drawn whole.
void FindInk(Picture& p) {
  try {
    p.ink.resize(static_cast<size_t>(InkStride(p.w)) * static_cast<size_t>(p.h));
    p.sharp = InkBits(p.rgba.data(), p.w, p.h, p.ink.data());
  } catch (const std::bad_alloc&) {
    Vec<uint64_t>().swap(p.ink);
  }
}

}  // namespace

Picture DecodePicture(const char16_t* filename, PixelBudget* budget) {
  MEK_CHECK(filename != nullptr, 20);
  Picture p;
  try {
    for (const char16_t* ext : pictureExts) {
      const std::u16string name = std::u16string(filename) + ext;
      p.tried += (p.tried.empty() ? u"" : u", ") + name;
      if (budget != nullptr) {
        LoadBitmap(name.c_str(), p.rgba, p.w, p.h, *budget);
      } else {
        LoadBitmap(name.c_str(), p.rgba, p.w, p.h);
      }
      if (!p.rgba.empty()) break;
    }
  } catch (const std::bad_alloc&) {
    // Without room for the names there is no picture.
    if (budget != nullptr) budget->Give(p.rgba.size());
    return Picture{};
  }
  if (!p.rgba.empty()) FindInk(p);
  return p;
}

namespace {

// Helpers at most: more than a model's pictures need while a window is being made.
constexpr int maxHelpers = 4;
// The pixels that pictures decoded ahead and not yet taken may hold together (32 MB), those
// being decoded counted twice: a larger picture is decoded where it is taken, as the load would
// decode it without helpers, so that helpers add no more than this to what a load holds.
constexpr uint64_t aheadPixels = uint64_t{1} << 23;
// How often a waiting main thread looks whether a helper faulted.
constexpr int faultLookMs = 20;

enum JobState : uint32_t { queued, running, done };

// One file to decode; its picture belongs to whoever set it done until it is taken.
struct Job {
  std::u16string file;
  Picture pic;
  std::atomic<uint32_t> state{queued};
};
using JobRef = std::shared_ptr<Job>;

// Made at the first request and never destroyed: a helper may still wait on it while the
// process ends. The mutex guards `queue` and `jobs`; nothing waits for a job while holding it,
// so a report that leaves the main thread's code at any point leaves no wait behind.
struct Pool {
  std::mutex m;
  std::condition_variable work;    // a job was queued
  std::deque<JobRef> queue;        // not started, the first asked for first
  std::vector<JobRef> jobs;        // asked for and not taken, in the order asked for
  std::atomic<uint32_t> busy{0};   // jobs a helper is decoding
  std::atomic<uint32_t> ended{0};  // counts the jobs finished (a word to wait on)
  std::atomic<bool> stopping{false};
  PixelBudget room{aheadPixels};  // what pictures decoded ahead may still take
};
Pool* pool = nullptr;

// Lets the waiters know that a job ended.
void Ended() {
  pool->ended.fetch_add(1);
  MekBase::WakeAll(pool->ended);
}

// The picture of `filename` as DecodePicture gives it, decoded ahead within the pool's room: a
// name is tried only while the room holds what its file declares (twice while it is decoded: the
// decoder's picture and its converted copy), and one whose size cannot be told, or that does not
// fit, is left to the take. What it holds stays taken from the room until it is taken.
Picture DecodeAheadOf(const char16_t* filename) {
  PixelBudget& room = pool->room;
  Picture p;
  try {
    for (const char16_t* ext : pictureExts) {
      const std::u16string name = std::u16string(filename) + ext;
      p.tried += (p.tried.empty() ? u"" : u", ") + name;
      uint64_t d = 0;
      if (!MekSDLImage::Declared(name.c_str(), d)) {
        // A file that cannot be opened decodes under no budget; another one might.
        const int fd = MekBase::OpenRegular(MekBase::ToBytes(name.c_str()).c_str());
        if (fd < 0) continue;
        close(fd);
        p.settled = false;
        break;
      }
      if (d > UINT64_MAX / 2 || !room.Take(2 * d)) {
        p.settled = false;
        break;
      }
      LoadBitmap(name.c_str(), p.rgba, p.w, p.h, d);
      const uint64_t held = p.rgba.size();
      room.Give(2 * d - (held <= d ? held : 0));
      if (held > d) {  // only a service that decodes past its limit
        Vec<uint32_t>().swap(p.rgba);
        p.settled = false;
        break;
      }
      if (p.rgba.empty()) continue;
      p.declared = d;
      break;
    }
  } catch (const std::bad_alloc&) {
    p.settled = false;
  }
  if (!p.settled) {
    room.Give(p.rgba.size());
    Vec<uint32_t>().swap(p.rgba);
  }
  if (!p.rgba.empty()) FindInk(p);
  return p;
}

void Run(Job& j) {
  j.pic = DecodeAheadOf(j.file.c_str());
  j.state.store(done);
}

// Whether a picture decoded ahead is what DecodePicture(filename, budget) would give now, which
// it then takes from `budget`: every name was decided ahead, and the budget has room for what the
// file that decoded declares.
bool Fits(const Picture& p, PixelBudget* budget) {
  if (!p.settled) return false;
  const uint64_t held = p.rgba.size();
  if (budget == nullptr || held == 0) return true;
  return p.declared <= budget->Left() && budget->Take(held);
}

// A picture decoded ahead leaves the room: it is taken, or dropped.
void Leave(const Job& j) { pool->room.Give(j.pic.rgba.size()); }

void Helper() {
  MekDebug::StartHelper();
  Pool& p = *pool;
  for (;;) {
    JobRef j;
    {
      std::unique_lock<std::mutex> l(p.m);
      p.work.wait(l, [&p] { return !p.queue.empty(); });
      // Counted busy before the end is looked at: an end that began sees it busy and waits.
      p.busy.fetch_add(1);
      if (p.stopping.load()) {
        p.busy.fetch_sub(1);
        return;
      }
      j = std::move(p.queue.front());
      p.queue.pop_front();
      j->state.store(running);
    }
    Run(*j);
    p.busy.fetch_sub(1);
    Ended();
  }
}

// Waits while the word stays at `seen`; a helper's fault is reported from here.
void Wait(uint32_t seen) {
  if (MekDebug::HelperFaulted() && !MekDebug::Trapped()) MekDebug::ReportHelperFault();
  MekBase::WaitWhile(pool->ended, seen, faultLookMs);
}

// The end of the process: no helper decodes any more once this returns (SDL and SDL2_image shut
// down next). A helper stopped by a fault decodes nothing either.
void StopHelpers() {
  if (pool == nullptr) return;
  pool->stopping.store(true);
  pool->work.notify_all();
  for (;;) {
    const uint32_t seen = pool->ended.load();
    if (pool->busy.load() <= static_cast<uint32_t>(MekDebug::StoppedHelpers())) return;
    Wait(seen);
  }
}

// A process forked from this one has none of the helpers: it makes its own pool when it needs one.
void Forked() { pool = nullptr; }

// The pool, made with its helpers at the first request; null without room for it.
Pool* ThePool() {
  if (pool != nullptr) return pool;
  pool = new (std::nothrow) Pool;
  if (pool == nullptr) return nullptr;
  const int n = MekBase::Cores() - 1;
  const int helpers = n < 1 ? 1 : n > maxHelpers ? maxHelpers : n;
  // Made with the process's signals blocked and named, so that from its first instruction on no
  // signal meant for the editor's thread lands on a helper, and it shows as one.
  sigset_t block, old;
  MekDebug::HelperSignals(block);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  for (int i = 0; i < helpers; ++i) {
    try {
      std::thread t(Helper);
      pthread_setname_np(t.native_handle(), "gb-decode");
      t.detach();
    } catch (const std::system_error&) {
      break;  // the jobs are then decoded where they are taken
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  static bool once = false;
  if (!once) {
    once = true;
    MekBase::AtEnd(StopHelpers);
    pthread_atfork(nullptr, nullptr, Forked);
  }
  return pool;
}

// The last queued job (helpers take the first), taken off the queue to be run here; none when the
// queue is empty.
JobRef ClaimQueued() {
  std::lock_guard<std::mutex> l(pool->m);
  if (pool->queue.empty()) return nullptr;
  JobRef j = std::move(pool->queue.back());
  pool->queue.pop_back();
  j->state.store(running);
  return j;
}

}  // namespace

bool DecodesAhead() { return MekSDLImage::AnyThread(); }

void DecodeAhead(const std::vector<std::u16string>& files) {
  // An image service that decodes on one thread at a time gets every picture where it is taken.
  if (files.empty() || !DecodesAhead() || ThePool() == nullptr) return;
  Pool& p = *pool;
  try {
    std::lock_guard<std::mutex> l(p.m);
    // A file asked for again while its picture waits is not decoded again; one asked for twice
    // in `files` is decoded twice, as it is taken twice.
    std::vector<bool> mine(p.jobs.size(), false);
    for (const std::u16string& f : files) {
      bool found = false;
      for (size_t i = 0; i < p.jobs.size() && !found; ++i) {
        if (mine[i] || p.jobs[i]->file != f) continue;
        mine[i] = true;
        found = true;
      }
      if (found) continue;
      JobRef j = std::make_shared<Job>();
      j->file = f;
      p.jobs.push_back(j);
      p.queue.push_back(std::move(j));
      mine.push_back(true);
    }
  } catch (const std::bad_alloc&) {
    // What is not queued is decoded where it is taken.
  }
  p.work.notify_all();
}

Picture TakePicture(const char16_t* filename, PixelBudget* budget) {
  MEK_CHECK(filename != nullptr, 20);
  JobRef j;
  bool here = false;  // no helper has started it
  if (pool != nullptr) {
    std::lock_guard<std::mutex> l(pool->m);
    for (size_t i = 0; i < pool->jobs.size(); ++i) {
      if (pool->jobs[i]->file != filename) continue;
      j = std::move(pool->jobs[i]);
      pool->jobs.erase(pool->jobs.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    if (j && j->state.load() == queued) {
      for (size_t i = 0; i < pool->queue.size(); ++i) {
        if (pool->queue[i] != j) continue;
        pool->queue.erase(pool->queue.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      here = true;
    }
  }
  if (!j || here) return DecodePicture(filename, budget);
  // A helper has it: decode what no helper has started meanwhile, then wait.
  for (;;) {
    const uint32_t seen = pool->ended.load();
    if (j->state.load() == done) break;
    if (JobRef other = ClaimQueued()) {
      Run(*other);
      Ended();
      continue;
    }
    Wait(seen);
  }
  Leave(*j);
  if (!Fits(j->pic, budget)) return DecodePicture(filename, budget);
  return std::move(j->pic);
}

void DropAhead() {
  if (pool == nullptr) return;
  std::vector<JobRef> left;
  {
    std::lock_guard<std::mutex> l(pool->m);
    left.swap(pool->jobs);
    pool->queue.clear();
  }
  // Those being decoded are waited for, so that no helper is still at work on a load that is over.
  for (const JobRef& j : left) {
    for (;;) {
      const uint32_t seen = pool->ended.load();
      if (j->state.load() != running) break;
      Wait(seen);
    }
    if (j->state.load() == done) Leave(*j);
  }
}

}  // namespace GbModelEdit
