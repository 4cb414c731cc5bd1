// Textures from image files: the pixel layout, the GL texture's parameters and its release, the
// three names a load tries and its one log line, and where each picture of the model comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "PngFile.h"
#include "Process.h"

using namespace GbModelEdit;
using namespace EditorTest;
using namespace TestSupport;

namespace {

// Records every name the editor asks the image service for, then lets the real service decode
// it, unless the test has put a stand-in surface under that name.
struct RecordingImages : MekSDLImage::Hook {
  MekSDLImage::Hook* real = nullptr;
  std::vector<std::string> tried;
  std::map<std::string, std::function<std::unique_ptr<MekSDL::Surface>()>> fakes;

  std::unique_ptr<MekSDL::Surface> Load(const char16_t* file, uint64_t limit) override {
    std::string name = MekBase::ToBytes(file);
    tried.push_back(name);
    auto f = fakes.find(name);
    if (f != fakes.end()) return f->second();
    return real->Load(file, limit);
  }
  std::unique_ptr<MekSDL::Surface> LoadRW(const std::shared_ptr<MekSDL::RWops>& src,
                                          bool freesrc) override {
    return real->LoadRW(src, freesrc);
  }
  MekBase::Set WasInit(MekBase::Set flags) override { return real->WasInit(flags); }
  // A stand-in tells nothing before it is decoded.
  bool Declared(const char16_t* file, uint64_t& pixels) override {
    return fakes.count(MekBase::ToBytes(file)) == 0 && real->Declared(file, pixels);
  }
};

// A decoded image that is not really there: a size, and what conversion gives.
struct FakeSurface : MekSDL::Surface {
  int w, h;
  bool converts;
  FakeSurface(int width, int height, bool conv) : w(width), h(height), converts(conv) {}
  std::unique_ptr<MekSDL::Surface> ConvertSurfaceFormat(uint32_t, MekBase::Set) override {
    if (!converts) return nullptr;
    return std::make_unique<FakeSurface>(w, h, true);
  }
  int32_t GetPixel(int, int) override { return static_cast<int32_t>(Px(1, 2, 3, 4)); }
  void GetSize(int& ow, int& oh) override {
    ow = w;
    oh = h;
  }
};

bool WriteDot(const std::filesystem::path& file) { return WritePng(file, {Px(9, 8, 7)}, 1, 1); }

class Textures : public ::testing::Test {
 protected:
  RecordingImages images;
  LogCapture log;
  TempDir dir;
  std::filesystem::path cwdBefore;

  void SetUp() override {
    ASSERT_TRUE(TestSupport::StartGL()) << "no GL context on the offscreen driver";
    images.real = &TestSupport::RealImages();
    TestSupport::Images().target = &images;
    cwdBefore = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
  }
  void TearDown() override;
};

}  // namespace

