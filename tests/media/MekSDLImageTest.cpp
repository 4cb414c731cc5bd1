// The image service on SDL2_image and the SDL back-end's surfaces, against images written by
// Pillow and by hand (make_images.py, run into a fresh temporary directory when the tests
// start): every pixel of every decoded and converted image equals what Pillow reads from the
// same file, every format is decoded as SDL2_image decodes it, declared sizes are read exactly,
// and only regular files are opened.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MediaTest.h"
#include "MekSDL.h"
#include "MekSDLImage.h"
#include "MekSDLImageLin32.h"
#include "MekSDLLin32.h"

// The test links with --wrap for these: frees are counted, shutdowns traced when asked.
namespace {
std::map<SDL_Surface*, int> frees;
bool traceQuit = false;
}  // namespace

extern "C" void __real_SDL_FreeSurface(SDL_Surface* s);
extern "C" void __wrap_SDL_FreeSurface(SDL_Surface* s) {
  ++frees[s];
  __real_SDL_FreeSurface(s);
}
extern "C" void __real_SDL_Quit();
extern "C" void __wrap_SDL_Quit() {
  if (traceQuit) fputs("SDL_Quit\n", stderr);
  __real_SDL_Quit();
}
extern "C" void __real_IMG_Quit();
extern "C" void __wrap_IMG_Quit() {
  if (traceQuit) fputs("IMG_Quit\n", stderr);
  __real_IMG_Quit();
}

