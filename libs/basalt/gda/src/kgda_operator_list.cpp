// The operator tables by code: the one list of the 117 table accessors that
// kgda_BaseDataOP is filled from (kgda_dispatch.cpp).
//
// A code whose kernel family is not built yet names a placeholder accessor:
// its table holds kgda_NoOperation in every entry, so a call fails cleanly
// with "no operation on this data".
// Each kernel family replaces its own lines with its accessors
// (kmsc_AddressOf_kgda_<Op>) and removes its codes from the list of codes
// still waiting in gda/tests/operator_table_test.cpp.
#include "kgda_colour.h"
#include "kgda_conversions.h"
#include "kgda_dispatch_internal.h"
#include "kgda_func.h"
#include "kgda_gpf_select.h"
#include "kgda_gpf_stat.h"
#include "kgda_mao.h"
#include "kgda_mao_elementwise.h"
#include "kgda_mao_matrix.h"
#include "kgda_nooperation.h"
#include "kgda_sao.h"
#include "kgda_sao_matrix.h"
#include "kgda_sao_signal.h"

namespace {

constexpr Kgda_KernelEntry kNo = {kgda_NoOperation, nullptr, nullptr};
constexpr Kgda_KernelEntry kWaitingRow[KGDA_NUM_PIXEL_TYPES] = {kNo, kNo, kNo, kNo, kNo, kNo, kNo,
                                                                kNo, kNo, kNo, kNo, kNo, kNo, kNo};
constexpr Kgda_KernelTable kWaiting = {{kWaitingRow, kWaitingRow, kWaitingRow, kWaitingRow}};

const Kgda_KernelTable *Waiting() { return &kWaiting; }

}  // namespace

