// The comparison operator tables and their accessors.
#include "kgda_mao_pair.h"

KGDA_MAO_ACCESSOR(MaoEq)
KGDA_MAO_ACCESSOR(MaoNe)
KGDA_MAO_ACCESSOR(MaoGt)
KGDA_MAO_ACCESSOR(MaoGe)
KGDA_MAO_ACCESSOR(MaoLt)
KGDA_MAO_ACCESSOR(MaoLe)
