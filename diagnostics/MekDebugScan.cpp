// The DIE scanner: compile unit headers, abbreviation tables, and one DIE at a time with the
// attributes the table builder looks at; every other attribute is skipped by its form.
#include "MekDebugScan.h"

#include <dwarf.h>

#include <cstring>

namespace MekDebugScan {

// Walks .debug_info unit by unit and DIE by DIE straight from the section bytes. Begin fetches the
// sections, NextCu decodes a unit header and attaches its abbreviation table, At gives a reader
// bounded by the unit, and Read and Skip then move that reader over siblings and subtrees. Table
// works out once per abbreviation offset how each kind of DIE is laid out, so Read can pass an
// uninteresting one with a single addition. Begin has to run first, and the Elf must stay open,
// because names in Raw point into its section data. A fault in a DIE clears `ok`, and Read refuses
// from then on.
Bytes Section(Elf* elf, const char* want) {
  size_t shstr;
  if (elf_getshdrstrndx(elf, &shstr) != 0) return {};
  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) continue;
    const char* name = elf_strptr(elf, shstr, sh.sh_name);
    if (name == nullptr || std::strcmp(name, want) != 0) continue;
    // Type 0 asks libelf to decompress the section within the descriptor, so the elf_getdata below
    // sees the plain bytes; a negative result means it could not.
    if ((sh.sh_flags & SHF_COMPRESSED) != 0 && elf_compress(scn, 0, 0) < 0) return {};
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (data == nullptr || data->d_buf == nullptr) return {};
    return {static_cast<const uint8_t*>(data->d_buf), data->d_size};
  }
  return {};
}

namespace {

// Keep this list in step with the switch in Read: a fixed-size attribute missing here is stepped
// over before that switch is reached.
bool Wanted(uint32_t name) {
  switch (name) {
    case DW_AT_sibling:
    case DW_AT_name:
    case DW_AT_low_pc:
    case DW_AT_ranges:
    case DW_AT_declaration:
    case DW_AT_specification:
    case DW_AT_abstract_origin:
    case DW_AT_export_symbols:
    case DW_AT_stmt_list:
    case DW_AT_str_offsets_base:
      return true;
    default:
      return false;
  }
}

// The size of a form whose size does not depend on its data, else -1.
int FormSize(uint32_t form, int addrSize, int offSize) {
  switch (form) {
    case DW_FORM_flag_present:
    // The constant stands in the abbreviation table, so the DIE itself spends no bytes on it.
    case DW_FORM_implicit_const:
      return 0;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      return 2;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      return 3;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_ref_sup4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
      return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
      return 8;
    case DW_FORM_data16:
      return 16;
    case DW_FORM_addr:
      return addrSize;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
      return offSize;
    default:
      // Strings, blocks and LEB128 numbers land here, and so does DW_FORM_ref_addr, whose size
      // depends on the unit's version; Form has to decode these to find where they end.
      return -1;
  }
}

}  // namespace

bool Scanner::Begin(Elf* elf) {
  info_ = Section(elf, ".debug_info");
  abbrev_ = Section(elf, ".debug_abbrev");
  str_ = Section(elf, ".debug_str");
  lineStr_ = Section(elf, ".debug_line_str");
  strOffs_ = Section(elf, ".debug_str_offsets");
  // The string sections may be missing: their Bytes then have n == 0 and names come out null.
  return info_.p != nullptr && abbrev_.p != nullptr;
}

