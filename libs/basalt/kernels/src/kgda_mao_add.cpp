// The table kgda_MaoAdd and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoAdd)
