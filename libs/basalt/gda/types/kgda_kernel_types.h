/* Stacks, argument lists, the kernel calling form, the kernel-table shape and
 * the operator codes: the types that the pixel kernels (kernels/) and the
 * operator dispatch (gda/) share. Types only; header-only layer.
 *
 * Kernel tables. Every operator table, and every table given to
 * kgda_BaseDataStackFunction, has one shape: 4 row pointers indexed by
 * Kgda_ObjectType; each row is KGDA_NUM_PIXEL_TYPES entries indexed by the
 * source's Kgda_PixelType; each entry is three words {kernel, 0, 0}, of which
 * only the kernel is read. Object types may share one row; a NULL row means
 * the operator has no kernel for that object type. An unsupported pixel type
 * holds kgda_NoOperation (kgda_nooperation.h). Tables are constant data and
 * are compared by address, so identical code is never folded.
 *
 * The kernel calling form: kernel(destination stack, argument list, report
 * slot). A kernel clears the slot, does its work and on failure leaves a new
 * report there. It returns the report it left (NULL on success, and NULL when
 * the slot is NULL); dispatchers read the slot, never the return value. The
 * argument checks of the dispatcher have the same form.
 *
 * Protocol between dispatcher, checks and kernels:
 *  - the destination stack holds one existing layer per output layer, already
 *    of the size and pixel type that the operator produces;
 *  - for destination layer i, an argument stack of one layer supplies its
 *    layer 0, any other argument stack its layer i;
 *  - an argument layer of object type scalar is one value for every element;
 *  - the argument list's mask, when not NULL, limits the elements that masked
 *    kernels write to those whose mask byte is non-zero;
 *  - the kernel is picked by the datatype of layer 0 of the last argument
 *    stack, in the row of the objecttype of the destination's layer 0 (of
 *    layer 0 of argument stack 0 when the destination's layer 0 is NULL). */
#ifndef BASALT_KGDA_KERNEL_TYPES_H
#define BASALT_KGDA_KERNEL_TYPES_H

#include "kerr.h"
#include "kgda_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A stack of layers of one size, pixel type and object type. */
typedef struct _Kgda_BaseDataStack {
  int32_t numlayers;                /* number of layers */
  int32_t derived;                  /* 0: the stack owns its layer records; 1: they are borrowed */
  Kgda_BaseData **layers;           /* numlayers layer pointers */
  struct _Kgda_BaseDataStack *mask; /* optional u8 mask stack; 0 here, never freed here */
} Kgda_BaseDataStack;

/* A list of stacks: the argument list of every pixel operator. */
typedef struct _Kgda_BaseDataStackArray {
  int32_t count;               /* number of stacks */
  Kgda_BaseDataStack **stacks; /* count stack pointers */
  Kgda_BaseData *mask;         /* optional u8 mask; shared by copies, never freed here */
} Kgda_BaseDataStackArray;

/* A kernel or an argument check (see the calling form above). */
typedef Kerr_ErrorReport *(*Kgda_KernelFunction)(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                                 Kerr_ErrorReport **err);

/* One entry of a kernel table or of a check row: {kernel, 0, 0}. */
typedef struct Kgda_KernelEntry {
  Kgda_KernelFunction kernel;
  const void *reserved1; /* 0 in every table; never read */
  const void *reserved2; /* 0 in every table; never read */
} Kgda_KernelEntry;

/* The number of object-type rows of a kernel table. */
#define KGDA_NUM_OBJECT_TYPES 4

/* A kernel table: rows[object type] points at KGDA_NUM_PIXEL_TYPES entries,
 * or is NULL. */
typedef struct Kgda_KernelTable {
  const Kgda_KernelEntry *rows[KGDA_NUM_OBJECT_TYPES];
} Kgda_KernelTable;

/* The accessor of a kernel table (kmsc_AddressOf_kgda_<Op>): takes nothing,
 * does nothing else, returns the table. */
typedef const Kgda_KernelTable *(*Kgda_KernelTableAccessor)(void);

/* The 117 operators, in code order: X(code, Name). The operator table of
 * Name is kgda_<Name>, its accessor kmsc_AddressOf_kgda_<Name>. */
