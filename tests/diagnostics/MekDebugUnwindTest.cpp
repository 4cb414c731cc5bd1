// The DWARF expression evaluator of the call-frame rules, fed expressions directly: what each
// operation leaves on the stack, and that an expression it cannot evaluate safely (too few
// values, a jump out of it, unknown registers or operations, a division that would fault) is
// refused, never evaluated.
#include <dwarf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MekDebugMem.h"
#include "MekDebugUnwind.h"

namespace {

using Expr = std::vector<uint8_t>;
using MekDebugUnwind::Regs;

// An expression that pushes v as a signed LEB128 constant.
Expr Const(int64_t v) {
  // Emits seven bits at a time, lowest first, with the top bit of a byte meaning that more follow.
  // It may stop only when the rest is pure sign and bit 6 of the last byte agrees with it, since
  // the decoder extends the sign from that bit. So -5 is the one byte 7B, but 64 needs C0 00: 40
  // alone would read as -64.
  Expr e = {DW_OP_consts};
  for (bool more = true; more;) {
    uint8_t b = v & 0x7F;
    v >>= 7;
    more = !((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40)));
    e.push_back(more ? b | 0x80 : b);
  }
  return e;
}

// The pieces one after the other.
Expr Cat(std::initializer_list<Expr> parts) {
  // Lets rows mix encoded constants with raw operation bytes; a braced `{op}` is an expression of
  // one byte.
  Expr e;
  for (const Expr& p : parts) e.insert(e.end(), p.begin(), p.end());
  return e;
}

// a OP b for a binary operation.
Expr Binary(int64_t a, int64_t b, uint8_t op) { return Cat({Const(a), Const(b), {op}}); }

// Each register holds 1000 plus its number, so a read of the wrong one shows in the result:
// `breg7` plus 8 must give 1015.
Regs SomeRegs() {
  Regs r = {};
  for (int i = 0; i < MekDebugUnwind::numRegs; ++i) r.r[i] = 1000 + static_cast<uint64_t>(i);
  // One bit per register, all set. The shift needs `numRegs` to stay below 32.
  r.known = (1u << MekDebugUnwind::numRegs) - 1;
  return r;
}

struct Case {
  const char* what;
  Expr expr;
  int64_t want;
};

// With `pushCfa`, `cfa` is on the stack before the first operation runs. Failed rows do not stop
// the loop, so one run reports them all.
void ExpectValues(const std::vector<Case>& cases, bool pushCfa = false, uint64_t cfa = 0) {
  Regs regs = SomeRegs();
  for (const Case& c : cases) {
    uint64_t got = 0;
    EXPECT_TRUE(MekDebugUnwind::Eval(c.expr.data(), c.expr.size(), regs, pushCfa, cfa, &got))
        << c.what << ": refused";
    // The evaluator yields 64 unsigned bits; the cast lets rows state negative results directly.
    EXPECT_EQ(static_cast<int64_t>(got), c.want) << c.what;
  }
}

void ExpectRefused(const std::vector<std::pair<const char*, Expr>>& cases) {
  Regs regs = SomeRegs();
  // The value 1003 stays in `rbx` but its bit is cleared, so the `breg3` row must be refused
  // because of `known`, not because of what the register contains.
  regs.known &= ~(1u << MekDebugUnwind::rbx);
  for (const auto& [what, expr] : cases) {
    uint64_t got = 0xABCD;
    EXPECT_FALSE(MekDebugUnwind::Eval(expr.data(), expr.size(), regs, false, 0, &got))
        << what << ": evaluated to " << static_cast<int64_t>(got);
  }
}

