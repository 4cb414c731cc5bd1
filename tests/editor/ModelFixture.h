// What the model-file tests share: a recording log, an image service without images, a fresh
// model directory per test, and helpers to run a step in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/GbConfig.h"
#include "diagnostics/Log.h"
#include "base/MekBase.h"
#include "editor/GbModelEdit.h"
#include "media/MekSDLImage.h"

namespace modelfile {

namespace fs = std::filesystem;
using namespace GbModelEdit;

inline std::string U8(const char16_t* s) { return s ? MekBase::ToUtf8(s) : "<null>"; }

// Collects the log as lines, parameters filled in as the real sink does.
struct LogRecorder : Log::Hook {
  // Holds finished lines only: text gathers in cur until Ln moves it here, so a message with no
  // line end is missing from this list.
  std::vector<std::string> lines;
  std::string cur;

  void Beep() override {}
  void Bool(bool b) override { cur += b ? "TRUE" : "FALSE"; }
  void Char(char16_t ch) override {
    // The second element is the terminator U8 relies on to find the end.
    char16_t s[2] = {ch, 0};
    cur += U8(s);
  }
  void ClearBuf() override {}
  void FlushBuf() override {}
  bool Guard(const MekBase::Object*) override { return true; }
  // Puts a space before the number, unlike IntForm, so expected lines must contain it.
  void Int(int64_t n) override { cur += " " + std::to_string(n); }
  void IntForm(int64_t n, int, int, char16_t, bool) override { cur += std::to_string(n); }
  void Ln() override {
    lines.push_back(cur);
    cur.clear();
  }
  void Para() override { Ln(); }
  // With p0 "a" and p1 "b", "^0 of ^1" becomes "a of b". A caret before any other character yields
  // one caret and swallows that character, so "^^" gives "^"; a caret at the very end is kept. A
  // parameter the message refers to must not be null.
  void ParamMsg(const char16_t* s, const char16_t* p0, const char16_t* p1,
                const char16_t* p2) override {
    const char16_t* p[3] = {p0, p1, p2};
    std::u16string out;
    for (int i = 0; s[i] != 0; ++i) {
      if (s[i] != u'^') {
        out += s[i];
      } else if (s[i + 1] >= u'0' && s[i + 1] <= u'2') {
        out += p[s[i + 1] - u'0'];
        ++i;
      } else {
        out += u'^';
        if (s[i + 1] != 0) ++i;
      }
    }
    cur += U8(out.c_str());
  }
  void Real(double x) override { cur += std::to_string(x); }
  void RealForm(double x, int, int, int, char16_t) override { cur += std::to_string(x); }
  void Set(MekBase::Set) override {}
  void String(const char16_t* s) override { cur += U8(s); }
  void Tab() override { cur += "\t"; }
  void View(const MekBase::Object*) override {}
  void ViewForm(const MekBase::Object*, int, int) override {}
};

// No image file decodes, so no texture is made and no GL call happens.
struct NoImages : MekSDLImage::Hook {
  std::unique_ptr<MekSDL::Surface> Load(const char16_t*) override { return nullptr; }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>&, bool) override {
    return nullptr;
  }
  MekBase::Set WasInit(MekBase::Set) override { return {}; }
};

// The function-local static gives all tests in the program one recorder that outlives them, so the
// pointer passed to Log::SetHook stays valid.
inline LogRecorder& Rec() {
  static LogRecorder rec;
  return rec;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  // A fresh model directory has no TEXT folder yet, and the stream would not create it.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// "x:y,x:y" or "absent".
inline std::string Pts(const Vec<Point>& p) {
  if (p.empty()) return "absent";
  std::string s;
  for (const Point& q : p) {
    if (!s.empty()) s += ",";
    s += std::to_string(q.x) + ":" + std::to_string(q.y);
  }
  return s;
}

// Keeps list order, so a change in the order of sections or keys shows up in a comparison. A key
// without a value prints as "name=<null>", distinct from an empty one.
inline std::string Dump(const GbConfig::Config& c) {
  std::string s;
  for (const GbConfig::Section* sec = c.sections.get(); sec; sec = sec->next.get()) {
    s += "[" + U8(sec->name.s) + "]\n";
    for (const GbConfig::Key* k = sec->keys.get(); k; k = k->next.get())
      s += U8(k->name.s) + "=" + U8(k->value.get()) + "\n";
  }
  return s;
}

inline std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

// The output and exit status of `body` run in a forked child.
struct ChildResult {
  // Raw waitpid status, to be read with WIFEXITED and the like; -1 remains if no pipe could be
  // made.
  int status = -1;
  std::string out;
};

// Globals changed by body change only in the child. Its text is sent after it returns, so a crash
// inside body leaves out empty and shows in status alone.
inline ChildResult InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = body();
    size_t done = 0;
    // A write to a pipe may accept only part of the data, so continue from where it stopped.
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Skips exit handlers and the flushing of stdio buffers copied from the parent, which would
    // otherwise print twice.
    _exit(0);
  }
  // While the parent holds a write end, read never reports end of file and the loop below would
  // hang.
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  // Wait only after draining the pipe: a child with more output than the pipe holds would block in
  // write and never exit.
  waitpid(pid, &st, 0);
  r.status = st;
  return r;
}

// A fresh model directory and the empty model of an editor that has just started.
class ModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static NoImages images;
    static bool started = false;
    Log::SetHook(&Rec());
    // This runs once for each suite, but Init must follow the image hook and happen once per
    // process.
    if (!started) {
      MekSDLImage::SetHook(&images);
      Init();
      started = true;
    }
  }

  void SetUp() override {
    // The editor state is global, so whatever one test leaves here would reach the next.
    for (Anim& a : anim) a = Anim{};
    conf.reset();
    flagPoint = Point{};
    flagAngle = 0;
    flagMode = false;
    curAnim = 0;
    curFrame = 0;
    curWeap = 0;
    char tmpl[] = "/tmp/gbmodelXXXXXX";
    // mkdtemp replaces the X characters in place, hence the writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    MekBase::Copy(srcPath, nameLen, MekBase::FromBytes(dir.c_str()).c_str());
    Rec().lines.clear();
    Rec().cur.clear();
  }

  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(dir, ec);
  }

  // A new directory and the empty model again, for one row of a table.
  void Fresh() {
    // Must come first, since SetUp overwrites dir and the old directory could no longer be found.
    TearDown();
    SetUp();
  }

  std::string TextDir() const { return dir + "/TEXT"; }
  std::string ModelFile() const { return dir + "/TEXT/MODEL.txt"; }

  void Load(const std::string& text) {
    WriteFile(ModelFile(), text);
    LoadModelConfig();
  }

  // What the save command does.
  bool Save() {
    // Brings conf up to date with the model before it is written.
    UpdateConfig();
    if (!conf) return false;
    std::u16string path = MekBase::FromBytes(ModelFile().c_str());
    return WriteConfig(*conf, path.c_str());
  }

  // The log lines since the last call, without the texture loader's.
  static std::vector<std::string> TakeLines() {
    // Text still in cur is left alone and appears in a later call once its line ends.
    std::vector<std::string> r;
    for (const std::string& l : Rec().lines)
      if (l.rfind("unable to load texture", 0) != 0) r.push_back(l);
    Rec().lines.clear();
    return r;
  }

  std::vector<std::string> TextEntries() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(TextDir())) r.push_back(e.path().filename());
    // Directory iteration order is unspecified; sorting makes comparisons stable.
    std::sort(r.begin(), r.end());
    return r;
  }

  std::string dir;
};

}  // namespace modelfile
