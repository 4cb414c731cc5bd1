// The symbol information of the trap report in compact tables, so that a report needs neither
// libdw nor malloc: the program's units (its C++ namespaces), their procedures with code
// ranges, each procedure's variables with their places in the frame, and the types of those
// variables. Source positions are decoded at report time from a copy of the line programs.
// The tables are built from the program's debug information (libdw) once, after the program is
// linked, and kept in a section of the program file of their own; start-up only reads them,
// and builds them itself where a file has none.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace MekDebugSym {

// The kinds of values the report knows.
enum class Kind : uint8_t {
  unknown,
  boolean,
  shortChar,  // 8-bit character
  character,  // 16-bit character
  byte,
  shortInt,
  integer,
  longInt,
  shortReal,
  real,
  set,
  pointer,  // raw or smart pointer; objectPtr when it points to a record
  proc,     // pointer to a function
  record,
  array,     // fixed length
  dynArray,  // element count held by the value (std::vector, MekBase::Vec)
  ref,       // a reference member: the value is the address of the target
};

// A name in the tables' text; noName for none.
using Name = uint32_t;
constexpr Name noName = 0;
const char16_t* Text(Name n);

// The records are stored as they lie in memory: each spells out its padding, so that equal
// tables are equal bytes.

struct Type {
  Kind kind = Kind::unknown;
  bool isUnsigned = false;
  bool objectPtr = false;
  bool polymorphic = false;  // a record whose dynamic type its vtable pointer tells
  bool incomplete = false;   // a record declared only
  uint8_t pad[3] = {};
  uint32_t size = 0;
  Name name = noName;    // qualified name of a named type ("GbModelEdit.Point")
  Name module = noName;  // module of an anonymous record
  int32_t elem = -1;     // array, dynArray: element type; ref: target type
  int64_t len = 0;       // array: number of elements
  uint32_t firstField = 0, numFields = 0;
};

struct Field {
  uint64_t offset;
  Name name;
  int32_t type;
  bool base;  // a base class part: its fields come first
  uint8_t pad[7] = {};
};

enum class Place : uint8_t { frame, fixed };

struct Var {
  int64_t offset;  // frame: from the frame's CFA; fixed: link-time address
  Name name;
  int32_t type;
  int32_t block;  // -1: the whole procedure; else shown only while pc lies in that block
  Place place;
  bool byRef;
  uint16_t pad = 0;
};

struct Proc {
  uint64_t lo, hi;  // link-time code range
  Name name;
  int32_t unit;
  uint32_t firstVar, numVars;    // in ASCII order of their names
  uint64_t lines;                // offset of the unit's line program in the line programs
  uint32_t firstCall, numCalls;  // the calls inlined into it
};

// Code of another procedure inlined into a procedure at line `line` of its source: a fault
// there is shown at that line.
struct Call {
  uint64_t lo, hi;  // link-time code range
  int32_t line;
  int32_t pad = 0;
};

struct Unit {
  uint64_t lo, hi;  // link-time code range (the lowest and highest procedure)
  Name name;
  uint32_t pad = 0;
};

// A range of the code that a unit's own source file compiled to: code there belongs to the unit
// whether or not a procedure of the tables covers it (library code the compiler put there, code
// outside the program's namespaces).
struct Span {
  uint64_t lo, hi;  // link-time code range
  int32_t unit;
  int32_t pad = 0;
};

static_assert(std::has_unique_object_representations_v<Type> &&
              std::has_unique_object_representations_v<Field> &&
              std::has_unique_object_representations_v<Var> &&
              std::has_unique_object_representations_v<Proc> &&
              std::has_unique_object_representations_v<Call> &&
              std::has_unique_object_representations_v<Unit> &&
              std::has_unique_object_representations_v<Span>);

// The tables for the ELF file at path, whose code is loaded `bias` bytes above its link-time
// addresses: from the file's table section when it holds one made from this very file, else
// built from its debug information. Replaces earlier tables; false when the file holds none.
bool Load(const char* path, uint64_t bias);
// Always from the debug information.
bool Build(const char* path, uint64_t bias);
bool Loaded();

// Where the tables came from.
enum class Source : uint8_t { none, section, debugInfo };
Source From();

// The name of the table section in a program file.
constexpr const char* sectionName = ".mek_trap";
// The tables as the section holds them.
std::vector<uint8_t> Save();

// The procedure whose code holds the run-time address pc, or null.
const Proc* FindProc(uint64_t pc);
const Unit& UnitOf(const Proc& p);
// The unit whose code holds the run-time address pc, a procedure's or not, or null.
const Unit* FindUnit(uint64_t pc);
// The offset of run-time address pc from the start of unit u.
uint64_t UnitOffset(const Unit& u, uint64_t pc);
// The source line of pc in procedure p (for inlined code the line of its call), or 0.
int Line(const Proc& p, uint64_t pc);

const Var& VarAt(uint32_t i);
// True when variable v is in scope at run-time address pc.
bool InScope(const Var& v, uint64_t pc);
// The run-time address of a fixed variable.
uint64_t FixedAddress(const Var& v);

const Type& TypeAt(int32_t i);
const Field& FieldAt(uint32_t i);
// The record type whose vtable lies at run-time address vtbl (vtable pointer minus 16), or -1.
int32_t DynamicType(uint64_t vptr);

// Sizes of the tables, for tests and measurements.
struct Counts {
  int units, procs, vars, types, fields;
};
Counts Sizes();

}  // namespace MekDebugSym
