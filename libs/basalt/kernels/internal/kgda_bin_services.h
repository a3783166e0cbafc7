// The registration point through which the bin kernels reach the bin
// functions of the attribute tables, a layer above the kernels: the
// attribute-table layer registers these functions while the library is
// loaded (before any static object of the library is built). Seen by the
// kernels and the layers above them, never by the libraries' users.
#ifndef BASALT_KGDA_BIN_SERVICES_H
#define BASALT_KGDA_BIN_SERVICES_H

#include "kerr.h"
#include "kgda_types.h"

namespace kgda::services {

struct BinFunctionServices {
  // kdsc_BinFunctionBinCount and kdsc_BinFunctionType.
  int (*binCount)(const Kdsc_BinFunction *bf);
  int (*type)(const Kdsc_BinFunction *bf);
  // kdsc_BinFunctionApplyToValues(bf, source, lowFill, highFill, mask, destination, err).
  void (*applyToValues)(Kdsc_BinFunction *bf, Kgda_BaseData *source, int lowFill, int highFill, Kgda_BaseData *mask,
                        Kgda_BaseData *destination, Kerr_ErrorReport **err);
  // kdsc_BinFunctionApplyInverseToValues(bf, bins, mask, low, high, err).
  void (*applyInverseToValues)(Kdsc_BinFunction *bf, Kgda_BaseData *bins, Kgda_BaseData *mask, Kgda_BaseData *low,
                               Kgda_BaseData *high, Kerr_ErrorReport **err);
};

// Called once by the attribute-table layer at load time.
void RegisterBinFunctionServices(const BinFunctionServices &services);
// The registered services; nullptr while none are registered.
const BinFunctionServices *BinFunctions();

}  // namespace kgda::services

#endif
