// A small interpreter of the call-frame information in .eh_frame: the image holding the code
// is found with dl_iterate_phdr (no allocation; its lock is recursive, so a fault inside the
// loader does not dead-lock), the FDE by the binary-search table of .eh_frame_hdr, and the
// rules are run up to the code address. Stack memory is read through the checked path.
#include "diagnostics/MekDebugUnwind.h"

#include <link.h>

#include <cstring>

#include "diagnostics/MekDebugLeb.h"
#include "diagnostics/MekDebugMem.h"

namespace MekDebugUnwind {

namespace {

using Byte = const uint8_t*;

using MekDebugLeb::SLeb;
using MekDebugLeb::ULeb;

template <class T>
T Raw(Byte& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

// A pointer in one of the DW_EH_PE encodings.
bool Encoded(Byte& p, uint8_t enc, uint64_t dataBase, uint64_t* out) {
  if (enc == 0xFF) return false;
  uint64_t base = 0;
  switch (enc & 0x70) {
    case 0x00:
      break;
    case 0x10:
      base = reinterpret_cast<uint64_t>(p);
      break;
    case 0x30:
      base = dataBase;
      break;
    default:
      return false;  // text- and function-relative do not occur on this platform
  }
  uint64_t v;
  switch (enc & 0x0F) {
    case 0x00:
      v = Raw<uint64_t>(p);
      break;
    case 0x01:
      v = ULeb(p);
      break;
    case 0x02:
      v = Raw<uint16_t>(p);
      break;
    case 0x03:
      v = Raw<uint32_t>(p);
      break;
    case 0x04:
      v = Raw<uint64_t>(p);
      break;
    case 0x09:
      v = static_cast<uint64_t>(SLeb(p));
      break;
    case 0x0A:
      v = static_cast<uint64_t>(static_cast<int64_t>(Raw<int16_t>(p)));
      break;
    case 0x0B:
      v = static_cast<uint64_t>(static_cast<int64_t>(Raw<int32_t>(p)));
      break;
    case 0x0C:
      v = Raw<uint64_t>(p);
      break;
    default:
      return false;
  }
  v += base;
  if (enc & 0x80) return MekDebugMem::Get(v, out);
  *out = v;
  return true;
}

// ---- finding the FDE ----

struct Lookup {
  uint64_t pc;
  Byte hdr;
};

int FindImage(dl_phdr_info* info, size_t, void* data) {
  auto* look = static_cast<Lookup*>(data);
  bool holds = false;
  Byte hdr = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    uint64_t lo = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && look->pc >= lo && look->pc < lo + ph.p_memsz) holds = true;
    if (ph.p_type == PT_GNU_EH_FRAME) hdr = reinterpret_cast<Byte>(lo);
  }
  if (!holds) return 0;
  look->hdr = hdr;
  return 1;
}

// The FDE whose range holds pc, from the sorted table of .eh_frame_hdr.
Byte FindFde(Byte hdr, uint64_t pc) {
  if (hdr[0] != 1) return nullptr;
  uint8_t frameEnc = hdr[1], countEnc = hdr[2], tableEnc = hdr[3];
  Byte p = hdr + 4;
  uint64_t frame, count;
  uint64_t base = reinterpret_cast<uint64_t>(hdr);
  if (!Encoded(p, frameEnc, base, &frame) || !Encoded(p, countEnc, base, &count)) return nullptr;
  if (tableEnc != 0x3B || count == 0) return nullptr;  // datarel sdata4 pairs
  const auto* table = reinterpret_cast<const int32_t*>(p);
  uint64_t lo = 0, hi = count;  // last entry with start <= pc
  while (hi - lo > 1) {
    uint64_t mid = (lo + hi) / 2;
    if (base + static_cast<int64_t>(table[2 * mid]) <= pc) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (base + static_cast<int64_t>(table[2 * lo]) > pc) return nullptr;
  return reinterpret_cast<Byte>(base + static_cast<int64_t>(table[2 * lo + 1]));
}

// ---- rules ----

enum RuleKind : uint8_t { same, undefined, offset, valOffset, reg, expr, valExpr };

struct Rule {
  RuleKind kind = same;
  int64_t n = 0;  // offset, or register number
  Byte e = nullptr;
  uint64_t len = 0;
};

struct State {
  Rule r[numRegs];
  int cfaReg = rsp;
  int64_t cfaOff = 8;
  Byte cfaExpr = nullptr;
  uint64_t cfaLen = 0;
};

struct Cie {
  uint64_t codeAlign = 1;
  int64_t dataAlign = -8;
  uint64_t ra = rip;
  uint8_t fdeEnc = 0;
  bool aug = false;
  Byte ins = nullptr, end = nullptr;
};

bool ParseCie(Byte c, Cie* cie) {
  uint64_t len = Raw<uint32_t>(c);
  if (len == 0xFFFFFFFF) len = Raw<uint64_t>(c);
  Byte end = c + len;
  if (Raw<uint32_t>(c) != 0) return false;
  uint8_t version = *c++;
  const char* aug = reinterpret_cast<const char*>(c);
  c += std::strlen(aug) + 1;
  if (aug[0] == 'e' && aug[1] == 'h') {
    c += 8;
    aug += 2;
  }
  cie->codeAlign = ULeb(c);
  cie->dataAlign = SLeb(c);
  cie->ra = version == 1 ? *c++ : ULeb(c);
  if (aug[0] == 'z') {
    cie->aug = true;
    uint64_t augLen = ULeb(c);
    Byte data = c;
    for (const char* a = aug + 1; *a != 0; ++a) {
      uint64_t ignored;
      if (*a == 'R') {
        cie->fdeEnc = *data++;
      } else if (*a == 'L') {
        ++data;
      } else if (*a == 'P') {
        uint8_t enc = *data++;
        if (!Encoded(data, enc, 0, &ignored)) return false;
      } else if (*a != 'S' && *a != 'B') {
        return false;
      }
    }
    c += augLen;
  } else if (aug[0] != 0) {
    return false;
  }
  cie->ins = c;
  cie->end = end;
  return true;
}

void SetRule(State& s, uint64_t regNo, Rule rule) {
  if (regNo < numRegs) s.r[regNo] = rule;
}

// Runs the instructions from p to end; rows advance from `loc` and stop beyond `pc`.
bool Run(Byte p, Byte end, const Cie& cie, uint64_t loc, uint64_t pc, State& s,
         const State& initial) {
  constexpr int depth = 8;
  State saved[depth];
  int numSaved = 0;
  auto Advance = [&](uint64_t delta) {
    loc += delta * cie.codeAlign;
    return loc <= pc;
  };
  while (p < end) {
    uint8_t op = *p++;
    uint64_t r, v;
    switch (op & 0xC0) {
      case 0x40:
        if (!Advance(op & 0x3F)) return true;
        continue;
      case 0x80:
        SetRule(s, op & 0x3F, {offset, static_cast<int64_t>(ULeb(p)) * cie.dataAlign});
        continue;
      case 0xC0:
        if ((op & 0x3F) < numRegs) s.r[op & 0x3F] = initial.r[op & 0x3F];
        continue;
    }
    switch (op) {
      case 0x00:
        break;
      case 0x01:
        if (!Encoded(p, cie.fdeEnc, 0, &v)) return false;
        loc = v;
        if (loc > pc) return true;
        break;
      case 0x02:
        if (!Advance(Raw<uint8_t>(p))) return true;
        break;
      case 0x03:
        if (!Advance(Raw<uint16_t>(p))) return true;
        break;
      case 0x04:
        if (!Advance(Raw<uint32_t>(p))) return true;
        break;
      case 0x05:
        r = ULeb(p);
        SetRule(s, r, {offset, static_cast<int64_t>(ULeb(p)) * cie.dataAlign});
        break;
      case 0x06:
        r = ULeb(p);
        if (r < numRegs) s.r[r] = initial.r[r];
        break;
      case 0x07:
        SetRule(s, ULeb(p), {undefined});
        break;
      case 0x08:
        SetRule(s, ULeb(p), {same});
        break;
      case 0x09:
        r = ULeb(p);
        SetRule(s, r, {reg, static_cast<int64_t>(ULeb(p))});
        break;
      case 0x0A:
        if (numSaved == depth) return false;
        saved[numSaved++] = s;
        break;
      case 0x0B:
        if (numSaved == 0) return false;
        s = saved[--numSaved];  // the CFA rule comes back with the registers' rules
        break;
      case 0x0C:
        s.cfaReg = static_cast<int>(ULeb(p));
        s.cfaOff = static_cast<int64_t>(ULeb(p));
        s.cfaExpr = nullptr;
        break;
      case 0x0D:
        s.cfaReg = static_cast<int>(ULeb(p));
        s.cfaExpr = nullptr;
        break;
      case 0x0E:
        s.cfaOff = static_cast<int64_t>(ULeb(p));
        break;
      case 0x0F:
        s.cfaLen = ULeb(p);
        s.cfaExpr = p;
        p += s.cfaLen;
        break;
      case 0x10:
      case 0x16: {
        r = ULeb(p);
        uint64_t len = ULeb(p);
        SetRule(s, r, {op == 0x10 ? expr : valExpr, 0, p, len});
        p += len;
        break;
      }
      case 0x11:
        r = ULeb(p);
        SetRule(s, r, {offset, SLeb(p) * cie.dataAlign});
        break;
      case 0x12:
        s.cfaReg = static_cast<int>(ULeb(p));
        s.cfaOff = SLeb(p) * cie.dataAlign;
        s.cfaExpr = nullptr;
        break;
      case 0x13:
        s.cfaOff = SLeb(p) * cie.dataAlign;
        break;
      case 0x14:
        r = ULeb(p);
        SetRule(s, r, {valOffset, static_cast<int64_t>(ULeb(p)) * cie.dataAlign});
        break;
      case 0x15:
        r = ULeb(p);
        SetRule(s, r, {valOffset, SLeb(p) * cie.dataAlign});
        break;
      case 0x2E:
        ULeb(p);
        break;
      case 0x2F:
        r = ULeb(p);
        SetRule(s, r, {offset, -static_cast<int64_t>(ULeb(p)) * cie.dataAlign});
        break;
      default:
        return false;
    }
  }
  return true;
}

// ---- DWARF expressions of the CFA and register rules ----

bool Eval(Byte p, uint64_t len, const Regs& regs, bool pushCfa, uint64_t cfa, uint64_t* out) {
  constexpr int cap = 64;
  uint64_t st[cap];
  int n = 0;
  if (pushCfa) st[n++] = cfa;
  Byte end = p + len;
  auto Reg = [&](uint64_t i, uint64_t* v) {
    if (i >= numRegs || !(regs.known >> i & 1)) return false;
    *v = regs.r[i];
    return true;
  };
  while (p < end) {
    uint8_t op = *p++;
    uint64_t a, b;
    if (n >= cap - 1) return false;
    if (op >= 0x30 && op <= 0x4F) {  // lit0 .. lit31
      st[n++] = op - 0x30;
      continue;
    }
    if (op >= 0x70 && op <= 0x8F) {  // breg0 .. breg31
      if (!Reg(op - 0x70, &a)) return false;
      st[n++] = a + static_cast<uint64_t>(SLeb(p));
      continue;
    }
    if (op >= 0x50 && op <= 0x6F) {  // reg0 .. reg31
      if (!Reg(op - 0x50, &a)) return false;
      st[n++] = a;
      continue;
    }
    switch (op) {
      case 0x08:
        st[n++] = Raw<uint8_t>(p);
        break;
      case 0x09:
        st[n++] = static_cast<uint64_t>(static_cast<int64_t>(Raw<int8_t>(p)));
        break;
      case 0x0A:
        st[n++] = Raw<uint16_t>(p);
        break;
      case 0x0B:
        st[n++] = static_cast<uint64_t>(static_cast<int64_t>(Raw<int16_t>(p)));
        break;
      case 0x0C:
        st[n++] = Raw<uint32_t>(p);
        break;
      case 0x0D:
        st[n++] = static_cast<uint64_t>(static_cast<int64_t>(Raw<int32_t>(p)));
        break;
      case 0x0E:
      case 0x0F:
        st[n++] = Raw<uint64_t>(p);
        break;
      case 0x10:
        st[n++] = ULeb(p);
        break;
      case 0x11:
        st[n++] = static_cast<uint64_t>(SLeb(p));
        break;
      case 0x12:
        if (n < 1) return false;
        st[n] = st[n - 1];
        ++n;
        break;
      case 0x13:
        if (n < 1) return false;
        --n;
        break;
      case 0x14:
        if (n < 2) return false;
        st[n] = st[n - 2];
        ++n;
        break;
      case 0x15: {
        uint8_t i = *p++;
        if (i >= n) return false;
        st[n] = st[n - 1 - i];
        ++n;
        break;
      }
      case 0x16:
        if (n < 2) return false;
        a = st[n - 1];
        st[n - 1] = st[n - 2];
        st[n - 2] = a;
        break;
      case 0x17:
        if (n < 3) return false;
        a = st[n - 1];
        st[n - 1] = st[n - 2];
        st[n - 2] = st[n - 3];
        st[n - 3] = a;
        break;
      case 0x06:
        if (n < 1 || !MekDebugMem::Get(st[n - 1], &st[n - 1])) return false;
        break;
      case 0x94: {
        uint8_t size = *p++;
        uint64_t v = 0;
        if (n < 1 || size > 8 || !MekDebugMem::Read(st[n - 1], &v, size)) return false;
        st[n - 1] = v;
        break;
      }
      case 0x19:
        if (n < 1) return false;
        if (static_cast<int64_t>(st[n - 1]) < 0) st[n - 1] = 0 - st[n - 1];
        break;
      case 0x1F:
        if (n < 1) return false;
        st[n - 1] = 0 - st[n - 1];
        break;
      case 0x20:
        if (n < 1) return false;
        st[n - 1] = ~st[n - 1];
        break;
      case 0x23:
        if (n < 1) return false;
        st[n - 1] += ULeb(p);
        break;
      case 0x2F: {
        int16_t skip = Raw<int16_t>(p);
        p += skip;
        break;
      }
      case 0x28: {
        int16_t skip = Raw<int16_t>(p);
        if (n < 1) return false;
        if (st[--n] != 0) p += skip;
        break;
      }
      case 0x96:
        break;
      default: {
        if (n < 2) return false;
        b = st[--n];
        a = st[n - 1];
        int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
        uint64_t r;
        switch (op) {
          case 0x1A:
            r = a & b;
            break;
          case 0x1B:
            if (sb == 0) return false;
            r = static_cast<uint64_t>(sa / sb);
            break;
          case 0x1C:
            r = a - b;
            break;
          case 0x1D:
            if (b == 0) return false;
            r = a % b;
            break;
          case 0x1E:
            r = a * b;
            break;
          case 0x21:
            r = a | b;
            break;
          case 0x22:
            r = a + b;
            break;
          case 0x24:
            r = b < 64 ? a << b : 0;
            break;
          case 0x25:
            r = b < 64 ? a >> b : 0;
            break;
          case 0x26:
            r = static_cast<uint64_t>(b < 64 ? sa >> b : sa >> 63);
            break;
          case 0x27:
            r = a ^ b;
            break;
          case 0x29:
            r = sa == sb;
            break;
          case 0x2A:
            r = sa >= sb;
            break;
          case 0x2B:
            r = sa > sb;
            break;
          case 0x2C:
            r = sa <= sb;
            break;
          case 0x2D:
            r = sa < sb;
            break;
          case 0x2E:
            r = sa != sb;
            break;
          default:
            return false;
        }
        st[n - 1] = r;
      }
    }
  }
  if (n < 1) return false;
  *out = st[n - 1];
  return true;
}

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
  Lookup look = {pc, nullptr};
  if (dl_iterate_phdr(FindImage, &look) == 0 || look.hdr == nullptr) return false;
  Byte fde = FindFde(look.hdr, pc);
  if (fde == nullptr) return false;
  Byte f = fde;
  uint64_t len = Raw<uint32_t>(f);
  if (len == 0xFFFFFFFF) len = Raw<uint64_t>(f);
  if (len == 0) return false;
  Byte end = f + len;
  Byte idField = f;
  uint32_t cieOff = Raw<uint32_t>(f);
  if (cieOff == 0) return false;  // a CIE, not an FDE
  Cie cie;
  if (!ParseCie(idField - cieOff, &cie)) return false;
  uint64_t begin, range;
  if (!Encoded(f, cie.fdeEnc, 0, &begin) || !Encoded(f, cie.fdeEnc & 0x0F, 0, &range)) {
    return false;
  }
  if (pc < begin || pc >= begin + range) return false;
  if (cie.aug) f += ULeb(f);
  State initial;
  if (!Run(cie.ins, cie.end, cie, 0, ~0ull, initial, initial)) return false;
  State s = initial;
  if (!Run(f, end, cie, begin, pc, s, initial)) return false;
  return Apply(s, cie, regs, cfa, caller);
}

}  // namespace MekDebugUnwind
