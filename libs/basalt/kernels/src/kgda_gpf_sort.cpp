// Position and rank across arguments.
#include "kgda_gpf_stat_bodies.h"

KGDA_GPF_STAT_ACCESSOR(GpfPosition)
KGDA_GPF_STAT_ACCESSOR(GpfRank)
