// The report itself: the head line of the trap, the frames with their variables, the closing
// line. Runs inside the fault handler: every value is read through the checked path, nothing
// is allocated, and text goes out through the log in pieces built in fixed buffers.
#include "MekDebugShow.h"

#include <cstring>

#include "Log.h"
#include "MekDebug.h"
#include "MekDebugMem.h"
#include "MekDebugTraps.h"

namespace MekDebug {

// Prints the trap report from the saved state in fault and faultRegs, which must be set
// beforehand. Trap rescans the mappings, writes the head line and calls ShowStack, which unwinds
// frame by frame; Frame names the procedure and hands its variables in scope to ShowVar. ShowVar
// resolves references, then sends records and arrays to ShowRecord and ShowArray, which come back
// to it one level deeper, and other kinds to Value. ShowStack also leaves in these two variables
// the stack slot and address through which system code returns into the program, or zeros when it
// finds no such place.
uint64_t returnSlot = 0, returnTo = 0;

using MekDebugMem::Get;
using MekDebugSym::Kind;
using MekDebugSym::Type;
using MekDebugSym::TypeAt;
namespace Unwind = MekDebugUnwind;

namespace {

// Keeps the report finite after runaway recursion.
constexpr int maxFrames = 100;
constexpr int maxLevel = 32;  // nesting of records and arrays shown

// Characters gathered for one log call.
class Text {
 public:
  // Pending characters go out when the object leaves scope, so a direct Log call made before that
  // would appear ahead of them.
  ~Text() { Flush(); }
  void Put(char16_t c) {
    if (n_ == cap) Flush();
    buf_[n_++] = c;
  }
  void Put(const char16_t* s) {
    while (*s != 0) Put(*s++);
  }
  void Flush() {
    if (n_ == 0) return;
    // The buffer has cap + 1 elements, so the terminator fits even when it is full.
    buf_[n_] = 0;
    Log::String(buf_);
    n_ = 0;
  }