// The value pushed first is the left operand: 5 minus 7 is -2. Division is signed while `mod` is
// unsigned, so INT64_MIN mod -1 is 2^63 mod (2^64 - 1), which is 2^63 again. Shift counts of 64
// and more are undefined in C++, yet must give 0 here, or all sign bits for `shra`.
TEST(Eval, BinaryOperationsTakeTheTopTwoValuesInOrder) {
  ExpectValues({
      {"7 and 12", Binary(7, 12, DW_OP_and), 4},
      {"7 or 12", Binary(7, 12, DW_OP_or), 15},
      {"7 xor 12", Binary(7, 12, DW_OP_xor), 11},
      {"5 plus 7", Binary(5, 7, DW_OP_plus), 12},
      {"5 minus 7", Binary(5, 7, DW_OP_minus), -2},
      {"-6 mul 7", Binary(-6, 7, DW_OP_mul), -42},
      {"-7 div 2 rounds towards zero", Binary(-7, 2, DW_OP_div), -3},
      {"7 div -2", Binary(7, -2, DW_OP_div), -3},
      {"INT64_MIN div 1", Binary(INT64_MIN, 1, DW_OP_div), INT64_MIN},
      {"INT64_MIN div -2", Binary(INT64_MIN, -2, DW_OP_div), INT64_C(1) << 62},
      {"INT64_MIN mod -1 is unsigned", Binary(INT64_MIN, -1, DW_OP_mod), INT64_MIN},
      {"17 mod 5", Binary(17, 5, DW_OP_mod), 2},
      {"-1 mod 10 is unsigned", Binary(-1, 10, DW_OP_mod), 5},  // 2^64 - 1 = 5 mod 10
      {"1 shl 63", Binary(1, 63, DW_OP_shl), INT64_MIN},
      {"1 shl 64", Binary(1, 64, DW_OP_shl), 0},
      {"-16 shr 60", Binary(-16, 60, DW_OP_shr), 15},
      {"-16 shr 64", Binary(-16, 64, DW_OP_shr), 0},
      {"-16 shra 2", Binary(-16, 2, DW_OP_shra), -4},
      {"-16 shra 200", Binary(-16, 200, DW_OP_shra), -1},
      {"16 shra 200", Binary(16, 200, DW_OP_shra), 0},
  });
}

// Read as unsigned, -1 would be the largest value, and "-1 lt 1" would give 0.
TEST(Eval, ComparisonsAreSignedAndGiveZeroOrOne) {
  ExpectValues({
      {"-1 lt 1", Binary(-1, 1, DW_OP_lt), 1},
      {"1 lt -1", Binary(1, -1, DW_OP_lt), 0},
      {"2 le 2", Binary(2, 2, DW_OP_le), 1},
      {"-1 gt 1", Binary(-1, 1, DW_OP_gt), 0},
      {"3 ge 3", Binary(3, 3, DW_OP_ge), 1},
      {"-3 ge 3", Binary(-3, 3, DW_OP_ge), 0},
      {"4 eq 4", Binary(4, 4, DW_OP_eq), 1},
      {"4 eq 5", Binary(4, 5, DW_OP_eq), 0},
      {"4 ne 5", Binary(4, 5, DW_OP_ne), 1},
  });
}