TEST_F(Textures, PixelsAreCopiedRowByRowAsRedGreenBlueAlpha) {
  const std::vector<uint32_t> px = {Px(255, 0, 0),  Px(0, 255, 0, 128), Px(0, 0, 255, 0),
                                    Px(1, 2, 3, 4), Px(250, 251, 252),  Px(10, 20, 30, 40)};
  ASSERT_TRUE(WritePng("img.png", px, 3, 2));
  Vec<uint32_t> rgba;
  int32_t w = -1, h = -1;
  LoadBitmap(u"img.png", rgba, w, h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  ASSERT_EQ(rgba.size(), px.size());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(rgba[k], px[k]) << "pixel " << k;
}

// A texture knows which of its texels are not wholly transparent (a bit each, rows of whole
// 64-bit words), and whether every texel is wholly transparent or wholly opaque.
TEST_F(Textures, TextureKnowsItsInkAndWhetherItsAlphaIsAllOrNothing) {
  struct Case {
    int w, h;
    int soft;  // a texel with alpha 1 to 254 at this index, or -1
  };
  const Case cases[] = {{1, 1, -1},    {63, 2, -1}, {64, 2, -1}, {65, 3, -1},
                        {130, 2, 129}, {7, 3, 0},   {70, 2, 139}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    std::vector<uint32_t> px;
    for (int k = 0; k < c.w * c.h; ++k) {
      const int a = k == c.soft ? 1 + k % 254 : ((k * 7) % 3 == 0 ? 0 : 255);
      px.push_back(Px(k % 256, 3, 4, a));
    }
    TexRef t = MakeTexture(px, c.w, c.h);
    ASSERT_TRUE(t);
    const int stride = (c.w + 63) / 64;
    ASSERT_EQ(t->ink.Length(), stride * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < stride * 64; ++x) {
        const bool want = x < c.w && px[y * c.w + x] >> 24 != 0;
        const bool got = t->ink[y * stride + x / 64] >> (x % 64) & 1;
        ASSERT_EQ(got, want) << "texel (" << x << ", " << y << ")";
      }
    EXPECT_EQ(t->sharp, c.soft < 0);
  }
}

TEST_F(Textures, UnreadableImageGivesNoPixels) {
  std::filesystem::create_directories("sub");
  {
    std::FILE* f = std::fopen("junk.png", "w");
    std::fputs("not an image", f);
    std::fclose(f);
  }
  images.fakes["empty"] = [] { return std::make_unique<FakeSurface>(0, 5, true); };
  images.fakes["flat"] = [] { return std::make_unique<FakeSurface>(5, 0, true); };
  images.fakes["odd"] = [] { return std::make_unique<FakeSurface>(2, 2, false); };
  for (const char16_t* name : {u"missing.png", u"junk.png", u"sub", u"empty", u"flat", u"odd"}) {
    SCOPED_TRACE(MekBase::ToBytes(name));
    Vec<uint32_t> rgba{1, 2, 3};
    int32_t w = -1, h = -1;
    LoadBitmap(name, rgba, w, h);
    EXPECT_TRUE(rgba.empty());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
}

TEST_F(Textures, TextureKeepsExactSizeAndUsesNearestMirroredSampling) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {64, 64}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TexRef t = MakeTexture(std::vector<uint32_t>(static_cast<size_t>(w) * h, Px(1, 2, 3)), w, h);
    ASSERT_TRUE(t);
    EXPECT_NE(t->id, 0);
    EXPECT_EQ(t->w, w);
    EXPECT_EQ(t->h, h);
    MekGL::GLint bound = -1;
    MekGL::glGetIntegerv(MekGL::GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "texture 0 bound again afterwards";
    MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, static_cast<MekGL::GLuint>(t->id));
    const std::pair<MekGL::GLenum, MekGL::GLint> params[] = {
        {MekGL::GL_TEXTURE_MIN_FILTER, MekGL::GL_NEAREST},
        {MekGL::GL_TEXTURE_MAG_FILTER, MekGL::GL_NEAREST},
        {MekGL::GL_TEXTURE_WRAP_S, MekGL::GL_MIRRORED_REPEAT},
        {MekGL::GL_TEXTURE_WRAP_T, MekGL::GL_MIRRORED_REPEAT}};
    for (auto [pname, want] : params) {
      MekGL::GLint got = -1;
      MekGL::glGetTexParameteriv(MekGL::GL_TEXTURE_2D, pname, &got);
      EXPECT_EQ(got, want) << "parameter 0x" << std::hex << pname;
    }
    MekGL::GLint tw = -1, th = -1;
    MekGL::glGetTexLevelParameteriv(MekGL::GL_TEXTURE_2D, 0, MekGL::GL_TEXTURE_WIDTH, &tw);
    MekGL::glGetTexLevelParameteriv(MekGL::GL_TEXTURE_2D, 0, MekGL::GL_TEXTURE_HEIGHT, &th);
    EXPECT_EQ(tw, w) << "GL's width";
    EXPECT_EQ(th, h) << "GL's height";
    MekGL::glBindTexture(MekGL::GL_TEXTURE_2D, 0);
  }
}

TEST_F(Textures, ReleasingTheLastReferenceDeletesTheGLTexture) {
  TexRef t = MakeTexture({Px(1, 2, 3)}, 1, 1);
  ASSERT_TRUE(t);
  MekGL::GLuint id = static_cast<MekGL::GLuint>(t->id);
  EXPECT_TRUE(MekGL::glIsTexture(id));
  TexRef other = t;
  t.reset();
  EXPECT_TRUE(MekGL::glIsTexture(id)) << "still referenced";
  other.reset();
  EXPECT_FALSE(MekGL::glIsTexture(id)) << "deleted with the last reference";
}

