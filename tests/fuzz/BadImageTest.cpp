// Image files that decode badly, as a modder may leave them among the sprites: each gives the one
// log line of a picture that cannot be loaded and no texture, alone or named by a model, and the
// decoder still reads the next good file. A small file of any format declaring a huge picture is
// refused in a process that stays small, and a FIFO, a directory or a device named like a
// sprite is refused without waiting.
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EditorTestSupport.h"
#include "GbModelEdit.h"

using namespace GbModelEdit;

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

uint32_t Crc32(const char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<uint8_t>(p[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void PutBE(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The PNG with its header's width and height replaced, the header's check sum made right again,
// so that only the size is wrong.
Bytes WithSize(Bytes png, uint32_t w, uint32_t h) {
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, five bytes, CRC over type + data.
  PutBE(png, 16, w);
  PutBE(png, 20, h);
  PutBE(png, 29, Crc32(png.data() + 12, 17));
  return png;
}

// Pseudo-random bytes: the same every run.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n, '\0');
  for (char& c : b) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return b;
}

class BadImages : public ::testing::Test {
 protected:
  TestSupport::LogCapture log;
  fs::path dir;
  fs::path cwdBefore;
  Bytes good;

  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartGL()) << "no GL context on the offscreen driver";
    char tmpl[] = "/tmp/gbbadimgXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    cwdBefore = fs::current_path();
    fs::current_path(dir);
    good = GoodPng();
    ASSERT_GT(good.size(), 1000u) << "the noise should not compress away";
  }
  void TearDown() override {
    fs::current_path(cwdBefore);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // 64 x 64 pixels of noise: the pixel data is most of the file, so a cut lands inside it.
  static Bytes GoodPng() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
    if (s == nullptr) return {};
    Bytes px = Noise(64 * 64 * 4, 7);
    for (int y = 0; y < 64; ++y)
      std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, px.data() + y * 256, 256);
    bool ok = IMG_SavePNG(s, "good.png") == 0;
    SDL_FreeSurface(s);
    Bytes b;
    std::ifstream f("good.png", std::ios::binary);
    if (ok && f) b.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return b;
  }

  static void Write(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path().empty() ? "." : p.parent_path());
    std::ofstream(p, std::ios::binary) << b;
  }

  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> Cases() const {
    const Bytes sig = good.substr(0, 8);
    return {
        {"truncated.png", good.substr(0, good.size() / 2)},
        {"header_only.png", good.substr(0, 33)},
        {"garbage.png", Noise(3000, 99)},
        {"signature_then_garbage.png", sig + Noise(3000, 5)},
        {"empty.png", ""},
        {"huge.png", WithSize(good, 0x7FFFFFFFu, 0x7FFFFFFFu)},
        {"too_wide.png", WithSize(good, 1000001u, 1u)},
        {"zero_width.png", WithSize(good, 0u, 64u)},
        {"zero_height.png", WithSize(good, 64u, 0u)},
        {"bad_checksum.png",
         [&] {
           Bytes b = good;
           b[29] = static_cast<char>(b[29] ^ 0x55);
           return b;
         }()},
    };
  }
};

}  // namespace

TEST_F(BadImages, EachGivesOneLogLineAndNoTexture) {
  ASSERT_TRUE(LoadTexture(u"good.png")) << "the untouched file loads";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.bytes);
    log.rec.Clear();
    std::u16string name = MekBase::FromBytes(c.name);
    EXPECT_FALSE(LoadTexture(name.c_str()));
    EXPECT_EQ(log.rec.Utf8(), std::string("unable to load texture '") + c.name + "'\n");
    // The decoder is left able to read the next good file.
    log.rec.Clear();
    TexRef t = LoadTexture(u"good.png");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->w, 64);
    EXPECT_EQ(log.rec.Utf8(), "");
  }
}

TEST_F(BadImages, ModelSheetsThatDecodeBadlyEachLogOneLineAndTheOthersLoad) {
  Init();
  const std::vector<Case> cases = Cases();
  // A bad sheet in each animation, a good one as its mask.
  std::string text = "[Model]\nversion=1\n";
  for (int i = 0; i < numAnims; ++i) {
    const Case& c = cases[static_cast<size_t>(i) % cases.size()];
    Write(std::string("m/TEXTURES/") + c.name, c.bytes);
    text += "[" + MekBase::ToBytes(animName[i]) + "]\nresource=" + c.name + "\nmask=good.png\n";
  }
  Write("m/TEXT/MODEL.txt", text);
  Write("m/TEXTURES/good.png", good);
  Write("TEXTURES/FLAGBLUE.png", good);
  for (const char* w : {"CSAW", "HGUN", "SG", "SSG", "MGUN", "RKT", "PLZ", "BFG", "SPL", "FLM"})
    for (const char* d : {"", "_UP", "_DN"})
      for (const char* s : {"", "_FIRE"}) Write(std::string("WEAPONS/") + w + d + s + ".png", good);

  MekBase::Copy(srcPath, nameLen, u"m");
  log.rec.Clear();
  LoadModelConfig();

  std::string expected;
  for (int i = 0; i < numAnims; ++i) {
    const char* name = cases[static_cast<size_t>(i) % cases.size()].name;
    expected += std::string("unable to load texture 'm/TEXTURES/") + name + "'\n";
    EXPECT_FALSE(anim[i].a[0]) << name;
    EXPECT_TRUE(anim[i].m[0]) << "the mask beside " << name;
  }
  EXPECT_EQ(log.rec.Utf8(), expected);
  for (const auto& byDir : weap)
    for (const auto& byState : byDir)
      for (const WeapSprite& ws : byState) EXPECT_TRUE(ws.tex) << MekBase::ToBytes(ws.name);
  EXPECT_TRUE(flagTex);

  // The textures go while the context is still there.
  for (Anim& a : anim) a = Anim{};
  for (auto& byDir : weap)
    for (auto& byState : byDir)
      for (WeapSprite& ws : byState) ws.tex.reset();
  flagTex.reset();
  conf.reset();
}