// clang-format off
#define KGDA_OPERATORS(X)                                                                                             \
  X(0, MaoAdd) X(1, MaoSub) X(2, MaoMul) X(3, MaoDiv) X(4, MaoRem) X(5, MaoBitAnd) X(6, MaoBitOr) X(7, MaoBitXor)     \
  X(8, SaoBitNeg) X(9, MaoAnd) X(10, MaoOr) X(11, MaoEq) X(12, MaoNe) X(13, MaoGt) X(14, MaoGe) X(15, MaoLt)          \
  X(16, MaoLe) X(17, SaoNot) X(18, SaoEven) X(19, SaoOdd) X(20, MaoMax) X(21, MaoMin) X(22, MaoPow) X(23, FuncSin)    \
  X(24, FuncCos) X(25, FuncTan) X(26, FuncSinh) X(27, FuncCosh) X(28, FuncTanh) X(29, FuncAsin) X(30, FuncAcos)      \
  X(31, FuncAtan) X(32, FuncAsinh) X(33, FuncAcosh) X(34, FuncLog) X(35, FuncExp) X(36, FuncLog10) X(37, FuncSqrt)  \
  X(38, FuncCeil) X(39, FuncFloor) X(40, FuncRound) X(41, FuncTrunc) X(42, FuncFact) X(43, FuncGamma)              \
  X(44, FuncAbs) X(45, SaoInv) X(46, SaoNeg) X(47, SaoInc) X(48, SaoDec) X(49, SaoSign) X(50, SaoFill)              \
  X(51, SaoCopy) X(52, ConvertToU8) X(53, ConvertToS8) X(54, ConvertToU16) X(55, ConvertToS16) X(56, ConvertToU32)  \
  X(57, ConvertToS32) X(58, ConvertToF32) X(59, ConvertToF64) X(60, ConvertToC64) X(61, ConvertToC128)             \
  X(62, ConvertRoundToU8) X(63, ConvertRoundToS8) X(64, ConvertRoundToU16) X(65, ConvertRoundToS16)                 \
  X(66, ConvertRoundToU32) X(67, ConvertRoundToS32) X(68, SaoReal) X(69, SaoImag) X(70, SaoConj) X(71, SaoAngle)    \
  X(72, SaoNonZero) X(73, SaoWhole) X(74, SaoStep) X(75, SaoRect) X(76, SaoTrian) X(77, SaoSinc) X(78, MaoCircle)   \
  X(79, MaoSquare) X(80, MaoDist) X(81, GpfInten) X(82, GpfHue) X(83, GpfSatur) X(84, GpfRed) X(85, GpfGreen)       \
  X(86, GpfBlue) X(87, GpfMean) X(88, GpfSdevi) X(89, GpfDiversity) X(90, GpfDensity) X(91, GpfMajority)            \
  X(92, GpfMinority) X(93, GpfPosition) X(94, GpfRank) X(95, GpfIndex) X(96, GpfPick) X(97, GpfCondition)           \
  X(98, GpfIfOr) X(99, GpfFillArray) X(100, GpfRgbToIhs) X(101, GpfIhsToRgb) X(102, MaoMatrixMul)                   \
  X(103, MaoMatrixDiv) X(104, SaoMatrixInv) X(105, SaoConvertToBinValue) X(106, SaoLUTtransformation)               \
  X(107, SaoEigenVector) X(108, SaoEigenValue) X(109, MaoMatrixTrRaster) X(110, GpfHSVtoRed) X(111, GpfHSVtoGreen)  \
  X(112, GpfHSVtoBlue) X(113, GpfCYMKtoRed) X(114, GpfCYMKtoGreen) X(115, GpfCYMKtoBlue)                            \
  X(116, SaoLUTtransformationWithMask)
// clang-format on

/* Operator codes: the index into kgda_BaseDataOP and kgda_CheckInitialCheck
 * (KGDA_OP_MaoAdd = 0 ... KGDA_OP_SaoLUTtransformationWithMask = 116). */
#define KGDA_OPERATOR_CODE_(code, name) KGDA_OP_##name = code,
typedef enum KGDA_ENUM_BASE_ { KGDA_OPERATORS(KGDA_OPERATOR_CODE_) } Kgda_OperatorCode;
#undef KGDA_OPERATOR_CODE_

/* The number of operator codes (valid codes are 0 to KGDA_NUM_OPERATORS - 1). */
#define KGDA_NUM_OPERATORS 117

#ifdef __cplusplus
}
#endif

#endif