const std::vector<Abbrev>* Scanner::Table(uint64_t off, int addrSize, int offSize) {
  uint64_t key =
      off * 16 + static_cast<uint64_t>(addrSize) + 8 * (offSize == 8);  // sizes shape the plan
  auto it = tables_.find(key);
  if (it != tables_.end()) return &it->second;
  // References into an unordered_map survive later insertions, which is why Cu::abbrevs may keep
  // pointing at a table while others are added.
  std::vector<Abbrev>& t = tables_[key];
  // The empty table stays cached, and Read then rejects every nonzero code looked up in it.
  if (off >= abbrev_.n) return &t;
  Reader r(abbrev_.p + off, abbrev_.p + abbrev_.n);
  while (r.ok && !r.AtEnd()) {
    uint64_t code = r.ULeb();
    // Zero ends the table. The upper bound matters because the vector is sized by the code, and a
    // damaged one could ask for an enormous table.
    if (code == 0 || code > 1000000) break;
    Abbrev a;
    a.tag = static_cast<uint32_t>(r.ULeb());
    a.children = r.Byte() != 0;
    // All tables share specs_, so an abbreviation keeps an index and a count; pointers would break
    // when push_back moves the storage.
    a.first = static_cast<uint32_t>(specs_.size());
    while (r.ok) {
      uint32_t name = static_cast<uint32_t>(r.ULeb());
      uint32_t form = static_cast<uint32_t>(r.ULeb());
      // The constant follows its form in the table and must be consumed here, or the next name and
      // form pair would be read from the wrong place.
      int64_t implicit = form == DW_FORM_implicit_const ? r.SLeb() : 0;
      if (name == 0 && form == 0) break;
      specs_.push_back({name, form, implicit, FormSize(form, addrSize, offSize), Wanted(name)});
    }
    a.num = static_cast<uint32_t>(specs_.size()) - a.first;
    a.skip = 0;
    for (uint32_t i = a.first; i < a.first + a.num && a.skip >= 0; ++i) {
      // With unwanted attributes of forms data1, ref4 and flag_present the sum goes 1, 5, 5, and
      // Read later skips 5 bytes at once. One wanted or variable-size attribute makes it -1 and
      // ends the loop.
      a.skip = specs_[i].wanted || specs_[i].size < 0 ? -1 : a.skip + specs_[i].size;
    }
    // The code is the index. Gaps between codes keep tag 0, which Read takes as an unknown code.
    if (t.size() <= code) t.resize(code + 1);
    t[code] = a;
  }
  return &t;
}

// Here off must be the start of a unit header; cu->end of one unit is the offset to pass for the
// next. False covers both the end of the section and a broken header.
bool Scanner::NextCu(uint64_t off, Cu* cu) {
  if (off >= info_.n) return false;
  Reader r(info_.p + off, info_.p + info_.n);
  uint64_t len = r.UnitLength(&cu->offSize);
  cu->off = off;
  if (!r.ok || len > r.Left()) return false;
  // The length counts from behind the length field: a unit at 0x100 with a 32-bit length of 0x50
  // has its reader at 0x104 and ends at 0x154.
  cu->end = static_cast<uint64_t>(r.p - info_.p) + len;
  // From here the header reads cannot run into the following unit.
  r.end = r.p + len;
  cu->version = static_cast<int>(r.Fixed(2));
  uint64_t abbrevOff;
  // Version 5 puts the unit type and address size before the abbreviation offset; earlier versions
  // store the offset first and have no type.
  if (cu->version >= 5) {
    uint64_t type = r.Fixed(1);
    cu->addrSize = static_cast<int>(r.Fixed(1));
    abbrevOff = r.Fixed(cu->offSize);
    // Skeleton and split units carry an 8-byte id, type units an 8-byte signature and an offset.
    // They are passed over so that cu->dies lands on the first DIE.
    if (type == DW_UT_skeleton || type == DW_UT_split_compile) r.Skip(8);
    if (type == DW_UT_type || type == DW_UT_split_type)
      r.Skip(8 + static_cast<uint64_t>(cu->offSize));
  } else {
    abbrevOff = r.Fixed(cu->offSize);
    cu->addrSize = static_cast<int>(r.Fixed(1));
  }
  if (!r.ok) return false;
  cu->dies = static_cast<uint64_t>(r.p - info_.p);
  cu->abbrevs = Table(abbrevOff, cu->addrSize, cu->offSize);
  // Zero means the base is not known yet; until the value read from the unit's own DIE is stored
  // here, indexed strings come out null.
  cu->strOffsets = 0;
  return true;
}

