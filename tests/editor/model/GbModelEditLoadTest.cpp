// Loading MODEL.txt into the editor state: defaults, clamps, point lists, failures and what each
// failure leaves as it was.
#include <sys/resource.h>

#include <climits>

#include "MekMemory.h"
#include "ModelFixture.h"

namespace modelfile {
namespace {

using LoadTest = ModelTest;

// Puts the three values into one string, so that a single comparison checks them together and a
// failure shows all of them. `back` prints as 0 or 1.
std::string AnimState(int i) {
  return "frames=" + std::to_string(anim[i].frames) + " wait=" + std::to_string(anim[i].wait) +
         " back=" + std::to_string(anim[i].back);
}

// The speed is a third of waitcount without its fraction, and at least 1: 7 gives 2, 2 gives 1,
// and 2147483647 gives 715827882. A frame count below zero becomes 0, "1FH" is read as hexadecimal
// 31, and 2147483648, one past the 32-bit range, counts as no value. Any integer but 0 turns
// backanim on.
TEST_F(LoadTest, AnimationKeysGiveTheirDefaultsAndClamps) {
  struct Case {
    const char* lines;
    const char* expected;
  } cases[] = {
      {"", "frames=0 wait=1 back=0"},
      {"waitcount=7\n", "frames=0 wait=2 back=0"},
      {"waitcount=2\n", "frames=0 wait=1 back=0"},
      {"waitcount=0\n", "frames=0 wait=1 back=0"},
      {"waitcount=-9\n", "frames=0 wait=1 back=0"},
      {"waitcount=6\n", "frames=0 wait=2 back=0"},
      {"waitcount=2147483647\n", "frames=0 wait=715827882 back=0"},
      {"waitcount=fast\n", "frames=0 wait=1 back=0"},
      {"frames=-4\n", "frames=0 wait=1 back=0"},
      {"frames=12\n", "frames=12 wait=1 back=0"},
      {"frames=5  \n", "frames=5 wait=1 back=0"},
      {"frames=1FH\n", "frames=31 wait=1 back=0"},
      {"frames=2147483648\n", "frames=0 wait=1 back=0"},
      {"backanim=0\n", "frames=0 wait=1 back=0"},
      {"backanim=2\n", "frames=0 wait=1 back=1"},
      {"backanim=-1\n", "frames=0 wait=1 back=1"},
      {"backanim=yes\n", "frames=0 wait=1 back=0"},
  };
  for (const Case& c : cases) {
    // Starting afresh for each row keeps a value left by the row before from passing for a
    // default.
    Fresh();
    Load(std::string("[Model]\nversion=1\n[StandAnim]\n") + c.lines);
    EXPECT_EQ(AnimState(0), c.expected) << "section lines: " << c.lines;
    // A value that is no integer falls back to the default silently; no row here may log a line.
    EXPECT_EQ(Joined(TakeLines()), "") << "section lines: " << c.lines;
  }
}

// A section that is absent still gets the default speed 1, which tells it from the empty model's
// 0. "absent" means that there is no array at all, not an array of zero points.
TEST_F(LoadTest, AbsentAnimationHasNoFramesAndNoPoints) {
  Load("[Model]\nflag_angle=1\n[StandAnim]\nframes=2\n");
  for (int i = 1; i < numAnims; ++i) {
    EXPECT_EQ(AnimState(i), "frames=0 wait=1 back=0") << "animation " << i;
    for (int w = 0; w < numWeaps; ++w)
      EXPECT_EQ(Pts(anim[i].weap[w].points), "absent") << "animation " << i << " weapon " << w;
  }
  // The section is there with two frames but without lists, so each weapon gets two points at 0:0,
  // and no complaint is expected of a missing list.
  for (int w = 0; w < numWeaps; ++w) EXPECT_EQ(Pts(anim[0].weap[w].points), "0:0,0:0");
}

// An absent flag_point gives 32:16, but a malformed one gives 0:0, so the two cases can be told
// apart. A lone number is x with y at 0. The angle is not brought into a circle: 400 stays 400.
TEST_F(LoadTest, FlagKeysGiveTheirDefaultsAndValues) {
  struct Case {
    const char* lines;
    const char* point;
    int32_t angle;
    const char* log;
  } cases[] = {
      {"", "32:16", -20, ""},
      {"flag_point=5\n", "5:0", -20, ""},
      {"flag_point=7:-3\nflag_angle=400\n", "7:-3", 400, ""},
      {"flag_angle=-2147483648\n", "32:16", INT_MIN, ""},
      {"flag_angle=north\n", "32:16", -20, ""},
      {"flag_point=1:2,3:4\n", "1:2", -20, "error: [Model:flag_point:3] too many points\n"},
      {"flag_point=a:2\n", "0:0", -20,
       "error: [Model:flag_point:0] syntax error in points definition\n"},
  };
  for (const Case& c : cases) {
    Fresh();
    Load(std::string("[Model]\nversion=1\n") + c.lines);
    // The flag is a single point; wrapping it in a Vec lets Pts print it in the same form as the
    // weapon lists.
    EXPECT_EQ(Pts(Vec<Point>{flagPoint}), c.point) << "model lines: " << c.lines;
    EXPECT_EQ(flagAngle, c.angle) << "model lines: " << c.lines;
    EXPECT_EQ(Joined(TakeLines()), c.log) << "model lines: " << c.lines;
  }
}

// A short list is filled up with 0:0 and a long one is cut, both with a report. After a syntax
// error the points read before it stay and the others are 0:0. A point without y is accepted only
// at the end: "1:2,3" gives 3:0, while "1:2,3,4:5" fails at 4, where the lone 3 stands. Blanks may
// precede a number but not follow it, and a number with too many leading zeros is refused even if
// its value is small.
TEST_F(LoadTest, PointListsArePaddedCutOrRejectedWithTheirPosition) {
  struct Case {
    int frames;
    const char* list;
    const char* points;
    // Positions count from 0 within the list. "1:2,3:4" for three frames fails at 7, the end of
    // the text; for one frame it fails at 3, the comma after the last point wanted.
    const char* log;  // after "error: [StandAnim:CSaw_points:"
  } cases[] = {
      {3, "1:2,3:4", "1:2,3:4,0:0", "7] too few points"},
      {1, "1:2,3:4", "1:2", "3] too many points"},
      {2, "1:2,3:4", "1:2,3:4", ""},
      {2, "1:2,3", "1:2,3:0", ""},
      {1, "-12:-30", "-12:-30", ""},
      {2, "1: -2,3:+4", "1:-2,3:4", ""},
      {2, "1:x,3:4", "0:0,0:0", "2] syntax error in points definition"},
      {3, "1:2,3,4:5", "1:2,0:0,0:0", "4] syntax error in points definition"},
      {2, "1:2:3,4:5", "0:0,0:0", "2] syntax error in points definition"},
      {2, "1 :2,3:4", "0:0,0:0", "0] syntax error in points definition"},
      {2, "1:2 ,3:4", "0:0,0:0", "2] syntax error in points definition"},
      {2, "1:2,", "1:2,0:0", "4] syntax error in points definition"},
      {2, ",1:2", "0:0,0:0", "0] syntax error in points definition"},
      {1, "2147483648:0", "0:0", "0] syntax error in points definition"},
      {1, "00000000000000000000000000000001:0", "0:0", "0] syntax error in points definition"},
      {1, "0000000000000000000000000000001:0", "1:0", ""},
  };
  for (const Case& c : cases) {
    Fresh();
    Load("[Model]\nversion=1\n[StandAnim]\nframes=" + std::to_string(c.frames) +
         "\nCSaw_points=" + c.list + "\n");
    EXPECT_EQ(Pts(anim[0].weap[0].points), c.points) << "list " << c.list;
    // A row with an empty log expects no line whatever, so the prefix is added only to rows that
    // have a message.
    std::string log = *c.log ? std::string("error: [StandAnim:CSaw_points:") + c.log + "\n" : "";
    EXPECT_EQ(Joined(TakeLines()), log) << "list " << c.list;
  }
}

// Each of the four sections holds the same unreadable list. Had the lists of the dying and pain
// animations been read, they would have added error lines of their own, so the log shows that they
// are skipped and not merely thrown away.
TEST_F(LoadTest, OnlyAnimationsWithWeaponPointsReadTheirLists) {
  std::string text = "[Model]\nversion=1\n";
  for (const char* sec : {"StandAnim", "Die1Anim", "Die2Anim", "PainAnim"})
    text += std::string("[") + sec + "]\nframes=2\nCSaw_points=garbage\n";
  Load(text);
  EXPECT_EQ(Pts(anim[0].weap[0].points), "0:0,0:0");
  for (int i : {2, 3, 9}) {
    // The rest of such a section still counts: its frame number is taken over.
    EXPECT_EQ(anim[i].frames, 2) << "animation " << i;
    for (int w = 0; w < numWeaps; ++w)
      EXPECT_EQ(Pts(anim[i].weap[w].points), "absent") << "animation " << i << " weapon " << w;
  }
  // Only the list that is read is reported.
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:CSaw_points:0] syntax error in points definition\n");
}

TEST_F(LoadTest, NamesAreReadAndTooLongOnesRefused) {
  // The two sides of the limit: 255 characters are kept whole, and 256 are refused rather than
  // cut, which leaves the name empty.
  std::string n255(255, 'n'), n256(256, 'x');
  Load("[Model]\nversion=1\n[WalkAnim]\nresource=WALK \nresource2=W2\nmask=" + n256 +
       "\nmask2=" + n255 + "\nframes=4\n");
  // The blank at the end belongs to the name; the trailing blanks after a number, as in "frames=5
  // ", are ignored instead.
  EXPECT_EQ(U8(anim[1].name[0]), "WALK ");
  EXPECT_EQ(U8(anim[1].name[1]), "W2");
  EXPECT_EQ(U8(anim[1].mask[0]), "");
  EXPECT_EQ(U8(anim[1].mask[1]), n255);
  EXPECT_EQ(anim[1].frames, 4) << "the keys after a refused name are read";
  EXPECT_EQ(Joined(TakeLines()), "error: [WalkAnim:mask] file name longer than 255 characters\n");
}

// The sprite names come from the weapon, direction and state alone, so they have to be formed even
// when no MODEL.txt can be read.
TEST_F(LoadTest, WeaponSpriteNamesAreFormedEvenWithoutADescription) {
  LoadModelConfig();
  const char* flm[] = {"FLM", "FLM_FIRE", "FLM_UP", "FLM_UP_FIRE", "FLM_DN", "FLM_DN_FIRE"};
  const char* csaw[] = {"CSAW", "CSAW_FIRE", "CSAW_UP", "CSAW_UP_FIRE", "CSAW_DN", "CSAW_DN_FIRE"};
  for (int d = 0; d < numDirs; ++d)
    for (int s = 0; s < numStates; ++s) {
      // The expected names run by direction and, within it, by state: direction 1 with state 1 is
      // entry 3, "FLM_UP_FIRE". The lists have six entries, so another direction or state would
      // need more of them.
      EXPECT_EQ(U8(weap[9][d][s].name), flm[d * 2 + s]);
      EXPECT_EQ(U8(weap[0][d][s].name), csaw[d * 2 + s]);
    }
  EXPECT_EQ(U8(weap[7][2][1].name), "BFG_DN_FIRE");
}

TEST_F(LoadTest, MissingFileIsReportedAndKeepsTheModel) {
  LoadModelConfig();
  EXPECT_EQ(Joined(TakeLines()), "unable to open MODEL.txt (loc.res 2)\n");
  EXPECT_EQ(conf, nullptr);
  // The speed 0 shows that not even the defaults were applied; a load that got through would have
  // made it 1.
  EXPECT_EQ(AnimState(0), "frames=0 wait=0 back=0") << "the empty model stays";
  EXPECT_EQ(Pts(Vec<Point>{flagPoint}), "0:0");

  Load("[Model]\nflag_point=3:4\n[StandAnim]\nresource=S\nframes=2\nCSaw_points=1:1,2:2\n");
  // Kept for comparing addresses only: it shows that the very same tree stays, not an equal one
  // built anew. The same is done in the parse error test.
  const GbConfig::Config* before = conf.get();
  fs::remove(ModelFile());
  // The second of two frames is a valid selection, and a failed load must not move it.
  curFrame = 1;
  LoadModelConfig();
  EXPECT_EQ(Joined(TakeLines()), "unable to open MODEL.txt (loc.res 2)\n");
  EXPECT_EQ(conf.get(), before);
  EXPECT_EQ(U8(anim[0].name[0]), "S");
  EXPECT_EQ(Pts(anim[0].weap[0].points), "1:1,2:2");
  EXPECT_EQ(Pts(Vec<Point>{flagPoint}), "3:4");
  EXPECT_EQ(curFrame, 1);
}

// The first position adds up the lines, line feeds included: 8 for "[Model]", 10 for "version=1",
// 12 for "[StandAnim]" and 8 for the unended "frames=9" make 38. The bad key "_x" begins right
// after the first line, at 8, with or without the byte order mark.
TEST_F(LoadTest, ParseErrorIsReportedWithItsPositionAndNothingIsUsed) {
  Load("[Model]\nversion=1\n[StandAnim]\nframes=3\n");
  const GbConfig::Config* before = conf.get();
  struct Case {
    std::string text;
    const char* log;
  } cases[] = {
      // the last key line without a line end: the position is the text length
      {"[Model]\nversion=1\n[StandAnim]\nframes=9", "error while parsing MODEL.txt (pos = 38)"},
      {"[Model]\n_x=1\n[StandAnim]\nframes=9\n", "error while parsing MODEL.txt (pos = 8)"},
      // positions count the characters of the description, which begins after the mark
      {"\xEF\xBB\xBF[Model]\n_x=1\n[StandAnim]\nframes=9\n",
       "error while parsing MODEL.txt (pos = 8)"},
  };
  // There is no Fresh here on purpose: the tree and the 3 frames of the first load have to outlast
  // each failure, and a 9 would mean that part of a bad file was used.
  for (const Case& c : cases) {
    Load(c.text);
    EXPECT_EQ(Joined(TakeLines()), std::string(c.log) + "\n");
    EXPECT_EQ(conf.get(), before) << "the tree of the earlier load stays";
    EXPECT_EQ(anim[0].frames, 3);
  }
  // A comment as the last line, ended by a line feed, is fine.
  Load("[Model]\nversion=1\n[StandAnim]\nframes=9\n; end\n");
  EXPECT_EQ(Joined(TakeLines()), "");
  EXPECT_EQ(anim[0].frames, 9);
}

// Parsing succeeds in these cases, so the new tree replaces the old one before the version is
// judged; a refusal then keeps names, points and flag from the earlier load. Tree and model
// therefore differ afterwards: "NEW" in one, "OLD" in the other.
TEST_F(LoadTest, DescriptionWithoutModelOrOfAnotherVersionReplacesOnlyTheTree) {
  Load("[Model]\nflag_point=1:1\nflag_angle=5\n[StandAnim]\nresource=OLD\nframes=2\n");
  struct Case {
    const char* text;
    const char* log;
  } cases[] = {
      {"[StandAnim]\nresource=NEW\nframes=7\n", "not model config"},
      {"[Model]\nversion=2\nflag_angle=9\n[StandAnim]\nresource=NEW\nframes=7\n",
       "unsupported model format version"},
      {"[Model]\nversion=one\n[StandAnim]\nresource=NEW\nframes=7\n", ""},
  };
  // The rows build on one another without Fresh. The accepted description must stay last, since it
  // turns the name into "NEW" while the refused ones expect "OLD".
  for (const Case& c : cases) {
    Load(c.text);
    EXPECT_EQ(Joined(TakeLines()), *c.log ? std::string(c.log) + "\n" : "") << c.text;
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(U8(conf->GetString(u"StandAnim", u"resource").get()), "NEW") << c.text;
    if (*c.log) {
      EXPECT_EQ(U8(anim[0].name[0]), "OLD") << c.text;
      EXPECT_EQ(Pts(anim[0].weap[0].points), "0:0,0:0") << c.text;
      EXPECT_EQ(Pts(Vec<Point>{flagPoint}) + " " + std::to_string(flagAngle), "1:1 5") << c.text;
    } else {
      // "one" is no integer: the version counts as absent, which is 1.
      EXPECT_EQ(U8(anim[0].name[0]), "NEW");
      EXPECT_EQ(anim[0].frames, 7);
    }
  }
}

// The frame is moved only as far as needed: frame 4 becomes 1 when two frames are left, and stays
// 1 when there are nine. With the section gone there are no frames, and the result is 0, not -1.
// Animation, weapon and flag mode stay as chosen.
TEST_F(LoadTest, ReloadBringsTheShownFrameIntoRange) {
  Load("[Model]\nversion=1\n[WalkAnim]\nframes=5\n");
  curAnim = 1;
  curFrame = 4;
  curWeap = 3;
  flagMode = true;
  Load("[Model]\nversion=1\n[WalkAnim]\nframes=2\n");
  EXPECT_EQ(curFrame, 1);
  Load("[Model]\nversion=1\n[WalkAnim]\nframes=9\n");
  EXPECT_EQ(curFrame, 1) << "a frame in range stays";
  Load("[Model]\nversion=1\n");
  EXPECT_EQ(curFrame, 0);
  EXPECT_EQ(curAnim, 1);
  EXPECT_EQ(curWeap, 3);
  EXPECT_TRUE(flagMode);
}

// The edits are made in memory and the file is untouched, so loading again drops them. The file
// has no flag_point, and the flag goes to the default 32:16 instead of keeping the edited 1:2.
TEST_F(LoadTest, ReloadReplacesEditedPoints) {
  Load("[Model]\nversion=1\n[StandAnim]\nframes=1\nCSaw_points=4:4\n");
  anim[0].weap[0].points[0] = Point{9, 9};
  flagPoint = Point{1, 2};
  LoadModelConfig();
  EXPECT_EQ(Pts(anim[0].weap[0].points), "4:4");
  EXPECT_EQ(Pts(Vec<Point>{flagPoint}), "32:16");
}

// The arrays of a frame count that memory cannot hold are left out: the animation keeps its
// frames, holds no point arrays, and the load goes on.
TEST_F(LoadTest, FramesBeyondMemoryAreReportedAndLeaveNoArrays) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not combine with AddressSanitizer";
#endif
  // The limit is set in a child process because an unprivileged process cannot raise a lowered
  // hard limit again, and the tests after this one would run under it. The child hands its
  // findings back as text, which the parent checks.
  ChildResult r = InChild([this] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The first number in statm is the address space in use, in pages. The limit leaves 256 MiB
    // above that: plenty for the small animation, while a single array of 100000000 points of 8
    // bytes would need 800 MB.
    rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) return std::string("setrlimit failed");
    // The animation with two frames stands between the two that do not fit, so its points prove
    // that the load went on after the first failure.
    Load(
        "[Model]\nversion=1\n[StandAnim]\nframes=100000000\nCSaw_points=1:1\n"
        "[WalkAnim]\nframes=2\nCSaw_points=1:2,3:4\n"
        "[AttackAnim]\nframes=2147483647\n");
    std::string s = Joined(TakeLines());
    s += "stand " + std::to_string(anim[0].frames);
    for (int w = 0; w < numWeaps; ++w) s += " " + Pts(anim[0].weap[w].points);
    s += "\nattack " + std::to_string(anim[4].frames) + " " + Pts(anim[4].weap[9].points);
    s += "\nwalk " + Pts(anim[1].weap[0].points) + " " + Pts(anim[1].weap[9].points) + "\n";
    return s;
  });
  // Checked first, since a child ended by a signal, as after a failed allocation, would leave no
  // output worth comparing.
  ASSERT_TRUE(WIFEXITED(r.status)) << "the child died: status " << r.status;
  std::string absent10;
  for (int w = 0; w < numWeaps; ++w) absent10 += " absent";
  EXPECT_EQ(r.out,
            "error: [StandAnim:frames] not enough memory for the points of 100000000 frames\n"
            "error: [AttackAnim:frames] not enough memory for the points of 2147483647 frames\n"
            "stand 100000000" +
                absent10 + "\nattack 2147483647 absent\nwalk 1:2,3:4 0:0,0:0\n");
}