namespace {

using MediaTest::MemStream;
namespace fs = std::filesystem;

// ---- the fixtures Pillow writes ----

fs::path dir;

void RemoveImages() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Once per process, death tests' own processes included; removed when the process ends.
void MakeImages() {
  if (!dir.empty()) return;
  char tmpl[] = "/tmp/mek_images_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  std::atexit(RemoveImages);
  std::string cmd = "/usr/bin/python3 " MEK_MAKE_IMAGES " " + dir.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct Expected {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // r, g, b, a as red + green * 256 + blue * 65536 + alpha * 2^24
  std::vector<int> index;    // palette indices, for palette images
};

Expected Read(const std::string& name) {
  Expected e;
  std::ifstream in(dir / (name + ".rgba.txt"));
  in >> e.w >> e.h;
  for (int i = 0; i < e.w * e.h; ++i) {
    uint32_t r, g, b, a;
    in >> r >> g >> b >> a;
    e.px.push_back(r | g << 8 | b << 16 | a << 24);
  }
  std::ifstream idx(dir / (name + ".index.txt"));
  int w, h, v;
  if (idx >> w >> h) {
    while (idx >> v) e.index.push_back(v);
  }
  return e;
}

std::u16string Path(const std::string& name) {
  return MekBase::FromBytes((dir / name).string().c_str());
}

std::vector<uint8_t> Bytes(const std::string& name) {
  std::ifstream in(dir / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every pixel of `s` against `want`; the first difference is named.
void ExpectPixels(MekSDL::Surface& s, const std::vector<uint32_t>& want, int w, int h,
                  const std::string& what) {
  int sw = -1, sh = -1;
  s.GetSize(sw, sh);
  ASSERT_EQ(sw, w) << what;
  ASSERT_EQ(sh, h) << what;
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t got = static_cast<uint32_t>(s.GetPixel(x, y));
      uint32_t exp = want[static_cast<size_t>(y * w + x)];
      if (got != exp && wrong++ == 0) {
        ADD_FAILURE() << what << " at (" << x << ", " << y << "): got 0x" << std::hex << got
                      << ", expected 0x" << exp;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << what << ": pixels that differ";
}

struct MekSDLImageTest : testing::Test {
  void SetUp() override {
    MediaTest::Up("offscreen", true);
    MakeImages();
  }
};

// ---- decoding ----

TEST_F(MekSDLImageTest, ConvertedPixelsEqualTheToolsValues) {
  for (const char* name :
       {"rgba.png", "one.png", "rgb.png", "palette.png", "palette8.png", "palette_transparent.png",
        "palette_alpha.png", "grey.png", "plain.tga", "rle.tga", "rgb_rle.tga"}) {
    Expected e = Read(name);
    auto img = MekSDLImage::Load(Path(name).c_str());
    ASSERT_NE(img, nullptr) << name << " did not load";
    auto conv = img->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
    ASSERT_NE(conv, nullptr) << name << " did not convert";
    ExpectPixels(*conv, e.px, e.w, e.h, name);
    int w, h;
    img->GetSize(w, h);  // the source stays as it was
    EXPECT_EQ(w, e.w);
    EXPECT_EQ(h, e.h);
  }
}

TEST_F(MekSDLImageTest, AlphaOfAHalfOrMoreReadsAsANegativeValue) {
  Expected e = Read("rgba.png");
  auto conv =
      MekSDLImage::Load(Path("rgba.png").c_str())->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
  ASSERT_NE(conv, nullptr);
  int seen = 0;
  for (int i = 0; i < e.w * e.h; ++i) {
    if (e.px[static_cast<size_t>(i)] >> 24 < 128) continue;
    ++seen;
    EXPECT_LT(conv->GetPixel(i % e.w, i / e.w), 0) << "pixel " << i;
  }
  EXPECT_GT(seen, 0) << "the fixture has no pixel with alpha of 128 or more";
}

// Each width of pixel: 1 byte (palette indices as decoded), 2 (RGB565), 3 (RGB24, the bytes in
// the machine's order), 4 (ABGR8888 above).
TEST_F(MekSDLImageTest, GetPixelReadsEveryPixelWidth) {
  Expected e = Read("palette8.png");
  auto img = MekSDLImage::Load(Path("palette8.png").c_str());
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(e.index.size(), e.px.size());
  std::vector<uint32_t> idx(e.index.begin(), e.index.end());
  ExpectPixels(*img, idx, e.w, e.h, "palette indices");

  std::vector<uint32_t> rgb565, rgb24;
  for (uint32_t p : e.px) {
    uint32_t r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF;
    rgb565.push_back((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    rgb24.push_back(SDL_BYTEORDER == SDL_LIL_ENDIAN ? r | g << 8 | b << 16 : r << 16 | g << 8 | b);
  }
  auto s565 = img->ConvertSurfaceFormat(MekSDL::RGB565, {});
  ASSERT_NE(s565, nullptr);
  ExpectPixels(*s565, rgb565, e.w, e.h, "RGB565");
  auto s24 = img->ConvertSurfaceFormat(MekSDL::RGB24, {});
  ASSERT_NE(s24, nullptr);
  ExpectPixels(*s24, rgb24, e.w, e.h, "RGB24");
}

// Whole rows of four-byte pixels give what GetPixel reads pixel by pixel; other widths are left
// to GetPixel, and nothing is written.
TEST_F(MekSDLImageTest, GetPixelsCopiesFourBytePixelsAsGetPixelReadsThem) {
  for (const char* name : {"rgba.png", "one.png", "palette_alpha.png", "rle.tga"}) {
    Expected e = Read(name);
    auto conv = MekSDLImage::Load(Path(name).c_str())->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
    ASSERT_NE(conv, nullptr) << name;
    std::vector<uint32_t> got(e.px.size() + 1, 0xDEADBEEFu);
    ASSERT_TRUE(conv->GetPixels(got.data())) << name;
    EXPECT_EQ(got.back(), 0xDEADBEEFu) << name << ": written past the last pixel";
    got.pop_back();
    EXPECT_EQ(got, e.px) << name;
  }
  auto img = MekSDLImage::Load(Path("rgb.png").c_str());
  ASSERT_NE(img, nullptr);
  for (uint32_t format : {MekSDL::RGB24, MekSDL::RGB565}) {
    auto narrow = img->ConvertSurfaceFormat(format, {});
    ASSERT_NE(narrow, nullptr);
    uint32_t out = 0xDEADBEEFu;
    EXPECT_FALSE(narrow->GetPixels(&out)) << std::hex << format;
    EXPECT_EQ(out, 0xDEADBEEFu) << std::hex << format << ": written to";
  }
}

TEST_F(MekSDLImageTest, BrokenOrMissingFilesGiveNoSurface) {
  for (const char* name :
       {"truncated.png", "truncated.tga", "truncated_rle.tga", "garbage.png", "no such file.png"}) {
    EXPECT_EQ(MekSDLImage::Load(Path(name).c_str()), nullptr) << name;
  }
  EXPECT_EQ(MekSDLImage::Load(MekBase::FromBytes(dir.string().c_str()).c_str()), nullptr)
      << "a directory";
  EXPECT_EQ(MekSDLImage::Load(u""), nullptr);
}

TEST_F(MekSDLImageTest, FilesDeclaringHugeSizesAreRefusedUndecoded) {
  for (const char* name : {"huge.png", "huge.tga"}) {
    EXPECT_EQ(MekSDLImage::Load(Path(name).c_str()), nullptr) << name << ": got a surface";
  }
}

TEST_F(MekSDLImageTest, LoadKeepsTheLow8BitsOfEachCharacter) {
  fs::copy_file(dir / "one.png", dir / "\xE9.png", fs::copy_options::overwrite_existing);
  std::u16string latin1 = MekBase::FromBytes(dir.string().c_str()) + u"/\u00E9.png";
  std::u16string wide = MekBase::FromBytes(dir.string().c_str()) + u"/\u01E9.png";
  EXPECT_NE(MekSDLImage::Load(latin1.c_str()), nullptr);
  EXPECT_NE(MekSDLImage::Load(wide.c_str()), nullptr) << "0x1E9 keeps its low byte 0xE9";
}

// ---- formats, declared sizes, and which files are opened at all ----

std::vector<std::string> FilesIn(const std::string& sub) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / sub)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A decoded picture converted to ABGR8888, or none (w = -1).
struct Picture {
  int w = -1, h = -1;
  std::vector<uint32_t> px;
  bool operator==(const Picture&) const = default;
};

std::string Describe(const Picture& p) {
  return p.w < 0 ? "none" : std::to_string(p.w) + " x " + std::to_string(p.h);
}

// What SDL2_image itself makes of the file: the reference.
Picture Sdl2Image(const fs::path& path) {
  Picture p;
  SDL_Surface* s = IMG_Load(path.c_str());
  SDL_Surface* c =
      s != nullptr ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0) : nullptr;
  if (c != nullptr) {
    p.w = c->w;
    p.h = c->h;
    for (int y = 0; y < c->h; ++y)
      for (int x = 0; x < c->w; ++x)
        p.px.push_back(static_cast<uint32_t*>(c->pixels)[y * c->pitch / 4 + x]);
    SDL_FreeSurface(c);
  }
  if (s != nullptr) SDL_FreeSurface(s);
  return p;
}

Picture Service(const fs::path& path) {
  Picture p;
  auto img = MekSDLImage::Load(MekBase::FromBytes(path.c_str()).c_str());
  auto c = img ? img->ConvertSurfaceFormat(MekSDL::ABGR8888, {}) : nullptr;
  if (c) {
    c->GetSize(p.w, p.h);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) p.px.push_back(static_cast<uint32_t>(c->GetPixel(x, y)));
  }
  return p;
}

// The formats whose size is not read are refused whatever their size, with the files whose
// first bytes SVG claims as well; every other file goes to the decoder SDL2_image would choose,
// which makes the same picture of it. "both" holds files that two formats claim, and a PNG
// named like a Targa file.
const std::set<std::string> refused = {"svg.svg", "xcf.xcf", "xpm.xpm", "xpm_svg.xpm", "xv_svg.xv"};

TEST_F(MekSDLImageTest, EveryFormatIsDecodedAsSdl2ImageDecodesIt) {
  for (const char* sub : {"formats", "both"}) {
    for (const std::string& name : FilesIn(sub)) {
      Picture want = Sdl2Image(dir / sub / name), got = Service(dir / sub / name);
      if (refused.count(name) != 0) {
        EXPECT_GT(want.w, 0) << name << ": SDL2_image does not decode it either";
        EXPECT_EQ(got.w, -1) << name << ": got " << Describe(got) << ", expected a refusal";
        continue;
      }
      if (std::string(sub) == "formats") {
        EXPECT_GT(want.w, 0) << name << " is no picture";
      }
      EXPECT_TRUE(got == want) << name << ": got " << Describe(got) << ", SDL2_image gives "
                               << Describe(want)
                               << (got.w == want.w && got.h == want.h ? " with other pixels" : "");
    }
  }
}

// For each format, the size read from the header is the decoded picture's, and a picture of
// exactly the limit is decoded while one pixel less refuses it.
TEST_F(MekSDLImageTest, DeclaredSizesAreReadAsTheirDecodersReadThem) {
  const uint64_t limit = MekSDLImageLin32::maxPixels;
  for (const std::string& name : FilesIn("formats")) {
    if (refused.count(name) != 0) continue;
    fs::path path = dir / "formats" / name;
    Picture want = Sdl2Image(path);
    ASSERT_GT(want.w, 0) << name;
    uint64_t n = static_cast<uint64_t>(want.w) * static_cast<uint64_t>(want.h), declared = 0;
    EXPECT_TRUE(
        MekSDLImageLin32::DeclaredPixels(MekBase::FromBytes(path.c_str()).c_str(), declared))
        << name << ": its header was not read";
    EXPECT_EQ(declared, n) << name << ": declared size against the decoded " << Describe(want);
    MekSDLImageLin32::maxPixels = n;
    EXPECT_EQ(Service(path).w, want.w) << name << ": refused at a limit of its own size";
    MekSDLImageLin32::maxPixels = n - 1;
    EXPECT_EQ(Service(path).w, -1) << name << ": decoded at a limit one pixel below its size";
    MekSDLImageLin32::maxPixels = limit;
  }
}

// A little-endian TIFF of one directory with `entries` (tag, type, count, value or offset) and
// then `tail`, which begins at byte 8 + 2 + 12 * entries + 4.
std::string Tiff(const std::vector<std::array<uint32_t, 4>>& entries,
                 const std::string& tail = "") {
  auto put = [](std::string& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string b = "II*";
  b.push_back(0);
  put(b, 8, 4);
  put(b, static_cast<uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(b, e[0], 2);
    put(b, e[1], 2);
    put(b, e[2], 4);
    put(b, e[3], e[1] == 3 && e[2] == 1 ? 2 : 4);
    if (e[1] == 3 && e[2] == 1) put(b, 0, 2);
  }
  put(b, 0, 4);
  return b + tail;
}

// A TIFF's decoder reads a whole strip or tile of all its samples into a buffer of its own: the
// size counted is the larger of the picture and that buffer, in pixels of four bytes.
TEST_F(MekSDLImageTest, TiffSizesCountTheSamplesBitsStripsAndTiles) {
  using E = std::array<uint32_t, 4>;
  const E w8{256, 3, 1, 8}, h6{257, 3, 1, 6};
  auto bits = [](uint32_t n) { return E{258, 3, 1, n}; };
  auto samples = [](uint32_t n) { return E{277, 3, 1, n}; };
  const std::string sixteens("\x10\0\x10\0\x10\0", 6);
  struct Case {
    const char* what;
    std::string file;
    uint64_t pixels;  // 0: refused unread
  } cases[] = {
      {"RGB of 8 bits in one strip", Tiff({w8, h6, bits(8), samples(3)}), 48},
      {"one sample of one bit", Tiff({w8, h6}), 48},
      {"RGBA of 16 bits: twice the picture", Tiff({w8, h6, bits(16), samples(4)}), 96},
      {"100 samples of 16 bits", Tiff({w8, h6, bits(16), samples(100)}), 2400},
      {"the same in strips of one row", Tiff({w8, h6, bits(16), samples(100), {278, 4, 1, 1}}),
       400},
      {"strips of more rows than the picture has",
       Tiff({w8, h6, bits(16), samples(100), {278, 4, 1, 1000}}), 2400},
      {"a tile larger than the picture",
       Tiff({w8, h6, bits(8), samples(3), {322, 3, 1, 64}, {323, 3, 1, 64}}), 3072},
      {"a tile smaller than the picture",
       Tiff({{256, 4, 1, 1024},
             {257, 4, 1, 1024},
             bits(8),
             samples(4),
             {322, 3, 1, 16},
             {323, 3, 1, 16}}),
       1024 * 1024},
      {"three bit counts held after the directory",
       Tiff({w8, h6, {258, 3, 3, 8 + 2 + 12 * 4 + 4}, samples(3)}, sixteens), 72},
      {"rows of 36 bits round up to 5 bytes",
       Tiff({{256, 3, 1, 1}, {257, 3, 1, 1}, bits(12), samples(3)}), 2},
      {"a repeated tag counts with its largest value",
       Tiff({w8, h6, bits(16), samples(1), samples(100)}), 2400},
      {"no height", Tiff({w8, bits(8)}), 0},
      {"a width of two values", Tiff({{256, 3, 2, 8}, h6}), 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    const fs::path path = dir / ("sizes" + std::to_string(i++) + ".tif");
    std::ofstream(path, std::ios::binary) << c.file;
    uint64_t pixels = 0;
    bool read = MekSDLImageLin32::DeclaredPixels(MekBase::FromBytes(path.c_str()).c_str(), pixels);
    EXPECT_EQ(read, c.pixels != 0) << c.what;
    if (read) {
      EXPECT_EQ(pixels, c.pixels) << c.what;
    }
  }
}

// 8192 x 4096 is 2^25 pixels.
TEST_F(MekSDLImageTest, PicturesOfUpTo2To25PixelsAreDecoded) {
  auto atLimit = MekSDLImage::Load(Path("limit.gif").c_str());
  ASSERT_NE(atLimit, nullptr) << "a picture of 2^25 pixels was refused";
  int w = 0, h = 0;
  atLimit->GetSize(w, h);
  EXPECT_EQ(w, 8192);
  EXPECT_EQ(h, 4096);
  atLimit.reset();
  EXPECT_EQ(MekSDLImage::Load(Path("over_limit.gif").c_str()), nullptr)
      << "8192 x 4097 pixels were decoded";
}

// A directory and devices are refused, named directly or through a link, and a link to a
// picture is followed. (A FIFO, whose open would wait, is the editor's texture tests' case.)
TEST_F(MekSDLImageTest, OnlyRegularFilesAreOpened) {
  fs::path zero = dir / "zero.png", link = dir / "link.png";
  fs::remove(zero);
  fs::create_symlink("/dev/zero", zero);
  fs::remove(link);
  fs::create_symlink(dir / "formats" / "png.png", link);
  for (const fs::path& p : {dir, fs::path("/dev/zero"), zero, fs::path("/dev/null")})
    EXPECT_EQ(MekSDLImage::Load(MekBase::FromBytes(p.c_str()).c_str()), nullptr) << p;
  EXPECT_NE(MekSDLImage::Load(MekBase::FromBytes(link.c_str()).c_str()), nullptr)
      << "a link to a picture";
}

TEST_F(MekSDLImageTest, ConversionToAnUnknownFormatGivesNone) {
  auto img = MekSDLImage::Load(Path("rgb.png").c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->ConvertSurfaceFormat(0x7FFFFFFF, {}), nullptr);
  EXPECT_NE(img->ConvertSurfaceFormat(MekSDL::ABGR8888, {}), nullptr);
}

TEST_F(MekSDLImageTest, WasInitGivesTheDecodersBothAskedAndAvailable) {
  using MekSDLImageLin32::flags;
  EXPECT_TRUE(flags.Has(MekSDLImage::png)) << "SDL2_image has no PNG decoder";
  EXPECT_EQ(MekSDLImage::WasInit({MekSDLImage::png}), MekBase::Set{MekSDLImage::png});
  EXPECT_TRUE(MekSDLImage::WasInit({}).Empty());
  EXPECT_EQ(MekSDLImage::WasInit(MekBase::Set(0xFFFFFFFFu)), flags);
  MekBase::Set four{MekSDLImage::jpg, MekSDLImage::png, MekSDLImage::tif, MekSDLImage::webp};
  EXPECT_EQ(MekSDLImage::WasInit(four), flags & four);
  EXPECT_EQ(four.bits,
            static_cast<uint32_t>(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP));
}

// ---- streams ----

std::shared_ptr<MekSDL::RWops> Stream(const std::shared_ptr<MemStream>& m) {
  auto rw = MekSDL::RWFromUnknown(m);
  EXPECT_NE(rw, nullptr);
  return rw;
}

TEST_F(MekSDLImageTest, LoadRWWithFreesrcClosesTheClientOnce) {
  auto m = std::make_shared<MemStream>(Bytes("rgba.png"));
  m->closeResult = 3;
  auto rw = Stream(m);
  auto img = MekSDLImage::LoadRW(rw, true);
  ASSERT_NE(img, nullptr);
  auto conv = img->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
  Expected e = Read("rgba.png");
  ExpectPixels(*conv, e.px, e.w, e.h, "rgba.png through a stream");
  EXPECT_EQ(m->closes, 1);
  EXPECT_TRUE(rw->Closed());
  EXPECT_EQ(rw->Close(), 3) << "the saved result";
  rw.reset();
  EXPECT_EQ(m->closes, 1) << "closed again after SDL closed it";
}

TEST_F(MekSDLImageTest, LoadRWWithoutFreesrcLeavesTheStreamOpen) {
  auto m = std::make_shared<MemStream>(Bytes("rgb.png"));
  auto rw = Stream(m);
  auto img = MekSDLImage::LoadRW(rw, false);
  ASSERT_NE(img, nullptr);
  EXPECT_FALSE(rw->Closed());
  EXPECT_EQ(m->closes, 0);
  rw.reset();
  EXPECT_EQ(m->closes, 1) << "destroying the stream closes it";
}

TEST_F(MekSDLImageTest, StreamsDeclaringHugeSizesAreRefusedAndClosedOnce) {
  std::ifstream in(dir / "huge" / "gif.gif", std::ios::binary);
  auto m = std::make_shared<MemStream>(
      std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  auto rw = Stream(m);
  EXPECT_EQ(MekSDLImage::LoadRW(rw, true), nullptr);
  EXPECT_TRUE(rw->Closed());
  EXPECT_EQ(m->closes, 1);
}

TEST_F(MekSDLImageTest, UndecodableStreamGivesNoSurfaceAndIsStillClosedOnce) {
  auto m = std::make_shared<MemStream>(Bytes("garbage.png"));
  auto rw = Stream(m);
  EXPECT_EQ(MekSDLImage::LoadRW(rw, true), nullptr);
  EXPECT_TRUE(rw->Closed());
  rw.reset();
  EXPECT_EQ(m->closes, 1);
}

TEST_F(MekSDLImageTest, LoadBMPReadsAClientStream) {
  Expected e = Read("rgb.bmp");
  auto m = std::make_shared<MemStream>(Bytes("rgb.bmp"));
  auto rw = Stream(m);
  auto img = MekSDL::hook->LoadBMP(rw, true);
  ASSERT_NE(img, nullptr);
  ExpectPixels(*img->ConvertSurfaceFormat(MekSDL::ABGR8888, {}), e.px, e.w, e.h, "rgb.bmp");
  EXPECT_TRUE(rw->Closed());
  EXPECT_EQ(m->closes, 1);

  auto m2 = std::make_shared<MemStream>(Bytes("rgb.bmp"));
  auto rw2 = Stream(m2);
  EXPECT_NE(MekSDL::hook->LoadBMP(rw2, false), nullptr);
  EXPECT_FALSE(rw2->Closed());
  EXPECT_EQ(m2->closes, 0);
  EXPECT_EQ(MekSDL::hook->LoadBMP(Stream(std::make_shared<MemStream>(Bytes("garbage.png"))), true),
            nullptr);
}

// ---- surfaces ----

TEST_F(MekSDLImageTest, DestroyingASurfaceFreesItOnce) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_ABGR8888);
  ASSERT_NE(s, nullptr);
  int before = frees[s];  // an address SDL gave out before may have been freed before
  auto surf = MekSDLLin32::NewSurface(s);
  ASSERT_NE(surf, nullptr);
  auto copy = surf->ConvertSurfaceFormat(MekSDL::RGB24, {});
  EXPECT_EQ(frees[s], before);
  surf.reset();
  EXPECT_EQ(frees[s], before + 1);
  copy.reset();
  EXPECT_EQ(frees[s], before + 1);
  EXPECT_EQ(MekSDLLin32::NewSurface(nullptr), nullptr);
}

TEST_F(MekSDLImageTest, GetPixelAcceptsTheLastPixel) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_ABGR8888);
  static_cast<uint32_t*>(s->pixels)[s->pitch / 4 + 2] = 0x80C0FFEEu;
  auto surf = MekSDLLin32::NewSurface(s);
  EXPECT_EQ(surf->GetPixel(2, 1), static_cast<int32_t>(0x80C0FFEEu));
}

// ---- pictures made in memory ----

// "x,y=value" for each pixel that is not `bg`, row by row.
std::string Painted(MekSDL::Surface& s, uint32_t bg) {
  int w = 0, h = 0;
  s.GetSize(w, h);
  std::string r;
  char b[40];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = static_cast<uint32_t>(s.GetPixel(x, y));
      if (v == bg) continue;
      std::snprintf(b, sizeof b, "%s%d,%d=%08X", r.empty() ? "" : " ", x, y, v);
      r += b;
    }
  return r;
}

TEST_F(MekSDLImageTest, NewSurfaceCopiesThePixelsOrStartsTransparent) {
  const uint32_t px[6] = {0xFF0000FFu, 0x00000000u, 0x80FFFFFFu,
                          0x12345678u, 0xFFFFFFFFu, 0x7F00FF00u};
  auto s = MekSDLImage::NewSurface(3, 2, px);
  ASSERT_NE(s, nullptr);
  ExpectPixels(*s, std::vector<uint32_t>(px, px + 6), 3, 2, "copied surface");
  auto clear = MekSDLImage::NewSurface(4, 3, nullptr);
  ASSERT_NE(clear, nullptr);
  ExpectPixels(*clear, std::vector<uint32_t>(12, 0u), 4, 3, "transparent surface");
}

TEST_F(MekSDLImageTest, SetPixelAndFillRectWriteOnlyWhatLiesOnTheSurface) {
  auto s = MekSDLImage::NewSurface(4, 3, nullptr);
  s->SetPixel(3, 0, 0xAABBCCDDu);
  s->FillRect(-1, 1, 3, 5, 0xFF0000FFu);  // columns 0 and 1 of rows 1 and 2
  s->FillRect(2, 2, 0, 1, 0xFFFFFFFFu);   // empty
  EXPECT_EQ(Painted(*s, 0), "3,0=AABBCCDD 0,1=FF0000FF 1,1=FF0000FF 0,2=FF0000FF 1,2=FF0000FF");
}

TEST_F(MekSDLImageTest, BlitScalesByTheNearestPixelTintsAndLaysOverByAlpha) {
  // An opaque white texel, a transparent red one, an opaque blue one.
  const uint32_t px[3] = {0xFFFFFFFFu, 0x000000FFu, 0xFFFF0000u};
  auto src = MekSDLImage::NewSurface(3, 1, px);
  const uint32_t grey = 0xFF808080u;
  struct Case {
    int sx, sw, dx, dy, dw, dh;
    uint8_t tint[4];
    const char* painted;
  } cases[] = {
      // white tinted red, doubled; the transparent texel leaves the grey
      {0, 2, 1, 0, 4, 2, {255, 0, 0, 255}, "1,0=FF0000FF 2,0=FF0000FF 1,1=FF0000FF 2,1=FF0000FF"},
      // tripled, untinted: white, then grey, then blue
      {0,
       3,
       0,
       1,
       9,
       1,
       {255, 255, 255, 255},
       "0,1=FFFFFFFF 1,1=FFFFFFFF 2,1=FFFFFFFF 6,1=FFFF0000 7,1=FFFF0000 8,1=FFFF0000"},
      // one to one, cut by the right edge of the destination
      {0, 3, 8, 2, 3, 1, {0, 0, 0, 255}, "8,2=FF000000"},
      // a tint whose alpha is 0 draws nothing
      {0, 3, 0, 0, 3, 1, {255, 255, 255, 0}, ""},
  };
  for (const Case& c : cases) {
    auto dst = MekSDLImage::NewSurface(9, 3, nullptr);
    dst->FillRect(0, 0, 9, 3, grey);
    EXPECT_TRUE(dst->Blit(*src, c.sx, 0, c.sw, 1, c.dx, c.dy, c.dw, c.dh, c.tint));
    EXPECT_EQ(Painted(*dst, grey), c.painted) << "blit to " << c.dx << "," << c.dy;
  }
  // the source keeps its own colours for the next blit
  auto dst = MekSDLImage::NewSurface(1, 1, nullptr);
  const uint8_t none[4] = {255, 255, 255, 255};
  dst->Blit(*src, 0, 0, 1, 1, 0, 0, 1, 1, none);
  EXPECT_EQ(Painted(*dst, 0), "0,0=FFFFFFFF");
}

TEST_F(MekSDLImageTest, SavePNGWritesAFileThatLoadsBackTheSame) {
  const uint32_t px[6] = {0xFF0000FFu, 0x00000000u, 0x80FFFFFFu,
                          0x12345678u, 0xFFFFFFFFu, 0x7F00FF00u};
  auto s = MekSDLImage::NewSurface(3, 2, px);
  fs::path out = dir / "saved";
  fs::create_directory(out);
  std::u16string file = MekBase::FromBytes((out / "pic.png").c_str());
  std::ofstream(out / "pic.png") << "an older file";
  ASSERT_TRUE(MekSDLImage::SavePNG(*s, file.c_str()));
  auto back = MekSDLImage::Load(file.c_str());
  ASSERT_NE(back, nullptr) << "the written file does not decode";
  auto conv = back->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
  ExpectPixels(*conv, std::vector<uint32_t>(px, px + 6), 3, 2, "written and read back");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"pic.png"}) << "files beside the picture";
}

