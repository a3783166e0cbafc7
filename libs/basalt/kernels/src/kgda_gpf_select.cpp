// The selections across arguments: index, pick, condition, if-or.
#include "kgda_gpf_select_bodies.h"

KGDA_GPF_SELECT_ACCESSOR(GpfIndex)
KGDA_GPF_SELECT_ACCESSOR(GpfPick)
KGDA_GPF_SELECT_ACCESSOR(GpfCondition)
KGDA_GPF_SELECT_ACCESSOR(GpfIfOr)
