// The CRS factory's 8-bit face: the 8-bit CRS library (kPrj), loaded on the
// first conversion and kept until the plug-in goes, its four record
// conversions, and the 8-bit variants of the record operations, which
// convert their arguments and call the wide operations.
//
// The library is loaded once also when first conversions run on several
// threads at once; a failed load keeps nothing, so the next conversion
// tries again.
#include <meridane/CRSFactory.h>

#include "CRSFactoryInternal.h"

#include <KerrException.h>
#include <kdll.h>
#include <ktxt.h>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace kprj {

namespace {

// Converts projection and elevation records between their 8-bit and wide forms through exports of
// a library opened on demand, and builds the 8-bit factory calls on top of that. A conversion gets
// the shared handle from KprjHandle, finds its export by name and calls it, with the export's name
// and error numbers taken from a Binding. The 8-bit operations widen their records and texts, call
// the wide operation through the ICRSFactory interface, and let holders free the temporary
// records. The handle is shared process-wide under g_kprjLock; once the exit handler has run,
// asking for it throws.
const char kSource[] = "CRSFactory";
const char16_t kLibrary[] = u"$TLX_HOME/bin/$TLX_ARCHM/kPrj.dll";

// The process-wide holder of the library handle.
struct KprjHolder {
  _kdll_Handle *handle = nullptr;
};

// Guards loading and teardown. The two flags are read and written only under it, while g_kprj is
// atomic so that calls after the first load take no lock.
std::mutex g_kprjLock;
std::atomic<KprjHolder *> g_kprj{nullptr};
bool g_kprjDestroyed = false;
bool g_kprjRegistered = false;

void DestroyKprj() {
  std::lock_guard<std::mutex> lock(g_kprjLock);
  // The pointer is taken out before the handle is closed, so a later KprjHandle call finds null,
  // waits for the lock and then meets the destroyed flag.
  KprjHolder *holder = g_kprj.exchange(nullptr, std::memory_order_acq_rel);
  if (holder) {
    if (holder->handle) kdll_Close(holder->handle);
    delete holder;
  }
  g_kprjDestroyed = true;
}

_kdll_Handle *KprjHandle() {
  // The acquire load pairs with the release store at the end: a thread that sees the holder also
  // sees its handle filled in.
  if (KprjHolder *holder = g_kprj.load(std::memory_order_acquire)) return holder->handle;
  std::lock_guard<std::mutex> lock(g_kprjLock);
  // A second look under the lock, for a thread that waited while another one loaded the library.
  // The lock already orders the data, so a relaxed load is enough.
  if (KprjHolder *holder = g_kprj.load(std::memory_order_relaxed)) return holder->handle;
  if (g_kprjDestroyed) throw std::logic_error("Dead Reference Detected");
  KerrException frame(kSource, "CRSFactory::LoadKprj");
  _kdll_Handle *handle = kdll_Open(kLibrary, frame);
  frame.Check(242);
  // Covers a null handle that came without an error report. Both throws leave before a holder is
  // stored, which is what lets the next call try again.
  if (!handle) frame.Throw(242, "kdll_Open failed");
  // Closing the handle at exit must not unmap the library: its globals hold
  // the blocks it keeps for the process, and 8-bit records made by it may
  // outlive the plug-in. The library is marked to stay mapped, as the 8-bit
  // build keeps the wide build it loads.
  Kerr_ErrorReport *ignored = nullptr;
  // An address inside the library tells dladdr which file it was mapped from. If the export or the
  // path cannot be found, the marking is skipped and the load still counts as successful.
  Dl_info info{};
  if (void *entry = kdll_FindIfPresent(handle, u"kprj_MapProjectionToASCII", nullptr, &ignored);
      entry && ::dladdr(entry, &info) && info.dli_fname) {
    // RTLD_NOLOAD opens the file only if it is already mapped, and RTLD_NODELETE sets the mark on
    // that mapping. The mark outlasts the dlclose, which merely gives back the extra reference
    // taken here.
    if (void *pinned = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(pinned);
  }
  kerr_DeleteErrorReportEx(&ignored);
  KprjHolder *holder = new KprjHolder;
  holder->handle = handle;
  if (!g_kprjRegistered) {
    std::atexit(DestroyKprj);
    g_kprjRegistered = true;
  }
  g_kprj.store(holder, std::memory_order_release);
  return handle;
}

// What sets one conversion apart from another: the export's name and a number for each way to
// fail. lookupFailed is for a lookup that reports an error, absent for one that quietly finds
// nothing, and failed for an error reported by the conversion itself.
struct Binding {
  const char16_t *name;
  long lookupFailed;
  long absent;
  const char *absentMessage;
  long failed;
  const char *failedMessage;
};

const Binding kToAscii{
    u"kprj_MapProjectionToASCII",     1823, 1826, "Failed to retrieve kprj_MapProjectionToASCII from kPrj.dll", 1839,
    "kprj_MapProjectionToASCIIfailed"};
const Binding kToUnicode{u"kprj_MapProjectionToUNICODE",
                         1862,
                         1865,
                         "Failed to retrieve kprj_MapProjectionToUNICODE from kPrj.dll",
                         1878,
                         "kprj_MapProjectionToUNICODEfailed"};
const Binding kElevationToAscii{
    u"kprj_ElevationInfoToASCII",     1899, 1902, "Failed to retrieve kprj_ElevationInfoToASCII from kPrj.dll", 1915,
    "kprj_ElevationInfoToASCIIfailed"};
const Binding kElevationToUnicode{
    u"kprj_ElevationInfoToUNICODE", 1935, 1938, "Failed to retrieve kprj_ElevationInfoToUNICODE from kPrj.dll", 1951,
    "kprj_ElevationInfoToUNICODE"};

// Steps 2 to 6 of a conversion: the handle, the export (looked up on every
// call), the call with an empty 8-bit report slot.
template <class Out, class In>
Out *Convert(KerrException &frame, const In *input, const Binding &binding) {
  _kdll_Handle *handle = KprjHandle();
  using Function = Out *(*)(const In *, _Kerr_ErrorReportA **);
  // The cast is unchecked, so the template arguments must match the export named in the binding.
  // With kToAscii, In is Kprj_MapProjectionEx and Out is Kprj_MapProjectionExA.
  const auto function = reinterpret_cast<Function>(kdll_FindIfPresent(handle, binding.name, nullptr, frame));
  frame.Check(binding.lookupFailed);
  if (!function) frame.Throw(binding.absent, binding.absentMessage);
  _Kerr_ErrorReportA *report = nullptr;
  Out *output = function(input, &report);
  // The report is an 8-bit one, of another type than the frame works with, so it is freed before
  // the throw and the binding's own number and message stand in for it.
  if (report) {
    kerr_DeleteErrorReportExA(&report);
    frame.Throw(binding.failed, binding.failedMessage);
  }
  return output;
}

std::u16string Wide(const std::string &text) {
  // Empty text skips the library call. A conversion that yields nothing also gives an empty
  // string, so callers cannot tell the two apart.
  if (text.empty()) return {};
  KtxtTextU wide(ktxt_Text_Ascii2Unicode(nullptr, text.c_str(), 0));
  return wide ? std::u16string(wide.GetData()) : std::u16string();
}

// Wide records converted from 8-bit ones, freed at the end.
struct WideRecords {
  ICRSFactory::ProjectionHolder projection;
  ICRSFactory::ElevationHolder elevation;
  // The two conversions treat null differently: the projection one passes it through, the
  // elevation one throws, hence the test on e alone. If the elevation conversion throws, the
  // projection already held is released.
  WideRecords(const Kprj_MapProjectionExA *p, const Kprj_ElevationInfoA *e)
      : projection(CRSFactory::ConvertAsciiMapProjectionToUnicode(p)),
        elevation(e ? CRSFactory::ConvertAsciiElevationInfoToUnicode(e) : nullptr) {}
};

}  // namespace

namespace detail {

void *BoundConversion(const char16_t *name) {
  KerrException frame(kSource, "CRSFactory::BoundConversion");
  // An export that is missing without an error report comes back as null instead of throwing as in
  // Convert, so the caller has to test the address.
  void *address = kdll_FindIfPresent(KprjHandle(), name, nullptr, frame);
  frame.Check(__LINE__);
  return address;
}

}  // namespace detail

// ---- Conversions ----

Kprj_MapProjectionExA *CRSFactory::ConvertUnicodeMapProjectionToAscii(const Kprj_MapProjectionEx *projection) {
  KerrException frame(kSource, "CRSFactory::ConvertUnicodeMapProjectionToAscii");
  if (!projection) frame.Throw(1817, "Invalid argument");
  return Convert<Kprj_MapProjectionExA>(frame, projection, kToAscii);
}

Kprj_MapProjectionEx *CRSFactory::ConvertAsciiMapProjectionToUnicode(const Kprj_MapProjectionExA *projection) {
  // Null in gives null out here, while the other three conversions throw. WideRecords relies on
  // this for calls without a projection.
  if (!projection) return nullptr;
  KerrException frame(kSource, "CRSFactory::ConvertAsciiMapProjectionToUnicode");
  try {
    return Convert<Kprj_MapProjectionEx>(frame, projection, kToUnicode);
  } catch (...) {
    KerrBoundaryCatch(frame, 1881);
  }
  return nullptr;
}

Kprj_ElevationInfoA *CRSFactory::ConvertUnicodeElevationInfoToAscii(const Kprj_ElevationInfo *elevation) {
  KerrException frame(kSource, "CRSFactory::ConvertUnicodeElevationInfoToAscii");
  if (!elevation) frame.Throw(1893, "Invalid argument");
  return Convert<Kprj_ElevationInfoA>(frame, elevation, kElevationToAscii);
}

Kprj_ElevationInfo *CRSFactory::ConvertAsciiElevationInfoToUnicode(const Kprj_ElevationInfoA *elevation) {
  KerrException frame(kSource, "CRSFactory::ConvertAsciiElevationInfoToUnicode");
  if (!elevation) frame.Throw(1929, "Invalid argument");
  return Convert<Kprj_ElevationInfo>(frame, elevation, kElevationToUnicode);
}

// ---- 8-bit variants ----

void CRSFactory::createKPRJ(CRSPtr crs, Kprj_MapProjectionExA **projection, KtxtTextA &units,
                            Kprj_ElevationInfoA **elevation) {
  KerrException frame(kSource, "CRSFactory::createKPRJ");
  // Holders own the wide records, so these are freed even when a later conversion throws.
  ProjectionHolder wideProjection;
  KtxtTextU wideUnits;
  ElevationHolder wideElevation;
  ICRSFactory &self = *this;
  self.unwrapCRS(std::move(crs), wideProjection, wideUnits, wideElevation);
  // Without a wide record the caller's pointer is left untouched, so it must be set before the
  // call for the result to be readable. The units are assigned in either case.
  if (wideProjection) *projection = ConvertUnicodeMapProjectionToAscii(wideProjection);
  if (wideElevation) *elevation = ConvertUnicodeElevationInfoToAscii(wideElevation);
  units = ktxt_Text_Unicode2Ascii(nullptr, wideUnits.GetData(), 0);
}

std::u16string CRSFactory::getCode(Kprj_MapProjectionExA *projection, std::string units, Kprj_ElevationInfoA *elevation,
                                   std::string category, std::string name) {
  WideRecords wide(projection, elevation);
  ICRSFactory &self = *this;
  return self.getCode(wide.projection, Wide(units), wide.elevation, Wide(category), Wide(name));
}

ICRSFactory::CRSPtr CRSFactory::createCRS(Kprj_MapProjectionExA *projection, KtxtTextA &units,
                                          Kprj_ElevationInfoA *elevation, Points points, int count) {
  WideRecords wide(projection, elevation);
  // The wide operation works on this copy; nothing it does to the units is carried back to the
  // caller's text.
  KtxtTextU wideUnits(ktxt_Text_Ascii2Unicode(nullptr, units.GetData(), 0));
  ICRSFactory &self = *this;
  return self.createCRS(wide.projection, wideUnits, wide.elevation, std::move(points), count);
}

ICRSFactory::CRSPtr CRSFactory::createCRS(Kprj_MapProjectionExA *projection, KtxtTextA &units,
                                          Kprj_ElevationInfoA *elevation) {
  WideRecords wide(projection, elevation);
  KtxtTextU wideUnits(ktxt_Text_Ascii2Unicode(nullptr, units.GetData(), 0));
  ICRSFactory &self = *this;
  return self.createCRS(wide.projection, wideUnits, wide.elevation);
}

std::u16string CRSFactory::getTransientCode(Kprj_MapProjectionExA *projection, std::string units,
                                            Kprj_ElevationInfoA *elevation, std::string authority,
                                            const MatrixPtr &rotation, const MatrixPtr &offset) {
  WideRecords wide(projection, elevation);
  ICRSFactory &self = *this;
  // GetData only lends the records. The wide operation files copies of them under the code, so
  // they can be freed when this call returns.
  return self.getTransientCode(wide.projection.GetData(), Wide(units), wide.elevation.GetData(), Wide(authority),
                               rotation, offset);
}

std::u16string CRSFactory::getTransientCode(Kprj_MapProjectionExA *projection, std::string units,
                                            Kprj_ElevationInfoA *elevation, std::string authority) {
  WideRecords wide(projection, elevation);
  ICRSFactory &self = *this;
  return self.getTransientCode(wide.projection.GetData(), Wide(units), wide.elevation.GetData(), Wide(authority));
}

}  // namespace kprj
