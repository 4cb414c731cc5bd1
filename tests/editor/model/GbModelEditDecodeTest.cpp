// Decoding ahead on helper threads: what is taken is what decoding on the spot gives, a file asked
// for again is not decoded again, nobody waits for a helper that has not started a picture, the
// helpers take none of the process's signals, a whole load gives the textures and the lines one
// thread gives, and a decoder's fault or an interrupt while helpers decode is a trap report.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EditorTestSupport.h"
#include "PngFile.h"
#include "Process.h"

using namespace GbModelEdit;
using namespace EditorTest;
using TestSupport::WritePng;

namespace {

namespace fs = std::filesystem;

// The real decoder behind a record of every name asked for and the thread that asked; decodes
// on helper threads wait at a gate while it is shut. Says, as the test sets it, whether it may
// be used on several threads at once.
struct WatchedImages : MekSDLImage::Hook {
  MekSDLImage::Hook* real = nullptr;
  bool anyThread = true;
  std::mutex m;
  std::condition_variable opened;
  bool shut = false;
  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::pair<std::string, std::thread::id>> asked;

  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override {
    {
      std::unique_lock<std::mutex> l(m);
      asked.emplace_back(MekBase::ToBytes(file), std::this_thread::get_id());
      if (std::this_thread::get_id() != mainThread) opened.wait(l, [this] { return !shut; });
    }
    return real->Load(file, limit);
  }
  // Recorded as the name with a "?" before it.
  bool Declared(const char16_t* file, uint64_t& pixels) override {
    {
      std::lock_guard<std::mutex> l(m);
      asked.emplace_back("?" + MekBase::ToBytes(file), std::this_thread::get_id());
    }
    return real->Declared(file, pixels);
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override {
    return real->LoadRW(src, freesrc);
  }
  MekBase::Set WasInit(MekBase::Set flags) override { return real->WasInit(flags); }
  bool AnyThread() override { return anyThread; }

  void Open() {
    std::lock_guard<std::mutex> l(m);
    shut = false;
    opened.notify_all();
  }
  int Times(const std::string& name) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (auto& a : asked) n += a.first == name;
    return n;
  }
  // The threads that asked for `name`, in order.
  std::vector<std::thread::id> Threads(const std::string& name) {
    std::lock_guard<std::mutex> l(m);
    std::vector<std::thread::id> t;
    for (auto& a : asked)
      if (a.first == name) t.push_back(a.second);
    return t;
  }
};

void ExpectSame(const Picture& got, const Picture& want, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
  EXPECT_EQ(got.rgba, want.rgba);
  EXPECT_EQ(got.ink, want.ink);
  EXPECT_EQ(got.sharp, want.sharp);
  EXPECT_EQ(MekBase::ToBytes(got.tried.c_str()), MekBase::ToBytes(want.tried.c_str()));
}

class Decode : public ::testing::Test {
 protected:
  WatchedImages images;
  TempDir dir;
  fs::path cwdBefore;

  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartGL()) << "no GL context on the offscreen driver";
    images.real = &TestSupport::RealImages();
    TestSupport::Images().target = &images;
    cwdBefore = fs::current_path();
    fs::current_path(dir.path);
  }
  void TearDown() override {
    images.Open();
    DropAhead();
    fs::current_path(cwdBefore);
    TestSupport::Images().target = images.real;
  }
};

}  // namespace

// Pictures decoded ahead are those decoding on the spot gives, for every way a name resolves:
// as named, at its second or third name, at none; one named twice in a request is taken twice.
TEST_F(Decode, AheadGivesWhatDecodingOnTheSpotGives) {
  ASSERT_TRUE(
      WritePng("a.png", {Px(1, 2, 3), Px(4, 5, 6, 0), Px(7, 8, 9, 128), Px(0, 0, 0)}, 2, 2));
  ASSERT_TRUE(WritePng("b.png", {Px(9, 9, 9)}, 1, 1));
  ASSERT_TRUE(WritePng("c.tga", {Px(3, 3, 3)}, 1, 1));  // a PNG by its content: the third name
  std::ofstream("d.png") << "not a picture";
  const std::vector<std::u16string> files = {u"a.png", u"b", u"c", u"d", u"gone", u"a.png"};
  DecodeAhead(files);
  std::vector<Picture> got;
  for (const std::u16string& f : files) got.push_back(TakePicture(f.c_str()));
  for (size_t i = 0; i < files.size(); ++i)
    ExpectSame(got[i], DecodePicture(files[i].c_str()), MekBase::ToBytes(files[i].c_str()));
  EXPECT_EQ(got[0].w, 2);
  EXPECT_FALSE(got[0].sharp);
  EXPECT_EQ(got[1].w, 1);
  EXPECT_EQ(MekBase::ToBytes(got[4].tried.c_str()), "gone, gone.png, gone.tga");
  EXPECT_TRUE(got[4].rgba.empty());
  EXPECT_EQ(images.Times("a.png"), 4) << "twice ahead, twice on the spot";
}

