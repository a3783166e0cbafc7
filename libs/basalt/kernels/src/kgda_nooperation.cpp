// The kernel of unsupported pixel types.
#include "kgda_nooperation.h"

// Touches neither stack; a caller without err gets nullptr back and so cannot see that the
// operation was refused.
extern "C" Kerr_ErrorReport *kgda_NoOperation(Kgda_BaseDataStack *, Kgda_BaseDataStackArray *, Kerr_ErrorReport **err) {
  if (!err) return nullptr;
  *err = kerr_CreateErrorReport(KTXT_T("kgda_NoOperation"), 1, 2, nullptr, KTXT_T("%s"),
                                KTXT_T("no operation on this data"));
  return *err;
}