 private:
  static constexpr int cap = 256;
  char16_t buf_[cap + 1];
  int n_ = 0;
};

// Picks the wording by the range of the number. The tests climb, each relying on the earlier ones
// having returned, so firstPre, firstPost and firstInvariant must stay in ascending order.
void Head(int32_t num, int64_t val) {
  namespace T = MekDebugTraps;
  auto Check = [&](const char16_t* what) {
    Log::String(u"TRAP ");
    WriteInt(num);
    if (what != nullptr) {
      Log::String(u"  (");
      Log::String(what);
      Log::String(u")");
    }
  };
  if (num < 0) {
    Log::String(u"Exception ");
    // The sign only marks an exception: -11 is printed as 11 in base 16, B.
    return Log::IntForm(-static_cast<int64_t>(num), 16, 0, u' ', true);
  }
  if (num < T::firstPre) return Check(nullptr);
  if (num < T::firstPost) return Check(u"precondition violated");
  if (num < T::firstInvariant) return Check(u"postcondition violated");
  const T::Trap* t = T::Find(num);
  // A number from firstInvariant upwards without a table entry counts as a failed invariant.
  if (t == nullptr) return Check(u"invariant violated");
  switch (t->head) {
    case T::Head::check:
      return Check(t->text);
    case T::Head::text:
      return Log::String(t->text);
    case T::Head::withCodes: {  // the low half and the high half of the value
      // A value of 0x00120034 gives 0x34 first and 0x12 second.
      int32_t v = static_cast<int32_t>(val);
      Log::String(t->text);
      Log::String(u" (");
      Log::IntForm(v & 0xFFFF, 16, 4, u'0', false);
      Log::String(u", ");
      Log::IntForm(v >> 16, 16, 3, u'0', false);
      return Log::String(u")");
    }
    case T::Head::withBytes:
      Log::String(t->text);
      return Log::IntForm(static_cast<uint32_t>(val), 16, 5, u'0', false);
    case T::Head::nilOrAddress:
      // Access through NIL faults at the offset of the field, so a small address, or one just
      // below zero, is reported as NIL. ShowPointer uses the same window.
      if (val >= -4 && val < 65536) return Log::String(t->text);
      Log::String(t->other);
      return OutAdr(static_cast<uint64_t>(val));
  }
}

// ---- values ----

bool CharAt(uint64_t adr, int base, int64_t i, uint32_t* c) {
  // Here base is the bytes per character, 1 or 2, and i counts characters, not bytes.
  if (base == 1) {
    uint8_t b;
    if (!Get(adr + static_cast<uint64_t>(i), &b)) return false;
    *c = b;
  } else {
    uint16_t w;
    if (!Get(adr + 2 * static_cast<uint64_t>(i), &w)) return false;
    *c = w;
  }
  return true;
}

void IllegalAddress(uint64_t x) {
  Log::String(u"Illegal address");
  WriteHex(static_cast<int64_t>(x));
}

// Loads a scalar into the low end of *raw. As the platform is little-endian, a value shorter than
// 8 bytes leaves the upper bytes zero; Signed extends the sign where it is needed.
bool BasicValue(uint64_t adr, const Type& ty, uint64_t* raw) {
  *raw = 0;
  uint32_t size = ty.size > 8 ? 8 : ty.size;
  return MekDebugMem::Read(adr, raw, size);
}

int64_t Signed(uint64_t raw, const Type& ty) {
  // For a signed one-byte 0xFF the shift is 56: the byte moves to the top and comes back as -1.
  if (ty.isUnsigned || ty.size >= 8) return static_cast<int64_t>(raw);
  int shift = 64 - 8 * static_cast<int>(ty.size);
  return static_cast<int64_t>(raw << shift) >> shift;
}

// Values within the range of a signed 32-bit number appear in decimal, others as two hexadecimal
// halves, high one first: 0x100000005 splits into 1 and 5.
void LongInt(int64_t v, bool isUnsigned) {
  bool fits =
      isUnsigned ? static_cast<uint64_t>(v) <= 0x7FFFFFFF : v >= -0x80000000ll && v <= 0x7FFFFFFF;
  if (fits) return WriteInt(v);
  uint64_t u = static_cast<uint64_t>(v);
  Log::IntForm(static_cast<int64_t>(u >> 32), 16, 8, u'0', false);
  WriteHex(static_cast<int64_t>(u & 0xFFFFFFFF));
}

void Value(uint64_t adr, const Type& ty) {
  uint64_t raw;
  if (!BasicValue(adr, ty, &raw)) return IllegalAddress(adr);
  switch (ty.kind) {
    case Kind::boolean:
      if (raw == 0) return Log::String(u"FALSE");
      if (raw == 1) return Log::String(u"TRUE");
      // A BOOLEAN byte other than 0 or 1 usually means uninitialised memory, so its value is shown
      // too.
      Log::String(u"Undefined");
      return WriteInt(static_cast<int64_t>(raw & 0xFF));
    case Kind::shortChar:
      return WriteString(adr, 1, 1, false, false);
    case Kind::character:
      WriteString(adr, 1, 2, false, true);
      // Beyond Latin-1 the code follows the character, in case the glyph cannot be displayed:
      // 0x416 adds 416X.
      if (raw >= 256) {
        Log::String(u"  ");
        WriteString(adr, 1, 2, false, false);
      }
      return;
    case Kind::byte:
    case Kind::shortInt:
    case Kind::integer:
      return WriteInt(Signed(raw, ty));
    case Kind::longInt:
      return LongInt(static_cast<int64_t>(raw), ty.isUnsigned);
    case Kind::shortReal: {
      float f;
      // The float occupies the low four bytes of raw; memcpy takes the bits over without
      // converting the number.
      std::memcpy(&f, &raw, sizeof f);
      return Log::Real(f);
    }
    case Kind::real: {
      double d;
      std::memcpy(&d, &raw, sizeof d);
      return Log::Real(d);
    }
    case Kind::set:
      return Log::Set(MekBase::Set(static_cast<uint32_t>(raw)));
    case Kind::pointer:
      return ShowPointer(raw, ty);
    case Kind::proc:
      return ShowProcVar(raw);
    default:
      return;
  }
}

void Fields(uint64_t adr, int level, int32_t type) {
  const Type& ty = TypeAt(type);
  for (int pass = 0; pass < 2; ++pass) {  // the base parts first, then the own fields
    for (uint32_t k = 0; k < ty.numFields; ++k) {
      const MekDebugSym::Field& f = MekDebugSym::FieldAt(ty.firstField + k);
      // The level is passed on unchanged, so inherited fields line up with the record's own.
      if (f.base && pass == 0) Fields(adr + f.offset, level, f.type);
      if (!f.base && pass == 1)
        ShowVar(MekDebugSym::Text(f.name), true, adr + f.offset, f.type, false, level);
    }
  }
}

// The element count of a dynamic array at adr: its first element, its end and the end of its
// storage, all three in one mapping where objects live (a vector not yet built holds junk).
bool DynLength(uint64_t adr, const Type& ty, uint64_t* start, int64_t* len) {
  uint64_t ptrs[3];
  *len = 0;
  if (!MekDebugMem::Read(adr, ptrs, sizeof ptrs)) return false;
  uint32_t esize = TypeAt(ty.elem).size;
  // Pointers 0x1000, 0x1010 and 0x1020 with 4-byte elements pass and give a length of 4. Unordered
  // pointers or a partial element mark junk, and *len stays 0.
  if (esize == 0 || ptrs[1] < ptrs[0] || ptrs[2] < ptrs[1] || (ptrs[1] - ptrs[0]) % esize != 0) {
    return false;
  }
  // The last byte is tested, not the end, because the end may already belong to the next mapping.
  // An empty array without storage has equal pointers and needs no mapping.
  if (ptrs[0] != ptrs[2] && !MekDebugMem::SameObjectRange(ptrs[0], ptrs[2] - 1)) return false;
  *start = ptrs[0];
  *len = static_cast<int64_t>((ptrs[1] - ptrs[0]) / esize);
  return true;
}

void CharArray(uint64_t adr, int64_t len, int base) {
  // Here n counts the characters up to and including the first zero, at most 32, and last is the
  // index of the final nonzero one in the whole array. For "ab" in an array of 10, n is 3, last is
  // 1 and m becomes 3, so one line is enough; a nonzero character left at index 5 makes m 7 and
  // brings a second line.
  int64_t n = 0, last = -1;
  bool high = false, zero = false;
  for (int64_t i = 0; i < len; ++i) {
    uint32_t c;
    // An unreadable character ends the count; what was read up to there is still shown.
    if (!CharAt(adr, base, i, &c)) break;
    if (!zero) {
      if (n < 32) ++n;
      if (c == 0) zero = true;
      if (c >= 256 && !zero) high = true;
    }
    if (c != 0) last = i;
  }
  int64_t m = last + 2 < len ? last + 2 : len;
  WriteString(adr, n, base, true, true);
  if (high || m > n) {
    Log::Ln();
    // The first line was cut at 32 characters, so the longer text is shown once more before the
    // version with codes.
    if (high && n == 32) {
      WriteString(adr, m, base, true, true);
      Log::Ln();
      Log::Ln();
    }
    WriteString(adr, m, base, false, false);
    if (m < len) Log::String(u", ..., 0X");
  }
}

// ---- frames ----

// A step where the image has no call-frame information: at the first frame an unreadable
// code address means a call just went there (a null procedure), else the frame pointer.
bool FallbackStep(const Unwind::Regs& cur, bool first, uint64_t* cfa, Unwind::Regs* caller) {
  uint64_t pc = cur.r[Unwind::rip], sp = cur.r[Unwind::rsp], fp = cur.r[Unwind::rbp];
  uint64_t ra, savedFp;
  *caller = cur;
  if (first && !MekDebugMem::Readable(pc, 1)) {
    // The call pushed its return address and nothing ran after it, so the address is still on top:
    // with sp at 0x7000 the CFA is 0x7008.
    if (!Get(sp, &ra)) return false;
    *cfa = sp + 8;
    caller->raSlot = sp;
  } else {
    // In a standard frame the saved rbp lies at fp and the return address 8 bytes above. A frame
    // pointer below sp or beyond the stack's top has been used for something else.
    if (fp < sp || fp >= fault.top || !Get(fp + 8, &ra) || !Get(fp, &savedFp)) return false;
    *cfa = fp + 16;
    caller->r[Unwind::rbp] = savedFp;
    caller->raSlot = fp + 8;
  }
  // On x86-64 the CFA is the caller's stack pointer after the return.
  caller->r[Unwind::rsp] = *cfa;
  caller->r[Unwind::rip] = ra;
  return true;
}

void Frame(uint64_t pc, uint64_t cfa, uint64_t fp) {
  const MekDebugSym::Proc* p = MekDebugSym::FindProc(pc);
  if (p == nullptr) {
    if (const MekDebugSym::Unit* u = MekDebugSym::FindUnit(pc)) {  // its code, no procedure
      Log::String(MekDebugSym::Text(u->name));
      Log::String(u".???");
      Log::Ln();
      return;
    }
    Log::String(u"<system> (pc=");
    WriteHex(static_cast<int64_t>(pc));
    Log::String(u", fp=");
    WriteHex(static_cast<int64_t>(fp));
    Log::String(u")");
    Log::Ln();
    return;
  }
  const MekDebugSym::Unit& u = MekDebugSym::UnitOf(*p);
  Log::String(MekDebugSym::Text(u.name));
  Log::Char(u'.');
  Log::String(MekDebugSym::Text(p->name));
  Log::Tab();
  Log::Char(u'[');
  WriteHex(static_cast<int64_t>(MekDebugSym::UnitOffset(u, pc)));
  Log::String(u"] ");
  int line = MekDebugSym::Line(*p, pc);
  if (line > 0) {
    Log::String(u"(pos:");
    Log::Int(line);
    Log::Char(u')');
  }
  for (uint32_t k = 0; k < p->numVars; ++k) {
    const MekDebugSym::Var& v = MekDebugSym::VarAt(p->firstVar + k);
    // Variables of blocks that do not cover this address are left out, as their slots may hold
    // something else.
    if (!MekDebugSym::InScope(v, pc)) continue;
    // The offset may be negative; the unsigned addition wraps, so -24 gives cfa - 24.
    uint64_t adr = v.place == MekDebugSym::Place::frame ? cfa + static_cast<uint64_t>(v.offset)
                                                        : MekDebugSym::FixedAddress(v);
    ShowVar(MekDebugSym::Text(v.name), true, adr, v.type, v.byRef, 0);
  }
  Log::Ln();
}

}  // namespace

// ---- the report's pieces ----

void WriteInt(int64_t n) { Log::IntForm(n, 10, 0, u' ', false); }

void WriteHex(int64_t n) { Log::IntForm(n, 16, 9, u'0', true); }

void OutAdr(uint64_t adr) {
  Log::String(u" (adr = ");
  WriteHex(static_cast<int64_t>(adr));
  Log::String(u")");
}

// Writes runs of printable characters in quotes and the rest as hexadecimal codes, separated by
// commas: a, b and 0x0D give "ab", 0DX. With zterm it stops at the first zero, without it zeros
// are shown as 0X. Without unicode, characters from 256 up become codes as well.
void WriteString(uint64_t adr, int64_t len, int base, bool zterm, bool unicode) {
  uint32_t c;
  if (zterm && (!CharAt(adr, base, 0, &c) || c == 0)) return Log::String(u"\"\"");
  Text out;
  bool quoted = false;
  for (int64_t i = 0; i < len; ++i) {
    if (!CharAt(adr, base, i, &c) || (zterm && c == 0)) break;
    bool printable = (c >= 32 && c <= 126) || (c >= 161 && c <= 255) || (unicode && c >= 256);
    if (printable) {
      if (!quoted) {
        if (i > 0) out.Put(u", ");
        out.Put(u'"');
        quoted = true;
      }
      out.Put(static_cast<char16_t>(c));
      continue;
    }
    if (quoted) {
      out.Put(u'"');
      quoted = false;
    }
    if (i > 0) out.Put(u", ");
    char16_t digits[8];
    int d = 0;
    do {
      digits[d++] = u"0123456789ABCDEF"[c % 16];
      c /= 16;
    } while (c != 0);
    // A number has to start with a decimal digit, or DX would read as a name.
    if (digits[d - 1] >= u'A') out.Put(u'0');
    while (d > 0) out.Put(digits[--d]);
    out.Put(u'X');
  }
  if (quoted) out.Put(u'"');
}

// The length counts for dynamic arrays, whose type does not hold it; -1 leaves it out. A type with
// a name of its own is written by that name and goes no deeper.
void WriteName(int32_t type, int64_t len) {
  const Type& ty = TypeAt(type);
  if (ty.name != MekDebugSym::noName) return Log::String(MekDebugSym::Text(ty.name));
  switch (ty.kind) {
    case Kind::unknown:
      return Log::String(u"Unknown");
    case Kind::boolean:
      return Log::String(u"BOOLEAN");
    case Kind::shortChar:
      return Log::String(u"SHORTCHAR");
    case Kind::character:
      return Log::String(u"CHAR");
    case Kind::byte:
      return Log::String(u"BYTE");
    case Kind::shortInt:
      return Log::String(u"SHORTINT");
    case Kind::integer:
      return Log::String(u"INTEGER");
    case Kind::longInt:
      return Log::String(u"LONGINT");
    case Kind::shortReal:
      return Log::String(u"SHORTREAL");
    case Kind::real:
      return Log::String(u"REAL");
    case Kind::set:
      return Log::String(u"SET");
    case Kind::pointer:
      return Log::String(u"POINTER");
    case Kind::proc:
      return Log::String(u"PROCEDURE");
    case Kind::ref:
      return WriteName(ty.elem, -1);
    case Kind::record:
      if (ty.module != MekDebugSym::noName) Log::String(MekDebugSym::Text(ty.module));
      return Log::String(ty.module != MekDebugSym::noName ? u".RECORD" : u"RECORD");
    case Kind::array:
    case Kind::dynArray: {
      Log::String(u"ARRAY");
      int64_t n = ty.kind == Kind::array ? ty.len : len;
      int32_t e = ty.elem;
      if (n >= 0) {
        Log::Char(u' ');
        WriteInt(n);
        // Unnamed inner arrays are folded into one list of lengths, so 3 rows of 4 integers read
        // ARRAY 3, 4 OF INTEGER; a named element type ends the folding.
        while (TypeAt(e).kind == Kind::array && TypeAt(e).name == MekDebugSym::noName) {
          Log::String(u", ");
          WriteInt(TypeAt(e).len);
          e = TypeAt(e).elem;
        }
      }
      Log::String(u" OF ");
      return WriteName(e, -1);
    }
  }
}

void ShowPointer(uint64_t x, const Type& type) {
  int64_t sx = static_cast<int64_t>(x);
  if (x == 0) return Log::String(u"NIL");
  // The window test comes first and catches NIL-like values; the probe then reads one byte, so a
  // stale pointer is reported instead of printed as valid.
  if ((sx >= -4 && sx < 65536) || !MekDebugMem::Readable(x, 1)) return IllegalAddress(x);
  Log::Char(u'[');
  WriteHex(sx);
  Log::Char(u']');
  // Readable memory may still be code or constants, where no object lives.
  if (type.objectPtr && !MekDebugMem::InObjectRange(x)) Log::String(u" Illegal pointer");
}

void ShowProcVar(uint64_t x) {
  if (x == 0) return Log::String(u"NIL");
  // This is an entry address, so it is looked up as it is, without the step back that ShowStack
  // makes for return addresses.
  const MekDebugSym::Proc* p = MekDebugSym::FindProc(x);
  if (p == nullptr) {
    const MekDebugSym::Unit* u = MekDebugSym::FindUnit(x);
    if (u == nullptr) return WriteHex(static_cast<int64_t>(x));
    return Log::String(MekDebugSym::Text(u->name));
  }
  Log::String(MekDebugSym::Text(MekDebugSym::UnitOf(*p).name));
  Log::Char(u'.');
  Log::String(MekDebugSym::Text(p->name));
}

void ShowRecord(uint64_t adr, int level, int32_t type) {
  WriteName(type, -1);
  Log::Tab();
  Fields(adr, level, type);
}

void ShowArray(uint64_t adr, int level, int32_t type, int64_t len) {
  const Type& ty = TypeAt(type);
  uint64_t start = adr;
  if (ty.kind == Kind::dynArray) {
    // If the three pointers do not hold together, len is 0 and start stays at adr, so the array
    // appears with length 0 and no elements.
    DynLength(adr, ty, &start, &len);
  } else {
    len = ty.len;
  }
  WriteName(type, len);
  Log::Tab();
  const Type& et = TypeAt(ty.elem);
  // One byte at the start is probed here; later elements are checked by their own reads.
  if (len > 0 && !MekDebugMem::Readable(start, 1)) return IllegalAddress(start);
  if (et.kind == Kind::shortChar || et.kind == Kind::character) {
    return CharArray(start, len, et.kind == Kind::shortChar ? 1 : 2);
  }
  int32_t inner = ty.elem;
  while (TypeAt(inner).kind == Kind::array || TypeAt(inner).kind == Kind::dynArray) {
    inner = TypeAt(inner).elem;
  }
  // Elements of unknown type have nothing to show, and a size of 0 would put them all at one
  // address.
  if (TypeAt(inner).kind == Kind::unknown || et.size == 0) return;
  for (int64_t i = 0; i < len; ++i) {
    // A 64-bit index has at most 19 digits, so brackets and terminator fit.
    char16_t name[24];
    int k = 0;
    name[k++] = u'[';
    char digits[24];
    int d = MekDebugMem::DecText(digits, i);
    for (int j = 0; j < d; ++j) name[k++] = static_cast<char16_t>(digits[j]);
    name[k++] = u']';
    name[k] = 0;
    ShowVar(name, false, start + static_cast<uint64_t>(i) * et.size, ty.elem, false, level);
  }
}

// Writes the indented name before touching memory, so a variable with a bad address still gets its
// line and the report goes on with the next one. Pointers are printed but not followed; only
// references and nested records or arrays lead deeper.
void ShowVar(const char16_t* name, bool dot, uint64_t adr, int32_t type, bool byRef, int level) {
  Log::Ln();
  Log::Tab();
  for (int i = 0; i < level; ++i) Log::String(u"  ");
  if (dot) Log::Char(u'.');
  Log::String(name);
  Log::Tab();
  if (level > maxLevel) return;          // references that lead round in a circle
  if (TypeAt(type).kind == Kind::ref) {  // a reference member: the same as a VAR parameter
    type = TypeAt(type).elem;
    byRef = true;
  }
  const Type* ty = &TypeAt(type);
  if (byRef) {
    uint64_t target;
    if (!Get(adr, &target)) return IllegalAddress(adr);
    if (target < 65536) {
      Log::Tab();
      return Log::String(u"NIL VARPAR");
    }
    // A type of size 0 probes no bytes and so passes.
    if (!MekDebugMem::Readable(target, ty->size > 0 ? 1 : 0)) {
      Log::Tab();
      return IllegalAddress(target);
    }
    adr = target;
    if (ty->kind == Kind::record && ty->polymorphic) {
      // Behind a reference the object may be an extension of the declared type. Its first word,
      // the vtable pointer, selects the actual type, so the extra fields show too; if it is not
      // recognised, the declared type stays.
      uint64_t vptr;
      int32_t dyn = Get(adr, &vptr) ? MekDebugSym::DynamicType(vptr) : -1;
      if (dyn >= 0) type = dyn;
      ty = &TypeAt(type);
    }
  }
  switch (ty->kind) {
    case Kind::record:
      return ShowRecord(adr, level + 1, type);
    case Kind::array:
    case Kind::dynArray:
      return ShowArray(adr, level + 1, type, 0);
    default:
      WriteName(type, -1);
      Log::Tab();
      return Value(adr, *ty);
  }
}

void ShowStack() {
  returnSlot = returnTo = 0;
  Unwind::Regs cur = faultRegs;
  uint64_t lowFp = 0, prevCfa = 0;
  for (int n = 0; n < maxFrames; ++n) {
    uint64_t pc = cur.r[Unwind::rip];
    // A return address can lie just past the end of a procedure whose last instruction is a call;
    // one byte back is still inside it. The first pc is the faulting instruction itself and is
    // used unchanged.
    uint64_t look = n == 0 ? pc : pc - 1;  // a caller's address inside its call instruction
    uint64_t cfa;
    Unwind::Regs caller;
    bool stepped = Unwind::Step(cur, look, &cfa, &caller);
    if (!stepped) {
      Unwind::Regs probe = cur;
      probe.r[Unwind::rip] = look;
      stepped = FallbackStep(probe, n == 0, &cfa, &caller);
    }
    // The frame is printed even when no step succeeded, with the CFA a standard frame would have:
    // rbp plus 16, above the saved rbp and the return address.
    Frame(look, stepped ? cfa : cur.r[Unwind::rbp] + 16, cur.r[Unwind::rbp]);
    if (!stepped) return;
    // Where the system code the fault interrupted returns into the program.
    if (returnSlot == 0 && caller.raSlot != 0 && MekDebugSym::FindProc(look) == nullptr &&
        MekDebugSym::FindProc(caller.r[Unwind::rip] - 1) != nullptr) {
      // The first such slot is kept; the test for zero above stops later frames from replacing it.
      returnSlot = caller.raSlot;
      returnTo = caller.r[Unwind::rip];
    }
    uint64_t fp = cfa - 16;  // where the frame pointer of a standard frame lies
    if (n == 0) lowFp = fp;
    // Callers lie at higher addresses, so a CFA that does not rise, or a frame outside the stack,
    // means the chain is damaged; stopping here prevents going round in it.
    if (fp < lowFp || fp >= fault.top || (n > 0 && cfa <= prevCfa)) return;
    prevCfa = cfa;
    cur = caller;
  }
}

void Trap() {
  // Has to precede every value: the pointer and dynamic array checks consult these ranges, and
  // mappings may have changed since an earlier scan.
  MekDebugMem::ScanMaps();
  Log::String(u"====== ");
  Head(fault.num, fault.val);
  Log::String(u" ======");
  Log::Ln();
  Log::Ln();
  ShowStack();
  Log::Ln();
  Log::String(u"==============");
  Log::Ln();
}

}  // namespace MekDebug
