// A reader of its own for the DWARF declarations, used by the report's table builder: libdw
// answers every question about one DIE at a cost per DIE, so the top of each compile unit (tens
// of thousands of DIEs, most of them the system's) and the program's own namespaces are scanned
// straight from the section bytes, and libdw is asked only about the program's procedures and
// the types of their variables. Reading allocates nothing once a unit's abbreviations are in.
#pragma once

#include <gelf.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "MekDebugRead.h"

namespace MekDebugScan {

struct AttrSpec {
  uint32_t name, form;
  int64_t implicit;
  int size;     // bytes of a fixed-size form, else -1
  bool wanted;  // an attribute the scan takes
};

struct Abbrev {
  uint32_t tag = 0;
  bool children = false;
  uint32_t first = 0, num = 0;  // in Scanner::specs_
  int skip = -1;  // bytes of a DIE with no attribute the scan takes and fixed forms only
};

struct Cu {
  uint64_t off, end;  // the unit's header and the end of its DIEs
  uint64_t dies;      // the first DIE (the unit's own)
  int version, addrSize, offSize;
  uint64_t strOffsets = 0;  // DW_AT_str_offsets_base
  const std::vector<Abbrev>* abbrevs;
};

// What the scan takes from one DIE.
struct Raw {
  uint64_t off = 0;
  uint32_t tag = 0;
  bool children = false;
  uint64_t sibling = 0, completes = 0, origin = 0, stmtList = ~0ull, strOffsets = 0;
  const char* name = nullptr;
  bool code = false, decl = false, exported = false;
};

struct Bytes {
  const uint8_t* p = nullptr;
  size_t n = 0;
};

// The bytes of section `name` of the file, decompressed if need be; empty when it has none.
Bytes Section(Elf* elf, const char* name);

using MekDebugRead::Reader;

class Scanner {
 public:
  bool Begin(Elf* elf);
  bool NextCu(uint64_t off, Cu* cu);
  // A reader at offset off of .debug_info, bounded by the end of unit cu (failed outside it).
  Reader At(const Cu& cu, uint64_t off) const;
  // Reads the DIE at r; false at the end of a list of siblings or on a fault in the data.
  bool Read(const Cu& cu, Reader& r, Raw* d);
  // Moves r past the DIE just read, children included.
  bool Skip(const Cu& cu, Reader& r, const Raw& d);
  // The offset in .debug_info that r has reached.
  uint64_t Offset(const Reader& r) const { return static_cast<uint64_t>(r.p - info_.p); }
  bool ok = true;  // no fault in the data met so far

 private:
  Bytes info_, abbrev_, str_, lineStr_, strOffs_;
  std::vector<AttrSpec> specs_;
  std::unordered_map<uint64_t, std::vector<Abbrev>> tables_;  // by abbreviation offset
  const std::vector<Abbrev>* Table(uint64_t off, int addrSize, int offSize);
  bool Form(const Cu& cu, Reader& r, uint32_t form, int64_t implicit, uint64_t* v, const char** s);
};

}  // namespace MekDebugScan
