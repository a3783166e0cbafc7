// The table kgda_MaoMul and its accessor.
#include "kgda_mao_arith.h"

KGDA_MAO_ACCESSOR(MaoMul)
