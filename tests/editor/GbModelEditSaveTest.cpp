// Saving the description: the written form, round trips, and saves that fail without touching
// the old file.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include "config/GbUtils.h"
#include "tests/editor/ModelFixture.h"

#ifndef GB_MODELFILE_DATA
#error "GB_MODELFILE_DATA names the fixture directory"
#endif

namespace modelfile {
namespace {

using SaveTest = ModelTest;

const std::string data = GB_MODELFILE_DATA;

const char* const smallModel =
    "[Model]\nflag_point=3:4\nflag_angle=10\n"
    "[StandAnim]\nresource=STAND\nframes=2\nCSaw_points=1:2,3:4\n";

std::string ModeText(mode_t m) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
  return buf;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode;
}

// Sets the file-creation mask for one test.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(umask(m)) {}
  ~Umask() { umask(old); }
};

// The tree of a file as the loader would parse it.
std::string DumpFile(const std::string& path) {
  GbUtils::Loc loc =
      GbUtils::NewLoc(MekBase::FromBytes(fs::path(path).parent_path().c_str()).c_str());
  std::u16string name = MekBase::FromBytes(fs::path(path).filename().c_str());
  GbUtils::Text t = GbUtils::ReadText(loc, name.c_str());
  if (!t) return "<unreadable>";
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(t.get());
  if (c->res != 0)
    return "<parse error " + std::to_string(c->res) + " at " + std::to_string(c->pos) + ">";
  return Dump(*c);
}

std::vector<std::string> KeysOf(const GbConfig::Config& c, const char16_t* section) {
  std::vector<std::string> r;
  const GbConfig::Section* s = c.FindSection(section);
  for (const GbConfig::Key* k = s ? s->keys.get() : nullptr; k; k = k->next.get())
    r.push_back(U8(k->name.s));
  return r;
}

TEST_F(SaveTest, SmallFixtureIsWrittenByteForByte) {
  WriteFile(ModelFile(), ReadFile(data + "/small/TEXT/MODEL.txt"));
  LoadModelConfig();
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:CSaw_points:7] too many points\n"
            "error: [StandAnim:HGun_points:3] too few points\n");
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "");
  std::string got = ReadFile(ModelFile()), expected = ReadFile(data + "/small.saved.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, LoadingASavedFileGivesBackTheSavedTree) {
  const std::string texts[] = {
      ReadFile(data + "/small/TEXT/MODEL.txt"),
      // UTF-8 with a surrogate half on its own, blanks inside names, ";" inside a value, keys
      // before any header, an edited angle far out of range
      "top=1\n[Model]\nflag_angle=-2147483648\nnote=caf\xC3\xA9 \xED\xA0\x80 \xEF\xBF\xBF ; x\n"
      "[ Odd name ]\nkey with blanks =v\n[StandAnim]\nframes=3\nRkt_points=-1:-2,5\n",
      // a description without "Model": the section is appended
      "[StandAnim]\nresource=S\n",
  };
  for (const std::string& text : texts) {
    Fresh();
    Load(text);
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    std::string saved = Dump(*conf);
    EXPECT_EQ(DumpFile(ModelFile()), saved) << "text:\n" << text;
    std::string points;
    for (const Anim& a : anim)
      for (const WeapPoints& w : a.weap) points += Pts(w.points) + ";";
    LoadModelConfig();
    EXPECT_EQ(Dump(*conf), saved);
    std::string again;
    for (const Anim& a : anim)
      for (const WeapPoints& w : a.weap) again += Pts(w.points) + ";";
    EXPECT_EQ(again, points);
  }
}

