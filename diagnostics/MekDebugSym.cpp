// Builds the report's tables from DWARF, and keeps them in and reads them from the program
// file's table section. Only what a report can show is taken: per compile unit, the
// declarations inside the program's own namespaces (to name procedures and types), the
// out-of-line procedures that belong to them with their parameters and locals, and the types
// those variables reach. Namespaces of the system (std and the like) are skipped whole. No Dwfl
// is used, so nothing is ever looked up over the network (debuginfod).
#include "MekDebugSym.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "MekDebugHandles.h"
#include "MekDebugScan.h"

namespace MekDebugSym {

namespace {

using MekDebugRead::Reader;
using MekDebugScan::Bytes;
using MekDebugScan::Cu;
using MekDebugScan::Raw;
using MekDebugScan::Scanner;

struct Block {
  uint32_t first, num;  // code ranges in `ranges`
};

struct Vtbl {
  uint64_t adr;  // link-time address the vtable pointer holds
  int32_t type;
  int32_t pad = 0;
};

static_assert(std::has_unique_object_representations_v<Block> &&
              std::has_unique_object_representations_v<Vtbl>);

struct Tables {
  std::vector<char16_t> names = {0};  // every name, each ending in 0; a Name is an offset
  std::vector<Unit> units;
  std::vector<Proc> procs;  // sorted by lo
  std::vector<Var> vars;
  std::vector<Block> blocks;
  std::vector<Call> calls;
  std::vector<uint64_t> ranges;  // lo, hi pairs
  std::vector<Type> types;
  std::vector<Field> fields;
  std::vector<Vtbl> vtbls;       // sorted by adr
  std::vector<Span> spans;       // sorted by lo
  std::vector<uint8_t> lineSec;  // the line programs (.debug_line)
  std::vector<uint8_t> buildId;  // of the file the tables were made from
  uint64_t bias = 0;
  bool loaded = false;
  Source from = Source::none;
};

Tables t;
std::unordered_map<std::string, Name> interned;  // while the tables are built

Name Intern(const std::string& s) {
  auto [it, added] = interned.emplace(s, static_cast<Name>(t.names.size()));
  if (added) {
    t.names.insert(t.names.end(), s.begin(), s.end());  // each byte one character
    t.names.push_back(0);
  }
  return it->second;
}

// ---- reading DIEs ----

// The code ranges of a procedure or block.
template <class F>
void Ranges(Dwarf_Die* die, F take) {
  Dwarf_Addr lo, hi;
  if (!dwarf_hasattr(die, DW_AT_ranges)) {
    if (dwarf_lowpc(die, &lo) == 0 && dwarf_highpc(die, &hi) == 0) take(lo, hi);
    return;
  }
  Dwarf_Addr base;
  ptrdiff_t off = 0;
  while ((off = dwarf_ranges(die, off, &base, &lo, &hi)) > 0) take(lo, hi);
}

bool Ref(Dwarf_Die* die, unsigned name, Dwarf_Die* out) {
  Dwarf_Attribute a;
  return dwarf_attr_integrate(die, name, &a) != nullptr && dwarf_formref_die(&a, out) != nullptr;
}

bool Flag(Dwarf_Die* die, unsigned name) {
  Dwarf_Attribute a;
  bool f = false;
  return dwarf_attr_integrate(die, name, &a) != nullptr && dwarf_formflag(&a, &f) == 0 && f;
}

bool StartsWith(const char* s, const char* prefix) {
  return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool IsRecordTag(int tag) {
  return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// Strips const, volatile and typedefs.
bool Plain(Dwarf_Die* die, Dwarf_Die* out) {
  *out = *die;
  for (int i = 0; i < 32; ++i) {
    int tag = dwarf_tag(out);
    if (tag != DW_TAG_const_type && tag != DW_TAG_volatile_type && tag != DW_TAG_restrict_type &&
        tag != DW_TAG_atomic_type && tag != DW_TAG_typedef) {
      return true;
    }
    Dwarf_Die next;
    if (!Ref(out, DW_AT_type, &next)) return false;  // const void and the like
    *out = next;
  }
  return false;
}

bool FirstTemplateType(Dwarf_Die* die, Dwarf_Die* out) {
  Dwarf_Die c;
  if (dwarf_child(die, &c) != 0) return false;
  do {
    if (dwarf_tag(&c) == DW_TAG_template_type_parameter) return Ref(&c, DW_AT_type, out);
  } while (dwarf_siblingof(&c, &c) == 0);
  return false;
}

bool Member(Dwarf_Die* die, const char* name, Dwarf_Die* out) {
  if (dwarf_child(die, out) != 0) return false;
  do {
    if (dwarf_tag(out) == DW_TAG_member && StartsWith(dwarf_diename(out), name) &&
        std::strlen(dwarf_diename(out)) == std::strlen(name)) {
      return true;
    }
  } while (dwarf_siblingof(out, out) == 0);
  return false;
}

// The offset of a member or base; false for one placed by an expression (a virtual base).
bool MemberOffset(Dwarf_Die* m, uint64_t* off) {
  Dwarf_Attribute a;
  *off = 0;
  if (dwarf_attr(m, DW_AT_data_member_location, &a) == nullptr) return true;  // union member
  Dwarf_Word w;
  if (dwarf_formudata(&a, &w) != 0) return false;
  *off = w;
  return true;
}

// A location of one operation, read from its expression block (no location lists).
bool OneOp(Dwarf_Attribute* a, uint8_t* op, int64_t* arg) {
  Dwarf_Block b;
  if (dwarf_whatform(a) != DW_FORM_exprloc || dwarf_formblock(a, &b) != 0 || b.length == 0) {
    return false;
  }
  Reader r(b.data, b.length);
  *op = r.Byte();
  *arg = 0;
  if (*op == DW_OP_fbreg) {
    *arg = r.SLeb();
  } else if (*op == DW_OP_addr) {
    *arg = static_cast<int64_t>(r.Fixed(8));
  }
  return r.ok && r.AtEnd();
}

bool FrameBaseIsCfa(Dwarf_Die* die) {
  Dwarf_Attribute a;
  uint8_t op;
  int64_t arg;
  return dwarf_attr(die, DW_AT_frame_base, &a) != nullptr && OneOp(&a, &op, &arg) &&
         op == DW_OP_call_frame_cfa;
}

// The attributes of a variable, taken in one pass over the DIE (and its abstract origin).
struct VarAttrs {
  const char* name = nullptr;
  bool artificial = false, decl = false;
  bool hasLoc = false, hasType = false, hasOrigin = false;
  Dwarf_Attribute loc, type, origin;
};

int TakeVarAttr(Dwarf_Attribute* a, void* arg) {
  auto* v = static_cast<VarAttrs*>(arg);
  bool f = false;
  switch (dwarf_whatattr(a)) {
    case DW_AT_name:
      if (v->name == nullptr) v->name = dwarf_formstring(a);
      break;
    case DW_AT_artificial:
      v->artificial = v->artificial || (dwarf_formflag(a, &f) == 0 && f);
      break;
    case DW_AT_declaration:
      v->decl = true;
      break;
    case DW_AT_location:
      v->loc = *a;
      v->hasLoc = true;
      break;
    case DW_AT_type:
      if (!v->hasType) v->type = *a;
      v->hasType = true;
      break;
    case DW_AT_abstract_origin:
      v->origin = *a;
      v->hasOrigin = true;
      break;
    default:
      break;
  }
  return DWARF_CB_OK;
}

bool SystemNamespace(const char* name) {
  static const char* const names[] = {"std", "abi", "testing", "benchmark"};
  if (name[0] == '_') return true;
  for (const char* n : names) {
    if (std::strcmp(name, n) == 0) return true;
  }
  return false;
}

// "_ZTVN11GbModelEdit7KeyDownE" -> "GbModelEdit::KeyDown"; empty for names it does not know.
std::string VtableClass(const char* sym) {
  const char* p = sym + 4;
  if (*p++ != 'N') return "";
  std::string r;
  while (*p != 'E') {
    if (*p < '0' || *p > '9') return "";
    size_t len = 0;
    while (*p >= '0' && *p <= '9') len = len * 10 + static_cast<size_t>(*p++ - '0');
    if (std::strlen(p) < len) return "";
    std::string part(p, len);
    p += len;
    if (StartsWith(part.c_str(), "_GLOBAL__N")) continue;  // an anonymous namespace
    if (!r.empty()) r += "::";
    r += part;
  }
  return p[1] == 0 ? r : "";
}

// ---- the walk ----

// A declaration inside one of the program's namespaces: a node of the tree of named scopes,
// its name put together only when it is used.
struct Decl {
  int32_t unit;
  int32_t node;
};

struct Node {
  int32_t parent;    // -1: directly in the unit's namespace
  const char* name;  // null for an anonymous record
};

struct SysRange {
  Dwarf_Off lo, hi;
  const char* name;
};

class Builder {
 public:
  explicit Builder(Dwarf* dw) : dw_(dw) {}
  void Run();

 private:
  struct Code {                       // a DIE with code: a procedure, or an instance of one
    uint64_t off, completes, origin;  // the DIE, the declaration it completes, its origin
  };

  Dwarf* dw_;
  Scanner scan_;
  const Cu* cu_ = nullptr;
  std::vector<Code> code_;
  std::vector<std::pair<uint64_t, uint64_t>> abstract_;  // abstract instance -> declaration
  std::unordered_map<Dwarf_Off, Decl> decls_;
  std::unordered_map<Dwarf_Off, int32_t> memo_;
  std::unordered_map<std::string, int32_t> unitIndex_;
  std::vector<std::string> unitNames_;
  std::unordered_map<std::string, uint64_t> complete_;  // C++ name -> record definition
  std::vector<std::pair<int32_t, std::string>> incomplete_;
  std::vector<SysRange> sys_;
  uint64_t lines_ = 0;
  int32_t unknown_ = -1;
  std::string cuFile_;                    // the source file of the unit being walked
  std::unordered_map<int32_t, int> own_;  // its procedures declared there, by unit

  int32_t UnitIndex(const char* name);
  void Walk(const Cu& cu);
  std::vector<Node> nodes_;

  void Scope(Reader& r, int32_t unit, int32_t parent);
  void Enter(Reader& r, const Raw& d, int32_t unit, int32_t parent);
  int32_t NewNode(int32_t parent, const char* name) {
    nodes_.push_back({parent, name});
    return static_cast<int32_t>(nodes_.size() - 1);
  }
  // "EventHandler.Handle" within the unit; the C++ name with the unit; the report's name.
  std::string Dots(int32_t node) const;
  std::string Colons(const Decl& d) const;
  std::string Qualified(const Decl& d) const {
    std::string dots = Dots(d.node);
    const std::string& u = unitNames_[static_cast<size_t>(d.unit)];
    return dots.empty() ? u : u + "." + dots;
  }
  const Decl* Resolve(const Code& c);
  std::vector<Cu> cus_;
  const Cu* CuOf(uint64_t off) const;
  // The members and bases of the record at off, found by the scanner: a class of the system
  // declares hundreds of procedures that need no look at all.
  std::vector<uint64_t> Members(uint64_t off);
  bool Die(uint64_t off, Dwarf_Die* die) { return dwarf_offdie(dw_, off, die) != nullptr; }
  void AddProc(Dwarf_Die* die, const Decl& d);
  void LocalTypes(Dwarf_Die* scope, const Decl& d);
  void Vars(Dwarf_Die* scope, int32_t block, bool frameOk, const Decl& d);
  void AddVar(Dwarf_Die* die, int32_t block, bool frameOk);
  int32_t NewBlock(Dwarf_Die* die);
  void AddCall(Dwarf_Die* die);
  int32_t TypeOf(Dwarf_Die* die);
  int32_t Convert(Dwarf_Die* die);
  int32_t Typedef(Dwarf_Die* die);
  int32_t Basic(Dwarf_Die* die);
  int32_t Enum(Dwarf_Die* die);
  int32_t Pointer(Dwarf_Die* die, uint32_t size, bool smart);
  int32_t RecordOrKnown(Dwarf_Die* die);
  int32_t Record(Dwarf_Die* die);
  int32_t ArrayOf(Dwarf_Die* die);
  int32_t DynArray(Dwarf_Die* die);
  int32_t Unknown();
  int32_t Add(const Type& ty) {
    t.types.push_back(ty);
    return static_cast<int32_t>(t.types.size() - 1);
  }
  const Decl* DeclOf(Dwarf_Die* die) {
    auto it = decls_.find(dwarf_dieoffset(die));
    return it != decls_.end() ? &it->second : nullptr;
  }
  const char* SystemModule(Dwarf_Die* die);
  Name NameOf(Dwarf_Die* die);
  Name ModuleOf(Dwarf_Die* die);
  void Vtables();
  void Complete();
  void Spans(const Cu& cu);
};

int32_t Builder::UnitIndex(const char* name) {
  auto it = unitIndex_.find(name);
  if (it != unitIndex_.end()) return it->second;
  t.units.push_back({~0ull, 0, Intern(name)});
  unitNames_.push_back(name);
  int32_t i = static_cast<int32_t>(t.units.size() - 1);
  unitIndex_.emplace(name, i);
  return i;
}

void Builder::Run() {
  if (!scan_.Begin(dwarf_getelf(dw_))) return;
  Cu cu;
  for (uint64_t off = 0; scan_.NextCu(off, &cu); off = cu.end) Walk(cu);
  Vtables();
  Complete();
}

const Cu* Builder::CuOf(uint64_t off) const {
  auto it = std::upper_bound(cus_.begin(), cus_.end(), off,
                             [](uint64_t v, const Cu& c) { return v < c.off; });
  if (it == cus_.begin()) return nullptr;
  --it;
  return off < it->end ? &*it : nullptr;
}

std::vector<uint64_t> Builder::Members(uint64_t off) {
  std::vector<uint64_t> r;
  const Cu* cu = CuOf(off);
  if (cu == nullptr) return r;
  Reader p = scan_.At(*cu, off);
  Raw d;
  if (!scan_.Read(*cu, p, &d) || !d.children) return r;
  while (scan_.Read(*cu, p, &d)) {
    if (d.tag == DW_TAG_member || d.tag == DW_TAG_inheritance) r.push_back(d.off);
    if (!scan_.Skip(*cu, p, d)) break;
  }
  return r;
}

void Builder::Walk(const Cu& unit) {
  cus_.push_back(unit);
  Cu& cu = cus_.back();
  cu_ = &cu;
  code_.clear();
  abstract_.clear();
  sys_.clear();  // types refer to DIEs of their own unit only
  own_.clear();
  cuFile_.clear();
  Dwarf_Die cuDie;
  if (Die(cu.dies, &cuDie) && dwarf_diename(&cuDie) != nullptr) {
    cuFile_ = dwarf_diename(&cuDie);
    Dwarf_Attribute a;
    const char* dir = dwarf_formstring(dwarf_attr(&cuDie, DW_AT_comp_dir, &a));
    if (cuFile_[0] != '/' && dir != nullptr) cuFile_ = std::string(dir) + "/" + cuFile_;
  }
  Reader p = scan_.At(cu, cu.dies);
  Raw top;
  if (!scan_.Read(cu, p, &top) || !top.children) return;
  lines_ = top.stmtList;
  cu.strOffsets = top.strOffsets;
  const Cu& withStr = cu;
  Raw d;
  while (scan_.Read(withStr, p, &d)) {
    if (d.tag == DW_TAG_namespace && d.name != nullptr && d.children && !SystemNamespace(d.name)) {
      Scope(p, UnitIndex(d.name), -1);
      continue;
    }
    if (d.tag == DW_TAG_subprogram && d.code) {
      code_.push_back({d.off, d.completes, d.origin});
    } else if (d.tag == DW_TAG_subprogram && d.completes != 0) {
      abstract_.emplace_back(d.off, d.completes);
    }
    if (!scan_.Skip(withStr, p, d)) break;
    // A namespace of the system holds the DIEs up to the end of its children (one without
    // children holds none, whatever follows it).
    if (d.tag == DW_TAG_namespace && d.name != nullptr && d.children) {
      sys_.push_back({d.off, scan_.Offset(p), d.name});
    }
  }
  // Procedures of local classes (lambdas) are declared inside their enclosing procedure,
  // whose code may come later: resolve in passes while new declarations turn up.
  std::vector<Code> todo;
  for (int pass = 0; pass < 4 && !code_.empty(); ++pass) {
    size_t before = decls_.size();
    todo.swap(code_);
    code_.clear();
    for (const Code& c : todo) {
      const Decl* decl = Resolve(c);
      Dwarf_Die die;
      if (decl == nullptr) {
        code_.push_back(c);
      } else if (Die(c.off, &die)) {
        Decl copy = *decl;
        AddProc(&die, copy);
      }
    }
    if (decls_.size() == before) break;
  }
  Spans(cu);
  cu_ = nullptr;
}

// The code of the unit just walked belongs to the unit that most of the procedures declared in
// its own source file belong to (a file of the program holds one namespace's code; the others'
// procedures there are copies of inline ones, declared in their headers).
void Builder::Spans(const Cu& cu) {
  int32_t unit = -1;
  int most = 0;
  for (auto [u, n] : own_) {
    if (n > most || (n == most && u < unit)) {
      unit = u;
      most = n;
    }
  }
  Dwarf_Die cuDie;
  if (unit < 0 || !Die(cu.dies, &cuDie)) return;
  Ranges(&cuDie, [&](uint64_t lo, uint64_t hi) {
    if (lo != 0 && hi > lo) t.spans.push_back({lo, hi, unit});  // 0: code the linker dropped
  });
}

// Records the declarations of one list of siblings inside the unit's namespace; p is just
// past the DIE that holds them and ends past the list.
void Builder::Scope(Reader& r, int32_t unit, int32_t parent) {
  Raw d;
  while (scan_.Read(*cu_, r, &d)) Enter(r, d, unit, parent);
}

std::string Builder::Dots(int32_t node) const {
  const char* parts[32];
  int n = 0;
  for (int32_t i = node; i >= 0 && n < 32; i = nodes_[static_cast<size_t>(i)].parent) {
    parts[n++] = nodes_[static_cast<size_t>(i)].name;
  }
  std::string r;
  while (n > 0) {
    const char* p = parts[--n];
    if (p == nullptr) continue;
    if (!r.empty()) r += '.';
    r += p;
  }
  return r;
}

std::string Builder::Colons(const Decl& d) const {
  std::string r = unitNames_[static_cast<size_t>(d.unit)];
  const char* parts[32];
  int n = 0;
  for (int32_t i = d.node; i >= 0 && n < 32; i = nodes_[static_cast<size_t>(i)].parent) {
    parts[n++] = nodes_[static_cast<size_t>(i)].name;
  }
  while (n > 0) {
    const char* p = parts[--n];
    if (p == nullptr) continue;
    r += "::";
    r += p;
  }
  return r;
}

void Builder::Enter(Reader& p, const Raw& d, int32_t unit, int32_t parent) {
  if (d.tag == DW_TAG_namespace && d.children) {
    Scope(p, unit, d.name == nullptr || d.exported ? parent : NewNode(parent, d.name));
    return;
  }
  if (IsRecordTag(static_cast<int>(d.tag))) {
    int32_t node = NewNode(parent, d.name);  // an anonymous record is known by its unit only
    decls_[d.off] = {unit, node};
    if (d.name != nullptr && !d.decl) complete_.emplace(Colons({unit, node}), d.off);
    if (d.children) Scope(p, unit, node);
    return;
  }
  if (d.name != nullptr &&
      (d.tag == DW_TAG_enumeration_type || d.tag == DW_TAG_typedef || d.tag == DW_TAG_subprogram)) {
    decls_[d.off] = {unit, NewNode(parent, d.name)};
    if (d.tag == DW_TAG_subprogram && d.code) code_.push_back({d.off, 0, 0});
  }
  scan_.Skip(*cu_, p, d);
}

// The declaration a procedure's code belongs to, following its declaration and abstract
// origin (constructors: code -> abstract instance -> declaration in the class).
const Decl* Builder::Resolve(const Code& c) {
  auto Find = [&](uint64_t off) -> const Decl* {
    auto it = decls_.find(off);
    return it != decls_.end() ? &it->second : nullptr;
  };
  if (const Decl* d = Find(c.off)) return d;
  uint64_t next = c.completes != 0 ? c.completes : c.origin;
  for (int hop = 0; hop < 4 && next != 0; ++hop) {
    if (const Decl* d = Find(next)) return d;
    auto it = std::lower_bound(abstract_.begin(), abstract_.end(),
                               std::pair<uint64_t, uint64_t>(next, 0));
    if (it == abstract_.end() || it->first != next) return nullptr;
    next = it->second;
  }
  return nullptr;
}

// Types declared inside a procedure, at any depth of its blocks, belong to its unit; they are
// known by their own names. Those of an inline or abstract instance are found in its origin.
void Builder::LocalTypes(Dwarf_Die* scope, const Decl& d) {
  Dwarf_Die c;
  if (dwarf_child(scope, &c) != 0) return;
  do {
    int tag = dwarf_tag(&c);
    if (IsRecordTag(tag) || tag == DW_TAG_enumeration_type || tag == DW_TAG_typedef) {
      decls_.emplace(dwarf_dieoffset(&c), Decl{d.unit, NewNode(-1, dwarf_diename(&c))});
    } else if (tag == DW_TAG_lexical_block) {
      LocalTypes(&c, d);
    }
  } while (dwarf_siblingof(&c, &c) == 0);
}

void Builder::AddProc(Dwarf_Die* die, const Decl& d) {
  LocalTypes(die, d);
  Dwarf_Die origin;
  if (Ref(die, DW_AT_abstract_origin, &origin)) LocalTypes(&origin, d);
  uint32_t first = static_cast<uint32_t>(t.vars.size());
  uint32_t firstCall = static_cast<uint32_t>(t.calls.size());
  Vars(die, -1, FrameBaseIsCfa(die), d);
  uint32_t num = static_cast<uint32_t>(t.vars.size()) - first;
  uint32_t numCalls = static_cast<uint32_t>(t.calls.size()) - firstCall;
  std::stable_sort(t.vars.begin() + first, t.vars.end(), [](const Var& a, const Var& b) {
    return std::u16string_view(Text(a.name)) < std::u16string_view(Text(b.name));
  });
  Name name = Intern(Dots(d.node));
  const char* file = dwarf_decl_file(die);
  if (file != nullptr && file == cuFile_) ++own_[d.unit];
  Ranges(die, [&](uint64_t lo, uint64_t hi) {
    if (lo == 0 || hi <= lo) return;  // the copy of inline code the linker dropped
    t.procs.push_back({lo, hi, name, d.unit, first, num, lines_, firstCall, numCalls});
    Unit& u = t.units[static_cast<size_t>(d.unit)];
    u.lo = std::min<uint64_t>(u.lo, lo);
    u.hi = std::max<uint64_t>(u.hi, hi);
  });
}

void Builder::Vars(Dwarf_Die* scope, int32_t block, bool frameOk, const Decl& d) {
  Dwarf_Die c;
  if (dwarf_child(scope, &c) != 0) return;
  do {
    int tag = dwarf_tag(&c);
    if (tag == DW_TAG_formal_parameter || tag == DW_TAG_variable) {
      AddVar(&c, block, frameOk);
    } else if (tag == DW_TAG_lexical_block) {
      Vars(&c, NewBlock(&c), frameOk, d);
    } else if (tag == DW_TAG_inlined_subroutine) {
      AddCall(&c);
    } else if (IsRecordTag(tag) && cu_ != nullptr) {
      // A local class (a lambda's closure): its procedures are named inside this one.
      Reader p = scan_.At(*cu_, dwarf_dieoffset(&c));
      Raw r;
      if (scan_.Read(*cu_, p, &r) && r.children) {
        Scope(p, d.unit, NewNode(d.node, r.name != nullptr ? r.name : "RECORD"));
      }
    }
  } while (dwarf_siblingof(&c, &c) == 0);
}

int32_t Builder::NewBlock(Dwarf_Die* die) {
  Block b = {static_cast<uint32_t>(t.ranges.size() / 2), 0};
  Ranges(die, [&](uint64_t lo, uint64_t hi) {
    t.ranges.push_back(lo);
    t.ranges.push_back(hi);
    ++b.num;
  });
  t.blocks.push_back(b);
  return static_cast<int32_t>(t.blocks.size() - 1);
}

// Only the outermost inlined call counts: what it inlined in turn lies within its range.
void Builder::AddCall(Dwarf_Die* die) {
  Dwarf_Attribute a;
  Dwarf_Word line;
  if (dwarf_attr(die, DW_AT_call_line, &a) == nullptr || dwarf_formudata(&a, &line) != 0) return;
  Ranges(die, [&](uint64_t lo, uint64_t hi) {
    if (hi > lo) t.calls.push_back({lo, hi, static_cast<int32_t>(line)});
  });
}

void Builder::AddVar(Dwarf_Die* die, int32_t block, bool frameOk) {
  VarAttrs va;
  dwarf_getattrs(die, TakeVarAttr, &va, 0);
  if (va.decl || !va.hasLoc) return;  // no place: left out
  Dwarf_Die origin;
  if (va.hasOrigin && dwarf_formref_die(&va.origin, &origin) != nullptr) {
    va.hasOrigin = false;
    dwarf_getattrs(&origin, TakeVarAttr, &va, 0);  // name and type of an inline instance
  }
  const char* n = va.name;
  if (n == nullptr || (va.artificial && std::strcmp(n, "this") != 0)) return;
  uint8_t op;
  int64_t arg;
  if (!OneOp(&va.loc, &op, &arg)) return;  // a location list
  Var v = {};
  if (op == DW_OP_fbreg && frameOk) {
    v.place = Place::frame;
  } else if (op == DW_OP_addr) {
    v.place = Place::fixed;
  } else {
    return;  // a register or the like: not shown rather than shown wrong
  }
  v.offset = arg;
  Dwarf_Die ty, plain;
  if (!va.hasType || dwarf_formref_die(&va.type, &ty) == nullptr) return;
  if (Plain(&ty, &plain) && (dwarf_tag(&plain) == DW_TAG_reference_type ||
                             dwarf_tag(&plain) == DW_TAG_rvalue_reference_type)) {
    Dwarf_Die target;
    if (!Ref(&plain, DW_AT_type, &target)) return;
    v.byRef = true;
    v.type = TypeOf(&target);
  } else {
    v.type = TypeOf(&ty);
  }
  v.name = Intern(n);
  v.block = block;
  t.vars.push_back(v);
}

// ---- types ----

int32_t Builder::TypeOf(Dwarf_Die* die) {
  Dwarf_Off off = dwarf_dieoffset(die);
  auto it = memo_.find(off);
  if (it != memo_.end()) return it->second;
  int32_t i = Convert(die);
  memo_[off] = i;
  return i;
}

int32_t Builder::Unknown() {
  if (unknown_ < 0) unknown_ = Add(Type{});
  return unknown_;
}

int32_t Builder::Convert(Dwarf_Die* die) {
  Dwarf_Die under;
  switch (dwarf_tag(die)) {
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
    case DW_TAG_restrict_type:
    case DW_TAG_atomic_type:
      return Ref(die, DW_AT_type, &under) ? TypeOf(&under) : Unknown();
    case DW_TAG_typedef:
      return Typedef(die);
    case DW_TAG_base_type:
      return Basic(die);
    case DW_TAG_enumeration_type:
      return Enum(die);
    case DW_TAG_pointer_type:
      return Pointer(die, 8, false);
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type: {
      Type ty;
      ty.kind = Kind::ref;
      ty.size = 8;
      int32_t i = Add(ty);
      memo_[dwarf_dieoffset(die)] = i;
      int32_t target = Ref(die, DW_AT_type, &under) ? TypeOf(&under) : Unknown();
      t.types[static_cast<size_t>(i)].elem = target;
      return i;
    }
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
      return RecordOrKnown(die);
    case DW_TAG_array_type:
      return ArrayOf(die);
    default:
      return Unknown();
  }
}

// A typedef of the program names a record, array or pointer type; any other is transparent.
int32_t Builder::Typedef(Dwarf_Die* die) {
  Dwarf_Die under;
  if (!Ref(die, DW_AT_type, &under)) return Unknown();
  int32_t u = TypeOf(&under);
  const Decl* d = DeclOf(die);
  Kind k = t.types[static_cast<size_t>(u)].kind;
  bool named = k == Kind::record || k == Kind::array || k == Kind::dynArray || k == Kind::pointer ||
               k == Kind::proc;
  if (d == nullptr || !named) return u;
  Type ty = t.types[static_cast<size_t>(u)];
  ty.name = Intern(Qualified(*d));
  return Add(ty);
}

int32_t Builder::Basic(Dwarf_Die* die) {
  Dwarf_Attribute a;
  Dwarf_Word enc = 0;
  if (dwarf_attr(die, DW_AT_encoding, &a) != nullptr) dwarf_formudata(&a, &enc);
  int size = dwarf_bytesize(die);
  const char* n = dwarf_diename(die);
  Type ty;
  ty.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  auto BySize = [&](bool isUnsigned) {
    ty.isUnsigned = isUnsigned;
    ty.kind = size == 1   ? Kind::byte
              : size == 2 ? Kind::shortInt
              : size == 4 ? Kind::integer
              : size == 8 ? Kind::longInt
                          : Kind::unknown;
  };
  switch (enc) {
    case DW_ATE_boolean:
      ty.kind = size == 1 ? Kind::boolean : Kind::unknown;
      break;
    case DW_ATE_signed_char:
    case DW_ATE_unsigned_char:
      if (size == 1 && n != nullptr && std::strcmp(n, "char") == 0) {
        ty.kind = Kind::shortChar;
      } else {
        BySize(enc == DW_ATE_unsigned_char);
      }
      break;
    case DW_ATE_UTF:
      if (size == 1) {
        ty.kind = Kind::shortChar;
      } else if (size == 2) {
        ty.kind = Kind::character;
      } else {
        BySize(true);
      }
      break;
    case DW_ATE_signed:
      BySize(false);
      break;
    case DW_ATE_unsigned:
      BySize(true);
      break;
    case DW_ATE_float:
      ty.kind = size == 4 ? Kind::shortReal : size == 8 ? Kind::real : Kind::unknown;
      break;
    default:
      break;
  }
  return Add(ty);
}

int32_t Builder::Enum(Dwarf_Die* die) {
  Type ty;
  int size = dwarf_bytesize(die);
  ty.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  ty.kind = size == 1   ? Kind::byte
            : size == 2 ? Kind::shortInt
            : size == 4 ? Kind::integer
            : size == 8 ? Kind::longInt
                        : Kind::unknown;
  Dwarf_Die under, plain;
  if (Ref(die, DW_AT_type, &under) && Plain(&under, &plain)) {
    Dwarf_Attribute a;
    Dwarf_Word enc = 0;
    if (dwarf_attr(&plain, DW_AT_encoding, &a) != nullptr) dwarf_formudata(&a, &enc);
    ty.isUnsigned = enc == DW_ATE_unsigned || enc == DW_ATE_unsigned_char || enc == DW_ATE_UTF;
  }
  ty.name = NameOf(die);
  return Add(ty);
}

// A raw pointer (die a pointer type) or a smart pointer (die the class; its pointee is the
// first template argument). Only the pointee's kind is looked at, never converted.
int32_t Builder::Pointer(Dwarf_Die* die, uint32_t size, bool smart) {
  Type ty;
  ty.kind = Kind::pointer;
  ty.size = size;
  Dwarf_Die target, plain;
  bool has = smart ? FirstTemplateType(die, &target) : Ref(die, DW_AT_type, &target);
  if (has && Plain(&target, &plain)) {
    int tag = dwarf_tag(&plain);
    if (tag == DW_TAG_subroutine_type && !smart) ty.kind = Kind::proc;
    if (IsRecordTag(tag)) ty.objectPtr = true;
  }
  return Add(ty);
}

const char* Builder::SystemModule(Dwarf_Die* die) {
  Dwarf_Off off = dwarf_dieoffset(die);
  for (const SysRange& r : sys_) {
    if (off > r.lo && off < r.hi) return r.name;
  }
  return nullptr;
}

Name Builder::NameOf(Dwarf_Die* die) {
  const char* n = dwarf_diename(die);
  if (n == nullptr) return noName;
  if (const Decl* d = DeclOf(die)) return Intern(Qualified(*d));
  const char* m = SystemModule(die);
  return Intern(m != nullptr ? std::string(m) + "." + n : std::string(n));
}

Name Builder::ModuleOf(Dwarf_Die* die) {
  if (const Decl* d = DeclOf(die)) return t.units[static_cast<size_t>(d->unit)].name;
  const char* m = SystemModule(die);
  return m != nullptr ? Intern(m) : noName;
}

// Records the program treats as values of their own: checked arrays, sets, the standard
// dynamic arrays and smart pointers.
int32_t Builder::RecordOrKnown(Dwarf_Die* die) {
  const char* n = dwarf_diename(die);
  const Decl* d = DeclOf(die);
  const char* sys = d == nullptr ? SystemModule(die) : nullptr;
  bool base = d != nullptr && unitNames_[static_cast<size_t>(d->unit)] == "MekBase";
  bool std = sys != nullptr && std::strcmp(sys, "std") == 0;
  int size = dwarf_bytesize(die);
  Dwarf_Die m;
  if (base && StartsWith(n, "Array<") && Member(die, "e", &m)) {
    Dwarf_Die et;
    return Ref(&m, DW_AT_type, &et) ? TypeOf(&et) : Unknown();
  }
  if ((base && StartsWith(n, "Vec<")) ||
      (std && StartsWith(n, "vector<") && !StartsWith(n, "vector<bool"))) {
    return DynArray(die);
  }
  if (base && n != nullptr && std::strcmp(n, "Set") == 0 && size == 4) {
    Type ty;
    ty.kind = Kind::set;
    ty.size = 4;
    return Add(ty);
  }
  if (std && (StartsWith(n, "unique_ptr<") || StartsWith(n, "shared_ptr<") ||
              StartsWith(n, "weak_ptr<"))) {
    return Pointer(die, size > 0 ? static_cast<uint32_t>(size) : 8, true);
  }
  return Record(die);
}

int32_t Builder::DynArray(Dwarf_Die* die) {
  Type ty;
  ty.kind = Kind::dynArray;
  int size = dwarf_bytesize(die);
  ty.size = size > 0 ? static_cast<uint32_t>(size) : 24;
  int32_t i = Add(ty);
  memo_[dwarf_dieoffset(die)] = i;
  Dwarf_Die et;
  int32_t elem = FirstTemplateType(die, &et) ? TypeOf(&et) : Unknown();
  t.types[static_cast<size_t>(i)].elem = elem;
  return i;
}

int32_t Builder::Record(Dwarf_Die* die) {
  Type ty;
  ty.kind = Kind::record;
  ty.name = NameOf(die);
  ty.module = ModuleOf(die);
  int size = dwarf_bytesize(die);
  ty.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  int32_t i = Add(ty);
  memo_[dwarf_dieoffset(die)] = i;  // before the fields: a field may lead back here
  if (Flag(die, DW_AT_declaration)) {
    t.types[static_cast<size_t>(i)].incomplete = true;
    if (const Decl* d = DeclOf(die)) incomplete_.emplace_back(i, Colons(*d));
    return i;
  }
  std::vector<Field> fs;
  bool poly = false;
  for (uint64_t off : Members(dwarf_dieoffset(die))) {
    Dwarf_Die c;
    if (!Die(off, &c)) continue;
    {
      int tag = dwarf_tag(&c);
      uint64_t at;  // the field's offset in the record
      Dwarf_Die ft;
      if (tag == DW_TAG_inheritance) {
        if (!MemberOffset(&c, &at) || !Ref(&c, DW_AT_type, &ft)) continue;
        int32_t bt = TypeOf(&ft);
        poly = poly || t.types[static_cast<size_t>(bt)].polymorphic;
        fs.push_back({at, noName, bt, true});
      } else if (tag == DW_TAG_member) {
        const char* fn = dwarf_diename(&c);
        if (Flag(&c, DW_AT_artificial)) {
          poly = poly || StartsWith(fn, "_vptr");
          continue;
        }
        if (fn == nullptr || Flag(&c, DW_AT_external) || Flag(&c, DW_AT_declaration)) continue;
        if (dwarf_hasattr(&c, DW_AT_bit_size)) continue;  // bit fields are not shown
        if (!MemberOffset(&c, &at) || !Ref(&c, DW_AT_type, &ft)) continue;
        fs.push_back({at, Intern(fn), TypeOf(&ft), false});
      }
    }
  }
  Type& r = t.types[static_cast<size_t>(i)];
  r.polymorphic = poly;
  r.firstField = static_cast<uint32_t>(t.fields.size());
  r.numFields = static_cast<uint32_t>(fs.size());
  t.fields.insert(t.fields.end(), fs.begin(), fs.end());
  return i;
}

int32_t Builder::ArrayOf(Dwarf_Die* die) {
  Dwarf_Die et;
  int32_t elem = Ref(die, DW_AT_type, &et) ? TypeOf(&et) : Unknown();
  std::vector<int64_t> lens;
  Dwarf_Die c;
  if (dwarf_child(die, &c) == 0) {
    do {
      if (dwarf_tag(&c) != DW_TAG_subrange_type) continue;
      Dwarf_Attribute a;
      Dwarf_Word w;
      int64_t len = 0;
      if (dwarf_attr(&c, DW_AT_count, &a) != nullptr && dwarf_formudata(&a, &w) == 0) {
        len = static_cast<int64_t>(w);
      } else if (dwarf_attr(&c, DW_AT_upper_bound, &a) != nullptr && dwarf_formudata(&a, &w) == 0) {
        len = static_cast<int64_t>(w) + 1;
      }
      lens.push_back(len);
    } while (dwarf_siblingof(&c, &c) == 0);
  }
  if (lens.empty()) lens.push_back(0);
  int32_t cur = elem;
  for (size_t k = lens.size(); k-- > 0;) {
    Type ty;
    ty.kind = Kind::array;
    ty.elem = cur;
    ty.len = lens[k];
    ty.size = static_cast<uint32_t>(static_cast<uint64_t>(lens[k]) *
                                    t.types[static_cast<size_t>(cur)].size);
    cur = Add(ty);
  }
  return cur;
}

// The vtables of the program's classes, from the symbol table: a record passed by reference
// is shown as its dynamic type.
void Builder::Vtables() {
  Elf* elf = dwarf_getelf(dw_);
  if (elf == nullptr || gelf_getclass(elf) != ELFCLASS64) return;
  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    Elf_Data* names = elf_getdata(elf_getscn(elf, sh.sh_link), nullptr);
    if (data == nullptr || names == nullptr || data->d_type != ELF_T_SYM) continue;
    const auto* syms = static_cast<const Elf64_Sym*>(data->d_buf);
    const char* strs = static_cast<const char*>(names->d_buf);
    size_t n = data->d_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < n; ++k) {
      const Elf64_Sym& sym = syms[k];
      if (sym.st_value == 0 || sym.st_name + 5 >= names->d_size) continue;
      const char* name = strs + sym.st_name;
      if (std::strncmp(name, "_ZTVN", 5) != 0) continue;
      auto it = complete_.find(VtableClass(name));
      Dwarf_Die die;
      if (it == complete_.end() || !Die(it->second, &die)) continue;
      t.vtbls.push_back({sym.st_value + 16, TypeOf(&die)});
    }
  }
  std::sort(t.vtbls.begin(), t.vtbls.end(),
            [](const Vtbl& a, const Vtbl& b) { return a.adr < b.adr; });
}

// A record that one unit only declared takes the fields of its definition in another.
void Builder::Complete() {
  for (auto& [i, colons] : incomplete_) {
    auto it = complete_.find(colons);
    Dwarf_Die die;
    if (it == complete_.end() || !Die(it->second, &die)) continue;
    int32_t full = TypeOf(&die);
    if (t.types[static_cast<size_t>(full)].incomplete) continue;
    t.types[static_cast<size_t>(i)] = t.types[static_cast<size_t>(full)];
  }
}

bool CopyLines(Dwarf* dw) {
  Elf* elf = dwarf_getelf(dw);
  Bytes b = elf != nullptr ? MekDebugScan::Section(elf, ".debug_line") : Bytes();
  t.lineSec.assign(b.p, b.p + b.n);
  return b.p != nullptr;
}

// ---- the line program, decoded at report time ----

// The line of the last statement row at or before pc in the sequence that holds pc.
int DecodeLine(uint64_t off, uint64_t pc) {
  if (off >= t.lineSec.size()) return 0;
  Reader r(t.lineSec.data() + off, t.lineSec.data() + t.lineSec.size());
  int offSize;
  r = r.Sub(r.UnitLength(&offSize));  // the unit's line program
  uint64_t version = r.Fixed(2);
  if (version < 2 || version > 5) return 0;
  if (version >= 5) r.Fixed(2);           // address size, segment selector size
  Reader head = r.Sub(r.Fixed(offSize));  // the header after its length; the program follows
  uint64_t minInst = head.Fixed(1);
  if (version >= 4) head.Fixed(1);  // maximum operations per instruction
  bool defaultStmt = head.Fixed(1) != 0;
  int lineBase = static_cast<int8_t>(head.Fixed(1));
  uint64_t lineRange = head.Fixed(1);
  uint64_t opBase = head.Fixed(1);
  Reader opLens = head.Sub(opBase > 0 ? opBase - 1 : 0);  // operands of each standard opcode
  if (!r.ok || !head.ok || lineRange == 0 || opBase == 0) return 0;
  uint64_t adr = 0;
  int64_t line = 1;
  bool stmt = defaultStmt;
  bool seqHolds = false;  // a row at or before pc was seen in this sequence
  int64_t best = 0;
  auto Row = [&] {
    if (stmt && adr <= pc) {
      best = line;
      seqHolds = true;
    }
  };
  while (r.ok && !r.AtEnd()) {
    uint64_t op = r.Byte();
    if (op >= opBase) {  // a special opcode: address and line advance together
      uint64_t adj = op - opBase;
      adr += (adj / lineRange) * minInst;
      line += lineBase + static_cast<int64_t>(adj % lineRange);
      Row();
      continue;
    }
    switch (op) {
      case 0: {  // an extended opcode, with its length
        Reader ext = r.Sub(r.ULeb());
        uint64_t sub = ext.Byte();
        if (!ext.ok) return 0;
        if (sub == DW_LNE_end_sequence) {  // pc lies in the sequence when below its end
          if (seqHolds && pc < adr) return static_cast<int>(best);
          adr = 0;
          line = 1;
          stmt = defaultStmt;
          seqHolds = false;
          best = 0;
        } else if (sub == DW_LNE_set_address) {
          adr = ext.Fixed(ext.Left() > 8 ? 8 : static_cast<int>(ext.Left()));
        }
        break;
      }
      case DW_LNS_copy:
        Row();
        break;
      case DW_LNS_advance_pc:
        adr += r.ULeb() * minInst;
        break;
      case DW_LNS_advance_line:
        line += r.SLeb();
        break;
      case DW_LNS_set_file:
      case DW_LNS_set_column:
      case DW_LNS_set_isa:
        r.ULeb();
        break;
      case DW_LNS_negate_stmt:
        stmt = !stmt;
        break;
      case DW_LNS_set_basic_block:
      case DW_LNS_set_prologue_end:
      case DW_LNS_set_epilogue_begin:
        break;
      case DW_LNS_const_add_pc:
        adr += ((255 - opBase) / lineRange) * minInst;
        break;
      case DW_LNS_fixed_advance_pc:
        adr += r.Fixed(2);
        break;
      default:  // an opcode of a later version: its operands are skipped
        for (uint64_t k = 0; k < opLens.p[op - 1]; ++k) r.ULeb();
        break;
    }
  }
  return 0;
}

// ---- the table section ----

// The build ID the linker gave the file, from its notes; empty when it has none.
std::vector<uint8_t> BuildId(Elf* elf) {
  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr || sh.sh_type != SHT_NOTE) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr) continue;
    GElf_Nhdr nh;
    size_t off = 0, nameAt, descAt, next;
    while ((next = gelf_getnote(data, off, &nh, &nameAt, &descAt)) > 0) {
      const char* name = static_cast<const char*>(data->d_buf) + nameAt;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        const auto* d = static_cast<const uint8_t*>(data->d_buf) + descAt;
        return std::vector<uint8_t>(d, d + nh.n_descsz);
      }
      off = next;
    }
  }
  return {};
}

