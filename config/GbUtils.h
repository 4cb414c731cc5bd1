// Splits paths, reads whole text files (UTF-8 with a Latin-1 fallback) and replaces files in one
// step; directory locators carry the result code of the last file operation made through them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GbConfig.h"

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
// What a result code means, in words for a reader ("no such file"); -errno as the system says it.
std::u16string ResultText(int32_t res);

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
// why). loc.res is 0 after a UTF-8 decode and 2 after the Latin-1 fallback. A byte-order mark
// at the start is part of this text: U+FEFF, or its three bytes after the fallback.
using Text = std::unique_ptr<char16_t[]>;
Text ReadText(Loc& loc, const char16_t* name);

// The UTF-8 byte-order mark, which some editors write at the start of a file.
constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t markLen = 3;

// A text file as read: every byte of it, and the description decoded from them. A byte-order
// mark at the start is no part of the description, and the first zero ends it: a zero byte, or
// a zero character that an over-long form decodes to. What follows is not decoded.
struct TextFile {
  std::string bytes;
  Text text;            // null until read
  size_t len = 0;       // characters of text
  bool latin1 = false;  // decoded through the Latin-1 fallback
  size_t mark = 0;      // bytes of the byte-order mark before the text: 0 or markLen
  size_t end = 0;       // the byte at which the text ends: the size, or where its first zero is

  bool Cut() const { return end < bytes.size(); }  // a zero ended the text early
};

// ReadText keeping the bytes: false, with f.text null, when the file cannot be read.
bool ReadTextFile(Loc& loc, const char16_t* name, TextFile& f);
// Decodes f.bytes into the rest of f as reading does.
void Decode(TextFile& f);
// The bytes of `f` with the edits (in text order, positions in characters of f.text) made,
// each edit's text encoded as the file was read: UTF-8, or one byte per character after the
// Latin-1 fallback. The mark and the bytes from the end of the text on stay as they are. False
// when an edit holds a character the encoding cannot hold.
bool Patched(const TextFile& f, const std::vector<GbConfig::Edit>& edits, std::string& out);

// ---- plain steps of writing, on platform paths ----

// Writes all of `bytes` to `fd`, going on after a short write or an interruption; false with
// errno set.
bool WriteAll(int fd, std::string_view bytes);
// Makes `dir` and its missing parents, as mkdir -p does, each with `mode` (less the file-creation
// mask), adding each one made to `made` when given, the outermost first; false with errno set.
bool MakeDirs(const std::string& dir, mode_t mode, std::vector<std::string>* made = nullptr);
// Syncs the directory `dir`, so that the entries last put into it are on the disk; false with
// errno set.
bool SyncDir(const std::string& dir);

// Replaces the file `name` in the locator's directory with `bytes` in one step: a temporary file
// beside it (the directory and its missing parents made first), every write checked, synced,
// closed, renamed over the old file, then the directory synced. The new file keeps the old one's
// permissions, and its owner and group where the process may change them; a new file gets the
// permissions of the file-creation mask. A symbolic link stays in place: its target is replaced.
// A file the process may not write, or that no one may write, is refused (6) and left alone.
// False when the file was not replaced (loc.res says why; the old file is untouched, and no
// temporary file and no directory it made is left). True once the new file is in place: loc.res
// is then 0, or the code of the directory's failed sync, and `made` (when given) lists the
// directories it had to make, as platform paths, the outermost first.
bool WriteText(Loc& loc, const char16_t* name, const std::string& bytes,
               std::vector<std::string>* made = nullptr);

// Writes `bytes` as the file `name` of the locator's directory, which must exist (none is made):
// a regular file, or none, is replaced as WriteText replaces it, and anything else (a device, a
// pipe) is written into. False when it was not written whole: loc.res and the system's error
// number `err` say why (0 after success), and no temporary file is left.
bool WriteFile(Loc& loc, const char16_t* name, std::string_view bytes, int& err);

// Removes the temporary file of a WriteText in progress, if any. Safe in a signal handler; the
// orderly end of the process runs it, and so do the terminating signals whose action was the
// default when the first file was written: their handler removes the file and then ends the
// process by the signal's default action. A handler installed later for one of these signals
// simply replaces that one (the removal at the orderly end stays).
void RemovePending();

}  // namespace GbUtils