// A file asked for again before it is taken is decoded once; taken again later, it is decoded
// anew, on the spot.
TEST_F(Decode, FileAskedForAgainIsNotDecodedAgain) {
  ASSERT_TRUE(WritePng("x.png", {Px(1, 1, 1)}, 1, 1));
  DecodeAhead({u"x.png"});
  DecodeAhead({u"x.png", u"y"});
  EXPECT_EQ(TakePicture(u"x.png").w, 1);
  EXPECT_EQ(TakePicture(u"x.png").w, 1);
  EXPECT_EQ(images.Times("x.png"), 2);
  EXPECT_EQ(images.Threads("x.png").back(), images.mainThread);
}

// With every helper held inside a decode, a picture no helper has started is decoded by the
// thread that takes it, at once; what was asked for and not taken is dropped once the helpers
// are done, and decoded anew when taken after that.
TEST_F(Decode, NobodyWaitsForAPictureNoHelperHasStarted) {
  std::vector<std::u16string> files;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    ASSERT_TRUE(WritePng(name, {Px(i, 0, 0)}, 1, 1));
    files.push_back(MekBase::FromBytes(name.c_str()));
  }
  images.shut = true;
  DecodeAhead(files);
  Picture last = TakePicture(u"p11.png");
  EXPECT_EQ(last.rgba, Vec<uint32_t>{Px(11, 0, 0)});
  EXPECT_EQ(images.Threads("p11.png"), std::vector<std::thread::id>{images.mainThread});
  images.Open();
  DropAhead();
  EXPECT_EQ(TakePicture(u"p0.png").rgba, Vec<uint32_t>{Px(0, 0, 0)});
  EXPECT_EQ(images.Threads("p0.png").back(), images.mainThread);
}

// What pictures decoded ahead may hold together is bounded: a picture whose decode would pass it
// is left to the take, which decodes it as a load without helpers does.
TEST_F(Decode, PictureBeyondWhatHelpersMayHoldIsDecodedWhereItIsTaken) {
  const int side = 2100;  // 4.4 million pixels, twice that while being decoded
  ASSERT_TRUE(WritePng("big.png", std::vector<uint32_t>(side * side, Px(1, 2, 3)), side, side));
  ASSERT_TRUE(WritePng("small.png", {Px(1, 2, 3)}, 1, 1));
  DecodeAhead({u"big.png", u"small.png"});
  for (int i = 0; i < 1000 && images.Threads("?big.png").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(images.Threads("?big.png").size(), 1u) << "a helper looked at its size";
  EXPECT_EQ(TakePicture(u"big.png").w, side);
  EXPECT_EQ(TakePicture(u"small.png").w, 1);
  EXPECT_EQ(images.Threads("big.png"), std::vector<std::thread::id>{images.mainThread});
}

// A service that does not say it may decode on several threads at once gets every request on
// the thread that takes the picture.
TEST_F(Decode, ServiceForOneThreadDecodesWhereThePictureIsTaken) {
  images.anyThread = false;
  ASSERT_TRUE(WritePng("s.png", {Px(5, 5, 5)}, 1, 1));
  DecodeAhead({u"s.png", u"t"});
  EXPECT_EQ(TakePicture(u"s.png").w, 1);
  EXPECT_EQ(TakePicture(u"t").w, 0);
  for (auto& [name, thread] : images.asked) EXPECT_EQ(thread, images.mainThread) << name;
}

// Every helper blocks the signals sent to the process (they reach the editor's thread) and
// leaves open the four its own fault raises.
TEST_F(Decode, HelpersTakeNoneOfTheProcesssSignals) {
  ASSERT_TRUE(WritePng("h.png", {Px(1, 1, 1)}, 1, 1));
  DecodeAhead({u"h.png"});
  TakePicture(u"h.png");
  // The helpers' threads, once each has run as far as its wait for work (a thread not yet run
  // shows the mask the C library starts it with, not its own).
  auto Helpers = [] {
    std::vector<fs::path> found;
    bool waiting = true;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::string comm, stat;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      if (comm != "gb-decode") continue;
      found.push_back(task.path());
      std::getline(std::ifstream(task.path() / "stat"), stat);
      const size_t paren = stat.rfind(')');
      waiting = waiting && paren != std::string::npos && stat.compare(paren + 2, 1, "S") == 0;
    }
    return waiting ? found : std::vector<fs::path>{};
  };
  std::vector<fs::path> tasks = Helpers();
  for (int i = 0; i < 1000 && tasks.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    tasks = Helpers();
  }
  int helpers = 0;
  for (const fs::path& task : tasks) {
    ++helpers;
    std::ifstream status(task / "status");
    uint64_t blocked = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    auto Blocks = [blocked](int sig) { return (blocked >> (sig - 1) & 1) != 0; };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE, SIGCHLD, SIGUSR1})
      EXPECT_TRUE(Blocks(sig)) << strsignal(sig);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) EXPECT_FALSE(Blocks(sig)) << strsignal(sig);
  }
  EXPECT_GE(helpers, 1);
}

