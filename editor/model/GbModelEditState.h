// The one model the editor holds and all of its working state, shared by every part of the
// editor. Created zeroed at start, given first values by Init, alive until the process ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GbConfig.h"
#include "GbUtils.h"
#include "MekBase.h"

namespace MekSDL {
struct Window;
struct GLContext;
}  // namespace MekSDL

namespace GbModelEdit {

using MekBase::Array;
using MekBase::Vec;

constexpr int nameLen = 256;  // a file name: 255 characters and the terminator
constexpr int numAnims = 10;
constexpr int numWeaps = 10;
constexpr int numDirs = 3;    // 0 level, 1 up, 2 down
constexpr int numStates = 2;  // 0 idle, 1 firing
constexpr int noWeap = -1;    // valid only in curWeap

// The animations by index, which is also their place in animName and anim.
constexpr int32_t standAnim = 0;
constexpr int32_t walkAnim = 1;
constexpr int32_t die1Anim = 2;
constexpr int32_t die2Anim = 3;
constexpr int32_t attackAnim = 4;
constexpr int32_t seeUpAnim = 5;
constexpr int32_t seeDownAnim = 6;
constexpr int32_t attackUpAnim = 7;
constexpr int32_t attackDownAnim = 8;
constexpr int32_t painAnim = 9;

// A model is drawn in a cell of cellSize x cellSize model pixels; frame f of a sheet is the
// cell-sized square at (cellSize * f, 0).
constexpr int32_t cellSize = 64;
constexpr int32_t cellCentre = cellSize / 2;

// What the index of an animation fixes: whether it carries weapon points (the two deaths and
// the pain animation do not), which weapon sprite it shows (direction 0 level, 1 up, 2 down;
// state 0 idle, 1 firing), and whether it is a death (which holds its last frame longer).
constexpr bool HasWeapPoints(int32_t i) { return i != die1Anim && i != die2Anim && i != painAnim; }
constexpr bool IsDeath(int32_t i) { return i == die1Anim || i == die2Anim; }
constexpr int32_t WeapDir(int32_t i) {
  return (i == seeUpAnim || i == attackUpAnim)       ? 1
         : (i == seeDownAnim || i == attackDownAnim) ? 2
                                                     : 0;
}
constexpr int32_t WeapState(int32_t i) {
  return (i == attackAnim || i == attackUpAnim || i == attackDownAnim) ? 1 : 0;
}

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// The parts of a texture's source rectangle (fx, fy, fw, fh) that hold ink, as rectangles of
// texels, offsets in the source rectangle.
struct InkCut {
  int32_t fx = 0, fy = 0, fw = 0, fh = 0;
  Vec<Rect> parts;
  // The turn it was last drawn with (angle, scales, mirror factors) and the parts' corners in
  // window units about the centre at that turn: x, y of the four corners of each part.
  double turn[5] = {};
  Vec<double> turned;
};

// A GL texture and its image size; releasing it deletes the GL texture. id is never 0 in a
// texture that has been handed out, except in a program without GL, where the texture holds
// the pixels instead (rows from the top, red in the low byte).
struct Texture {
  int32_t id = 0;
  int32_t w = 0, h = 0;
  Vec<uint32_t> rgba;
  // The texels that are not wholly transparent, so that drawing can leave out what cannot show:
  // bit x % 64 of word y * InkStride(w) + x / 64 for texel (x, y). Empty when not known.
  Vec<uint64_t> ink;
  bool sharp = false;  // every texel wholly transparent or wholly opaque
  // The texture repeats mirrored as it is made; while every draw samples inside it, it is
  // clamped to its edge instead: nearest sampling gives the same texels there, at lower cost.
  bool clamped = false;
  // The source rectangles drawn so far, cut to their ink.
  Vec<InkCut> cuts;
  // For a font, the part of each glyph cell that has ink, as offsets in the cell (w 0: none);
  // made when the texture is first drawn as a font.
  Vec<Rect> cellInk;
  // For a font whose alpha is all or nothing, made with cellInk: the same alpha in black, which
  // drawn in place of the texels gives what the font multiplied by black gives (none: not made).
  std::shared_ptr<Texture> black;
  Texture(int32_t name, int32_t width, int32_t height) : id(name), w(width), h(height) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
};

// A texture slot holds a Texture or none.
using TexRef = std::shared_ptr<Texture>;

// Words of ink bits per texel row.
constexpr int32_t InkStride(int32_t w) { return (w + 63) / 64; }

using FileName = char16_t[nameLen];
using ShortName = char16_t[GbConfig::MaxName];

struct WeapPoints {
  Vec<Point> points;  // empty: absent; else exactly `frames` elements
};

struct Anim {
  Array<FileName, 2> name;  // sprite sheets: "resource", "resource2"
  Array<FileName, 2> mask;  // mask sheets: "mask", "mask2"
  Array<TexRef, 2> a;
  Array<TexRef, 2> m;
  int32_t frames = 0;
  bool back = false;
  int32_t wait = 0;
  Array<WeapPoints, numWeaps> weap;
};

struct WeapSprite {
  FileName name;
  TexRef tex;
};

// ---- the model ----
extern Array<Anim, numAnims> anim;
extern Array<Array<Array<WeapSprite, numStates>, numDirs>, numWeaps> weap;
extern Array<ShortName, numAnims> animName;
extern Array<ShortName, numWeaps> weapName;
extern Array<Point, numWeaps> weapBase;

// ---- the flag ----
extern TexRef flagTex;
extern Point flagPoint;
extern int32_t flagAngle;
extern Point flagBase;
extern bool flagMode;

// ---- hit boxes ----
extern Rect player;
extern Rect corpse;

// The font sheet is a grid of fontGrid x fontGrid glyph cells; code c is in column c % fontGrid
// of row c / fontGrid.
constexpr int32_t fontGrid = 16;

// ---- the description and its resources ----
extern FileName srcPath;
// Where the weapon sprites, the flag and the font are found: empty for the working directory.
extern std::u16string dataDir;
// `name` (a file of the data: "default", "WEAPONS/CSAW") in dataDir.
std::u16string DataFile(const char16_t* name);
extern std::unique_ptr<GbConfig::Config> conf;  // null until a description has been parsed
extern std::shared_ptr<MekSDL::Window> window;
extern std::shared_ptr<MekSDL::GLContext> context;
extern TexRef font;

// ---- the view ----
extern int32_t mdlScale;
extern int32_t textScale;
extern int32_t wx, wy;
extern int32_t viewW, viewH;  // the drawable size the projection was last set up for
extern double mx, my;
extern bool helpShown;  // the key help is drawn over the scene

// ---- colours, 0 to 254/255 ----
extern double Br, Bg, Bb;
extern double Mr, Mg, Mb;

// ---- selection and animation clock ----
extern int32_t curAnim;
extern int32_t curFrame;
extern int32_t curWeap;
extern int32_t curDelay;
extern bool animate;
extern bool motion;
extern bool quit;

// Where sprites are placed, in model pixels: the top-left corner of the flag sprite, drawn
// mirrored so that its column 48 falls on the flag point; of weapon w's sprite, whose base pixel
// falls on the weapon point `p`. A loaded point may lie anywhere in the 32-bit range: the corner
// is worked out in 64 bits, and one past that range stays at its edge, off any picture.
inline Point Corner(int64_t x, int64_t y) {
  constexpr int64_t lo = INT32_MIN, hi = INT32_MAX;
  return Point{static_cast<int32_t>(x < lo   ? lo
                                    : x > hi ? hi
                                             : x),
               static_cast<int32_t>(y < lo   ? lo
                                    : y > hi ? hi
                                             : y)};
}
inline Point FlagCorner() {
  return Corner(int64_t{flagPoint.x} - cellSize + flagBase.x,
                int64_t{flagPoint.y} - flagBase.y + 1);
}
inline Point WeapCorner(int32_t w, const Point& p) {
  return Corner(int64_t{p.x} - weapBase[w].x, int64_t{p.y} - weapBase[w].y);
}

// Gives the state its first values: the fixed tables of animations and weapons, the view, the
// selection and random colours, then an empty model.
void Init();
void InitWeap(int i, const char16_t* name, int32_t x, int32_t y);
// A colour component from one random byte: 0 to 254/255.
double RandomShade();

// Puts back the model of an editor that has just started: no description and nothing saved,
// every animation without names, frames, textures and points, the flag point 0:0 at angle 0, the
// first frame shown. The game's pictures (weapon sprites, the flag), which belong to no model,
// the fixed tables, the view and the selection stay.
void EmptyModel();

// ---- editing ----
extern Point clipPoint;  // the position left Ctrl+C copied
extern bool clipHeld;    // false until something is copied

// Where a point lives: element `frame` of anim[anim].weap[weap].points, or the flag point when
// `anim` is flagRef; noRef names no point.
constexpr int8_t flagRef = -1;
constexpr int8_t noRef = -2;
constexpr int8_t angleRef = -3;  // in the recovery journal: the flag's angle, in x
struct PointRef {
  int8_t anim = noRef;
  int8_t weap = 0;
  int32_t frame = 0;
  bool operator==(const PointRef&) const = default;
};

// The current point: flagPoint in flag mode, else the weapon point of the shown frame when the
// selected weapon has points in the shown animation; none when there is none.
PointRef CurRef();
// The point at r; null for noRef.
Point* PointAt(PointRef r);
// The current point itself, or null.
Point* CurPoint();

// ---- what MODEL.txt holds, as of the last successful load or save ----

// The file as it was then and the editor's points and flag right then (the points of the
// animations without weapon points stay empty): a save compares the file on disk and the
// editor's values with them. `valid` is false until a load got through.
struct SavedValues {
  bool valid = false;
  GbUtils::TextFile file;
  Array<Array<Vec<Point>, numWeaps>, numAnims> points;
  Point flagPoint;
  int32_t flagAngle = 0;
  // The keys whose value the last save kept from the file although the editor holds another
  // (they were changed on disk): until the next load the editor's value is not the file's.
  Array<Array<bool, numWeaps>, numAnims> keptPoints{};
  bool keptFlagPoint = false, keptFlagAngle = false;
};
extern SavedValues saved;

bool SamePoints(const Vec<Point>& a, const Vec<Point>& b);
// True when a point or the flag differs from `saved`: edits that a save would write.
bool Unsaved();
// The editor's points and flag now become those of `saved`.
void TakeSavedValues();
// After a load that got through: the file as read and the values just loaded become what
// saves compare against (`file` is taken).
void KeepBaseline(GbUtils::TextFile& file);

}  // namespace GbModelEdit
