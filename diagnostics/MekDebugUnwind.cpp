// A small interpreter of the call-frame information in .eh_frame: the image holding the code
// is found with dl_iterate_phdr (no allocation; its lock is recursive, so a fault inside the
// loader does not dead-lock), the FDE by the binary-search table of .eh_frame_hdr, and the
// rules are run up to the code address. The tables are read inside the image's segments only;
// stack memory is read through the checked path.
//
// Why not libunwind: Debian's libunwind 1.6.2 (local unwinding, a cursor made from the signal's
// context with UNW_INIT_SIGNAL_FRAME, unw_step in place of Step, everything else of the walk
// unchanged) was run on the trap report's tests. It agreed with gdb and walked through faults in
// the C library and SDL, an interrupt inside malloc and a stack overflow on the alternate stack,
// but failed two tests:
// - a call through a null procedure (Frames.NullProcedureCall...): from pc 0 its fallback took
//   the wrong frame for the caller, so CallNil's `f` showed a stack word ("47F79D6D%16") instead
//   of NIL, and Main's frame was skipped;
// - a corrupted stack (Frames.CorruptedStack...): past the junk return address it made up one
//   more frame from the stack's contents ("<system> (pc=7FFD...BBF, fp=0)").
// Both cases are ones a crash report exists for, so the walk stays with this interpreter.
#include "MekDebugUnwind.h"

#include <dwarf.h>
#include <link.h>

#include <array>
#include <cstring>
#include <optional>

#include "MekDebugMem.h"
#include "MekDebugRead.h"

