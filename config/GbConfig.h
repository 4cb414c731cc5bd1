// Reads and changes the sectioned key=value text of model descriptions, held as a small tree:
// a Config is a list of Sections, each a list of Keys with a text value.
#pragma once

#include <cstdint>
#include <memory>

namespace GbConfig {

constexpr int MaxName = 32;  // characters of a Name, terminator included

// Result codes of a parse, kept in Config::res.
constexpr int32_t ok = 0;
constexpr int32_t errLongName = 1;  // a name over 31 or a value over 1023 characters
constexpr int32_t errSyn = 2;       // an item starts with a character that cannot start one
constexpr int32_t errEos = 3;       // the text ends before the name or value does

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
// Never null; the first error is reported in res and pos.
std::unique_ptr<Config> Parse(const char16_t* text);

// The integer conversion of GetInt: true and x set when `s` is a valid integer.
bool StrToInt(const char16_t* s, int32_t& x);

// Decimal text of x as SetInt stores it.
Value IntValue(int32_t x);
// A new value text holding a copy of `text`.
Value NewValue(const char16_t* text);

}  // namespace GbConfig