// ---- the three names and the one log line ----

TEST_F(Textures, MissingImageTriesThreeNamesAndLogsOneLineNamingTheNameAsPassed) {
  struct Case {
    const char16_t* name;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {u"default", {"default", "default.png", "default.tga"}},
      {u"STAND.png", {"STAND.png", "STAND.png.png", "STAND.png.tga"}},
      {u"WEAPONS/BFG_UP_FIRE",
       {"WEAPONS/BFG_UP_FIRE", "WEAPONS/BFG_UP_FIRE.png", "WEAPONS/BFG_UP_FIRE.tga"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MekBase::ToBytes(c.name));
    images.tried.clear();
    log.rec.Clear();
    EXPECT_FALSE(LoadTexture(c.name));
    EXPECT_EQ(images.tried, c.tried);
    EXPECT_EQ(log.rec.Utf8(), "unable to load texture '" + MekBase::ToBytes(c.name) + "'\n");
  }
}

TEST_F(Textures, FirstNameThatYieldsPixelsWinsAndNothingIsLogged) {
  ASSERT_TRUE(WritePng("default.png", {Px(1, 1, 1), Px(2, 2, 2)}, 2, 1));
  ASSERT_TRUE(WriteDot("STAND.png"));
  struct Case {
    const char16_t* name;
    std::vector<std::string> tried;
    int w;
  };
  const Case cases[] = {{u"default", {"default", "default.png"}, 2},
                        {u"STAND.png", {"STAND.png"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(MekBase::ToBytes(c.name));
    images.tried.clear();
    TexRef t = LoadTexture(c.name);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->w, c.w);
    EXPECT_EQ(t->h, 1);
    EXPECT_EQ(images.tried, c.tried);
  }
  EXPECT_EQ(log.rec.Utf8(), "") << "nothing logged when a name loads";
}

TEST_F(Textures, ThirdNameIsTriedAfterAnEmptyOrUnconvertibleImage) {
  images.fakes["pic"] = [] { return std::make_unique<FakeSurface>(0, 0, true); };
  images.fakes["pic.png"] = [] { return std::make_unique<FakeSurface>(4, 4, false); };
  images.fakes["pic.tga"] = [] { return std::make_unique<FakeSurface>(2, 3, true); };
  TexRef t = LoadTexture(u"pic");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->w, 2);
  EXPECT_EQ(t->h, 3);
  EXPECT_EQ(images.tried, (std::vector<std::string>{"pic", "pic.png", "pic.tga"}));
  EXPECT_EQ(log.rec.Utf8(), "");
}

TEST_F(Textures, ZeroSizeImageIsUnreadable) {
  images.fakes["z"] = [] { return std::make_unique<FakeSurface>(0, 0, true); };
  images.fakes["z.png"] = [] { return std::make_unique<FakeSurface>(7, 0, true); };
  EXPECT_FALSE(LoadTexture(u"z"));
  EXPECT_EQ(log.rec.Utf8(), "unable to load texture 'z'\n");
}

// ---- the model's pictures ----

namespace {

void SetName(FileName& dst, const char* s) {
  std::u16string u = MekBase::FromBytes(s);
  MekBase::Copy(dst, nameLen, u.c_str());
}

// The state that LoadModelTextures reads, with recognisable weapon sprite names.
void ResetModel(const char* src) {
  SetName(srcPath, src);
  for (Anim& an : anim) {
    for (int k = 0; k < 2; ++k) {
      an.name[k][0] = 0;
      an.mask[k][0] = 0;
      an.a[k].reset();
      an.m[k].reset();
    }
  }
  for (int w = 0; w < numWeaps; ++w)
    for (int d = 0; d < numDirs; ++d)
      for (int s = 0; s < numStates; ++s) {
        std::string n = "W" + std::to_string(w) + "D" + std::to_string(d) + "S" + std::to_string(s);
        SetName(weap[w][d][s].name, n.c_str());
        weap[w][d][s].tex.reset();
      }
  flagTex.reset();
}

// The first name of every load, in order.
std::vector<std::string> FirstNames(const std::vector<std::string>& tried) {
  std::vector<std::string> r;
  for (const std::string& t : tried) {
    bool ext = t.size() > 4 && (t.ends_with(".png") || t.ends_with(".tga"));
    if (!ext || r.empty() || t.substr(0, t.size() - 4) != r.back()) r.push_back(t);
  }
  return r;
}

}  // namespace

// Nothing stays in the slots: textures are released while the context exists.
void Textures::TearDown() {
  std::filesystem::current_path(cwdBefore);
  TestSupport::Images().target = images.real;
  ResetModel("");
}

TEST_F(Textures, ModelPicturesLoadInOrderFromTheirPlaces) {
  ResetModel("models/grunt/");
  SetName(anim[0].name[0], "STAND.png");
  SetName(anim[0].mask[0], "STANDM");
  SetName(anim[4].name[1], "FIRE2");
  SetName(anim[9].mask[1], "PAINM2");
  ASSERT_TRUE(WriteDot("models/grunt/TEXTURES/STAND.png"));
  ASSERT_TRUE(WriteDot("models/grunt/TEXTURES/PAINM2.png"));
  ASSERT_TRUE(WriteDot("WEAPONS/W3D1S0.png"));
  ASSERT_TRUE(WriteDot("TEXTURES/FLAGBLUE.png"));

  LoadModelTextures();

  std::vector<std::string> want = {"models/grunt//TEXTURES/STAND.png",
                                   "models/grunt//TEXTURES/STANDM", "models/grunt//TEXTURES/FIRE2",
                                   "models/grunt//TEXTURES/PAINM2"};
  for (int w = 0; w < numWeaps; ++w)
    for (int d = 0; d < numDirs; ++d)
      for (int s = 0; s < numStates; ++s)
        want.push_back("WEAPONS/W" + std::to_string(w) + "D" + std::to_string(d) + "S" +
                       std::to_string(s));
  want.push_back("TEXTURES/FLAGBLUE");
  EXPECT_EQ(FirstNames(images.tried), want);

  EXPECT_TRUE(anim[0].a[0]);
  EXPECT_FALSE(anim[0].m[0]);
  EXPECT_FALSE(anim[4].a[1]);
  EXPECT_TRUE(anim[9].m[1]);
  EXPECT_TRUE(weap[3][1][0].tex);
  EXPECT_FALSE(weap[3][1][1].tex);
  EXPECT_TRUE(flagTex);

  // One line per failing name: two sheets and 59 weapon sprites.
  std::string lines = log.rec.Utf8();
  EXPECT_NE(lines.find("unable to load texture 'models/grunt//TEXTURES/STANDM'\n"),
            std::string::npos);
  EXPECT_NE(lines.find("unable to load texture 'WEAPONS/W9D2S1'\n"), std::string::npos);
  EXPECT_EQ(lines.find("W3D1S0'"), std::string::npos) << "the loaded sprite is not reported";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2 + 59) << lines;
}

