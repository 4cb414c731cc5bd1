// What the fuzz targets share: the bytes of an input as a text, a log that keeps its lines, a
// scratch directory, and how a target reports a broken property: under libFuzzer it ends the
// process (a crash the fuzzer keeps), in the replay test it becomes a test failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LogRecorder.h"

namespace Fuzz {

// The targets. Each returns 0, or -1 for an input that is outside what it tests (it is then not
// kept in the corpus).
int Parse(const uint8_t* data, size_t size);
int StrToInt(const uint8_t* data, size_t size);
int ReadText(const uint8_t* data, size_t size);
int Points(const uint8_t* data, size_t size);
int Model(const uint8_t* data, size_t size);
int Save(const uint8_t* data, size_t size);
int Image(const uint8_t* data, size_t size);

// Once per process, before the first input: locale, log, image service without images (the
// test support's switch, pointed at a stand-in), the editor's first values, the scratch directory.
void Init();

// Called with a description of a broken property, and must not return: the default prints it and
// aborts; the replay test records it and throws past the target.
extern void (*fail)(const std::string& what);
[[noreturn]] inline void Fail(const std::string& what) {
  fail(what);
  std::abort();
}

// Standard UTF-8 (four-byte forms as surrogate pairs); every byte that does not start a
// well-formed sequence stands for itself. Any input is a text, and any 16-bit unit is reachable.
std::u16string TextOf(const uint8_t* data, size_t size);

// A text for messages: printable ASCII as is, everything else as \u{...}.
std::string Show(const char16_t* s);
std::string Show(const std::u16string& s);

// The scratch directory of this process (on tmpfs when there is one).
const std::string& Scratch();
// Writes `size` bytes to `path`; false when it could not.
bool WriteBytes(const std::string& path, const uint8_t* data, size_t size);
// Every byte of `path`; false when it cannot be opened.
bool ReadBytes(const std::string& path, std::string& bytes);
// True when the directory holds MODEL.txt and nothing else (no temporary file of a save).
bool OnlyModelFile(const std::string& textDir);

// The log every target writes to.
TestSupport::LogRecorder& Lines();

}  // namespace Fuzz