TEST_F(MekSDLImageTest, SavePNGThatCannotWriteGivesFalseAndLeavesNoFile) {
  auto s = MekSDLImage::NewSurface(2, 2, nullptr);
  fs::path missing = dir / "no such directory" / "pic.png";
  EXPECT_FALSE(MekSDLImage::SavePNG(*s, MekBase::FromBytes(missing.c_str()).c_str()));
  EXPECT_FALSE(fs::exists(missing));
  // A directory in the way is not replaced.
  fs::path taken = dir / "taken.png";
  fs::create_directory(taken);
  EXPECT_FALSE(MekSDLImage::SavePNG(*s, MekBase::FromBytes(taken.c_str()).c_str()));
  EXPECT_TRUE(fs::is_directory(taken));
}

TEST_F(MekSDLImageTest, SavePNGThroughALinkReplacesTheFileItNames) {
  auto s = MekSDLImage::NewSurface(2, 1, nullptr);
  fs::path out = dir / "linked";
  fs::create_directory(out);
  std::ofstream(out / "target.png") << "old";
  fs::create_symlink("target.png", out / "link.png");
  ASSERT_TRUE(MekSDLImage::SavePNG(*s, MekBase::FromBytes((out / "link.png").c_str()).c_str()));
  EXPECT_TRUE(fs::is_symlink(out / "link.png"));
  EXPECT_NE(MekSDLImage::Load(MekBase::FromBytes((out / "target.png").c_str()).c_str()), nullptr)
      << "the link's target is not the new picture";
}

