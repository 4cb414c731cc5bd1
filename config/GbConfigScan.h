// The parser's loops over characters and the making and releasing of the tree's blocks, built
// optimised in every build (see CMakeLists.txt): they run once per character or per key, and
// what they hold (a position in the text, a count, a hash) is nothing a trap report needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GbConfig::Scan {

// Past the blanks (characters 1 to 32) from p.
const char16_t* Blanks(const char16_t* p);
// The first character from p that ends a value or a comment (1 to 13), or the text's end.
const char16_t* ToValueEnd(const char16_t* p);
// The first "[" from p, or the text's end.
const char16_t* ToHeader(const char16_t* p);

constexpr uint64_t hashStart = 1469598103934665603ull;

// A name read from p up to `term` into buf (`cap` characters at most). `n` is what went into
// buf and `hash` its hash; `over` is the first character that did not fit (null when all did).
// The result is the terminator, or the text's end when none came.
const char16_t* Name(const char16_t* p, char16_t term, char16_t* buf, int cap, int& n,
                     uint64_t& hash, const char16_t*& over);
// The table's hash of a name's hash under `owner`.
uint64_t Under(const void* owner, uint64_t name);
// Two names, each ending at its first 0, hold the same characters.
bool Same(const char16_t* a, const char16_t* b);

}  // namespace GbConfig::Scan
