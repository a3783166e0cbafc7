// Shift-surface plug-ins: loading one, its entries and the text bridge
// between the build's text and the plug-in's width; the instance list.
#include "external/kprj_codepath.h"
#include "kprj/DatumManager.h"
#include "kprj/ExternalSurface.h"

#include "KerrException.h"
#include "kmsc.h"
#include "kstr.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace OstraDatum {
// Loads a shift-surface plug-in from a shared library and forwards calls to its entries.
// Construction by name resolves the file, checks its path, opens it and then looks up the entries;
// a failure to load is thrown as a KerrException, while a missing entry only makes its call return
// 0. Entries that carry text exist in an 8-bit and a wide form, and the plug-in says which one it
// uses. Where that differs from the build's width, text is converted on the way in and out, and
// each block is freed by the allocator it came from. ShiftSurfaceInstanceList keeps plain pointers
// to such instances.
KPRJ_NS_BEGIN

namespace {

// The other text width than the build's, and the entries typed for each.
#if KPRJ_TEXT_WIDE
using OtherChar = char;
using OwnTitleListGet = KprjPlug_InstanceTitleListGetW;
using OtherTitleListGet = KprjPlug_InstanceTitleListGetA;
using OwnCreate = KprjPlug_ShiftSurfaceCreateW;
using OtherCreate = KprjPlug_ShiftSurfaceCreateA;
using OwnDatumNameGet = KprjPlug_ShiftSurfaceDatumNameGetW;
using OtherDatumNameGet = KprjPlug_ShiftSurfaceDatumNameGetA;
#else
using OtherChar = char16_t;
using OwnTitleListGet = KprjPlug_InstanceTitleListGetA;
using OtherTitleListGet = KprjPlug_InstanceTitleListGetW;
using OwnCreate = KprjPlug_ShiftSurfaceCreateA;
using OtherCreate = KprjPlug_ShiftSurfaceCreateW;
using OwnDatumNameGet = KprjPlug_ShiftSurfaceDatumNameGetA;
using OtherDatumNameGet = KprjPlug_ShiftSurfaceDatumNameGetW;
#endif
using OtherString = std::basic_string<OtherChar>;

// Allocates one element more than the text for the closing zero: three char16_t characters take (3
// + 1) * 2 = 8 bytes. The result is released with kmsc_HeapFree; null means the allocation failed.
template <class C>
C *HeapCopy(const std::basic_string<C> &s) {
  auto *copy = static_cast<C *>(kmsc_HeapMalloc((s.size() + 1) * sizeof(C)));
  if (!copy) return nullptr;
  std::copy(s.begin(), s.end(), copy);
  copy[s.size()] = 0;
  return copy;
}

// The text must not be null, as a standard string cannot be built from a null pointer;
// ShiftSurfaceCreate tests for that first.
OtherString ToOther(const Ktxt_TChar *text) {
#if KPRJ_TEXT_WIDE
  return ktxt::narrow(std::u16string(text));
#else
  return ktxt::widen(std::string(text));
#endif
}

// A new toolkit-heap string of the build's text, or null.
Ktxt_TChar *FromOther(const OtherChar *text) {
#if KPRJ_TEXT_WIDE
  return HeapCopy(ktxt::widen(std::string(text)));
#else
  return HeapCopy(ktxt::narrow(std::u16string(text)));
#endif
}

const char kSource[] = "ShiftSurfaceInstance";

// Wraps the cause in a new report that names the plug-in and throws it. If the new report cannot
// be made, the cause itself is thrown, so the original error is not lost.
[[noreturn]] void Raise(const char *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message,
                        const Ktxt_TChar *name) {
  const KprjString fn = ktxt::twiden(std::string(function));
  Kerr_ErrorReport *report =
      kerr_CreateErrorReport(fn.c_str(), number, 2, cause, KTXT_T("%s: %s"), name ? name : KTXT_T("<NULL>"), message);
  if (!report) report = cause;
  throw KerrException(kSource, function, report);
}

bool EndsWithDll(const KprjString &name) {
  // Shorter names must stop here, because size() - 4 is unsigned and would wrap to a huge
  // position.
  if (name.size() < 4) return false;
  const KprjString tail = name.substr(name.size() - 4);
  return (tail[0] == '.') && (tail[1] == 'd' || tail[1] == 'D') && (tail[2] == 'l' || tail[2] == 'L') &&
         (tail[3] == 'l' || tail[3] == 'L');
}

// The file names tried for a plug-in name: "X.dll" is "X.so", then
// "libX.so" in the same folder; any other name is tried as given.
std::vector<KprjString> Candidates(const KprjString &name) {
  if (!EndsWithDll(name)) return {name};
  const KprjString stem = name.substr(0, name.size() - 4);
  // Splits off the folder so that "lib" goes before the file name and not before the path:
  // "a/b.dll" has its slash at 1, giving folder "a/" and file "b", hence "a/b.so" and "a/libb.so".
  const size_t slash = stem.find_last_of(KTXT_T('/'));
  const KprjString folder = slash == KprjString::npos ? KprjString() : stem.substr(0, slash + 1);
  const KprjString file = slash == KprjString::npos ? stem : stem.substr(slash + 1);
  return {folder + file + KTXT_T(".so"), folder + KTXT_T("lib") + file + KTXT_T(".so")};
}

// Why a resolved path may not be loaded, or null (the shared rule of
// kprj_codepath.h).
const Ktxt_TChar *UnsafeReason(const KprjString &path) {
  using kprj_codepath::Verdict;
  // The finding may concern the file or the folder that holds it; aboutFolder picks the matching
  // message. The texts are literals and must not be freed.
  const kprj_codepath::Finding f = kprj_codepath::CheckFile(ktxt::narrow(path));
  switch (f.verdict) {
    case Verdict::Safe: return nullptr;
    case Verdict::NotAbsolute: return KTXT_T("A shift surface DLL is loaded only from an absolute path");
    case Verdict::HoldsReference: return KTXT_T("A shift surface DLL path may not hold environment references");
    case Verdict::Unexaminable:
    case Verdict::NotFolder:
      return f.aboutFolder ? KTXT_T("The folder of the shift surface DLL cannot be examined")
                           : KTXT_T("The shift surface DLL cannot be examined");
    case Verdict::WritableByAll:
      return f.aboutFolder ? KTXT_T("The shift surface DLL is not loaded from a folder that every user may write to")
                           : KTXT_T("The shift surface DLL is not loaded when every user may write to it");
  }
  return nullptr;
}

}  // namespace