// Every table, in the order the section holds them.
template <class F>
void EachTable(Tables& x, F f) {
  f(x.names);
  f(x.units);
  f(x.procs);
  f(x.vars);
  f(x.blocks);
  f(x.ranges);
  f(x.calls);
  f(x.types);
  f(x.fields);
  f(x.vtbls);
  f(x.spans);
  f(x.lineSec);
  f(x.buildId);
}

// The section: a magic text, the number of tables, each table's record size and count, then
// the tables, each padded to 8 bytes. A section of another layout is not read.
constexpr char magic[8] = {'M', 'E', 'K', 'T', 'R', 'A', 'P', '2'};
constexpr size_t numTables = 13;

size_t Padded(size_t n) { return (n + 7) & ~size_t{7}; }

// ---- checking tables read from a section ----

// A stored truth value: its byte is 0 or 1 (any other is no bool at all).
bool IsBool(const bool& b) {
  uint8_t v;
  std::memcpy(&v, &b, 1);
  return v <= 1;
}

bool InTable(uint64_t first, uint64_t num, size_t size) {
  return first <= size && num <= size - first;
}

bool HasElem(const Type& ty) {
  return ty.kind == Kind::array || ty.kind == Kind::dynArray || ty.kind == Kind::ref;
}

// Every index and length in the tables lies inside the tables, and every chain the report
// follows (a type's element, a record's base parts) ends: with tables altered in the file, the
// report would otherwise fault inside itself or never end.
bool Valid(const Tables& x) {
  auto Name = [&](MekDebugSym::Name n) { return n < x.names.size(); };
  auto TypeIndex = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < x.types.size(); };
  if (x.names.empty() || x.names.front() != 0 || x.names.back() != 0) return false;
  if (x.ranges.size() % 2 != 0) return false;
  for (const Unit& u : x.units) {
    if (!Name(u.name)) return false;
  }
  for (size_t i = 0; i < x.procs.size(); ++i) {
    const Proc& p = x.procs[i];
    if (!Name(p.name) || p.unit < 0 || static_cast<size_t>(p.unit) >= x.units.size() ||
        !InTable(p.firstVar, p.numVars, x.vars.size()) ||
        !InTable(p.firstCall, p.numCalls, x.calls.size()) || p.hi < p.lo ||
        (i > 0 && p.lo < x.procs[i - 1].lo)) {
      return false;
    }
  }
  for (const Var& v : x.vars) {
    if (!Name(v.name) || !TypeIndex(v.type) || !IsBool(v.byRef) ||
        (v.place != Place::frame && v.place != Place::fixed) ||
        (v.block != -1 && (v.block < 0 || static_cast<size_t>(v.block) >= x.blocks.size()))) {
      return false;
    }
  }
  for (const Block& b : x.blocks) {
    if (!InTable(b.first, b.num, x.ranges.size() / 2)) return false;
  }
  for (const Field& f : x.fields) {
    if (!Name(f.name) || !TypeIndex(f.type) || !IsBool(f.base)) return false;
    if (f.base && x.types[static_cast<size_t>(f.type)].kind != Kind::record) return false;
  }
  for (const Type& ty : x.types) {
    if (ty.kind > Kind::ref || !IsBool(ty.isUnsigned) || !IsBool(ty.objectPtr) ||
        !IsBool(ty.polymorphic) || !IsBool(ty.incomplete) || !Name(ty.name) || !Name(ty.module) ||
        !InTable(ty.firstField, ty.numFields, x.fields.size())) {
      return false;
    }
    if (HasElem(ty) ? !TypeIndex(ty.elem) : ty.elem != -1 && !TypeIndex(ty.elem)) return false;
    // No object the tables describe is larger than their sizes can say (the report shows
    // every element of an array).
    uint64_t elemSize = ty.kind == Kind::array ? x.types[static_cast<size_t>(ty.elem)].size : 0;
    if (ty.kind == Kind::array &&
        (ty.len < 0 ||
         static_cast<uint64_t>(ty.len) > UINT32_MAX / std::max<uint64_t>(elemSize, 1))) {
      return false;
    }
  }
  for (size_t i = 0; i < x.spans.size(); ++i) {
    const Span& sp = x.spans[i];
    if (sp.unit < 0 || static_cast<size_t>(sp.unit) >= x.units.size() || sp.hi < sp.lo ||
        (i > 0 && sp.lo < x.spans[i - 1].hi)) {
      return false;
    }
  }
  for (size_t i = 0; i < x.vtbls.size(); ++i) {
    if (!TypeIndex(x.vtbls[i].type) || (i > 0 && x.vtbls[i].adr < x.vtbls[i - 1].adr)) return false;
  }
  // The element chains and the base parts of records, which the report follows without a
  // limit of depth, lead round in no circle: a walk that meets a type still on its way is one.
  auto Edge = [&](const Type& ty, uint32_t k) -> int64_t {  // the k-th; -2 past the last
    if (k == 0) return HasElem(ty) ? ty.elem : -1;
    if (k - 1 >= ty.numFields) return -2;
    const Field& f = x.fields[ty.firstField + k - 1];
    return f.base ? f.type : -1;
  };
  enum : uint8_t { unseen, onWay, done };
  std::vector<uint8_t> state(x.types.size(), unseen);
  std::vector<std::pair<size_t, uint32_t>> way;  // types on the way, each with its next edge
  for (size_t start = 0; start < x.types.size(); ++start) {
    if (state[start] != unseen) continue;
    state[start] = onWay;
    way.push_back({start, 0});
    while (!way.empty()) {
      auto& [i, k] = way.back();
      int64_t to = Edge(x.types[i], k++);
      if (to == -2) {
        state[i] = done;
        way.pop_back();
      } else if (to >= 0 && state[static_cast<size_t>(to)] == onWay) {
        return false;
      } else if (to >= 0 && state[static_cast<size_t>(to)] == unseen) {
        state[static_cast<size_t>(to)] = onWay;
        way.push_back({static_cast<size_t>(to), 0});
      }
    }
  }
  return true;
}

