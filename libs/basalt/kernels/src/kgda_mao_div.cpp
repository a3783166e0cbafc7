// The table kgda_MaoDiv and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoDiv)
