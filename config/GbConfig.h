// Reads and changes the sectioned key=value text of model descriptions, held as a small tree:
// a Config is a list of Sections, each a list of Keys with a text value. The rules of the text
// live here alone: what a name or value may hold, blanks and line ends, where the parser found
// each value, and the edits that set values in a text while keeping every other character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GbConfig {

constexpr int MaxName = 32;  // characters of a Name, terminator included

// Result codes of a parse, kept in Config::res.
constexpr int32_t ok = 0;
constexpr int32_t errLongName = 1;  // a name over 31 or a value over 1023 characters
constexpr int32_t errSyn = 2;       // an item starts with a character that cannot start one
constexpr int32_t errEos = 3;       // the text ends before the name or value does

// ---- the rules of the text ----

constexpr int maxValue = 1023;  // characters of a value

// Blanks, skipped before items and before a value: the characters 1 to 32.
constexpr bool Blank(char16_t c) { return c >= 1 && c <= 32; }
// The characters that end a value and a comment: 1 to 13 (tab and the line ends among them).
constexpr bool ValueEnd(char16_t c) { return c >= 1 && c <= 13; }

// Skipped before an integer besides the blanks: two C1 controls and the no-break space.
constexpr char16_t partialLineForward = 139;
constexpr char16_t singleShiftThree = 143;
constexpr char16_t noBreakSpace = 160;

// What the parser would record for `v` written as a value after "=": ok; errLongName when it
// holds more than maxValue characters; errSyn when it would not read back as itself (null,
// empty, a blank first, or a character that ends a value).
int32_t CheckValue(const char16_t* v);

// The line end a text uses: that of its first line ("\r\n", "\n" or "\r"); "\r\n" when it
// has none.
const char16_t* LineEnd(const char16_t* text);

// A name of at most 31 characters and a terminating 0.
struct Name {
  char16_t s[MaxName] = {};
};

// A heap text with its terminating 0, allocated at exactly that length; several keys may share
// one. Null means no value.
using Value = std::shared_ptr<const char16_t[]>;

struct Key {
  Name name;
  Value value;
  std::unique_ptr<Key> next;
  // Where the parsed text gave the value the key holds: the position of the first character of
  // its name in that text. -1 for a key that was not parsed.
  int32_t pos = -1;

  ~Key();  // releases the rest of its list without deep recursion
  Value GetString() const { return value; }
  void SetString(const char16_t* text);
  void SetStringPtr(Value v);  // v not null (20)
  void SetInt(int32_t x);
  int32_t GetInt(int32_t min, int32_t max, int32_t def) const;
};

struct Section {
  Name name;
  std::unique_ptr<Key> keys;
  std::unique_ptr<Section> next;
  // The position in the parsed text of the "[" of the header under which its first key was
  // stored (of that key's name when no header came before it); -1 for a section not parsed.
  int32_t pos = -1;

  ~Section();  // releases its keys without deep recursion
  Key* FindKey(const char16_t* key) const;
  Value GetString(const char16_t* key) const;
  int32_t GetInt(const char16_t* key, int32_t min, int32_t max, int32_t def) const;
  void SetString(const char16_t* key, const char16_t* text);
  void SetStringPtr(const char16_t* key, Value v);
  void SetInt(const char16_t* key, int32_t x);
};

struct Config {
  std::unique_ptr<Section> sections;
  int32_t res = ok;
  int32_t pos = 0;

  ~Config();  // releases its sections without deep recursion
  Section* FindSection(const char16_t* section) const;
  Value GetString(const char16_t* section, const char16_t* key) const;
  int32_t GetInt(const char16_t* section, const char16_t* key, int32_t min, int32_t max,
                 int32_t def) const;
  void SetString(const char16_t* section, const char16_t* key, const char16_t* text);
  void SetStringPtr(const char16_t* section, const char16_t* key, Value v);
  void SetInt(const char16_t* section, const char16_t* key, int32_t x);
};

// Find-or-append; names longer than 31 characters are cut to 31.
Section* NewSection(Config& c, const char16_t* name);
Key* NewKey(Section& s, const char16_t* name);

std::unique_ptr<Config> New();

// Where Parse found what it stored, in characters of the text.
struct Spans {
  struct At {
    size_t from = 0, to = 0;  // the value's first character and the one that ended it
  };
  size_t len = 0;  // the text's length
  // The value a key of the tree holds: the last one given when the key is given more than once.
  std::unordered_map<const Key*, At> values;
  // For each section, the character that ended the last value stored in it, in text order.
  std::unordered_map<const Section*, size_t> ends;

  // Every section header and key name the parser read, in text order, whether or not anything
  // was stored (the one it stopped in included): where a reader of the text looks for slips.
  static constexpr size_t none = SIZE_MAX;
  struct Item {
    bool header = false;       // a "[name]" header, else a key
    size_t at = 0;             // its "[" or the first character of its name
    size_t nameEnd = 0;        // the "]" or "=" that ended the name, or the text's end
    size_t value = none;       // a key's value: its first character; none when it was not read
    const Key* key = nullptr;  // the key that took the value; null when none did
    Name section;              // a key's: the section it was read in
  };
  std::vector<Item> items;
};

// Never null; the first error is reported in res and pos. With `spans`, also where each stored
// value was found.
std::unique_ptr<Config> Parse(const char16_t* text, Spans* spans = nullptr);

// A change of a text: its characters from `from` up to `to` become `text`; from == to inserts.
struct Edit {
  size_t from = 0, to = 0;
  std::u16string text;
};

// Sets values in a parsed text by editing it in place. A value the tree holds is replaced where
// the parser found it; a key its section lacks goes on a line of its own after the section's
// last key line; a section the tree lacks goes at the end of the text, as a header, its key
// lines and an empty line. New lines end as the text's lines do. Nothing else changes.
class Patch {
 public:
  // `text` as parsed into `tree` and `spans` (without error); all three outlive the patch.
  Patch(const char16_t* text, const Config& tree, const Spans& spans);
  // ok; else what the parser would record for the name or the value, and nothing is set.
  int32_t Set(const char16_t* section, const char16_t* key, const char16_t* value);
  // The edits, in text order; where two insert at one place, in the order they were set.
  std::vector<Edit> Edits() const;

 private:
  struct Setting {
    Name section, key;
    std::u16string value;
    const Key* found;  // the key in the tree, or null
  };
  const char16_t* text_;
  const Config& tree_;
  const Spans& spans_;
  std::vector<Setting> set_;
};

// The integer conversion of GetInt: true and x set when `s` is a valid integer.
bool StrToInt(const char16_t* s, int32_t& x);

// Decimal text of x as SetInt stores it.
Value IntValue(int32_t x);
// A new value text holding a copy of `text`, or of its first `n` characters.
Value NewValue(const char16_t* text);
Value NewValue(const char16_t* text, size_t n);

}  // namespace GbConfig