// A reload replaces what it touches: a sheet gone since the last load empties its slot, an
// empty name keeps what the slot held.
TEST_F(Textures, ReloadEmptiesFailedSlotsAndKeepsUnnamedOnes) {
  ResetModel("m");
  SetName(anim[1].name[0], "WALK");
  SetName(anim[1].mask[0], "WALKM");
  ASSERT_TRUE(WriteDot("m/TEXTURES/WALK.png"));
  ASSERT_TRUE(WriteDot("m/TEXTURES/WALKM.png"));
  LoadModelTextures();
  ASSERT_TRUE(anim[1].a[0]);
  ASSERT_TRUE(anim[1].m[0]);
  MekGL::GLuint oldSheet = static_cast<MekGL::GLuint>(anim[1].a[0]->id);
  TexRef maskBefore = anim[1].m[0];

  std::filesystem::remove("m/TEXTURES/WALK.png");
  anim[1].mask[0][0] = 0;
  log.rec.Clear();
  LoadModelTextures();
  EXPECT_FALSE(anim[1].a[0]) << "a deleted sheet empties its slot";
  EXPECT_FALSE(MekGL::glIsTexture(oldSheet)) << "and its GL texture is gone";
  EXPECT_EQ(anim[1].m[0], maskBefore) << "an empty name keeps the slot";
  EXPECT_NE(log.rec.Utf8().find("unable to load texture 'm/TEXTURES/WALK'\n"), std::string::npos);
  EXPECT_EQ(log.rec.Utf8().find("WALKM"), std::string::npos);
}

