// The table kgda_MaoMin and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoMin)
