// The table kgda_MaoMax and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoMax)