bool ReadSection(const MekDebugScan::Bytes& b, const std::vector<uint8_t>& fileId) {
  Reader r(b.p, b.n);
  const auto* m = r.p;
  r.Skip(sizeof magic);
  if (!r.ok || std::memcmp(m, magic, sizeof magic) != 0 || r.Get<uint64_t>() != numTables) {
    return false;
  }
  uint64_t sizes[numTables], counts[numTables];
  for (uint64_t& v : sizes) v = r.Get<uint64_t>();
  for (uint64_t& v : counts) v = r.Get<uint64_t>();
  size_t k = 0;
  bool fits = r.ok;
  EachTable(t, [&](auto& table) {
    using T = typename std::remove_reference_t<decltype(table)>::value_type;
    size_t i = k++;
    if (!fits || sizes[i] != sizeof(T) || counts[i] > r.Left() / sizeof(T)) {
      fits = false;
      return;
    }
    size_t n = static_cast<size_t>(counts[i]) * sizeof(T);
    table.resize(static_cast<size_t>(counts[i]));
    std::memcpy(table.data(), r.p, n);
    r.Skip(Padded(n));
  });
  // Made from this very file: a section copied from another build is refused.
  return fits && r.ok && !t.buildId.empty() && t.buildId == fileId && Valid(t);
}