TEST_F(MekSDLImageTest, EncodeMakesThePngAndJpegFilesThatLoadBack) {
  // 32 x 32 in four flat quarters: JPEG keeps their colours close away from the edges, where
  // its blocks and its halved colour resolution blur them.
  const uint32_t quarter[4] = {0xFF2040E0u, 0xFF10C020u, 0xFFE0E0E0u, 0xFF000080u};
  auto want = [&](int x, int y) { return quarter[(y / 16) * 2 + x / 16]; };
  std::vector<uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) px[static_cast<size_t>(y * 32 + x)] = want(x, y);
  auto s = MekSDLImage::NewSurface(32, 32, px.data());
  struct Case {
    int format;
    const char* magic;
    const char* name;
    int margin;     // pixels left out along the quarters' edges
    int tolerance;  // per channel
  } cases[] = {{MekSDLImage::png, "\x89PNG\r\n\x1a\n", "pic.png", 0, 0},
               {MekSDLImage::jpg, "\xFF\xD8\xFF", "pic.jpg", 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "left over";
    ASSERT_TRUE(MekSDLImage::Encode(*s, c.format, bytes));
    EXPECT_EQ(bytes.substr(0, std::strlen(c.magic)), c.magic);
    std::ofstream(dir / c.name, std::ios::binary) << bytes;
    auto back = MekSDLImage::Load(MekBase::FromBytes((dir / c.name).c_str()).c_str());
    ASSERT_NE(back, nullptr) << "the encoded file does not decode";
    auto conv = back->ConvertSurfaceFormat(MekSDL::ABGR8888, {});
    int w = 0, h = 0;
    conv->GetSize(w, h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 32);
    int worst = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (x % 16 < c.margin || x % 16 >= 16 - c.margin || y % 16 < c.margin ||
            y % 16 >= 16 - c.margin)
          continue;
        const uint32_t got = static_cast<uint32_t>(conv->GetPixel(x, y));
        for (int b = 0; b < 32; b += 8) {
          const int d =
              static_cast<int>((got >> b) & 0xFF) - static_cast<int>((want(x, y) >> b) & 0xFF);
          worst = std::max(worst, std::abs(d));
        }
      }
    }
    EXPECT_LE(worst, c.tolerance) << "the largest difference of a channel";
  }
}

