// What the CRS factory's source files share: the instance's start, CRS
// objects from records, and the process-wide transient tables.
#ifndef MERIDANE_CRSFACTORYINTERNAL_H
#define MERIDANE_CRSFACTORYINTERNAL_H

#include <meridane/CRSFactory.h>

#include <KerrException.h>

#include <stdexcept>

namespace kprj::detail {

// Makes sure the process-wide instance exists, so that the CRS objects
// built next can ask it for their codes.
void EnsureInstance();

// A geographic CRS for native projection number 0, a projected CRS for
// another native number, else a general CRS object; the records stay the
// caller's.
ICRSFactory::CRSPtr BuildCRS(const Kprj_MapProjectionEx *projection, const KtxtTextU &units,
                             const Kprj_ElevationInfo *elevation);

// The native parameters of a map projection, or null.
const Kprj_ProParameters *NativeParameters(const Kprj_MapProjectionEx *projection);

// The address the conversion of that export name calls, looked up as the
// conversions look it up (loads the 8-bit library); null when absent.
void *BoundConversion(const char16_t *name);

// Runs make, which builds the object of a code the catalogue or the EPSG
// library holds. A toolkit frame it throws (the item is there but cannot be
// built: an engine projection without the engine, a datum the tables lack)
// becomes the refusal of any code the catalogue cannot serve; the frame's
// report chain is dropped, not printed, since the refusal is the caller's
// to report. Standard exceptions (the objects' own texts) pass unchanged.
template <class Make>
auto ServedOrRefused(Make make) -> decltype(make()) {
  try {
    return make();
  } catch (KerrException &refused) {
    refused.Clear();
    throw std::runtime_error("Failed to recognize Authority Code");
  }
}

}  // namespace kprj::detail

#endif