bool FromSection(const char* path, uint64_t bias) {
  MekDebugHandles::Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  elf_version(EV_CURRENT);
  MekDebugHandles::ElfPtr elf(elf_begin(fd.get(), ELF_C_READ_MMAP, nullptr));
  if (!elf) return false;
  MekDebugScan::Bytes b = MekDebugScan::Section(elf.get(), sectionName);
  if (b.p == nullptr) return false;
  t = Tables();
  if (!ReadSection(b, BuildId(elf.get())) || t.procs.empty()) {
    t = Tables();
    return false;
  }
  t.bias = bias;
  t.loaded = true;
  t.from = Source::section;
  return true;
}

}  // namespace

const char16_t* Text(Name n) { return t.names.data() + n; }

bool Build(const char* path, uint64_t bias) {
  t = Tables();
  t.bias = bias;
  MekDebugHandles::Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  MekDebugHandles::DwarfPtr dw(dwarf_begin(fd.get(), DWARF_C_READ));
  if (dw) {
    Builder(dw.get()).Run();
    CopyLines(dw.get());
    if (Elf* elf = dwarf_getelf(dw.get())) t.buildId = BuildId(elf);
  }
  interned = {};
  std::sort(t.procs.begin(), t.procs.end(),
            [](const Proc& a, const Proc& b) { return a.lo < b.lo; });
  // Inline code that several units hold is listed by each of them, but the linker kept the
  // first unit's copy (they come in the order of linking): the later claims are dropped.
  std::stable_sort(t.spans.begin(), t.spans.end(),
                   [](const Span& a, const Span& b) { return a.lo < b.lo; });
  // Ranges of one unit that only the padding before an aligned procedure parts become one.
  size_t kept = 0;
  for (const Span& sp : t.spans) {
    Span* last = kept > 0 ? &t.spans[kept - 1] : nullptr;
    if (last != nullptr && sp.lo < last->hi) continue;
    if (last != nullptr && sp.lo - last->hi < 16 && sp.unit == last->unit) {
      last->hi = sp.hi;
    } else {
      t.spans[kept++] = sp;
    }
  }
  t.spans.resize(kept);
  t.loaded = !t.procs.empty();
  t.from = t.loaded ? Source::debugInfo : Source::none;
  return t.loaded;
}