TEST_F(SaveTest, UneditedSaveWritesFramesPointsPerArrayAndAppendsMissingKeysInWeaponOrder) {
  Load(
      "[Model]\nversion=1\n"
      "[StandAnim]\nresource=S\nSg_points=1:2\nframes=3\nCSaw_points=1:2,3:4,5:6,7:8\n"
      "[Die1Anim]\nframes=3\nCSaw_points=9:9\n"
      "[PainAnim]\nframes=1\n");
  TakeLines();
  ASSERT_TRUE(Save());
  std::string text = ReadFile(ModelFile());
  std::unique_ptr<GbConfig::Config> c = GbConfig::Parse(MekBase::FromBytes(text.c_str()).c_str());
  ASSERT_EQ(c->res, 0);
  EXPECT_EQ(KeysOf(*c, u"StandAnim"),
            (std::vector<std::string>{"resource", "Sg_points", "frames", "CSaw_points",
                                      "HGun_points", "Ssg_points", "MGun_points", "Rkt_points",
                                      "Plz_points", "BFG_points", "Spl_points", "Flm_points"}));
  EXPECT_EQ(U8(c->GetString(u"StandAnim", u"Sg_points").get()), "1:2,0:0,0:0");
  EXPECT_EQ(U8(c->GetString(u"StandAnim", u"CSaw_points").get()), "1:2,3:4,5:6");
  EXPECT_EQ(U8(c->GetString(u"StandAnim", u"Flm_points").get()), "0:0,0:0,0:0");
  EXPECT_EQ(KeysOf(*c, u"Die1Anim"), (std::vector<std::string>{"frames", "CSaw_points"}));
  EXPECT_EQ(U8(c->GetString(u"Die1Anim", u"CSaw_points").get()), "9:9") << "written back unread";
  EXPECT_EQ(KeysOf(*c, u"PainAnim"), (std::vector<std::string>{"frames"}));
  EXPECT_EQ(KeysOf(*c, u"Model"),
            (std::vector<std::string>{"version", "flag_point", "flag_angle"}));
}

TEST_F(SaveTest, EditedPointsAndFlagAreWrittenInListForm) {
  Load(smallModel);
  anim[0].weap[0].points[1] = Point{-2, 40};
  anim[0].weap[9].points[0] = Point{12, 30};
  flagPoint = Point{-7, 0};
  flagAngle = 359;
  ASSERT_TRUE(Save());
  std::string text = ReadFile(ModelFile());
  for (const char* line : {"\r\nCSaw_points=1:2,-2:40\r\n", "\r\nFlm_points=12:30,0:0\r\n",
                           "\r\nflag_point=-7:0\r\n", "\r\nflag_angle=359\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << "no line " << line << " in\n" << text;
}

TEST_F(SaveTest, MissingModelSectionIsAppendedAtTheEnd) {
  Load("[StandAnim]\nresource=S\nframes=2\n");
  EXPECT_EQ(Joined(TakeLines()), "not model config\n");
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFile(ModelFile()),
            "[StandAnim]\r\nresource=S\r\nframes=2\r\n\r\n"
            "[Model]\r\nflag_point=0:0\r\nflag_angle=0\r\n\r\n");
}

TEST_F(SaveTest, ListAtTheValueLimitIsSavedAndOnePastItRefused) {
  // 256 points "0:0" take 1023 characters, 257 take 1027.
  Load("[Model]\nversion=1\n[StandAnim]\nframes=256\n");
  ASSERT_TRUE(Save());
  EXPECT_EQ(Joined(TakeLines()), "");
  LoadModelConfig();
  EXPECT_EQ(Joined(TakeLines()), "") << "the saved file loads again";
  EXPECT_EQ(anim[0].weap[5].points.Length(), 256);

  Fresh();
  Load("[Model]\nversion=1\n[StandAnim]\nframes=257\n");
  std::string before = ReadFile(ModelFile());
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:CSaw_points] value longer than 1023 characters, config not saved\n");
  EXPECT_EQ(ReadFile(ModelFile()), before);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, ValuesThatWouldNotReadBackAreRefused) {
  const char16_t* values[] = {u"", u" lead", u"a\nb", u"a\tb", u"a\rb"};
  for (const char16_t* v : values) {
    Fresh();
    Load(smallModel);
    std::string before = ReadFile(ModelFile());
    conf->SetString(u"Model", u"note", v);
    EXPECT_FALSE(Save());
    EXPECT_EQ(Joined(TakeLines()),
              "error: [Model:note] value would not read back, config not saved\n")
        << "value '" << U8(v) << "'";
    EXPECT_EQ(ReadFile(ModelFile()), before);
  }
  // A key that was made without a value.
  GbConfig::NewKey(*conf->FindSection(u"StandAnim"), u"bare");
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: [Model:note] value would not read back, config not saved\n");
  conf->SetString(u"Model", u"note", u"fine");
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:bare] value would not read back, config not saved\n");
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, WithoutADescriptionNothingIsWritten) {
  LoadModelConfig();  // no MODEL.txt
  TakeLines();
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()), "error: no model description loaded, nothing saved\n");
  EXPECT_FALSE(fs::exists(TextDir()));

  // A first load that fails to parse leaves no tree either; the file stays as it is.
  Load("[Model]\nflag_angle=1");
  TakeLines();
  std::string before = ReadFile(ModelFile());
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()), "error: no model description loaded, nothing saved\n");
  EXPECT_EQ(ReadFile(ModelFile()), before);
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveTest, SavedFileKeepsTheModeOfTheFileItReplaces) {
  Umask mask(077);  // a new file would get 0600
  for (mode_t m : {0644, 0640, 0604, 0444}) {
    Fresh();
    Load(smallModel);
    chmod(ModelFile().c_str(), m);
    ASSERT_TRUE(Save()) << Joined(TakeLines());
    EXPECT_EQ(ModeText(ModeOf(ModelFile())), ModeText(m));
  }
}

