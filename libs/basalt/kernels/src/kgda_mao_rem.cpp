// The table kgda_MaoRem and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoRem)