// A load counts every point array it makes and the copy the save compares against, all its
// animations together, before it makes them: against half of the least the process may have,
// here a control group with 100 MiB of room on a machine with far more. An animation that does
// not fit gets the line and no arrays, at once, and the load goes on with the next.
TEST_F(LoadTest, PointArraysAndTheirCopiesCountTogetherAgainstTheLeastRoom) {
  // Stands in for the system's files: the control group is mounted at /cg and the process belongs
  // to /editor, so its limit is looked up under /cg/editor. Nothing is in use there, which leaves
  // the full 100 MiB, and process limits are reported as unknown so that they do not narrow the
  // room.
  struct Facts : MekMemory::Hook {
    std::string Read(const std::string& path) override {
      if (path == "/proc/meminfo") return "MemAvailable: 67108864 kB\n";  // 64 GiB
      if (path == "/proc/self/mountinfo") return "1 0 0:1 / /cg rw - cgroup2 cgroup2 rw\n";
      if (path == "/proc/self/cgroup") return "0::/editor\n";
      if (path == "/cg/editor/memory.max") return std::to_string(100 << 20);
      if (path == "/cg/editor/memory.current") return "0";
      return "";
    }
    uint64_t Limit(int) override { return MekMemory::unknown; }
  } facts;
  MekMemory::SetHook(&facts);
  // 50 MiB for the arrays: 400000 frames take 30.5 MiB, and 61 with their copy; 200000 take 30.5
  // with it, and twice that no longer fits.
  Load(
      "[Model]\nversion=1\n[StandAnim]\nframes=400000\n[WalkAnim]\nframes=200000\n"
      "[AttackAnim]\nframes=200000\n[SeeUpAnim]\nframes=2\nCSaw_points=1:2,3:4\n");
  // `facts` is a local object known to MekMemory by its address, so the hook is taken out again
  // before the test ends.
  MekMemory::SetHook(nullptr);
  EXPECT_EQ(Joined(TakeLines()),
            "error: [StandAnim:frames] not enough memory for the points of 400000 frames\n"
            "error: [AttackAnim:frames] not enough memory for the points of 200000 frames\n");
  EXPECT_EQ(Pts(anim[0].weap[0].points), "absent");
  EXPECT_EQ(anim[0].frames, 400000);
  // The refused StandAnim used up no room: WalkAnim takes 30.5 of the 50 MiB, AttackAnim would
  // need as much again, and the two frames of SeeUpAnim still fit in what is left.
  EXPECT_EQ(anim[1].weap[9].points.Length(), 200000);
  EXPECT_EQ(saved.points[1][9].Length(), 200000) << "the baseline's copy";
  EXPECT_EQ(Pts(anim[4].weap[0].points), "absent");
  EXPECT_EQ(Pts(anim[5].weap[0].points), "1:2,3:4");
  // Arrays left out for want of room are missing from the model and the baseline alike, so they do
  // not count as an edit.
  EXPECT_FALSE(Unsaved());

  // Loaded again, the arrays of the first load are gone before the room is measured: the same
  // animations fit, not fewer.
  MekMemory::SetHook(&facts);
  LoadModelConfig();
  MekMemory::SetHook(nullptr);
  // The same two animations are refused as before. If the first load's 30.5 MiB still counted,
  // WalkAnim would not fit either and there would be a third line.
  EXPECT_EQ(TakeLines().size(), 2u);
  EXPECT_EQ(anim[1].weap[9].points.Length(), 200000);
}

}  // namespace
}  // namespace modelfile
