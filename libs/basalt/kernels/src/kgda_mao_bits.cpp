// The bitwise and logical operator tables and their accessors.
#include "kgda_mao_pair.h"

KGDA_MAO_ACCESSOR(MaoBitAnd)
KGDA_MAO_ACCESSOR(MaoBitOr)
KGDA_MAO_ACCESSOR(MaoBitXor)
KGDA_MAO_ACCESSOR(MaoAnd)
KGDA_MAO_ACCESSOR(MaoOr)