namespace MekDebugUnwind {

namespace {

using MekDebugRead::Reader;

uint64_t Adr(const uint8_t* p) { return reinterpret_cast<uint64_t>(p); }

// The two halves of a DW_EH_PE encoding: what the value is relative to, and its form.
constexpr uint8_t ehRelative = 0x70, ehForm = 0x0F;

// The opcodes of the call-frame instructions that carry an operand in their low six bits.
constexpr uint8_t cfaPrimary = 0xC0, cfaOperand = 0x3F;

// A pointer in one of the DW_EH_PE encodings.
bool Encoded(Reader& r, uint8_t enc, uint64_t dataBase, uint64_t* out) {
  if (enc == DW_EH_PE_omit) return false;
  uint64_t base = 0;
  switch (enc & ehRelative) {
    case DW_EH_PE_absptr:
      break;
    case DW_EH_PE_pcrel:
      base = Adr(r.p);
      break;
    case DW_EH_PE_datarel:
      base = dataBase;
      break;
    default:
      return false;  // text- and function-relative do not occur on this platform
  }
  uint64_t v;
  switch (enc & ehForm) {
    case DW_EH_PE_absptr:
    case DW_EH_PE_udata8:
    case DW_EH_PE_sdata8:
      v = r.Get<uint64_t>();
      break;
    case DW_EH_PE_uleb128:
      v = r.ULeb();
      break;
    case DW_EH_PE_udata2:
      v = r.Get<uint16_t>();
      break;
    case DW_EH_PE_udata4:
      v = r.Get<uint32_t>();
      break;
    case DW_EH_PE_sleb128:
      v = static_cast<uint64_t>(r.SLeb());
      break;
    case DW_EH_PE_sdata2:
      v = static_cast<uint64_t>(static_cast<int64_t>(r.Get<int16_t>()));
      break;
    case DW_EH_PE_sdata4:
      v = static_cast<uint64_t>(static_cast<int64_t>(r.Get<int32_t>()));
      break;
    default:
      return false;
  }
  if (!r.ok) return false;
  v += base;
  if (enc & DW_EH_PE_indirect) return MekDebugMem::Get(v, out);
  *out = v;
  return true;
}

// ---- finding the FDE ----

constexpr int maxSegments = 16;

struct Range {
  uint64_t lo = 0, hi = 0;
};

struct Lookup {
  uint64_t pc;
  Range hdr;                // .eh_frame_hdr
  Range segs[maxSegments];  // the image's loaded segments: the call-frame tables lie in one
  int numSegs = 0;
};

int FindImage(dl_phdr_info* info, size_t, void* data) {
  auto* look = static_cast<Lookup*>(data);
  bool holds = false;
  Lookup found = {look->pc, {}, {}, 0};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    Range seg = {info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
    if (ph.p_type == PT_LOAD) {
      if (look->pc >= seg.lo && look->pc < seg.hi) holds = true;
      if (found.numSegs < maxSegments) found.segs[found.numSegs++] = seg;
    }
    if (ph.p_type == PT_GNU_EH_FRAME) found.hdr = seg;
  }
  if (!holds) return 0;
  *look = found;
  return 1;
}

// A reader from adr to the end of the segment that holds it; failed when none does.
Reader InImage(const Lookup& look, uint64_t adr) {
  for (int i = 0; i < look.numSegs; ++i) {
    if (adr >= look.segs[i].lo && adr < look.segs[i].hi) {
      return Reader(reinterpret_cast<const uint8_t*>(adr),
                    reinterpret_cast<const uint8_t*>(look.segs[i].hi));
    }
  }
  Reader none;
  none.ok = false;
  return none;
}

// The FDE whose range holds pc, from the sorted table of .eh_frame_hdr.
bool FindFde(const Lookup& look, uint64_t* fde) {
  Reader r(reinterpret_cast<const uint8_t*>(look.hdr.lo),
           reinterpret_cast<const uint8_t*>(look.hdr.hi));
  uint64_t base = look.hdr.lo;
  uint8_t version = r.Byte(), frameEnc = r.Byte(), countEnc = r.Byte(), tableEnc = r.Byte();
  uint64_t frame, count;
  if (version != 1 || !Encoded(r, frameEnc, base, &frame) || !Encoded(r, countEnc, base, &count)) {
    return false;
  }
  if (tableEnc != (DW_EH_PE_datarel | DW_EH_PE_sdata4) || count == 0 || count > r.Left() / 8) {
    return false;  // pairs of 32-bit offsets from the table's start, all inside it
  }
  auto Entry = [&](uint64_t i, int k) {
    int32_t v;
    std::memcpy(&v, r.p + 8 * i + 4 * static_cast<uint64_t>(k), sizeof v);
    return base + static_cast<uint64_t>(static_cast<int64_t>(v));
  };
  uint64_t lo = 0, hi = count;  // last entry with start <= pc
  while (hi - lo > 1) {
    uint64_t mid = (lo + hi) / 2;
    if (Entry(mid, 0) <= look.pc) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (Entry(lo, 0) > look.pc) return false;
  *fde = Entry(lo, 1);
  return true;
}

// ---- rules ----

enum RuleKind : uint8_t { same, undefined, offset, valOffset, reg, expr, valExpr };

struct Rule {
  RuleKind kind = same;
  int64_t n = 0;  // offset, or register number
  const uint8_t* e = nullptr;
  uint64_t len = 0;
};

struct State {
  Rule r[numRegs];
  int cfaReg = rsp;
  int64_t cfaOff = 8;
  const uint8_t* cfaExpr = nullptr;
  uint64_t cfaLen = 0;
};

struct Cie {
  uint64_t codeAlign = 1;
  int64_t dataAlign = -8;
  uint64_t ra = rip;
  uint8_t fdeEnc = 0;
  bool aug = false;
  Reader ins;  // the initial instructions
};

// An entry of .eh_frame (a CIE or an FDE) at r: its length, then the reader of its contents
// from its id field on.
bool Entry(Reader& r, Reader* body) {
  int offSize;
  uint64_t len = r.UnitLength(&offSize);
  if (!r.ok || len == 0) return false;
  *body = r.Sub(len);
  return body->ok;
}

bool ParseCie(Reader c, Cie* cie) {
  Reader body;
  if (!Entry(c, &body) || body.Get<uint32_t>() != 0) return false;  // id 0: a CIE
  uint8_t version = body.Byte();
  const char* aug = body.Str();
  if (aug == nullptr) return false;
  if (aug[0] == 'e' && aug[1] == 'h') {
    body.Skip(8);
    aug += 2;
  }
  cie->codeAlign = body.ULeb();
  cie->dataAlign = body.SLeb();
  cie->ra = version == 1 ? body.Byte() : body.ULeb();
  if (aug[0] == 'z') {
    cie->aug = true;
    Reader data = body.Sub(body.ULeb());
    for (const char* a = aug + 1; *a != 0; ++a) {
      uint64_t ignored;
      if (*a == 'R') {
        cie->fdeEnc = data.Byte();
      } else if (*a == 'L') {
        data.Byte();
      } else if (*a == 'P') {
        uint8_t enc = data.Byte();
        if (!Encoded(data, enc, 0, &ignored)) return false;
      } else if (*a != 'S' && *a != 'B') {
        return false;
      }
    }
    if (!data.ok) return false;
  } else if (aug[0] != 0) {
    return false;
  }
  cie->ins = body;
  return body.ok;
}

void SetRule(State& s, uint64_t regNo, Rule rule) {
  if (regNo < numRegs) s.r[regNo] = rule;
}

// Runs the instructions of p; rows advance from `loc` and stop beyond `pc`.
bool Run(Reader p, const Cie& cie, uint64_t loc, uint64_t pc, State& s, const State& initial) {
  constexpr int depth = 8;
  State saved[depth];
  int numSaved = 0;
  auto Advance = [&](uint64_t delta) {
    loc += delta * cie.codeAlign;
    return loc <= pc;
  };
  auto Block = [&](uint64_t* len) {  // an expression operand: its bytes stay in the entry
    *len = p.ULeb();
    const uint8_t* e = p.p;
    p.Skip(*len);
    return e;
  };
  while (p.ok && !p.AtEnd()) {
    uint8_t op = p.Byte();
    uint64_t r, v;
    uint8_t low = op & cfaOperand;
    switch (op & cfaPrimary) {
      case DW_CFA_advance_loc:
        if (!Advance(low)) return true;
        continue;
      case DW_CFA_offset:
        SetRule(s, low, {offset, static_cast<int64_t>(p.ULeb()) * cie.dataAlign});
        continue;
      case DW_CFA_restore:
        if (low < numRegs) s.r[low] = initial.r[low];
        continue;
    }
    switch (op) {
      case DW_CFA_nop:
        break;
      case DW_CFA_set_loc:
        if (!Encoded(p, cie.fdeEnc, 0, &v)) return false;
        loc = v;
        if (loc > pc) return true;
        break;
      case DW_CFA_advance_loc1:
        if (!Advance(p.Get<uint8_t>())) return true;
        break;
      case DW_CFA_advance_loc2:
        if (!Advance(p.Get<uint16_t>())) return true;
        break;
      case DW_CFA_advance_loc4:
        if (!Advance(p.Get<uint32_t>())) return true;
        break;
      case DW_CFA_offset_extended:
        r = p.ULeb();
        SetRule(s, r, {offset, static_cast<int64_t>(p.ULeb()) * cie.dataAlign});
        break;
      case DW_CFA_restore_extended:
        r = p.ULeb();
        if (r < numRegs) s.r[r] = initial.r[r];
        break;
      case DW_CFA_undefined:
        SetRule(s, p.ULeb(), {undefined});
        break;
      case DW_CFA_same_value:
        SetRule(s, p.ULeb(), {same});
        break;
      case DW_CFA_register:
        r = p.ULeb();
        SetRule(s, r, {reg, static_cast<int64_t>(p.ULeb())});
        break;
      case DW_CFA_remember_state:
        if (numSaved == depth) return false;
        saved[numSaved++] = s;
        break;
      case DW_CFA_restore_state:
        if (numSaved == 0) return false;
        s = saved[--numSaved];  // the CFA rule comes back with the registers' rules
        break;
      case DW_CFA_def_cfa:
        s.cfaReg = static_cast<int>(p.ULeb());
        s.cfaOff = static_cast<int64_t>(p.ULeb());
        s.cfaExpr = nullptr;
        break;
      case DW_CFA_def_cfa_register:
        s.cfaReg = static_cast<int>(p.ULeb());
        s.cfaExpr = nullptr;
        break;
      case DW_CFA_def_cfa_offset:
        s.cfaOff = static_cast<int64_t>(p.ULeb());
        break;
      case DW_CFA_def_cfa_expression:
        s.cfaExpr = Block(&s.cfaLen);
        break;
      case DW_CFA_expression:
      case DW_CFA_val_expression: {
        r = p.ULeb();
        Rule rule = {op == DW_CFA_expression ? expr : valExpr};
        rule.e = Block(&rule.len);
        SetRule(s, r, rule);
        break;
      }
      case DW_CFA_offset_extended_sf:
        r = p.ULeb();
        SetRule(s, r, {offset, p.SLeb() * cie.dataAlign});
        break;
      case DW_CFA_def_cfa_sf:
        s.cfaReg = static_cast<int>(p.ULeb());
        s.cfaOff = p.SLeb() * cie.dataAlign;
        s.cfaExpr = nullptr;
        break;
      case DW_CFA_def_cfa_offset_sf:
        s.cfaOff = p.SLeb() * cie.dataAlign;
        break;
      case DW_CFA_val_offset:
        r = p.ULeb();
        SetRule(s, r, {valOffset, static_cast<int64_t>(p.ULeb()) * cie.dataAlign});
        break;
      case DW_CFA_val_offset_sf:
        r = p.ULeb();
        SetRule(s, r, {valOffset, p.SLeb() * cie.dataAlign});
        break;
      case DW_CFA_GNU_args_size:
        p.ULeb();
        break;
      case DW_CFA_GNU_negative_offset_extended:
        r = p.ULeb();
        SetRule(s, r, {offset, -static_cast<int64_t>(p.ULeb()) * cie.dataAlign});
        break;
      default:
        return false;
    }
  }
  return p.ok;
}

// ---- DWARF expressions of the CFA and register rules ----

// The operations that take the top one or two values (a, and b above it) and leave one in their
// place; none refuses the expression (a division that would fault, say).
using Value = std::optional<uint64_t>;

struct Arith {
  uint8_t op;
  int args;
  Value (*f)(uint64_t a, uint64_t b);
};

int64_t S(uint64_t v) { return static_cast<int64_t>(v); }

constexpr Arith arith[] = {
    {DW_OP_abs, 1, [](uint64_t a, uint64_t) -> Value { return S(a) < 0 ? 0 - a : a; }},
    {DW_OP_neg, 1, [](uint64_t a, uint64_t) -> Value { return 0 - a; }},
    {DW_OP_not, 1, [](uint64_t a, uint64_t) -> Value { return ~a; }},
    {DW_OP_and, 2, [](uint64_t a, uint64_t b) -> Value { return a & b; }},
    {DW_OP_or, 2, [](uint64_t a, uint64_t b) -> Value { return a | b; }},
    {DW_OP_xor, 2, [](uint64_t a, uint64_t b) -> Value { return a ^ b; }},
    {DW_OP_plus, 2, [](uint64_t a, uint64_t b) -> Value { return a + b; }},
    {DW_OP_minus, 2, [](uint64_t a, uint64_t b) -> Value { return a - b; }},
    {DW_OP_mul, 2, [](uint64_t a, uint64_t b) -> Value { return a * b; }},
    {DW_OP_div, 2,
     [](uint64_t a, uint64_t b) -> Value {
       // Both would raise the arithmetic signal inside the report.
       if (b == 0 || (S(a) == INT64_MIN && S(b) == -1)) return std::nullopt;
       return static_cast<uint64_t>(S(a) / S(b));
     }},
    {DW_OP_mod, 2,
     [](uint64_t a, uint64_t b) -> Value {
       if (b == 0) return std::nullopt;
       return a % b;
     }},
    {DW_OP_shl, 2, [](uint64_t a, uint64_t b) -> Value { return b < 64 ? a << b : 0; }},
    {DW_OP_shr, 2, [](uint64_t a, uint64_t b) -> Value { return b < 64 ? a >> b : 0; }},
    {DW_OP_shra, 2,
     [](uint64_t a, uint64_t b) -> Value {
       return static_cast<uint64_t>(S(a) >> (b < 64 ? b : 63));
     }},
    {DW_OP_eq, 2, [](uint64_t a, uint64_t b) -> Value { return S(a) == S(b); }},
    {DW_OP_ne, 2, [](uint64_t a, uint64_t b) -> Value { return S(a) != S(b); }},
    {DW_OP_lt, 2, [](uint64_t a, uint64_t b) -> Value { return S(a) < S(b); }},
    {DW_OP_le, 2, [](uint64_t a, uint64_t b) -> Value { return S(a) <= S(b); }},
    {DW_OP_gt, 2, [](uint64_t a, uint64_t b) -> Value { return S(a) > S(b); }},
    {DW_OP_ge, 2, [](uint64_t a, uint64_t b) -> Value { return S(a) >= S(b); }},
};

// The constants of fixed size: their operand's bytes and whether it is signed.
struct Const {
  uint8_t op;
  int size;
  bool isSigned;
};

constexpr Const consts[] = {
    {DW_OP_const1u, 1, false}, {DW_OP_const1s, 1, true},  {DW_OP_const2u, 2, false},
    {DW_OP_const2s, 2, true},  {DW_OP_const4u, 4, false}, {DW_OP_const4s, 4, true},
    {DW_OP_const8u, 8, false}, {DW_OP_const8s, 8, true},
};

// Each table by operation code, for one look-up per operation.
template <class T, size_t n>
constexpr std::array<const T*, 256> ByOp(const T (&table)[n]) {
  std::array<const T*, 256> r{};
  for (const T& x : table) r[x.op] = &x;
  return r;
}
constexpr auto arithOf = ByOp(arith);
constexpr auto constOf = ByOp(consts);

}  // namespace

bool Eval(const uint8_t* e, uint64_t len, const Regs& regs, bool pushCfa, uint64_t cfa,
          uint64_t* out) {
  constexpr int cap = 64;
  uint64_t st[cap];
  int n = 0;
  if (pushCfa) st[n++] = cfa;
  Reader p(e, len);
  auto Reg = [&](uint64_t i, uint64_t* v) {
    if (i >= numRegs || !(regs.known >> i & 1)) return false;
    *v = regs.r[i];
    return true;
  };
  auto Branch = [&](int16_t skip) {  // a jump must land inside the expression
    int64_t to = (p.p - e) + skip;
    if (to < 0 || static_cast<uint64_t>(to) > len) return false;
    p.p = e + to;
    return true;
  };
  while (p.ok && !p.AtEnd()) {
    uint8_t op = p.Byte();
    uint64_t a;
    if (n >= cap - 1) return false;
    if (const Arith* ar = arithOf[op]) {
      if (n < ar->args) return false;
      n -= ar->args;
      Value r = ar->f(st[n], ar->args == 2 ? st[n + 1] : 0);
      if (!r) return false;
      st[n++] = *r;
      continue;
    }
    if (const Const* c = constOf[op]) {
      uint64_t v = p.Fixed(c->size);
      int shift = 64 - 8 * c->size;
      st[n++] = c->isSigned ? static_cast<uint64_t>(S(v << shift) >> shift) : v;
      continue;
    }
    if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
      st[n++] = op - DW_OP_lit0;
      continue;
    }
    if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      if (!Reg(op - DW_OP_breg0, &a)) return false;
      st[n++] = a + static_cast<uint64_t>(p.SLeb());
      continue;
    }
    if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      if (!Reg(op - DW_OP_reg0, &a)) return false;
      st[n++] = a;
      continue;
    }
    switch (op) {
      case DW_OP_constu:
        st[n++] = p.ULeb();
        break;
      case DW_OP_consts:
        st[n++] = static_cast<uint64_t>(p.SLeb());
        break;
      case DW_OP_dup:
        if (n < 1) return false;
        st[n] = st[n - 1];
        ++n;
        break;
      case DW_OP_drop:
        if (n < 1) return false;
        --n;
        break;
      case DW_OP_over:
        if (n < 2) return false;
        st[n] = st[n - 2];
        ++n;
        break;
      case DW_OP_pick: {
        uint8_t i = p.Byte();
        if (i >= n) return false;
        st[n] = st[n - 1 - i];
        ++n;
        break;
      }
      case DW_OP_swap:
        if (n < 2) return false;
        a = st[n - 1];
        st[n - 1] = st[n - 2];
        st[n - 2] = a;
        break;
      case DW_OP_rot:
        if (n < 3) return false;
        a = st[n - 1];
        st[n - 1] = st[n - 2];
        st[n - 2] = st[n - 3];
        st[n - 3] = a;
        break;
      case DW_OP_deref:
        if (n < 1 || !MekDebugMem::Get(st[n - 1], &st[n - 1])) return false;
        break;
      case DW_OP_deref_size: {
        uint8_t size = p.Byte();
        uint64_t v = 0;
        if (n < 1 || size > 8 || !MekDebugMem::Read(st[n - 1], &v, size)) return false;
        st[n - 1] = v;
        break;
      }
      case DW_OP_plus_uconst:
        if (n < 1) return false;
        st[n - 1] += p.ULeb();
        break;
      case DW_OP_skip:
        if (!Branch(p.Get<int16_t>())) return false;
        break;
      case DW_OP_bra: {
        int16_t skip = p.Get<int16_t>();
        if (n < 1) return false;
        if (st[--n] != 0 && !Branch(skip)) return false;
        break;
      }
      case DW_OP_nop:
        break;
      default:
        return false;
    }
  }
  if (!p.ok || n < 1) return false;
  *out = st[n - 1];
  return true;
}