bool Load(const char* path, uint64_t bias) { return FromSection(path, bias) || Build(path, bias); }

Source From() { return t.from; }

std::vector<uint8_t> Save() {
  std::vector<uint8_t> out(magic, magic + sizeof magic);
  auto Put = [&](uint64_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
  };
  Put(numTables);
  EachTable(t, [&](auto& table) { Put(sizeof table[0]); });
  EachTable(t, [&](auto& table) { Put(table.size()); });
  EachTable(t, [&](auto& table) {
    const auto* b = reinterpret_cast<const uint8_t*>(table.data());
    size_t n = table.size() * sizeof table[0];
    out.insert(out.end(), b, b + n);
    out.resize(out.size() + Padded(n) - n, 0);
  });
  return out;
}

bool Loaded() { return t.loaded; }

const Proc* FindProc(uint64_t pc) {
  uint64_t a = pc - t.bias;
  auto it = std::upper_bound(t.procs.begin(), t.procs.end(), a,
                             [](uint64_t v, const Proc& p) { return v < p.lo; });
  if (it == t.procs.begin()) return nullptr;
  --it;
  return a < it->hi ? &*it : nullptr;
}

const Unit& UnitOf(const Proc& p) { return t.units[static_cast<size_t>(p.unit)]; }

const Unit* FindUnit(uint64_t pc) {
  uint64_t a = pc - t.bias;
  auto it = std::upper_bound(t.spans.begin(), t.spans.end(), a,
                             [](uint64_t v, const Span& s) { return v < s.lo; });
  if (it == t.spans.begin()) return nullptr;
  --it;
  return a < it->hi ? &t.units[static_cast<size_t>(it->unit)] : nullptr;
}

