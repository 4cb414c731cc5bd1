// Loading a model: the description's sections and keys into the state, and the sprite sheets,
// weapon sprites and flag into its texture slots. No window, and no GL call unless textures are
// made for GL; the model checker builds on this and the state alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "GbConfig.h"
#include "GbModelEditReport.h"
#include "GbModelEditState.h"
#include "MekSDLImage.h"

namespace GbModelEdit {

// ---- loading the description ----
// Problems go to the installed report hook (GbModelEditReport.h), the editor's log by default.
constexpr const char16_t* modelSection = u"Model";
// The description, the model's sheets, then the game's pictures (LoadGameTextures).
void LoadModelConfig();
// Loads the description from `file`, MODEL.txt's bytes as read, as LoadModelConfig loads it from
// disk (the textures too); true when it got through, `file` then being what saves compare
// against.
bool LoadModelText(GbUtils::TextFile& file);
// The description and the model's sheets alone, for a program that loads the game's pictures
// once for many models.
void LoadModel();
// The names of the weapon sprites, made from the weapons' names and the sprites' places.
void SetSpriteNames();
// The name of the sprite of weapon w in direction d and state s.
void SpriteName(int32_t w, int32_t d, int32_t s, FileName& name);
// The key of weapon w's point list: its name and "_points".
GbConfig::Name PointsKey(int32_t w);
void ReadString(const GbConfig::Section* sec, const char16_t* key, char16_t (&s)[nameLen],
                const char16_t* def);
void ReadInteger(const GbConfig::Section* sec, const char16_t* key, int32_t& x, int32_t min,
                 int32_t max, int32_t def);
void ReadBoolean(const GbConfig::Section* sec, const char16_t* key, bool& x, bool def);
// How the value of a point list reads for `count` frames (at least 1): whole, or where and how
// reading stopped. The points read come first, at most `count` of them: a value of at most 1023
// characters holds at most 512.
enum class ListRead { whole, tooMany, tooFew, syntax };
struct PointList {
  ListRead how = ListRead::whole;
  Vec<Point> points;
  int32_t at = 0;  // the place in the value where reading stopped
};
PointList ReadList(const char16_t* v, int32_t count);
// The list `key` of `sec` into `x`: `count` points, those the value does not give 0:0, and a
// report when it does not read whole. False when the array of `count` points could not be
// allocated (x is then empty).
bool ReadPoints(const GbConfig::Section* sec, const char16_t* key, Vec<Point>& x, int32_t count);

// ---- textures ----

// The decoded pixels that the sheets of one model may hold together (256 MB of them): a model
// names up to 40 sheets of up to 2^25 pixels each.
constexpr uint64_t sheetBudget = uint64_t{1} << 26;

// Pixels that pictures may still take. A picture takes what its file declares before it is
// decoded, and gives back what it does not hold once decoded; the one that would pass the total
// is not decoded. Taking and giving are atomic, so decoders on several threads can share one
// budget.
class PixelBudget {
 public:
  explicit PixelBudget(uint64_t total) : left_(total) {}
  // False, taking nothing, when fewer than `n` are left.
  bool Take(uint64_t n);
  void Give(uint64_t n) { left_ += n; }
  uint64_t Left() const { return left_; }

