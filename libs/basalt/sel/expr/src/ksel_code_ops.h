// The opcodes of the selection code and the names the code printer shows,
// shared by the compiler and the evaluator.
#pragma once

#include "ktxt.h"

#include <stdint.h>

namespace ksel_internal {

// Numbers the operations of the stack code and packs them into words. An Op value serves twice: as
// the low byte of a code word and as the index of its text in OpName, so the values run without
// gaps and kOpCount closes them. Word joins an opcode to its operand, and the constants below give
// the widths that the compiler checks before it calls Word. An operation added here also needs its
// text in OpName and, where its net stack effect is not zero, its case in the compiler's
// StackEffect.
enum Op : uint32_t {
  kHalt = 0,
  kPushString = 1,
  kPushNumber = 2,
  kPushDouble = 3,
  kPushStringConstant = 4,
  kPushNumberConstant = 5,
  kJump = 6,
  kJumpFalse = 7,
  kJumpTrue = 8,
  kAdd = 9,
  kSubtract = 10,
  kMultiply = 11,
  kDivide = 12,
  kAnd = 13,
  kOr = 14,
  kNot = 15,
  kGreater = 16,
  kLess = 17,
  kGreaterEqual = 18,
  kLessEqual = 19,
  kEqual = 20,
  kNotEqual = 21,
  kStringEqual = 22,
  kStringNotEqual = 23,
  kInt = 24,
  kMod = 25,
  kEven = 26,
  kOdd = 27,
  kMax = 28,
  kMin = 29,
  kAbs = 30,
  kContains = 31,
  kBetween = 32,
  kStringBetween = 33,
  kFormat = 34,
  kRow = 35,
  kConcat = 36,
  kSin = 37,
  kCos = 38,
  kTan = 39,
  kAsin = 40,
  kAcos = 41,
  kAtan = 42,
  kLn = 43,
  kLog = 44,
  kSqrt = 45,
  kPower = 46,
  kNegPower = 47,
  kDd = 48,
  kUppercase = 49,
  kLowercase = 50,
  kOpCount = 51
};

// The code printer's name of an opcode ("unkown operation" for any other).
inline const char *OpName(uint32_t op) {
  // The texts stand in the order of Op. A list that is too short still compiles and leaves null
  // pointers at its end, and two swapped entries go unnoticed. The compiler puts these texts into
  // its error messages too. That is why kEqual and kStringEqual, or kAdd and kConcat, share one:
  // the user wrote the same operator for both.
  static const char *const kNames[kOpCount] = {"halt",
                                               "push_string",
                                               "push_number",
                                               "push_double",
                                               "push_string_constant",
                                               "push_number_constant",
                                               "jmp",
                                               "jmp false",
                                               "jmp true",
                                               "+",
                                               "-",
                                               "*",
                                               "/",
                                               "and",
                                               "or",
                                               "not",
                                               ">",
                                               "<",
                                               ">=",
                                               "<=",
                                               "==",
                                               "!=",
                                               "==",
                                               "!=",
                                               "int()",
                                               "mod()",
                                               "even()",
                                               "odd()",
                                               "max()",
                                               "min()",
                                               "abs()",
                                               "contains",
                                               "between",
                                               "string between",
                                               "format()",
                                               "row()",
                                               "+",
                                               "sin()",
                                               "cos()",
                                               "tan()",
                                               "asin()",
                                               "acos()",
                                               "atan()",
                                               "ln()",
                                               "log()",
                                               "sqrt()",
                                               "**",
                                               "^=",
                                               "dd()",
                                               "uppercase",
                                               "lowercase"};
  return op < kOpCount ? kNames[op] : "unkown operation";
}

// Operand fields of a code word.
constexpr uint32_t kOperandShift = 8;
// The first operand that no longer fits: 32 bits less the 8 of the opcode leave 24.
constexpr uint32_t kOperandLimit = 1u << 24;
// The column index takes the low 16 bits of the operand, so 65535 is the last column a word can
// name. The addressing sits directly above it.
constexpr uint32_t kColumnMask = 0xFFFF;
constexpr uint32_t kAddressingShift = 16;

// Does not mask the operand, so bits beyond the 24th would be lost in the shift; callers compare
// with kOperandLimit first. Word(5, 3) is 5 + 3 * 256 = 773. Column 2 read from a row before the
// current one has the operand 2 | 1 << 16, which with opcode 1 gives 0x01000201.
inline uint32_t Word(uint32_t op, uint32_t operand) { return op | (operand << kOperandShift); }

}  // namespace ksel_internal
