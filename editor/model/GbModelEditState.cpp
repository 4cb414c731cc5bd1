// The editor's state and its first values: what the editor and a program that only loads
// models share.
#include <cstdint>

#include "GbModelEditLoad.h"
#include "GbRandom.h"
#include "MekBase.h"

namespace GbModelEdit {

// ---- the state, zeroed at start ----

Array<Anim, numAnims> anim;
// Indexed by weapon, direction and state; WeapDir and WeapState give the last two. Animation 7
// (attackUpAnim) shows weap[w][1][1].
Array<Array<Array<WeapSprite, numStates>, numDirs>, numWeaps> weap;
Array<ShortName, numAnims> animName;
Array<ShortName, numWeaps> weapName;
Array<Point, numWeaps> weapBase;

TexRef flagTex;
Point flagPoint;
int32_t flagAngle = 0;
Point flagBase;
bool flagMode = false;

Rect player;
Rect corpse;

FileName srcPath;
std::u16string dataDir;

std::u16string DataFile(const char16_t* name) {
  if (dataDir.empty() || name[0] == u'/') return name;
  // One slash joins the two: "data" and "data/" both give "data/default" for "default". The test
  // for an empty dataDir above has to come first, as back() needs a character.
  return dataDir + (dataDir.back() == u'/' ? u"" : u"/") + name;
}
std::unique_ptr<GbConfig::Config> conf;
std::shared_ptr<MekSDL::Window> window;
std::shared_ptr<MekSDL::GLContext> context;
TexRef font;

int32_t mdlScale = 0;
int32_t textScale = 0;
int32_t wx = 0, wy = 0;
int32_t viewW = 0, viewH = 0;
double mx = 0, my = 0;
bool helpShown = false;

double Br = 0, Bg = 0, Bb = 0;
double Mr = 0, Mg = 0, Mb = 0;

int32_t curAnim = 0;
int32_t curFrame = 0;
int32_t curWeap = 0;
int32_t curDelay = 0;
bool animate = false;
bool motion = false;
bool quit = false;

Point clipPoint;
bool clipHeld = false;

PointRef CurRef() {
  if (flagMode) return PointRef{flagRef, 0, 0};
  // curWeap may be noWeap (-1), so it is tested before it serves as an index. curFrame is not
  // checked: it has to stay below the animation's frames, which is the length of a list that is
  // present.
  if (curWeap < 0 || anim[curAnim].weap[curWeap].points.empty()) return PointRef{};
  return PointRef{static_cast<int8_t>(curAnim), static_cast<int8_t>(curWeap), curFrame};
}

// The two special values are negative and must be sorted out before indexing; angleRef names no
// point and must not be passed. The pointer holds only until that point list is resized or
// replaced.
Point* PointAt(PointRef r) {
  if (r.anim == flagRef) return &flagPoint;
  if (r.anim == noRef) return nullptr;
  return &anim[r.anim].weap[r.weap].points[r.frame];
}

Point* CurPoint() { return PointAt(CurRef()); }

SavedValues saved;

bool SamePoints(const Vec<Point>& a, const Vec<Point>& b) {
  // Equal sizes let the loop index b by a's length; two absent lists count as the same.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

bool Unsaved() {
  // Before a load got through there is nothing to compare with. After it, values decide and not a
  // record of edits: a point moved from 8:4 to 9:4 and back is no longer unsaved.
  if (!saved.valid) return false;
  for (int i = 0; i < numAnims; ++i) {
    for (int w = 0; w < numWeaps; ++w) {
      if (!SamePoints(anim[i].weap[w].points, saved.points[i][w])) return true;
    }
  }
  return flagPoint.x != saved.flagPoint.x || flagPoint.y != saved.flagPoint.y ||
         flagAngle != saved.flagAngle;
}

void TakeSavedValues() {
  for (int i = 0; i < numAnims; ++i) {
    for (int w = 0; w < numWeaps; ++w) saved.points[i][w] = anim[i].weap[w].points;
  }
  saved.flagPoint = flagPoint;
  saved.flagAngle = flagAngle;
  saved.valid = true;
}

// Call it once the state holds the loaded points and flag, since TakeSavedValues copies them from
// there. The caller's file is moved from and no longer holds the text.
void KeepBaseline(GbUtils::TextFile& file) {
  saved.file = std::move(file);
  for (auto& a : saved.keptPoints) {
    for (bool& k : a) k = false;
  }
  saved.keptFlagPoint = saved.keptFlagAngle = false;
  TakeSavedValues();
}

// Sections and keys taken from conf dangle after this, and texture slots let go of their sheets,
// which deletes a GL texture when no other reference is left.
void EmptyModel() {
  saved = SavedValues{};
  for (Anim& a : anim) a = Anim{};
  conf.reset();
  flagPoint = Point{};
  flagAngle = 0;
  curFrame = 0;
}

// ---- first values ----

void InitWeap(int i, const char16_t* name, int32_t x, int32_t y) {
  MEK_CHECK(i >= 0 && i < numWeaps, 20);
  // Strictly shorter than MaxName, so that the terminator fits in the ShortName.
  MEK_CHECK(name != nullptr && MekBase::Len(name) < GbConfig::MaxName, 21);
  MekBase::Copy(weapName[i], GbConfig::MaxName, name);
  weapBase[i] = Point{x, y};
}

// A colour component from one random byte: 0 to 254/255.
double RandomShade() { return static_cast<uint8_t>(GbRandom::Get()) / 255.0; }

void Init() {
  mdlScale = 5;
  textScale = 2;
  helpShown = false;

  // In the order of the constants standAnim to painAnim, which index animName and anim alike.
  const char16_t* const names[numAnims] = {
      u"StandAnim", u"WalkAnim",    u"Die1Anim",     u"Die2Anim",       u"AttackAnim",
      u"SeeUpAnim", u"SeeDownAnim", u"AttackUpAnim", u"AttackDownAnim", u"PainAnim"};
  for (int i = 0; i < numAnims; ++i) MekBase::Copy(animName[i], GbConfig::MaxName, names[i]);

  InitWeap(0, u"CSaw", 8, 4);
  InitWeap(1, u"HGun", 8, 8);
  InitWeap(2, u"Sg", 16, 16);
  InitWeap(3, u"Ssg", 16, 24);
  InitWeap(4, u"MGun", 16, 16);
  InitWeap(5, u"Rkt", 24, 24);
  InitWeap(6, u"Plz", 16, 16);
  InitWeap(7, u"BFG", 24, 24);
  InitWeap(8, u"Spl", 16, 16);
  InitWeap(9, u"Flm", 8, 8);

  // With the flag point at 0:0 FlagCorner gives x = 0 - 64 + 16 = -48 and y = 0 - 43 + 1 = -42.
  flagBase = Point{16, 43};
  // Both boxes end at the bottom of the 64-pixel cell: 12 + 52 and 48 + 16.
  player = Rect{15, 12, 34, 52};
  corpse = Rect{15, 48, 34, 16};

  // The order of the draws is part of the result: mask tint first, then background.
  Mr = RandomShade();
  Mg = RandomShade();
  Mb = RandomShade();
  Br = RandomShade();
  Bg = RandomShade();
  Bb = RandomShade();
}

}  // namespace GbModelEdit
