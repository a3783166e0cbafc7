// The MIF design of a polynomial's storable form.
#include "kfga_store.h"

#include <cstddef>

namespace {

// The design's host layout (kmif.h's rule) must be Kfga_PolynomialPrivate's.
static_assert(offsetof(Kfga_PolynomialPrivate, exponentlist) == 16);
// The four 32-bit items fill bytes 0 to 15 and the exponent run takes 16 to 31, which puts the
// first base data pointer at 32 and the second, eight bytes on, at 40.
static_assert(offsetof(Kfga_PolynomialPrivate, polycoefmtx) == 32);
static_assert(offsetof(Kfga_PolynomialPrivate, polycoefvector) == 40);
static_assert(sizeof(Kfga_PolynomialPrivate) == 48);
static_assert(sizeof(Kfga_ExponentRun) == sizeof(Kmif_PTR));

}  // namespace

extern "C" KMIF_DESIGN *kfga_PolynomialDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // Holds the cause of a failed design creation. It ends either inside the report at *err or
  // deleted below, when the caller passed no err or the report itself could not be made.
  Kerr_ErrorReport *sub = nullptr;
  // The items are pairs of type code and name in the field order of Kfga_PolynomialPrivate, closed
  // by a 0 code. A pair moved out of order would describe another field, and the assertions above
  // would not notice, since they look at the struct and not at this list.
  KMIF_DESIGN *design =
      kmif_DesignCreate(dictionary, KTXT_T("Kfga_Polynomial"), &sub,                                     //
                        static_cast<int32_t>(KMIF_LONG), KTXT_T("order"),                                //
                        static_cast<int32_t>(KMIF_LONG), KTXT_T("numdimtransform"),                      //
                        static_cast<int32_t>(KMIF_LONG), KTXT_T("numdimpolynomial"),                     //
                        static_cast<int32_t>(KMIF_LONG), KTXT_T("termcount"),                            //
                        static_cast<int32_t>(KMIF_LONG | KMIF_COUNTED_POINTER), KTXT_T("exponentlist"),  //
                        static_cast<int32_t>(KMIF_BASEDATA | KMIF_POINTER), KTXT_T("polycoefmtx"),       //
                        static_cast<int32_t>(KMIF_BASEDATA | KMIF_POINTER), KTXT_T("polycoefvector"),    //
                        0);
  if (!design) {
    if (err) {
      *err = kerr_CreateErrorReport(KTXT_T("kfga_PolynomialDesignDefine"), 1, 2, sub, KTXT_T("%s"),
                                    KTXT_T("Error returned from kmif_DefineObject"));
      if (!*err) kerr_DeleteErrorReportEx(&sub);
    } else {
      kerr_DeleteErrorReportEx(&sub);
    }
  }
  return design;
}