ShiftSurfaceInstance::ShiftSurfaceInstance() = default;

// The order matters: the entries are looked up in the library that LoadDLL has opened. LoadDLL
// throws on failure, so no lookup runs without a library. Missing entries do not throw; they show
// in m_allRequiredFound.
ShiftSurfaceInstance::ShiftSurfaceInstance(const Ktxt_TChar *dllName) {
  if (dllName) m_name = dllName;
  LoadDLL(dllName);
  InitFunctionPointers();
}

// Copies share the library through m_library, whose deleter closes it when the last holder lets
// go. The copied entry addresses stay valid for as long as that reference is held.
ShiftSurfaceInstance::ShiftSurfaceInstance(const ShiftSurfaceInstance &other) = default;

ShiftSurfaceInstance &ShiftSurfaceInstance::operator=(const ShiftSurfaceInstance &other) = default;

ShiftSurfaceInstance::~ShiftSurfaceInstance() { UnLoadDLL(); }

// Resolves the candidates in turn, checks the first path found and opens it. A null name skips the
// search and ends in the same error as a name that cannot be resolved.
void ShiftSurfaceInstance::LoadDLL(const Ktxt_TChar *name) {
  const char *function = "OstraDatum::ShiftSurfaceInstance::LoadDLL";
  KprjText resolved;
  Kerr_ErrorReport *firstError = nullptr;
  if (name) {
    for (const KprjString &candidate : Candidates(name)) {
      Kerr_ErrorReport *err = nullptr;
      resolved = DatumManagerResolveDatumFileName(candidate.c_str(), &err);
      if (resolved) {
        // A success discards the reports of this candidate and of earlier ones.
        kerr_DeleteErrorReportEx(&err);
        kerr_DeleteErrorReportEx(&firstError);
        break;
      }
      // Only the report of the first failed candidate is kept as the cause; later ones are deleted
      // so that they do not leak.
      if (!firstError) firstError = err;
      else kerr_DeleteErrorReportEx(&err);
    }
  }
  if (!resolved) Raise(function, 135, firstError, KTXT_T("Cannot resolve the shift surface DLL"), name);
  const KprjString path(resolved.GetData());
  // The check comes before the opening because loading a shared library can already run its
  // initialisation code.
  if (const Ktxt_TChar *reason = UnsafeReason(path)) {
    Kerr_ErrorReport *cause = kerr_CreateErrorReport(ktxt::twiden(std::string(function)).c_str(), 137, 2, nullptr,
                                                     KTXT_T("%s: %s"), path.c_str(), reason);
    Raise(function, 138, cause, KTXT_T("Cannot load the shift surface DLL"), name);
  }
  Kerr_ErrorReport *err = nullptr;
  _kdll_Handle *handle = kdll_Open(path.c_str(), &err);
  if (!handle) Raise(function, 138, err, KTXT_T("Cannot load the shift surface DLL"), name);
  kerr_DeleteErrorReportEx(&err);
  // The deleter travels with the handle, so the library is closed once, however many copies of the
  // instance there were.
  m_library.reset(handle, [](_kdll_Handle *h) { kdll_Close(h); });
}

