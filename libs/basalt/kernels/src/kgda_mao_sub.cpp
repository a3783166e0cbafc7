// The table kgda_MaoSub and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoSub)
