// What the model checker's tests share: the real binary run in a child, the image service for
// writing fixture pictures, and a small model directory built per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "GbModelEditLoad.h"
#include "MekBase.h"
#include "MekSDLImage.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"
#include "Process.h"

namespace CheckTest {

namespace fs = std::filesystem;
using TestSupport::Launch;
using TestSupport::Result;
using TestSupport::RunChild;
using TestSupport::TempDir;

const std::string exe = GBMODELCHECK_EXE;
const std::string dataDir = GB_DATA_DIR;  // the project's sample data
const std::string prog = "gbmodelcheck";  // the name the binary is run by

// The image service and the editor's tables, once per test process; no display, no GL.
inline void StartServices() {
  static bool started = false;
  if (started) return;
  started = true;
  MekSDLLin32::Start(0);
  MekSDLImageLin32::Start();
  GbModelEdit::Init();
  GbModelEdit::makeTexture = GbModelEdit::KeepPixels;
}

// Copies the file or directory tree `from` to `to`, making the directories on the way.
inline void CopyInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, to, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << "copying " << from << " to " << to << ": " << ec.message();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(TestSupport::WriteFile(path.string(), bytes)) << path;
}

// A w x h PNG whose pixel (x, y) is px(x, y), as ABGR8888 (red in the low byte).
inline void WritePng(const fs::path& path, int w, int h,
                     const std::function<uint32_t(int, int)>& px) {
  StartServices();
  std::vector<uint32_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[static_cast<size_t>(y) * w + x] = px(x, y);
  fs::create_directories(path.parent_path());
  auto s = MekSDLImage::NewSurface(w, h, v.data());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(MekSDLImage::SavePNG(*s, MekBase::FromBytes(path.c_str()).c_str())) << path;
}

inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> r;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

inline std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

// The checker run in `cwd` with `args`, in the C locale: the system's reasons ("No such file or
// directory") in English whatever the machine's language.
inline Result Check(const std::string& cwd, std::vector<std::string> args,
                    std::vector<std::pair<int, rlim_t>> limits = {}, std::string out = "") {
  Launch l;
  l.exe = exe;
  l.name = prog;
  l.args = std::move(args);
  l.cwd = cwd;
  l.env = {{"LC_ALL", "C"}};
  l.limits = std::move(limits);
  l.out = std::move(out);
  return RunChild(l);
}

}  // namespace CheckTest
