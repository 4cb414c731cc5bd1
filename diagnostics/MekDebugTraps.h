// The trap numbers: the number the fault handler gives each fault and the text the report's head
// writes for it, in one table that both read.
#pragma once

#include <signal.h>

#include <cstdint>

#include "MekBase.h"

namespace MekDebugTraps {

// The numbered checks: assertions below firstPre, then preconditions, postconditions, and from
// firstInvariant on invariants and other checks (every number without an entry below).
constexpr int32_t firstPre = 20, firstPost = 60, firstInvariant = 100;

enum : int32_t {
  obsolete = 125,
  notYet = 126,
  silentStop = 128,  // no report at all
  invalidWith = 129,
  invalidCase = 130,
  noReturn = 131,
  typeGuard = 132,
  impliedGuard = 133,
  outOfRange = 134,
  badIndex = MekBase::indexCheck,
  tooLong = 136,
  stackOverflow = 137,
  intOverflow = 138,
  intDivide = 139,
  realDivide = 140,
  realUnderflow = 141,
  realOverflow = 142,
  realInvalid = 143,
  notANumber = 144,
  interrupt = 200,
  nilRef = 201,
  illegalCode = 202,
  badRead = 203,
  badWrite = 204,
  badCall = 205,
  heapFull = 257,
  busError = 65537,
  addressError = 65538,
  fpuError = 65543,
  otherFpe = -8,  // a floating-point signal without an entry, as the uncaught signal 8
};
static_assert(badIndex == 135);

// How the head is written: "TRAP n  (text)"; the text alone; the text and the operation's
// codes; the text and the instruction's bytes; for an address near 0 the text, else `other`
// and the address.
enum class Head : uint8_t { check, text, withCodes, withBytes, nilOrAddress };

struct Trap {
  int32_t num;
  Head head;
  const char16_t* text;
  const char16_t* other = nullptr;
  int fpe = 0;  // the sub-code of the floating-point signal that gives this number, or 0
};

inline constexpr Trap traps[] = {
    {obsolete, Head::check, u"call of obsolete procedure"},
    {notYet, Head::check, u"not yet implemented"},
    {invalidWith, Head::text, u"nvalid WITH"},  // so, without its "i": the heads are fixed texts
    {invalidCase, Head::text, u"invalid CASE"},
    {noReturn, Head::text, u"function without RETURN"},
    {typeGuard, Head::text, u"type guard"},
    {impliedGuard, Head::text, u"implied type guard"},
    {outOfRange, Head::text, u"value out of range"},
    {badIndex, Head::text, u"index out of range"},
    {tooLong, Head::text, u"string too long"},
    {stackOverflow, Head::text, u"stack overflow"},
    {intOverflow, Head::text, u"integer overflow", nullptr, FPE_INTOVF},
    {intDivide, Head::text, u"division by zero", nullptr, FPE_INTDIV},
    {realDivide, Head::text, u"infinite real result", nullptr, FPE_FLTDIV},
    {realUnderflow, Head::text, u"real underflow", nullptr, FPE_FLTUND},
    {realOverflow, Head::text, u"real overflow", nullptr, FPE_FLTOVF},
    {realInvalid, Head::withCodes, u"undefined real result", nullptr, FPE_FLTINV},
    {notANumber, Head::text, u"not a number"},
    {interrupt, Head::text, u"keyboard interrupt"},
    {nilRef, Head::text, u"NIL dereference"},
    {illegalCode, Head::withBytes, u"illegal instruction: "},
    {badRead, Head::nilOrAddress, u"NIL dereference (read)", u"illegal memory read"},
    {badWrite, Head::nilOrAddress, u"NIL dereference (write)", u"illegal memory write"},
    {badCall, Head::nilOrAddress, u"NIL procedure call", u"illegal execution"},
    {heapFull, Head::text, u"out of memory"},
    {busError, Head::text, u"bus error"},
    {addressError, Head::text, u"address error"},
    {fpuError, Head::text, u"fpu error"},
};

// The entry of trap number num, or null (a numbered check, an uncaught signal, silentStop).
constexpr const Trap* Find(int32_t num) {
  for (const Trap& t : traps) {
    if (t.num == num) return &t;
  }
  return nullptr;
}

// The trap number of a floating-point signal with sub-code `code`.
constexpr int32_t FromFpe(int code) {
  for (const Trap& t : traps) {
    if (t.fpe != 0 && t.fpe == code) return t.num;
  }
  return otherFpe;
}

}  // namespace MekDebugTraps
