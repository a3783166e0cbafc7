// The mean and the standard deviation across arguments.
#include "kgda_gpf_stat_bodies.h"

KGDA_GPF_STAT_ACCESSOR(GpfMean)
KGDA_GPF_STAT_ACCESSOR(GpfSdevi)