namespace kgda_internal {

const Kgda_KernelTableAccessor kOperatorAccessors[KGDA_NUM_OPERATORS] = {
    /*   0 MaoAdd */ kmsc_AddressOf_kgda_MaoAdd,
    /*   1 MaoSub */ kmsc_AddressOf_kgda_MaoSub,
    /*   2 MaoMul */ kmsc_AddressOf_kgda_MaoMul,
    /*   3 MaoDiv */ kmsc_AddressOf_kgda_MaoDiv,
    /*   4 MaoRem */ kmsc_AddressOf_kgda_MaoRem,
    /*   5 MaoBitAnd */ kmsc_AddressOf_kgda_MaoBitAnd,
    /*   6 MaoBitOr */ kmsc_AddressOf_kgda_MaoBitOr,
    /*   7 MaoBitXor */ kmsc_AddressOf_kgda_MaoBitXor,
    /*   8 SaoBitNeg */ kmsc_AddressOf_kgda_SaoBitNeg,
    /*   9 MaoAnd */ kmsc_AddressOf_kgda_MaoAnd,
    /*  10 MaoOr */ kmsc_AddressOf_kgda_MaoOr,
    /*  11 MaoEq */ kmsc_AddressOf_kgda_MaoEq,
    /*  12 MaoNe */ kmsc_AddressOf_kgda_MaoNe,
    /*  13 MaoGt */ kmsc_AddressOf_kgda_MaoGt,
    /*  14 MaoGe */ kmsc_AddressOf_kgda_MaoGe,
    /*  15 MaoLt */ kmsc_AddressOf_kgda_MaoLt,
    /*  16 MaoLe */ kmsc_AddressOf_kgda_MaoLe,
    /*  17 SaoNot */ kmsc_AddressOf_kgda_SaoNot,
    /*  18 SaoEven */ kmsc_AddressOf_kgda_SaoEven,
    /*  19 SaoOdd */ kmsc_AddressOf_kgda_SaoOdd,
    /*  20 MaoMax */ kmsc_AddressOf_kgda_MaoMax,
    /*  21 MaoMin */ kmsc_AddressOf_kgda_MaoMin,
    /*  22 MaoPow */ kmsc_AddressOf_kgda_MaoPow,
    /*  23 FuncSin */ kmsc_AddressOf_kgda_FuncSin,
    /*  24 FuncCos */ kmsc_AddressOf_kgda_FuncCos,
    /*  25 FuncTan */ kmsc_AddressOf_kgda_FuncTan,
    /*  26 FuncSinh */ kmsc_AddressOf_kgda_FuncSinh,
    /*  27 FuncCosh */ kmsc_AddressOf_kgda_FuncCosh,
    /*  28 FuncTanh */ kmsc_AddressOf_kgda_FuncTanh,
    /*  29 FuncAsin */ kmsc_AddressOf_kgda_FuncAsin,
    /*  30 FuncAcos */ kmsc_AddressOf_kgda_FuncAcos,
    /*  31 FuncAtan */ kmsc_AddressOf_kgda_FuncAtan,
    /*  32 FuncAsinh */ kmsc_AddressOf_kgda_FuncAsinh,
    /*  33 FuncAcosh */ kmsc_AddressOf_kgda_FuncAcosh,
    /*  34 FuncLog */ kmsc_AddressOf_kgda_FuncLog,
    /*  35 FuncExp */ kmsc_AddressOf_kgda_FuncExp,
    /*  36 FuncLog10 */ kmsc_AddressOf_kgda_FuncLog10,
    /*  37 FuncSqrt */ kmsc_AddressOf_kgda_FuncSqrt,
    /*  38 FuncCeil */ kmsc_AddressOf_kgda_FuncCeil,
    /*  39 FuncFloor */ kmsc_AddressOf_kgda_FuncFloor,
    /*  40 FuncRound */ kmsc_AddressOf_kgda_FuncRound,
    /*  41 FuncTrunc */ kmsc_AddressOf_kgda_FuncTrunc,
    /*  42 FuncFact */ kmsc_AddressOf_kgda_FuncFact,
    /*  43 FuncGamma */ kmsc_AddressOf_kgda_FuncGamma,
    /*  44 FuncAbs */ kmsc_AddressOf_kgda_FuncAbs,
    /*  45 SaoInv */ kmsc_AddressOf_kgda_SaoInv,
    /*  46 SaoNeg */ kmsc_AddressOf_kgda_SaoNeg,
    /*  47 SaoInc */ kmsc_AddressOf_kgda_SaoInc,
    /*  48 SaoDec */ kmsc_AddressOf_kgda_SaoDec,
    /*  49 SaoSign */ kmsc_AddressOf_kgda_SaoSign,
    /*  50 SaoFill */ kmsc_AddressOf_kgda_SaoFill,
    /*  51 SaoCopy */ kmsc_AddressOf_kgda_SaoCopy,
    /*  52 ConvertToU8 */ kmsc_AddressOf_kgda_ConvertToU8,
    /*  53 ConvertToS8 */ kmsc_AddressOf_kgda_ConvertToS8,
    /*  54 ConvertToU16 */ kmsc_AddressOf_kgda_ConvertToU16,
    /*  55 ConvertToS16 */ kmsc_AddressOf_kgda_ConvertToS16,
    /*  56 ConvertToU32 */ kmsc_AddressOf_kgda_ConvertToU32,
    /*  57 ConvertToS32 */ kmsc_AddressOf_kgda_ConvertToS32,
    /*  58 ConvertToF32 */ kmsc_AddressOf_kgda_ConvertToF32,
    /*  59 ConvertToF64 */ kmsc_AddressOf_kgda_ConvertToF64,
    /*  60 ConvertToC64 */ kmsc_AddressOf_kgda_ConvertToC64,
    /*  61 ConvertToC128 */ kmsc_AddressOf_kgda_ConvertToC128,
    /*  62 ConvertRoundToU8 */ kmsc_AddressOf_kgda_ConvertRoundToU8,
    /*  63 ConvertRoundToS8 */ kmsc_AddressOf_kgda_ConvertRoundToS8,
    /*  64 ConvertRoundToU16 */ kmsc_AddressOf_kgda_ConvertRoundToU16,
    /*  65 ConvertRoundToS16 */ kmsc_AddressOf_kgda_ConvertRoundToS16,
    /*  66 ConvertRoundToU32 */ kmsc_AddressOf_kgda_ConvertRoundToU32,
    /*  67 ConvertRoundToS32 */ kmsc_AddressOf_kgda_ConvertRoundToS32,
    /*  68 SaoReal */ kmsc_AddressOf_kgda_SaoReal,
    /*  69 SaoImag */ kmsc_AddressOf_kgda_SaoImag,
    /*  70 SaoConj */ kmsc_AddressOf_kgda_SaoConj,
    /*  71 SaoAngle */ kmsc_AddressOf_kgda_SaoAngle,
    /*  72 SaoNonZero */ kmsc_AddressOf_kgda_SaoNonZero,
    /*  73 SaoWhole */ kmsc_AddressOf_kgda_SaoWhole,
    /*  74 SaoStep */ kmsc_AddressOf_kgda_SaoStep,
    /*  75 SaoRect */ kmsc_AddressOf_kgda_SaoRect,
    /*  76 SaoTrian */ kmsc_AddressOf_kgda_SaoTrian,
    /*  77 SaoSinc */ kmsc_AddressOf_kgda_SaoSinc,
    /*  78 MaoCircle */ kmsc_AddressOf_kgda_MaoCircle,
    /*  79 MaoSquare */ kmsc_AddressOf_kgda_MaoSquare,
    /*  80 MaoDist */ kmsc_AddressOf_kgda_MaoDist,
    /*  81 GpfInten */ kmsc_AddressOf_kgda_GpfInten,
    /*  82 GpfHue */ kmsc_AddressOf_kgda_GpfHue,
    /*  83 GpfSatur */ kmsc_AddressOf_kgda_GpfSatur,
    /*  84 GpfRed */ kmsc_AddressOf_kgda_GpfRed,
    /*  85 GpfGreen */ kmsc_AddressOf_kgda_GpfGreen,
    /*  86 GpfBlue */ kmsc_AddressOf_kgda_GpfBlue,
    /*  87 GpfMean */ kmsc_AddressOf_kgda_GpfMean,
    /*  88 GpfSdevi */ kmsc_AddressOf_kgda_GpfSdevi,
    /*  89 GpfDiversity */ kmsc_AddressOf_kgda_GpfDiversity,
    /*  90 GpfDensity */ kmsc_AddressOf_kgda_GpfDensity,
    /*  91 GpfMajority */ kmsc_AddressOf_kgda_GpfMajority,
    /*  92 GpfMinority */ kmsc_AddressOf_kgda_GpfMinority,
    /*  93 GpfPosition */ kmsc_AddressOf_kgda_GpfPosition,
    /*  94 GpfRank */ kmsc_AddressOf_kgda_GpfRank,
    /*  95 GpfIndex */ kmsc_AddressOf_kgda_GpfIndex,
    /*  96 GpfPick */ kmsc_AddressOf_kgda_GpfPick,
    /*  97 GpfCondition */ kmsc_AddressOf_kgda_GpfCondition,
    /*  98 GpfIfOr */ kmsc_AddressOf_kgda_GpfIfOr,
    /*  99 GpfFillArray */ kmsc_AddressOf_kgda_GpfFillArray,
    /* 100 GpfRgbToIhs */ kmsc_AddressOf_kgda_GpfRgbToIhs,
    /* 101 GpfIhsToRgb */ kmsc_AddressOf_kgda_GpfIhsToRgb,
    /* 102 MaoMatrixMul */ kmsc_AddressOf_kgda_MaoMatrixMul,
    /* 103 MaoMatrixDiv */ kmsc_AddressOf_kgda_MaoMatrixDiv,
    /* 104 SaoMatrixInv */ kmsc_AddressOf_kgda_SaoMatrixInv,
    /* 105 SaoConvertToBinValue */ Waiting,
    /* 106 SaoLUTtransformation */ Waiting,
    /* 107 SaoEigenVector */ kmsc_AddressOf_kgda_SaoEigenVector,
    /* 108 SaoEigenValue */ kmsc_AddressOf_kgda_SaoEigenValue,
    /* 109 MaoMatrixTrRaster */ kmsc_AddressOf_kgda_MaoMatrixTrRaster,
    /* 110 GpfHSVtoRed */ kmsc_AddressOf_kgda_GpfHSVtoRed,
    /* 111 GpfHSVtoGreen */ kmsc_AddressOf_kgda_GpfHSVtoGreen,
    /* 112 GpfHSVtoBlue */ kmsc_AddressOf_kgda_GpfHSVtoBlue,
    /* 113 GpfCYMKtoRed */ kmsc_AddressOf_kgda_GpfCYMKtoRed,
    /* 114 GpfCYMKtoGreen */ kmsc_AddressOf_kgda_GpfCYMKtoGreen,
    /* 115 GpfCYMKtoBlue */ kmsc_AddressOf_kgda_GpfCYMKtoBlue,
    /* 116 SaoLUTtransformationWithMask */ Waiting,
};

}  // namespace kgda_internal