using MekSDLImageDeathTest = MekSDLImageTest;

TEST_F(MekSDLImageDeathTest, GetPixelOutsideTheSurfaceIsStopped) {
  const struct {
    int x, y;
    const char* trap;
  } cases[] = {
      {3, 0, "TRAP 20\n"}, {-1, 0, "TRAP 20\n"}, {0, 2, "TRAP 21\n"}, {0, -1, "TRAP 21\n"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          auto surf = MekSDLLin32::NewSurface(
              SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_ABGR8888));
          surf->GetPixel(c.x, c.y);
        },
        testing::ExitedWithCode(1), c.trap)
        << "(" << c.x << ", " << c.y << ")";
  }
}

struct OtherStream : MemStream {};

TEST_F(MekSDLImageDeathTest, LoadsNeedAnOpenStreamOfTheSdlBackEnd) {
  EXPECT_EXIT(MekSDLImage::LoadRW(nullptr, false), testing::ExitedWithCode(1), "TRAP 20\n");
  EXPECT_EXIT(MekSDLImage::LoadRW(std::make_shared<OtherStream>(), false),
              testing::ExitedWithCode(1), "TRAP 20\n");
  EXPECT_EXIT(
      {
        auto rw = MekSDL::RWFromUnknown(std::make_shared<MemStream>());
        rw->Close();
        MekSDLImage::LoadRW(rw, false);
      },
      testing::ExitedWithCode(1), "TRAP 21\n");
  EXPECT_EXIT(MekSDL::hook->LoadBMP(nullptr, false), testing::ExitedWithCode(1), "TRAP 20\n");
}

// No fixture: in the death test's own process no back-end has been installed.
TEST(MekSDLImageNoBackEndDeathTest, LoadNeedsABackEndInstalledOnce) {
  EXPECT_EXIT(MekSDLImage::Load(u"x.png"), testing::ExitedWithCode(1), "TRAP 20\n");
  EXPECT_EXIT(MekSDLImage::SetHook(nullptr), testing::ExitedWithCode(1), "TRAP 20\n");
  static MekSDLImageLin32::Hook first, second;
  EXPECT_EXIT(
      {
        MekSDLImage::SetHook(&first);
        MekSDLImage::SetHook(&second);
      },
      testing::ExitedWithCode(1), "TRAP 21\n");
}

// The orderly end shuts SDL2_image down first, then SDL, and objects that outlive both are still
// released without a crash.
TEST_F(MekSDLImageDeathTest, TheEndShutsDownImagesFirstThenSdl) {
  EXPECT_EXIT(
      {
        static auto img = MekSDLImage::Load(Path("one.png").c_str());
        traceQuit = true;
        MekBase::End(0);
      },
      testing::ExitedWithCode(0), "^IMG_Quit\nSDL_Quit\n$");
}

}  // namespace
