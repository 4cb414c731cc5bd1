// The build step that makes the trap report's tables of a program: `mek_trap_tables <program>
// <out>` builds them from the program's debug information and writes them to <out> as the
// table section holds them; the build then adds <out> to the program as that section
// (mek_add_trap_tables in CMakeLists.txt).
#include <cstdio>
#include <vector>

#include "MekDebugSym.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <program> <out>\n", argv[0]);
    return 2;
  }
  if (!MekDebugSym::Build(argv[1], 0)) {
    std::fprintf(stderr, "%s: no debug information for the trap report's tables\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> tables = MekDebugSym::Save();
  std::FILE* f = std::fopen(argv[2], "wb");
  bool ok = f != nullptr && std::fwrite(tables.data(), 1, tables.size(), f) == tables.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write the tables\n", argv[2]);
    return 1;
  }
  return 0;
}