namespace {

bool Apply(const State& s, const Cie& cie, const Regs& regs, uint64_t* cfa, Regs* caller) {
  if (s.cfaExpr != nullptr) {
    if (!Eval(s.cfaExpr, s.cfaLen, regs, false, 0, cfa)) return false;
  } else {
    if (s.cfaReg < 0 || s.cfaReg >= numRegs || !(regs.known >> s.cfaReg & 1)) return false;
    *cfa = regs.r[s.cfaReg] + static_cast<uint64_t>(s.cfaOff);
  }
  *caller = regs;
  caller->r[rsp] = *cfa;
  caller->known |= 1u << rsp;
  caller->raSlot = 0;
  for (int i = 0; i < numRegs; ++i) {
    const Rule& rule = s.r[i];
    uint64_t v = 0, adr;
    switch (rule.kind) {
      case same:
        continue;
      case undefined:
        caller->known &= ~(1u << i);
        continue;
      case offset:
        adr = *cfa + static_cast<uint64_t>(rule.n);
        if (!MekDebugMem::Get(adr, &v)) return false;
        if (static_cast<uint64_t>(i) == cie.ra) caller->raSlot = adr;
        break;
      case valOffset:
        v = *cfa + static_cast<uint64_t>(rule.n);
        break;
      case reg:
        if (rule.n < 0 || rule.n >= numRegs || !(regs.known >> rule.n & 1)) return false;
        v = regs.r[rule.n];
        break;
      case expr:
        if (!Eval(rule.e, rule.len, regs, true, *cfa, &adr) || !MekDebugMem::Get(adr, &v)) {
          return false;
        }
        if (static_cast<uint64_t>(i) == cie.ra) caller->raSlot = adr;
        break;
      case valExpr:
        if (!Eval(rule.e, rule.len, regs, true, *cfa, &v)) return false;
        break;
    }
    caller->r[i] = v;
    caller->known |= 1u << i;
  }
  // The return address column gives the caller's code address; undefined ends the chain.
  if (cie.ra >= numRegs || s.r[cie.ra].kind == same || s.r[cie.ra].kind == undefined) return false;
  caller->r[rip] = caller->r[cie.ra];
  caller->known |= 1u << rip;
  return true;
}

}  // namespace