uint64_t UnitOffset(const Unit& u, uint64_t pc) { return pc - t.bias - u.lo; }

int Line(const Proc& p, uint64_t pc) {
  uint64_t a = pc - t.bias;
  for (uint32_t k = p.firstCall; k < p.firstCall + p.numCalls; ++k) {
    if (a >= t.calls[k].lo && a < t.calls[k].hi) return t.calls[k].line;
  }
  return DecodeLine(p.lines, a);
}

const Var& VarAt(uint32_t i) { return t.vars[i]; }

bool InScope(const Var& v, uint64_t pc) {
  if (v.block < 0) return true;
  uint64_t a = pc - t.bias;
  const Block& b = t.blocks[static_cast<size_t>(v.block)];
  for (uint32_t k = 0; k < b.num; ++k) {
    if (a >= t.ranges[2 * (b.first + k)] && a < t.ranges[2 * (b.first + k) + 1]) return true;
  }
  return false;
}

uint64_t FixedAddress(const Var& v) { return static_cast<uint64_t>(v.offset) + t.bias; }

const Type& TypeAt(int32_t i) { return t.types[static_cast<size_t>(i)]; }

const Field& FieldAt(uint32_t i) { return t.fields[i]; }

int32_t DynamicType(uint64_t vptr) {
  uint64_t a = vptr - t.bias;
  auto it = std::lower_bound(t.vtbls.begin(), t.vtbls.end(), a,
                             [](const Vtbl& v, uint64_t x) { return v.adr < x; });
  return it != t.vtbls.end() && it->adr == a ? it->type : -1;
}

Counts Sizes() {
  return {static_cast<int>(t.units.size()), static_cast<int>(t.procs.size()),
          static_cast<int>(t.vars.size()), static_cast<int>(t.types.size()),
          static_cast<int>(t.fields.size())};
}

}  // namespace MekDebugSym