Reader Scanner::At(const Cu& cu, uint64_t off) const {
  if (off < cu.off || off >= cu.end) {
    Reader none(info_.p + cu.end, info_.p + cu.end);
    none.ok = false;
    return none;
  }
  return Reader(info_.p + off, info_.p + cu.end);
}

bool Scanner::Form(const Cu& cu, Reader& r, uint32_t form, int64_t implicit, uint64_t* v,
                   const char** s) {
  *v = 0;
  auto Str = [&](const Bytes& b, uint64_t off) {
    *s = off < b.n ? reinterpret_cast<const char*>(b.p + off) : nullptr;
  };
  auto Indexed = [&](uint64_t idx) {
    // With a base of 8, index 3 and 4-byte offsets the entry is at 20; it holds an offset into
    // .debug_str.
    uint64_t at = cu.strOffsets + idx * static_cast<uint64_t>(cu.offSize);
    if (cu.strOffsets == 0 || at + static_cast<uint64_t>(cu.offSize) > strOffs_.n) return;
    Reader q(strOffs_.p + at, strOffs_.p + strOffs_.n);
    Str(str_, q.Fixed(cu.offSize));
  };
  switch (form) {
    case DW_FORM_addr:
      *v = r.Fixed(cu.addrSize);
      break;
    case DW_FORM_block2:
      // The inner call reads the length and moves r first, then Skip passes that many bytes; the
      // other block forms work the same way.
      r.Skip(r.Fixed(2));
      break;
    case DW_FORM_block4:
      r.Skip(r.Fixed(4));
      break;
    case DW_FORM_data2:
      *v = r.Fixed(2);
      break;
    case DW_FORM_data4:
      *v = r.Fixed(4);
      break;
    case DW_FORM_data8:
      *v = r.Fixed(8);
      break;
    case DW_FORM_string:
      *s = r.Str();
      break;
    case DW_FORM_block:
    case DW_FORM_exprloc:
      r.Skip(r.ULeb());
      break;
    case DW_FORM_block1:
      r.Skip(r.Fixed(1));
      break;
    case DW_FORM_data1:
    case DW_FORM_flag:
      *v = r.Fixed(1);
      break;
    case DW_FORM_sdata:
      *v = static_cast<uint64_t>(r.SLeb());
      break;
    case DW_FORM_strp:
      Str(str_, r.Fixed(cu.offSize));
      break;
    case DW_FORM_line_strp:
      Str(lineStr_, r.Fixed(cu.offSize));
      break;
    case DW_FORM_udata:
      *v = r.ULeb();
      break;
    // Already relative to the section, so cu.off is not added. DWARF 2 stored it in the size of an
    // address, later versions in the size of an offset.
    case DW_FORM_ref_addr:
      *v = r.Fixed(cu.version <= 2 ? cu.addrSize : cu.offSize);
      break;
    case DW_FORM_ref1:
      *v = cu.off + r.Fixed(1);
      break;
    case DW_FORM_ref2:
      *v = cu.off + r.Fixed(2);
      break;
    case DW_FORM_ref4:
      *v = cu.off + r.Fixed(4);
      break;
    case DW_FORM_ref8:
      *v = cu.off + r.Fixed(8);
      break;
    case DW_FORM_ref_udata:
      *v = cu.off + r.ULeb();
      break;
    case DW_FORM_indirect: {
      uint32_t f = static_cast<uint32_t>(r.ULeb());
      // The real form stands in the DIE ahead of the value. Refusing a second indirection keeps
      // the recursion to one step.
      return f != DW_FORM_indirect && Form(cu, r, f, 0, v, s);
    }
    case DW_FORM_sec_offset:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
      *v = r.Fixed(cu.offSize);
      break;
    case DW_FORM_flag_present:
      *v = 1;
      break;
    case DW_FORM_strx:
    case DW_FORM_GNU_str_index:
      Indexed(r.ULeb());
      break;
    case DW_FORM_strx1:
      Indexed(r.Fixed(1));
      break;
    case DW_FORM_strx2:
      Indexed(r.Fixed(2));
      break;
    case DW_FORM_strx3:
      Indexed(r.Fixed(3));
      break;
    case DW_FORM_strx4:
      Indexed(r.Fixed(4));
      break;
    // These yield the bare index, not an address. That is enough for Read, which only notes that a
    // low_pc or ranges attribute is present.
    case DW_FORM_addrx:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
      *v = r.ULeb();
      break;
    case DW_FORM_addrx1:
      *v = r.Fixed(1);
      break;
    case DW_FORM_addrx2:
      *v = r.Fixed(2);
      break;
    case DW_FORM_addrx3:
      *v = r.Fixed(3);
      break;
    case DW_FORM_addrx4:
      *v = r.Fixed(4);
      break;
    case DW_FORM_ref_sup4:
      r.Skip(4);
      break;
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
      r.Skip(8);
      break;
    case DW_FORM_data16:
      r.Skip(16);
      break;
    case DW_FORM_implicit_const:
      *v = static_cast<uint64_t>(implicit);
      break;
    default:
      return false;
  }
  return r.ok;
}