bool Step(const Regs& regs, uint64_t pc, uint64_t* cfa, Regs* caller) {
  Lookup look = {pc, {}, {}, 0};
  uint64_t fdeAdr;
  if (dl_iterate_phdr(FindImage, &look) == 0 || look.hdr.lo == 0) return false;
  if (!FindFde(look, &fdeAdr)) return false;
  Reader at = InImage(look, fdeAdr);
  Reader f;
  if (!at.ok || !Entry(at, &f)) return false;
  const uint8_t* idField = f.p;
  uint32_t cieOff = f.Get<uint32_t>();
  if (!f.ok || cieOff == 0) return false;  // a CIE, not an FDE
  Cie cie;
  if (!ParseCie(InImage(look, Adr(idField) - cieOff), &cie)) return false;
  uint64_t begin, range;
  if (!Encoded(f, cie.fdeEnc, 0, &begin) || !Encoded(f, cie.fdeEnc & ehForm, 0, &range)) {
    return false;
  }
  if (pc < begin || pc >= begin + range) return false;
  if (cie.aug) f.Skip(f.ULeb());
  State initial;
  if (!Run(cie.ins, cie, 0, ~0ull, initial, initial)) return false;
  State s = initial;
  if (!Run(f, cie, begin, pc, s, initial)) return false;
  return Apply(s, cie, regs, cfa, caller);
}

}  // namespace MekDebugUnwind