TEST_F(SaveTest, MissingDirectoriesAndNewFileGetTheUmaskModes) {
  Umask mask(027);
  Load(smallModel);
  std::string target = dir + "/new/a/TEXT/MODEL.txt";
  std::u16string path = MekBase::FromBytes(target.c_str());
  UpdateConfig();
  ASSERT_TRUE(WriteConfig(*conf, path.c_str())) << Joined(TakeLines());
  EXPECT_EQ(ModeText(ModeOf(dir + "/new")), "0750");
  EXPECT_EQ(ModeText(ModeOf(dir + "/new/a/TEXT")), "0750");
  EXPECT_TRUE(S_ISDIR(ModeOf(dir + "/new/a/TEXT")));
  EXPECT_EQ(ModeText(ModeOf(target)), "0640");
  EXPECT_EQ(DumpFile(target), Dump(*conf));
}

// ---- failures: the old file stays byte for byte, no temporary file is left ----

class SaveFailureTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Load(smallModel);
    TakeLines();
    before = ReadFile(ModelFile());
    anim[0].weap[0].points[0] = Point{50, 50};  // an edit that must not reach the file
  }

  void ExpectUnchanged() {
    EXPECT_EQ(ReadFile(ModelFile()), before);
    EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
  }

  std::string before;
};

TEST_F(SaveFailureTest, UnwritableDirectory) {
  // Root ignores permission bits, so the save runs as nobody.
  chmod(dir.c_str(), 0755);
  chmod(TextDir().c_str(), 0755);
  ChildResult r = InChild([this] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      return std::string("SKIP cannot become nobody: ") + strerror(errno);
    bool ok = Save();
    return std::string(ok ? "saved\n" : "") + Joined(TakeLines());
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  if (r.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.out, "error: unable to save config (6)\n");
  ExpectUnchanged();
}

TEST_F(SaveFailureTest, FileSizeLimitDuringTheWrite) {
  ChildResult r = InChild([this] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{40, 40};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return std::string("SKIP setrlimit");
    bool ok = Save();
    return std::string(ok ? "saved\n" : "") + Joined(TakeLines());
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  if (r.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.out, "error: unable to save config (" + std::to_string(-EFBIG) + ")\n");
  ExpectUnchanged();
}

TEST_F(SaveFailureTest, DiskFullDuringTheWrite) {
  // A small file system of its own, in a mount namespace of the child only.
  ChildResult r = InChild([this] {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      return std::string("SKIP no mount namespace: ") + strerror(errno);
    if (mount("gbtest", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("SKIP no tmpfs: ") + strerror(errno);
    WriteFile(ModelFile(), before);
    // Fill what is left.
    int fd = open((dir + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
    bool ok = Save();
    std::string out = std::string(ok ? "saved\n" : "") + Joined(TakeLines());
    out += ReadFile(ModelFile()) == before ? "unchanged\n" : "CHANGED\n";
    for (const std::string& e : TextEntries()) out += e + "\n";
    return out;
  });
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  if (r.out.rfind("SKIP", 0) == 0) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.out, "error: unable to save config (81)\nunchanged\nMODEL.txt\n");
}

TEST_F(SaveFailureTest, RenameOverADirectory) {
  // The name is taken by a directory: only the rename can fail.
  fs::remove(ModelFile());
  fs::create_directory(ModelFile());
  WriteFile(ModelFile() + "/inside", "x");
  EXPECT_FALSE(Save());
  EXPECT_EQ(Joined(TakeLines()),
            "error: unable to save config (" + std::to_string(-EISDIR) + ")\n");
  EXPECT_TRUE(fs::is_directory(ModelFile()));
  EXPECT_EQ(TextEntries(), std::vector<std::string>{"MODEL.txt"});
}

TEST_F(SaveFailureTest, TreeKeepsTheUpdatedValuesAfterAFailedSave) {
  fs::remove(ModelFile());
  fs::create_directory(ModelFile());
  EXPECT_FALSE(Save());
  EXPECT_EQ(U8(conf->GetString(u"StandAnim", u"CSaw_points").get()), "50:50,3:4");
}

}  // namespace
}  // namespace modelfile