// The sample model, less a sheet, a mask and a weapon sprite, loaded with helpers gives every
// slot the texture one thread gives it, and the log the same lines in the same order.
TEST_F(Decode, LoadGivesWhatOneThreadGives) {
  for (const char* d : {"models", "WEAPONS", "TEXTURES"})
    fs::copy(fs::path(GB_DATA_DIR) / d, d, fs::copy_options::recursive);
  for (const char* f : {"models/ranger/TEXTURES/WALK.png", "models/ranger/TEXTURES/PAIN_MASK.png",
                        "WEAPONS/BFG_UP.png"})
    ASSERT_TRUE(fs::remove(f)) << f;
  struct Slot {
    int32_t w, h;
    Vec<uint64_t> ink;
    bool sharp;
    bool operator==(const Slot&) const = default;
  };
  Init();  // the weapons' names
  auto Load = [this](bool anyThread, std::string& lines) {
    images.anyThread = anyThread;
    MekBase::Copy(srcPath, nameLen, u"models/ranger");
    for (Anim& a : anim) {
      for (TexRef& t : a.a) t.reset();
      for (TexRef& t : a.m) t.reset();
    }
    LogCapture log;
    LoadModelConfig();
    lines = log.rec.Utf8();
    std::vector<Slot> slots;
    auto Add = [&slots](const TexRef& t) {
      slots.push_back(t ? Slot{t->w, t->h, t->ink, t->sharp} : Slot{0, 0, {}, false});
    };
    for (const Anim& a : anim) {
      for (const TexRef& t : a.a) Add(t);
      for (const TexRef& t : a.m) Add(t);
    }
    for (auto& byDir : weap)
      for (auto& byState : byDir)
        for (WeapSprite& ws : byState) Add(ws.tex);
    Add(flagTex);
    return slots;
  };
  std::string one, many;
  const std::vector<Slot> alone = Load(false, one);
  const std::vector<Slot> helped = Load(true, many);
  EXPECT_TRUE(helped == alone);
  EXPECT_EQ(many, one);
  EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 3) << many;
  int loaded = 0;
  for (const Slot& s : helped) loaded += s.w > 0;
  EXPECT_EQ(loaded, 78);
  std::set<std::thread::id> threads;
  for (auto& a : images.asked) threads.insert(a.second);
  EXPECT_GT(threads.size(), 1u) << "helpers decoded";
  // The textures go while their GL context is there.
  for (Anim& a : anim) {
    for (TexRef& t : a.a) t.reset();
    for (TexRef& t : a.m) t.reset();
  }
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) ws.tex.reset();
  flagTex.reset();
}

#ifdef GB_DECODE_CHILD
// A fault in a decoder on a helper thread is a trap report, of the helper's frames, and the
// editor ends with status 1; so is an interrupt that comes while a helper decodes, reported from
// the thread that waits for the picture, which ends once the helper has finished.
TEST(DecodeTrap, DecoderFaultAndInterruptAreTrapReports) {
  struct Case {
    const char* what;
    const char* head;
    std::vector<std::string> frames;  // in this order, not necessarily one after another
  };
  const Case cases[] = {
      {"fault",
       "====== NIL dereference (read) ======",
       {"DecodeChild.FaultyImages.Load", "GbModelEdit.LoadBitmap", "GbModelEdit.DecodeAheadOf",
        "GbModelEdit.Helper"}},
      {"interrupt",
       "====== keyboard interrupt ======",
       {"GbModelEdit.TakePicture", "DecodeChild.Main", "MekDebug.RunMain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::Child child;
    TestSupport::Launch l;
    l.exe = GB_DECODE_CHILD;
    l.name = "decode_child";
    l.args = {c.what};
    TestSupport::Spawn(l, child);
    if (std::string(c.what) == "interrupt") {
      // Sent to the process once a helper decodes and the main thread waits for it (in the
      // futex call, 202): it reaches the waiting thread.
      for (int i = 0; i < 1000 && child.output.find("decoding\n") == std::string::npos; ++i)
        child.Pump(20);
      const std::string call = "/proc/" + std::to_string(child.pid) + "/syscall";
      for (int i = 0; i < 1000; ++i) {
        std::string nr;
        std::ifstream(call) >> nr;
        if (nr == "202") break;
        child.Pump(5);
      }
      kill(child.pid, SIGINT);
    }
    child.Wait(20000);
    EXPECT_EQ(child.status, 1) << child.output << child.errors;
    EXPECT_EQ(child.errors, "");
    const std::string& out = child.output;
    const size_t head = out.find(c.head);
    ASSERT_NE(head, std::string::npos) << out;
    size_t at = head;
    for (const std::string& f : c.frames) {
      at = out.find("\n" + f, at);
      EXPECT_NE(at, std::string::npos) << f << " in\n" << out;
      if (at == std::string::npos) break;
    }
    EXPECT_EQ(out.find("no report"), std::string::npos) << out;
    EXPECT_EQ(out.find("====== ", head + 1), std::string::npos) << "one report only\n" << out;
  }
}
#endif