// A picture takes from a budget what its file declares before it is decoded and keeps what it
// holds; one that would pass what is left is not decoded, and one that does not load gives all
// back.
TEST_F(Textures, PicturesTakeTheirPixelsFromABudgetBeforeTheyAreDecoded) {
  ASSERT_TRUE(WritePng("ten.png", std::vector<uint32_t>(100, Px(1, 2, 3)), 10, 10));
  PixelBudget budget(250);
  Vec<uint32_t> rgba;
  int32_t w = 0, h = 0;
  for (int n = 0; n < 2; ++n) {
    LoadBitmap(u"ten.png", rgba, w, h, budget);
    EXPECT_EQ(rgba.size(), 100u) << "picture " << n;
  }
  EXPECT_EQ(budget.Left(), 50u);
  images.tried.clear();
  LoadBitmap(u"ten.png", rgba, w, h, budget);
  EXPECT_TRUE(rgba.empty());
  EXPECT_EQ(w, 0);
  EXPECT_EQ(budget.Left(), 50u);
  EXPECT_TRUE(images.tried.empty()) << "decoded although it would pass the budget";
  LoadBitmap(u"missing.png", rgba, w, h, budget);
  EXPECT_EQ(budget.Left(), 50u) << "a file that does not load takes nothing";

  // A service that cannot tell a size beforehand (a stand-in surface): the picture takes what
  // it holds once decoded, or is refused when that passes the budget.
  images.fakes["fake"] = [] { return std::make_unique<FakeSurface>(6, 5, true); };
  LoadBitmap(u"fake", rgba, w, h, budget);
  EXPECT_EQ(rgba.size(), 30u);
  EXPECT_EQ(budget.Left(), 20u);
  LoadBitmap(u"fake", rgba, w, h, budget);
  EXPECT_TRUE(rgba.empty());
  EXPECT_EQ(budget.Left(), 20u);
}

// The sheets of a model share one budget of 2^26 pixels, the sheets that a reload keeps (their
// names are empty now) counted first: the sheet that would pass it has its one line, no texture,
// and the sheets after it still load while they fit.
TEST_F(Textures, SheetsOfAModelShareOneBudget) {
  ResetModel("m");
  ASSERT_TRUE(WritePng("m/TEXTURES/TEN.png", std::vector<uint32_t>(100, Px(1, 2, 3)), 10, 10));
  ASSERT_TRUE(WriteDot("m/TEXTURES/DOT.png"));
  // Kept from an earlier description: textures that hold all but 150 pixels of the budget.
  anim[2].a[1] = std::make_shared<Texture>(0, 8192, 4096);
  anim[5].m[0] = std::make_shared<Texture>(0, 8192, 4096 - 1);
  anim[5].m[1] = std::make_shared<Texture>(0, 8192 - 150, 1);
  SetName(anim[0].name[0], "TEN.png");  // 100: fits
  SetName(anim[0].name[1], "TEN.png");  // would pass
  SetName(anim[1].mask[0], "DOT.png");  // 1: fits
  SetName(anim[3].mask[1], "TEN.png");  // would pass
  LoadModelTextures();
  EXPECT_TRUE(anim[0].a[0]);
  EXPECT_FALSE(anim[0].a[1]);
  EXPECT_TRUE(anim[1].m[0]);
  EXPECT_FALSE(anim[3].m[1]);
  EXPECT_TRUE(anim[2].a[1] && anim[5].m[0] && anim[5].m[1]) << "the kept sheets stay";
  std::string lines = log.rec.Utf8();
  EXPECT_EQ(lines.substr(0, lines.find("unable to load texture 'WEAPONS/")),
            "unable to load texture 'm/TEXTURES/TEN.png'\n"
            "unable to load texture 'm/TEXTURES/TEN.png'\n");

  // With one kept sheet fewer, a reload of the same names finds room for all: what the named
  // slots held before does not count, only what they hold now.
  anim[5].m[1].reset();
  log.rec.Clear();
  LoadModelTextures();
  EXPECT_TRUE(anim[0].a[0] && anim[0].a[1] && anim[1].m[0] && anim[3].m[1]);
  EXPECT_EQ(log.rec.Utf8().find("TEXTURES/TEN"), std::string::npos);
}
