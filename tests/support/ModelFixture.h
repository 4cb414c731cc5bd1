// What the tests of loading and saving share: the recording log, no images, a fresh model
// directory per test, and helpers to run a step in a child process.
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

#include "Files.h"
#include "GL.h"
#include "GbConfig.h"
#include "GbModelEdit.h"
#include "LogRecorder.h"
#include "MekBase.h"

namespace modelfile {

namespace fs = std::filesystem;
using namespace GbModelEdit;

inline std::string U8(const char16_t* s) { return s ? MekBase::ToUtf8(s) : "<null>"; }

using TestSupport::ReadFile;
using TestSupport::WriteFile;

inline TestSupport::LogRecorder& Rec() {
  static TestSupport::LogRecorder rec;
  return rec;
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
  int status = -1;
  std::string out;
};

inline ChildResult InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = body();
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = st;
  return r;
}

// A fresh model directory and the empty model of an editor that has just started.
class ModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TestSupport::NoImages images;
    static bool started = false;
    Log::SetHook(&Rec());
    if (!started) {
      MekSDLImage::SetHook(&images);
      Init();
      started = true;
    }
  }

  void SetUp() override {
    for (Anim& a : anim) a = Anim{};
    conf.reset();
    saved = SavedValues{};
    flagPoint = Point{};
    flagAngle = 0;
    flagMode = false;
    curAnim = 0;
    curFrame = 0;
    curWeap = 0;
    model = std::make_unique<TestSupport::ModelDir>();
    ASSERT_FALSE(model->path.empty());
    dir = model->str();
    model->Use();
    Rec().Clear();
  }

  void TearDown() override { model.reset(); }

  // A new directory and the empty model again, for one row of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  std::string TextDir() const { return dir + "/TEXT"; }
  std::string ModelFile() const { return dir + "/TEXT/MODEL.txt"; }

  void Load(const std::string& text) {
    WriteFile(ModelFile(), text);
    LoadModelConfig();
  }

  bool Save() { return SaveModel(); }

  // The log lines since the last call, without the texture loader's.
  static std::vector<std::string> TakeLines() {
    std::vector<std::string> r;
    for (const std::string& l : Rec().Lines())
      if (l.rfind("unable to load texture", 0) != 0) r.push_back(l);
    Rec().Clear();
    return r;
  }

  std::vector<std::string> TextEntries() const {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(TextDir())) r.push_back(e.path().filename());
    std::sort(r.begin(), r.end());
    return r;
  }

  std::unique_ptr<TestSupport::ModelDir> model;
  std::string dir;
};

}  // namespace modelfile