// Looks up every entry by name and stores null for an absent one. The title list, create and datum
// name entries stay untyped, because their signature depends on the text width and is chosen at
// each call.
void ShiftSurfaceInstance::InitFunctionPointers() {
  _kdll_Handle *library = m_library.get();
  auto find = [library](const Ktxt_TChar *entry) -> void * {
    if (!library) return nullptr;
    Kerr_ErrorReport *err = nullptr;
    void *address = kdll_FindIfPresent(library, entry, nullptr, &err);
    // A report means the entry could not be looked up: it counts as absent.
    if (!err) return address;
    kerr_DeleteErrorReportEx(&err);
    return nullptr;
  };
  m_titleListGet = find(KTXT_T("InstanceTitleListGet"));
  m_isThreadSafe = reinterpret_cast<KprjPlug_InstanceIsThreadsafe>(find(KTXT_T("InstanceIsThreadsafe")));
  m_supportsUnicode = reinterpret_cast<KprjPlug_InstanceSupportsUnicode>(find(KTXT_T("InstanceSupportsUnicode")));
  m_memoryFree = reinterpret_cast<KprjPlug_InstanceMemoryFree>(find(KTXT_T("InstanceMemoryFree")));
  m_create = find(KTXT_T("ShiftSurfaceCreate"));
  m_destroy = reinterpret_cast<KprjPlug_ShiftSurfaceDestroy>(find(KTXT_T("ShiftSurfaceDestroy")));
  m_extentGet = reinterpret_cast<KprjPlug_ShiftSurfaceExtentGet>(find(KTXT_T("ShiftSurfaceExtentGet")));
  m_fromDatumNameGet = find(KTXT_T("ShiftSurfaceFromDatumNameGet"));
  m_toDatumNameGet = find(KTXT_T("ShiftSurfaceToDatumNameGet"));
  m_dimensionGet = reinterpret_cast<KprjPlug_ShiftSurfaceDimensionGet>(find(KTXT_T("ShiftSurfaceDimensionGet")));
  m_valuesGet = reinterpret_cast<KprjPlug_ShiftSurfaceShiftValuesGet>(find(KTXT_T("ShiftSurfaceShiftValuesGet")));
  // The two datum name entries are left out, so a plug-in may lack them and still count as
  // complete. The result is only recorded here; nothing is refused.
  m_allRequiredFound = m_titleListGet && m_isThreadSafe && m_supportsUnicode && m_memoryFree && m_create && m_destroy &&
                       m_extentGet && m_dimensionGet && m_valuesGet;
  // Asked once and kept, as it decides later how text is converted and which allocator frees it. A
  // plug-in without the entry counts as 8-bit.
  m_unicode = m_supportsUnicode && m_supportsUnicode() != 0;
}