// A false result with `ok` still set is a normal end: either the null entry closing a sibling
// list, which r has then passed, or the end of the unit.
bool Scanner::Read(const Cu& cu, Reader& r, Raw* d) {
  if (!ok || !r.ok || r.AtEnd()) return false;
  *d = Raw();
  d->off = static_cast<uint64_t>(r.p - info_.p);
  uint64_t code = r.ULeb();
  if (code == 0) return false;
  if (!r.ok || code >= cu.abbrevs->size() || (*cu.abbrevs)[code].tag == 0) return ok = false;
  const Abbrev& a = (*cu.abbrevs)[code];
  d->tag = a.tag;
  d->children = a.children;
  // Only off, tag and children are filled on this path; the other fields keep their defaults.
  if (a.skip >= 0) {
    r.Skip(static_cast<uint64_t>(a.skip));
    return r.ok || (ok = false);
  }
  for (uint32_t i = 0; i < a.num; ++i) {
    const AttrSpec& at = specs_[a.first + i];
    if (!at.wanted && at.size >= 0) {
      r.Skip(static_cast<uint64_t>(at.size));
      continue;
    }
    uint64_t v;
    const char* s = nullptr;
    // Unwanted attributes of variable size come through here too, just to move r past them.
    if (!Form(cu, r, at.form, at.implicit, &v, &s)) return ok = false;
    switch (at.name) {
      case DW_AT_sibling:
        d->sibling = v;
        break;
      case DW_AT_name:
        d->name = s;
        break;
      case DW_AT_low_pc:
      case DW_AT_ranges:
        d->code = true;
        break;
      case DW_AT_declaration:
        d->decl = v != 0;
        break;
      case DW_AT_specification:
        d->completes = v;
        break;
      case DW_AT_abstract_origin:
        d->origin = v;
        break;
      case DW_AT_export_symbols:
        d->exported = v != 0;
        break;
      case DW_AT_stmt_list:
        d->stmtList = v;
        break;
      case DW_AT_str_offsets_base:
        d->strOffsets = v;
        break;
      default:
        break;
    }
  }
  return r.ok || (ok = false);
}

bool Scanner::Skip(const Cu& cu, Reader& r, const Raw& d) {
  if (!d.children) return true;
  // A sibling offset must point forward and stay inside the unit, so a damaged one cannot send the
  // scan round in a loop; otherwise the children are walked.
  if (d.sibling > d.off && d.sibling < cu.end) {
    r.p = info_.p + d.sibling;
    return true;
  }
  Raw c;
  // Each child is read and its own subtree skipped, until the null entry ends the list; r must
  // stand directly behind the attributes of d when this starts.
  while (Read(cu, r, &c)) {
    if (!Skip(cu, r, c)) return false;
  }
  return ok;
}

}  // namespace MekDebugScan
