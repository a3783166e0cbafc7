// Diversity, density, majority and minority across arguments.
#include "kgda_gpf_stat_bodies.h"

KGDA_GPF_STAT_ACCESSOR(GpfDiversity)
KGDA_GPF_STAT_ACCESSOR(GpfDensity)
KGDA_GPF_STAT_ACCESSOR(GpfMajority)
KGDA_GPF_STAT_ACCESSOR(GpfMinority)