TEST(Eval, UnaryStackAndConstantOperations) {
  // Eight different bytes, so both the order and the number of bytes read can be told from the
  // result: all eight give 0x8877665544332211, two give 0x2211.
  uint8_t cell[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  MekDebugMem::Start();
  int64_t at = static_cast<int64_t>(reinterpret_cast<uintptr_t>(cell));
  // Jump distances are two bytes, low byte first, counted from the end of the operand: a distance
  // of 1 steps over `lit5` alone, so the taken branch ends with 6. `rot` moves the top value to
  // third place: 1, 2, 3 becomes 3, 1, 2, and two drops leave 3. `pick` counts from 0 at the top,
  // so 2 finds the 1.
  ExpectValues({
      {"abs -5", Cat({Const(-5), {DW_OP_abs}}), 5},
      {"neg 5", Cat({Const(5), {DW_OP_neg}}), -5},
      {"not 0", Cat({Const(0), {DW_OP_not}}), -1},
      {"lit31", {DW_OP_lit31}, 31},
      {"const1s", {DW_OP_const1s, 0xFE}, -2},
      {"const2u", {DW_OP_const2u, 0x34, 0x12}, 0x1234},
      {"const4s", {DW_OP_const4s, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {"constu 300", {DW_OP_constu, 0xAC, 0x02}, 300},
      {"plus_uconst", {DW_OP_lit2, DW_OP_plus_uconst, 0x05}, 7},
      {"dup", {DW_OP_lit3, DW_OP_dup, DW_OP_plus}, 6},
      {"drop", {DW_OP_lit3, DW_OP_lit4, DW_OP_drop}, 3},
      {"over", {DW_OP_lit3, DW_OP_lit4, DW_OP_over}, 3},
      {"pick 2", {DW_OP_lit1, DW_OP_lit2, DW_OP_lit3, DW_OP_pick, 2}, 1},
      {"swap", {DW_OP_lit9, DW_OP_lit1, DW_OP_swap, DW_OP_minus}, -8},
      {"rot", {DW_OP_lit1, DW_OP_lit2, DW_OP_lit3, DW_OP_rot, DW_OP_drop, DW_OP_drop}, 3},
      {"breg7 + 8 (rsp)", {DW_OP_breg7, 0x08}, 1015},
      {"reg6 (rbp)", {DW_OP_reg6}, 1006},
      {"deref", Cat({Const(at), {DW_OP_deref}}), static_cast<int64_t>(0x8877665544332211)},
      {"deref_size 2", Cat({Const(at), {DW_OP_deref_size, 2}}), 0x2211},
      {"bra taken", {DW_OP_lit1, DW_OP_bra, 0x01, 0x00, DW_OP_lit5, DW_OP_lit6}, 6},
      {"bra not taken", {DW_OP_lit0, DW_OP_bra, 0x01, 0x00, DW_OP_lit5}, 5},
      {"skip", {DW_OP_lit7, DW_OP_skip, 0x01, 0x00, DW_OP_lit5}, 7},
  });
  // 100 - 8 = 92. Without the pushed value `minus` would have a single operand and the expression
  // would be refused.
  ExpectValues({{"the frame's CFA comes first", {DW_OP_lit8, DW_OP_minus}, 92}}, true, 100);
}

// The backward jump is F0 FF, or -16, from offset 3. The forward one is taken because `lit1` is
// not zero, and goes 16 bytes beyond a four-byte expression. INT64_MIN div -1 would be 2^63, one
// more than an int64_t holds, and the processor's signed division faults on it just as on a zero
// divisor.
TEST(Eval, MalformedExpressionsAreRefused) {
  ExpectRefused({
      {"empty", {}},
      {"a binary operation on one value", {DW_OP_lit1, DW_OP_plus}},
      {"a unary operation on none", {DW_OP_neg}},
      {"pick beyond the stack", {DW_OP_lit1, DW_OP_pick, 1}},
      {"rot of two", {DW_OP_lit1, DW_OP_lit2, DW_OP_rot}},
      {"an operand cut short", {DW_OP_const4u, 0x01, 0x02}},
      {"a jump before the start", {DW_OP_skip, 0xF0, 0xFF}},
      {"a jump past the end", {DW_OP_lit1, DW_OP_bra, 0x10, 0x00}},
      {"an unknown register", {DW_OP_breg31, 0x00}},
      {"a register without a value", {DW_OP_breg3, 0x00}},
      {"an unknown operation", {DW_OP_lit1, 0xFF}},
      {"an unreadable address", {DW_OP_lit0, DW_OP_deref}},
      {"deref_size of more than 8", {DW_OP_lit0, DW_OP_deref_size, 9}},
      {"more values than the stack holds", Expr(100, DW_OP_lit1)},
      {"div by zero", Binary(7, 0, DW_OP_div)},
      {"mod by zero", Binary(7, 0, DW_OP_mod)},
      {"INT64_MIN div -1, whose quotient does not fit", Binary(INT64_MIN, -1, DW_OP_div)},
  });
}

}  // namespace