 private:
  std::atomic<uint64_t> left_;
};

// On failure rgba is empty and w, h are 0. A file declaring more than `limit` pixels (as the
// image service counts them) is not decoded.
void LoadBitmap(const char16_t* file, Vec<uint32_t>& rgba, int32_t& w, int32_t& h,
                uint64_t limit = MekSDLImage::anySize);
// The same within `budget`: the picture takes what it holds from it, and none is decoded that
// would pass it.
void LoadBitmap(const char16_t* file, Vec<uint32_t>& rgba, int32_t& w, int32_t& h,
                PixelBudget& budget);

// A picture as decoded from its file, ready to become a texture.
struct Picture {
  Vec<uint32_t> rgba;  // w x h pixels, rows from the top; empty: no picture
  int32_t w = 0, h = 0;
  Vec<uint64_t> ink;     // InkBits of the pixels; empty when there was no room for them
  bool sharp = false;    // every alpha 0 or 255 (known with the ink)
  std::u16string tried;  // the file names tried, ", " between them
  // Decoded ahead (DecodeAhead): what the file it came from declares, and whether every name was
  // decided there (false: one is left to the take).
  uint64_t declared = 0;
  bool settled = true;
};
// The picture of the first of `filename` and its extensions (pictureExts) that decodes, within
// `budget` when there is one, with its ink; no pixels when none does. No editor state, no GL, no
// log: it may run on any thread.
Picture DecodePicture(const char16_t* filename, PixelBudget* budget = nullptr);

// Helper threads decode ahead of the thread that makes the textures: a load names its files, in
// the order it takes them, then takes each picture. Starts decoding `files` in the background; a
// file asked for again before it is taken is not decoded again (one named twice in `files` is
// decoded twice, for two takes). What pictures decoded ahead hold together is bounded: one
// beyond that is decoded where it is taken.
void DecodeAhead(const std::vector<std::u16string>& files);
// Whether DecodeAhead has helpers to give the files to (the image service decodes on several
// threads at once): without, a load need not name them.
bool DecodesAhead();
// The picture DecodePicture(filename, budget) gives: one decoded ahead (waited for, the taker
// decoding meanwhile what no helper has started) when it is what a decode here would give, else
// decoded here. A helper's fault is reported from here.
Picture TakePicture(const char16_t* filename, PixelBudget* budget = nullptr);
// Drops what was decoded ahead and not taken, after waiting for what is being decoded.
void DropAhead();

TexRef CreateTexture(const Vec<uint32_t>& rgba, int32_t w, int32_t h);
// The same from a decoded picture, with the ink found when it was decoded.
TexRef CreateTexture(const Picture& p);
// Makes the textures of decoded pictures: CreateTexture, the GL upload, unless a program without
// GL puts KeepPixels here. It may take the pixels out of the picture.
extern TexRef (*makeTexture)(Picture& p);
// A texture without GL (id 0) that holds the pixels.
TexRef KeepPixels(Picture& p);
// A texture without GL that holds only the size, for a program that draws nothing.
TexRef KeepSize(Picture& p);
TexRef LoadTexture(const char16_t* filename);
// The sheets of the model's animations, within sheetBudget (LoadSheets), then the game's pictures.
void LoadModelTextures();
// The sheets alone: the model's sheets hold at most sheetBudget pixels together, the sheets kept
// from an earlier description (their names are empty now) counted first. `next` (what the load
// takes after them) starts decoding behind them.
void LoadSheets(const std::vector<std::u16string>& next = {});
// The game's pictures, which no model names: the weapon sprites under WEAPONS/ by the names of
// their slots (SetSpriteNames makes them from the weapons'), and the flag.
void LoadGameTextures();

// Where the game's pictures are in the data directory (DataFile): the weapon sprites, the flag
// and the font.
inline constexpr char16_t weapFolder[] = u"WEAPONS/";
inline constexpr char16_t flagFile[] = u"TEXTURES/FLAGBLUE";
inline constexpr char16_t fontFile[] = u"default";
// A picture's file is tried as named, then with each of these appended.
inline constexpr const char16_t* pictureExts[] = {u"", u".png", u".tga"};
constexpr int sheetPathLen = 521;  // srcPath, "/TEXTURES/" and a name
constexpr int weapPathLen = 264;   // weapFolder and a name
// The file a sheet of the model or a weapon sprite (in the data directory) is loaded from,
// before an extension is tried.
std::u16string SheetPath(const FileName& name);
std::u16string WeapPath(const FileName& name);
// The files LoadSheets and LoadGameTextures take, in their order, from the names the state holds.
std::vector<std::u16string> SheetFiles();
std::vector<std::u16string> GameFiles();
// The files the first load of the model in srcPath will take (the font not among them), from a
// reading of its description that changes and reports nothing: for decoding them ahead.
void StartPictureFiles(std::vector<std::u16string>& sheets, std::vector<std::u16string>& game);
// The picture `filename` (as named, then with each of pictureExts) as a texture, or none, within
// `budget` when there is one; `tried` lists the names tried. Nothing is reported.
TexRef TryTexture(const char16_t* filename, std::u16string& tried, PixelBudget* budget = nullptr);
// TryTexture, a failure reported as being about `key` of `sec` (null: about no key).
TexRef LoadPicture(const char16_t* filename, const GbConfig::Section* sec, const char16_t* key,
                   PixelBudget* budget = nullptr);
// The pixels the model's sheets may still take besides those held, the slot `except` not
// counted (the one a sheet is loaded into again).
uint64_t SheetRoom(const TexRef* except);
// The section of animation i in the description, or null.
const GbConfig::Section* SheetSection(int32_t i);
// Reports a sheet of animation i too small for its frames: they would be cut.
void CheckSheet(int32_t i, const char16_t* key, const FileName& name, const TexRef& slot);
// Sets the ink bit of every pixel of `rgba` (w x h) whose alpha is not 0 and clears the others:
// InkStride(w) words a row in `bits`. True when every alpha is 0 or 255.
bool InkBits(const uint32_t* rgba, int32_t w, int32_t h, uint64_t* bits);

}  // namespace GbModelEdit
