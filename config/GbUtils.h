// Splits paths and reads whole text files, decoding UTF-8 with a Latin-1 fallback; directory
// locators carry the result code of the last file operation made through them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace GbUtils {

constexpr int maxName = 256;  // characters of a file name or directory path, terminator included

// Result codes of file operations.
constexpr int32_t ok = 0;
constexpr int32_t invalidName = 1;  // "/" in a name, not convertible, too long, not a directory
constexpr int32_t notFound = 2;     // also: the text was read as Latin-1
constexpr int32_t existing = 3;
constexpr int32_t readOnly = 4;
constexpr int32_t ioError = 5;
constexpr int32_t accessDenied = 6;  // permissions, another process's lock, not a regular file
constexpr int32_t outOfMemory = 80;
constexpr int32_t noSpace = 81;  // also: too many open files in the system

// The result code of an operating-system error number; other errors as -errno.
int32_t ResultOf(int err);

// A directory, by path, and the result code of the last operation made through it.
struct Loc {
  std::string path;  // platform file-name bytes; "" is the current directory
  int32_t res = ok;
  bool valid = true;  // false when the path could not be converted: every operation fails (1)

  // The locator of `sub` below this one ("/..." is absolute, "" the same directory).
  // Characters above 255 cannot be converted: the result's res is then invalidName.
  Loc This(const char16_t* sub) const;
  // The platform path of the file `name` in this directory.
  std::string FileName(const char16_t* name) const;
};

// The locator of `path` (relative to the current working directory unless it starts with "/").
Loc NewLoc(const char16_t* path);

// Splits at the last "/". Results are cut to fit maxName; false when a part was cut.
bool SplitPath(const char16_t* path, char16_t (&dir)[maxName], char16_t (&name)[maxName]);

// A decoded text with its terminating 0; null when the file cannot be opened (loc.res says
// why). loc.res is 0 after a UTF-8 decode and 2 after the Latin-1 fallback.
using Text = std::unique_ptr<char16_t[]>;
Text ReadText(Loc& loc, const char16_t* name);

}  // namespace GbUtils