// Gives up this object's share of the library. The entry pointers are not cleared, so no entry may
// be called through this object afterwards unless another copy still holds the library.
void ShiftSurfaceInstance::UnLoadDLL() { m_library.reset(); }

// Like the forwarding calls below, returns 0 when the entry is absent, which a caller cannot tell
// from a 0 returned by the plug-in itself.
KprjPlugLong ShiftSurfaceInstance::InstanceSupportsUnicode() const {
  return m_supportsUnicode ? m_supportsUnicode() : 0;
}

KprjPlugLong ShiftSurfaceInstance::InstanceIsThreadSafe() const { return m_isThreadSafe ? m_isThreadSafe() : 0; }

KprjPlugLong ShiftSurfaceInstance::InstanceMemoryFree(void *block) const {
  return m_memoryFree ? m_memoryFree(block) : 0;
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceDestroy(void *surface) const {
  return m_destroy ? m_destroy(surface) : 0;
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceDimensionGet(void *surface, KprjPlugLong *dimension) const {
  return m_dimensionGet ? m_dimensionGet(surface, dimension) : 0;
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceShiftValuesGet(void *surface, KprjPlugLong n, double *x, double *y,
                                                              double *values) const {
  return m_valuesGet ? m_valuesGet(surface, n, x, y, values) : 0;
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceExtentGet(void *surface, double *a, double *b, double *c,
                                                         double *d) const {
  return m_extentGet ? m_extentGet(surface, a, b, c, d) : 0;
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceCreate(const Ktxt_TChar *name, void **surface) const {
  if (!m_create) return 0;
  // With equal widths the name goes through unconverted. Otherwise the converted string must live
  // until the plug-in returns, and a null name stays null instead of becoming an empty text.
  if (m_unicode == static_cast<bool>(KPRJ_TEXT_WIDE)) return reinterpret_cast<OwnCreate>(m_create)(name, surface);
  const OtherString converted = name ? ToOther(name) : OtherString();
  return reinterpret_cast<OtherCreate>(m_create)(name ? converted.c_str() : nullptr, surface);
}

// Returns the plug-in's titles as text of the build's width. With equal widths the plug-in fills
// the caller's variables directly. Otherwise its list is copied title by title into toolkit-heap
// blocks, its own blocks are given back, and count and titles are set only if the whole copy
// succeeded.
KprjPlugLong ShiftSurfaceInstance::InstanceTitleListGet(KprjPlugULong *count, Ktxt_TChar ***titles) const {
  if (!m_titleListGet) return 0;
  if (m_unicode == static_cast<bool>(KPRJ_TEXT_WIDE))
    return reinterpret_cast<OwnTitleListGet>(m_titleListGet)(count, titles);
  KprjPlugULong theirCount = 0;
  OtherChar **theirs = nullptr;
  const KprjPlugLong result = reinterpret_cast<OtherTitleListGet>(m_titleListGet)(&theirCount, &theirs);
  // A result of zero or less is passed on before count and titles are touched.
  if (result <= 0) return result;
  // The plug-in's blocks: 8-bit ones are toolkit-heap, wide ones its own.
  auto giveBack = [this](void *block) {
    if (!block) return;
    if (m_unicode) InstanceMemoryFree(block);
    else kmsc_HeapFree(block);
  };
  // A null list is acceptable only with a count of 0; null with a positive count is treated as a
  // failed conversion and returns 0.
  bool converted = theirs || theirCount == 0;
  Ktxt_TChar **ours = nullptr;
  if (converted && theirCount > 0) {
    ours = static_cast<Ktxt_TChar **>(kmsc_HeapMalloc(sizeof(Ktxt_TChar *) * theirCount));
    converted = ours != nullptr;
    for (KprjPlugULong i = 0; converted && i < theirCount; ++i) {
      // A null title stays null in the copy, so only a null made from an existing title means that
      // memory ran out.
      ours[i] = theirs[i] ? FromOther(theirs[i]) : nullptr;
      if (theirs[i] && !ours[i]) {
        // Undoes the partial copy: if title 2 fails, titles 0 and 1 and then the array are freed,
        // and the caller gets no half-filled list.
        for (KprjPlugULong j = 0; j < i; ++j) kmsc_HeapFree(ours[j]);
        kmsc_HeapFree(ours);
        ours = nullptr;
        converted = false;
      }
    }
  }
  // Runs whether or not the conversion worked. The titles go back before the array, since their
  // pointers are read from it.
  if (theirs) {
    for (KprjPlugULong i = 0; i < theirCount; ++i) giveBack(theirs[i]);
    giveBack(theirs);
  }
  if (!converted) return 0;
  if (count) *count = theirCount;
  if (titles) {
    *titles = ours;
  } else if (ours) {
    // The caller asked for the count alone, so nobody else would free the converted titles.
    for (KprjPlugULong i = 0; i < theirCount; ++i) kmsc_HeapFree(ours[i]);
    kmsc_HeapFree(ours);
  }
  return result;
}

// Shared by the from and to datum names, which differ only in the entry passed in. The name is
// cleared first, so it is null when the entry is absent.
KprjPlugLong ShiftSurfaceInstance::DatumNameGet(void *entry, void *surface, Ktxt_TChar **name) const {
  if (name) *name = nullptr;
  if (!entry) return 0;
  if (m_unicode == static_cast<bool>(KPRJ_TEXT_WIDE)) return reinterpret_cast<OwnDatumNameGet>(entry)(surface, name);
  OtherChar *theirs = nullptr;
  const KprjPlugLong result = reinterpret_cast<OtherDatumNameGet>(entry)(surface, &theirs);
  if (theirs) {
    // If the copy fails, the name is null although the plug-in's result is still returned, so
    // callers need to test both.
    if (name) *name = FromOther(theirs);
    // The text was allocated on the plug-in's side: wide text goes back through its own free
    // entry, 8-bit text to the toolkit heap.
    if (m_unicode) InstanceMemoryFree(theirs);
    else kmsc_HeapFree(theirs);
  }
  return result;
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceFromDatumNameGet(void *surface, Ktxt_TChar **name) const {
  return DatumNameGet(m_fromDatumNameGet, surface, name);
}

KprjPlugLong ShiftSurfaceInstance::ShiftSurfaceToDatumNameGet(void *surface, Ktxt_TChar **name) const {
  return DatumNameGet(m_toDatumNameGet, surface, name);
}

ShiftSurfaceInstance *ShiftSurfaceInstanceList::Item(int i) const {
  return i < 0 || i >= get_Count() ? nullptr : m_items[static_cast<size_t>(i)];
}

// Stores the pointer as given, without a test for null or duplicates; the instance must outlive
// its place in the list.
void ShiftSurfaceInstanceList::Add(ShiftSurfaceInstance *instance) { m_items.push_back(instance); }

void ShiftSurfaceInstanceList::Delete(int i) {
  if (i < 0 || i >= get_Count()) return;
  // Removes the pointer but does not destroy the instance. Later items move down by one: after
  // Delete(1) the former item 2 is item 1, so a loop that deletes should run from the end.
  m_items.erase(m_items.begin() + i);
}

// Searches in list order, so the earliest of several matches is returned. Null items are passed
// over, and a null name finds nothing.
ShiftSurfaceInstance *ShiftSurfaceInstanceList::FindByName(const Ktxt_TChar *name) const {
  if (!name) return nullptr;
  for (ShiftSurfaceInstance *instance : m_items)
    if (instance && kstr_Eqic(instance->getName().c_str(), name)) return instance;
  return nullptr;
}

KPRJ_NS_END
}  // namespace OstraDatum