namespace {

// The child's output, exit status (128 + n after signal n) and peak resident memory.
struct ChildRun {
  std::string out;
  int status = -1;
  long peakMb = -1;
};

// Runs the loader child on `name` in `cwd`. Outside the sanitizer builds (whose shadow memory
// an address-space limit would not leave room for) the child gets 4 GB of address space at
// most, so that a loader that does allocate a huge picture cannot take the machine; a minute
// ends a child that hangs.
ChildRun LoadInChild(const std::string& name, const std::string& cwd) {
  ChildRun r;
  int out[2];
  if (pipe(out) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
#if !defined(__SANITIZE_ADDRESS__)
    rlimit as{rlim_t{4} << 30, rlim_t{4} << 30};
    setrlimit(RLIMIT_AS, &as);
#endif
    alarm(60);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    execl(GB_LOAD_TEXTURE_CHILD, GB_LOAD_TEXTURE_CHILD, name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  rusage ru{};
  if (wait4(pid, &st, 0, &ru) == pid) {
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.peakMb = ru.ru_maxrss / 1024;
  }
  return r;
}

// The image fixtures (tests/media/image_formats.py), written once per process.
const fs::path& Formats() {
  static fs::path dir = [] {
    char tmpl[] = "/tmp/gbformatsXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return fs::path();
    std::string cmd = std::string("/usr/bin/python3 ") + GB_IMAGE_FORMATS + " " + tmpl;
    if (std::system(cmd.c_str()) != 0) return fs::path();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Formats(), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

}  // namespace

// One small file per format, each declaring a picture of 16000 x 16000 pixels (256 MB to 1 GB
// decoded), a GIF of 29 bytes named like a PNG declaring 30000 x 30000, and two TIFFs of 64 x 64
// pixels whose samples (65535 of 16 bits) or tile (4096 x 4096) take 512 MB in the decoder's own
// buffer: no texture, the one log line, and the process that loaded it stays below 200 MB.
TEST(HugeDeclaredSizes, AreRefusedInEveryFormatWithoutTheMemory) {
  ASSERT_FALSE(Formats().empty()) << "the fixtures were not written";
  const char* const names[] = {"huge_bmp.bmp",        "huge_cur.cur",         "huge_gif.gif",
                               "huge_gif_named.png",  "huge_ico.ico",         "huge_jpg.jpg",
                               "huge_lbm.lbm",        "huge_pcx.pcx",         "huge_png.png",
                               "huge_pnm.pnm",        "huge_qoi.qoi",         "huge_svg.svg",
                               "huge_tga.tga",        "huge_tif.tif",         "huge_webp.webp",
                               "huge_webp_vp8x.webp", "huge_xcf.xcf",         "huge_xpm.xpm",
                               "huge_xv.xv",          "huge_tif_samples.tif", "huge_tif_tile.tif"};
  for (const std::string name : names) {
    ASSERT_TRUE(fs::is_regular_file(Formats() / name)) << name << " was not written";
    ChildRun r = LoadInChild(name, Formats().string());
    EXPECT_EQ(r.status, 0) << name << ": the loader ended with status " << r.status << "; output:\n"
                           << r.out;
    EXPECT_EQ(r.out, "no texture\nunable to load texture '" + name + "'\n") << name;
    EXPECT_LT(r.peakMb, 200) << name << ": the loader's peak memory, in MB";
  }
}

// A FIFO with no writer (its open would wait for one), a directory and the zero device, each
// named like a sprite: the log line and no texture, and the picture beside it still loads. Should
// the load of the FIFO wait, a watchdog opens it for writing after half a minute, so that the
// test fails instead of hanging.
TEST_F(BadImages, FifosDirectoriesAndDevicesAreNoPictures) {
  ASSERT_EQ(mkfifo("fifo.png", 0600), 0);
  fs::create_directory("dir.png");
  fs::create_symlink("/dev/zero", "zero.png");
  Write("beside.png", good);
  const std::string fifo = (dir / "fifo.png").string();
  std::atomic<bool> done{false}, unblocked{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done) return;
    unblocked = true;
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  for (const char* name : {"fifo.png", "dir.png", "zero.png"}) {
    log.rec.Clear();
    EXPECT_FALSE(LoadTexture(MekBase::FromBytes(name).c_str())) << name;
    EXPECT_EQ(log.rec.Utf8(), std::string("unable to load texture '") + name + "'\n");
  }
  done = true;
  watchdog.join();
  EXPECT_FALSE(unblocked) << "the load of a FIFO waited for a writer";
  // The name as it is comes first: a directory of that name leaves the ".png" file to load.
  fs::create_directory("beside");
  log.rec.Clear();
  EXPECT_TRUE(LoadTexture(u"beside"));
  EXPECT_EQ(log.rec.Utf8(), "");
}
