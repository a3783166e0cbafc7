// Stored bin functions: the designs "Kdsc_BinFunction",
// "Kdsc_BinFunction840" and "BFUnique", the self-describing MIF form of a
// kind object, the conversion of records to and from MIF-able objects, and
// the "#Bin_Function#" / "#Bin_Function840#" entries under a table node.
//
// Stored values are outside input: a stored window must lie inside its
// kind, a stored kind object must have the layout of the kind's own design
// before it is used, its limit table goes through the limit-table check,
// and its MIF bytes are never read past the block they came in.
#include "kdsc_bin_internal.h"
#include "ktxt_string.h"

#include "kdsc_hfa.h"
#include "kstr.h"

#include <cstddef>
#include <limits>
#include <string>

using namespace kdsc_bin;
using ktxt::TString;

namespace {

// ---- Designs --------------------------------------------------------------

_kmif_Dictionary_P gDictionary = {nullptr, nullptr};
// Filled by the first successful UniqueDesign call and reused afterwards. Nothing here destroys
// it, unlike the designs that come from decoding or from kmif_DesignCopy, which their users must
// destroy.
_kmif_Design_P gUniqueDesign = {nullptr, nullptr};

// The host layouts the MIF layer computes for the designs (kmif.h's rule)
// are the records'.
static_assert(offsetof(Kdsc_BinFunction, numBins) == 0 && offsetof(Kdsc_BinFunction, binFunctionType) == 4);
static_assert(offsetof(Kdsc_BinFunction, minLimit) == 8 && offsetof(Kdsc_BinFunction, maxLimit) == 16);
// The size is a lower bound because the record has further members, such as title, functions and
// self, outside the part whose offsets are pinned here.
static_assert(offsetof(Kdsc_BinFunction, binLimits) == 24 && sizeof(Kdsc_BinFunction) >= 32);
static_assert(offsetof(Kdsc_BinFunction840, startBin) == 0 && offsetof(Kdsc_BinFunction840, binCount) == 4);
// The three counters end at byte 12 and the nested object starts at 16. Its two counted texts and
// one counted pointer fill 48 bytes, so title starts at 16 + 48 = 64 and the record ends at 64 +
// 16 = 80.
static_assert(offsetof(Kdsc_BinFunction840, origBinCount) == 8 && offsetof(Kdsc_BinFunction840, binFunction) == 16);
static_assert(offsetof(Kdsc_BinFunction840, title) == 64 && sizeof(Kdsc_BinFunction840) == 80);
static_assert(offsetof(UniqueKind, numBins) == 0 && offsetof(UniqueKind, binLimits) == 8 && sizeof(UniqueKind) == 16);
static_assert(sizeof(int32_t) == 4 && sizeof(Kmif_MIFObject) == 48 && sizeof(Kmif_String) == 16);

// Success is judged by the holder and not by the sub-report: with a design present, any sub-report
// is deleted; without one, it is wrapped into err and null is returned.
KMIF_DESIGN *Fetched(_kmif_Design_P &holder, const T *creator, int32_t number, Kerr_ErrorReport *sub,
                     Kerr_ErrorReport **err) {
  if (!holder.design) Report(err, creator, number, sub, KTXT_T("Protected design create failed"));
  else kerr_DeleteErrorReportEx(&sub);
  return holder.design;
}

// Creates the design on first use and returns the shared copy later. A failed creation leaves the
// holder empty, so the next call tries again. The arguments after the report are pairs of item
// type and item name, closed by 0.
KMIF_DESIGN *UniqueDesign(Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (!gUniqueDesign.design)
    kmif_DesignCreateProtected(&gDictionary, &gUniqueDesign, KTXT_T("BFUnique"), &sub, static_cast<int32_t>(KMIF_ULONG),
                               KTXT_T("numBins"), static_cast<int32_t>(KMIF_BASEDATA | KMIF_POINTER),
                               KTXT_T("binLimits"), 0);
  return Fetched(gUniqueDesign, KTXT_T("BFUnique_Design"), 5927, sub, err);
}

// A null name matches nothing, not even another null, so callers can pass names from stored data
// without testing them first.
bool SameName(const T *a, const T *b) { return a && b && TString(a) == b; }

// True when a design decoded from stored text lays its host record out as
// ours does: same item codes, counts and offsets, and the same size.
bool SameLayout(const KMIF_DESIGN *stored, const KMIF_DESIGN *own) {
  // A missing design on either side counts as a mismatch, so a failed design fetch makes the
  // caller refuse the object instead of using it unchecked.
  if (!stored || !own || stored->hostSize != own->hostSize) return false;
  const KMIF_ITEM *a = stored->items, *b = own->items;
  // The lists are walked in step and item order matters. Item names are not compared, since only
  // the memory layout decides whether the decoded object can be cast to the record.
  for (; a && b; a = a->next, b = b->next)
    if (a->type != b->type || a->count != b->count || a->hostOffset != b->hostOffset || a->hostSize != b->hostSize ||
        a->pointer != b->pointer || a->countedPointer != b->countedPointer)
      return false;
  // Both lists must end together; otherwise a stored design whose first items agree but which has
  // more or fewer of them would pass.
  return !a && !b;
}

// A terminated copy of a counted text (never read past its count).
TString Text(const Kmif_String &s) {
  // A failed conversion gives the same empty string as an empty text, so callers can't tell the
  // two apart. The temporary copy is released here because TString holds its own.
  T *copy = kmif_KmifStringToString(&s);
  TString out = copy ? TString(copy) : TString();
  kmsc_HeapFree(copy);
  return out;
}

// Length of the MIF block now being decoded on this thread. The kinds' ConvertFromMIF methods take
// no length argument, so it reaches them this way; the maximum value means that no caller has set
// a bound.
thread_local size_t tBound = std::numeric_limits<size_t>::max();

// Does nothing for a null object, so cleanup paths can call it unconditionally. A failure is
// printed rather than returned, which keeps the caller's own error intact, and the pointer is
// cleared either way.
void FreeObject(const KMIF_DESIGN *design, void **object, const T *fn, int32_t number) {
  if (!*object) return;
  Sub sub;
  kmif_ObjectFree(object, design, sub.slot());
  if (sub.get()) ReportAndPrint(fn, number, 0, sub.release(), KTXT_T("kmif_ObjectFree fail"));
  *object = nullptr;
}

// An older-form host record: a whole zero-filled record, so that it also
// serves as an older-form bin function.
Kdsc_BinFunction *NewOlderRecord() {
  // Returns null when memory runs out. The zero fill leaves every pointer member null until
  // something sets it, so a record abandoned halfway holds no stray pointers.
  auto *r = static_cast<Kdsc_BinFunction *>(kmsc_HeapMalloc(sizeof(Kdsc_BinFunction)));
  if (r) std::memset(r, 0, sizeof *r);
  return r;
}

}  // namespace

namespace kdsc_bin {
// Sets the bound for the lifetime of the object and restores the earlier one on destruction, so
// nested decodings work as long as the objects are destroyed in reverse order, as locals are. It
// must live on the thread that does the decoding.
ByteBound::ByteBound(size_t length) : previous_(tBound) { tBound = length; }
ByteBound::~ByteBound() { tBound = previous_; }
size_t ByteBound::Current() { return tBound; }
}  // namespace kdsc_bin

namespace kdsc_bin {

// The storage routines are the table format's (kdsc_hfa.h).
KMIF_DESIGN *OlderDesignFetch() { return kdsc_HFABinFunctionDesignFetch(); }
KMIF_DESIGN *WindowedDesignFetch() { return kdsc_HFABinFunction840DesignFetch(); }
const T *EntryNameForDesign(const KMIF_DESIGN *design) { return kdsc_HFABinFunctionNameFromDesignFetch(design); }
int32_t MIFableToMIF(const KMIF_DESIGN *design, const void *object, void **bytes, T **dictionaryText, T **designName) {
  return kdsc_HFABinFunctionMIFableToMIF(design, object, bytes, dictionaryText, designName);
}
// The table-format routine takes an int count, so larger lengths are cut to the int maximum:
// 3000000000 becomes 2147483647. An unset ByteBound, being the size_t maximum, also arrives as
// 2147483647.
int32_t MIFableFromMIF(void **object, KMIF_DESIGN **design, const void *bytes, size_t byteCount,
                       const T *dictionaryText, const T *designName) {
  const int count = byteCount > static_cast<size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                     : static_cast<int>(byteCount);
  return kdsc_HFABinFunctionMIFableFromMIF(object, design, bytes, count, dictionaryText, designName);
}
void MIFableFree(const KMIF_DESIGN *design, void **object) { kdsc_HFABinFunctionMIFableFree(design, object); }

}  // namespace kdsc_bin

extern "C" {

// ---- Unique Value's stored form ---------------------------------------------------

BASALT_API int32_t kdsc_BFUniqueBinFunctionConvertToMIF(void *kind, void **bytes, T **dictionary, T **typeName) {
  *bytes = nullptr;
  *dictionary = nullptr;
  *typeName = nullptr;
  Sub sub;
  KMIF_DESIGN *design = UniqueDesign(sub.slot());
  if (!design) {
    ReportAndPrint(KTXT_T("kdsc_BFUniqueBinFunctionConvertToMIF"), 5911, 2, sub.release(),
                   KTXT_T("KMIF_DESIGN_FETCH failed"));
    return -1;
  }
  // The result is the byte count, or negative on failure. The three outputs belong to the caller,
  // which releases them with kmsc_HeapFree as kdsc_BinFunctionConvertToMIFable does.
  return MIFableToMIF(design, kind, bytes, dictionary, typeName);
}

// Decodes the bytes with the stored dictionary, then accepts the object only after its layout, bin
// count and limit table have passed. *kind stays null on every failure, and on success the caller
// owns the kind.
BASALT_API int32_t kdsc_BFUniqueBinFunctionConvertFromMIF(const void *bytes, const T *dictionary, const T *typeName,
                                                          void **kind) {
  const T *fn = KTXT_T("kdsc_BFUniqueBinFunctionConvertFromMIF");
  *kind = nullptr;
  if (!SameName(typeName, KTXT_T("BFUnique"))) {
    ReportAndPrint(fn, 5882, 2, nullptr, KTXT_T("Incorrect bin function design"));
    return -1;
  }
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  // The length comes from the ByteBound that the caller has in force;
  // kdsc_BinFunctionConvertFromMIFable sets one before it calls this method.
  if (MIFableFromMIF(&object, &design, bytes, ByteBound::Current(), dictionary, typeName) < 0) {
    ReportAndPrint(fn, 5887, 2, nullptr, KTXT_T("kdsc_HFABinFunctionMIFableFromMIF failed"));
    return -1;
  }
  // The stored design text must describe the kind's own record, and the
  // stored values must pass the limit-table check.
  Sub sub;
  KMIF_DESIGN *own = UniqueDesign(sub.slot());
  auto *k = static_cast<UniqueKind *>(object);
  // This has to come before any member of k is read. With another layout, numBins and binLimits
  // could lie elsewhere or past the end of the object, which is why the later tests depend on ok.
  bool ok = SameLayout(design, own);
  if (!ok) ReportAndPrint(fn, 5882, 2, nullptr, KTXT_T("Incorrect bin function design"));
  if (ok && k->numBins < 1) {
    ReportAndPrint(fn, 5888, 2, nullptr, KTXT_T("Bin count of the stored bin function is out of range"));
    ok = false;
  }
  // On success this yields a separate table, which replaces the decoded one below. On failure it
  // yields null and the decoded table stays with the object.
  Kgda_BaseData *sorted = ok ? LimitTableCheck(k->binLimits, k->numBins, true, sub.slot()) : nullptr;
  if (ok && !sorted) {
    ReportAndPrint(fn, 5890, 2, sub.release(), KTXT_T("kdsc_BFUniqueBinLimitTableCheck failed"));
    ok = false;
  }
  if (!ok) {
    // The object is freed with the design it was decoded by, not with our own, because the two may
    // differ on this path. The design must therefore outlive the object.
    FreeObject(design, &object, fn, 5753);
    kmif_DesignDestroy(design);
    return -1;
  }
  // The decoded table is released before its pointer is overwritten, as nothing else refers to it.
  // From here the kind owns the checked table.
  kgda_BaseDataDelete(k->binLimits, nullptr);
  k->binLimits = sorted;
  kmif_DesignDestroy(design);
  *kind = k;
  return 0;
}

}  // extern "C"

// The older-form decoding of the kinds checks the stored design's layout
// through this (declared for kdsc_bin_kinds.cpp).
namespace kdsc_bin {
bool IsOlderFormLayout(const KMIF_DESIGN *design) { return SameLayout(design, OlderDesignFetch()); }
}  // namespace kdsc_bin

// ---- Records and MIF-able objects -------------------------------------------------

extern "C" {

// Produces one of two forms: the older record when the kind can fill it and the window covers all
// bins, otherwise the windowed record with the kind embedded as MIF bytes. On success the caller
// owns both object and design; on failure both are null.
BASALT_API void kdsc_BinFunctionConvertToMIFable(Kdsc_BinFunction *bf, void **object, KMIF_DESIGN **design,
                                                 Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionConvertToMIFable");
  kerr_Init(err);
  if (!object || !design) return (void)Report(err, fn, 4061, nullptr, KTXT_T("Args!"));
  *object = nullptr;
  *design = nullptr;
  Sub sub;
  if (!bf) {
    // A null bin function is not an error: the caller gets a copy of the older design and a null
    // object.
    KMIF_DESIGN *older = OlderDesignFetch();
    if (!older || !(*design = kmif_DesignCopy(older, sub.slot())))
      Report(err, fn, 4072, sub.release(), KTXT_T("kmif_DesignCopy failed"));
    return;
  }
  // The check may hand back a different record from the one passed in. The keep object below
  // deletes such a record on every return path and leaves the caller's own alone.
  Kdsc_BinFunction *r = kdsc_BinFunctionBCCheck(bf, sub.slot());
  if (!r)
    return (void)Report(err, KTXT_T("bc_check_execute"), 4079, sub.release(), KTXT_T("kdsc_BinFunctionBCCheck failed"));
  struct Temporary {
    Kdsc_BinFunction *record, *caller;
    ~Temporary() {
      if (record != caller) kdsc_BinFunctionDelete(record, nullptr);
    }
  } keep{r, bf};
  Kdsc_BinFunctionMethods *m = r->functions;
  if (!m->ConvertToMIF) return (void)Report(err, fn, 4082, nullptr, KTXT_T("Conversion to MIFable not supported"));
  // The older record has no place for a window, so it is used only when nothing would be lost.
  // With 256 original bins, start 0 and count 256 qualify; start 10 and count 20 need the windowed
  // form.
  if (m->BCSyncOld && r->startBin == 0 && r->binCount == r->origBinCount) {
    KMIF_DESIGN *older = OlderDesignFetch();
    if (!older || !(*design = kmif_DesignCopy(older, sub.slot())))
      return (void)Report(err, fn, 4100, sub.release(), KTXT_T("kmif_DesignCopy failed"));
    Kdsc_BinFunction *host = NewOlderRecord();
    if (!host) {
      Report(err, fn, 4103, nullptr, KTXT_T("Insufficient memory"));
    } else if (m->BCSyncOld(r->binFunction, host) < 0) {
      Report(err, fn, 4110, nullptr, KTXT_T("BinFunctionBCSyncOld failed"));
      // The record is freed while *design still exists, since the design describes how to free it.
      // Clearing host then leads into the shared failure exit below, which also serves the
      // out-of-memory case.
      void *o = host;
      FreeObject(*design, &o, fn, 4160);
      host = nullptr;
    }
    if (!host) {
      kmif_DesignDestroy(*design);
      *design = nullptr;
      return;
    }
    *object = host;
    return;
  }
  void *bytes = nullptr;
  T *text = nullptr, *name = nullptr;
  // The returned count is the length of bytes and is stored beside the pointer below; a decoder
  // later uses it as its bound. The three buffers are ours to free whatever the outcome.
  const int32_t n = m->ConvertToMIF(r->binFunction, &bytes, &text, &name);
  Kdsc_BinFunction840 *host = nullptr;
  KMIF_DESIGN *windowed = nullptr;
  bool ok = true;
  if (n < 0) {
    ok = Report(err, fn, 4123, nullptr, KTXT_T("BinFunctionConvertToMIF failed"));
  } else if (!(windowed = WindowedDesignFetch()) || !(*design = kmif_DesignCopy(windowed, sub.slot()))) {
    ok = Report(err, fn, 4127, sub.release(), KTXT_T("kmif_DesignCopy failed"));
  } else if (!(host = static_cast<Kdsc_BinFunction840 *>(kmif_ObjectAllocate(*design, sub.slot())))) {
    ok = Report(err, fn, 4130, sub.release(), KTXT_T("Insufficient memory"));
  } else {
    host->startBin = r->startBin;
    host->binCount = static_cast<uint32_t>(r->binCount);
    host->origBinCount = static_cast<uint32_t>(r->origBinCount);
    // The object takes over the three parts; counted texts include their NUL.
    const bool parts = kmif_KmifStringFromString(&host->binFunction.type, name) > 0 &&
                       kmif_KmifStringFromString(&host->binFunction.MIFDictionary, text) > 0;
    host->binFunction.MIFObject.count = static_cast<uint32_t>(n);
    host->binFunction.MIFObject.pointer = bytes;
    // The host object owns the buffer now. Without this, the kmsc_HeapFree below would release
    // memory that the returned object still points to.
    bytes = nullptr;
    // A null or empty title is accepted and leaves the allocated field as it is; only a failed
    // conversion of a real title is an error.
    const bool title = !r->title || !r->title[0] || kmif_KmifStringFromString(&host->title, r->title) > 0;
    if (!parts || !title) ok = Report(err, fn, 4139, nullptr, KTXT_T("kstr_Duplicate failed"));
  }
  kmsc_HeapFree(bytes);
  kmsc_HeapFree(text);
  kmsc_HeapFree(name);
  if (!ok) {
    // host may still be null here, in which case FreeObject does nothing. When it was allocated,
    // it has to go before the design that describes it.
    void *o = host;
    FreeObject(*design, &o, fn, 4160);
    kmif_DesignDestroy(*design);
    *design = nullptr;
    return;
  }
  *object = host;
}

// Builds a record in stages: title, method set, window, kind object, then consistency checks. Each
// stage runs only while ok holds, and any failure leads to one cleanup point. The input object and
// design stay with the caller.
BASALT_API void kdsc_BinFunctionConvertFromMIFable(Kdsc_BinFunction **out, void *object, KMIF_DESIGN *design,
                                                   Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionConvertFromMIFable");
  kerr_Init(err);
  if (!out || !design) return (void)Report(err, fn, 3933, nullptr, KTXT_T("Args!"));
  *out = nullptr;
  // A null object gives a null result without an error report, so callers must test *out as well
  // as err.
  if (!object) return;
  const bool older = SameName(design->name, KTXT_T("Kdsc_BinFunction"));
  if (!older && !SameName(design->name, KTXT_T("Kdsc_BinFunction840")))
    return (void)Report(err, fn, 3943, nullptr, KTXT_T("Don't know how to create a bin function from a %s object"),
                        design->name ? design->name : KTXT_T(""));
  auto *bf = static_cast<Kdsc_BinFunction *>(kmsc_HeapMalloc(sizeof(Kdsc_BinFunction)));
  if (!bf) return (void)Report(err, fn, 3946, nullptr, KTXT_T("Insufficient memory"));
  // Cleanup hands a partly built record to kdsc_BinFunctionDelete, so members not reached yet must
  // be zero rather than leftover heap contents.
  std::memset(bf, 0, sizeof *bf);
  bf->binFunctionType = KDSC_BIN_NONE;
  bf->self = bf;
  // Both pointers view the same memory, and only the one that matches the design name may be read.
  // Every use below is therefore guarded by older.
  const auto *olderObject = static_cast<const Kdsc_BinFunction *>(object);
  const auto *windowObject = static_cast<const Kdsc_BinFunction840 *>(object);
  bool ok = true;
  // Title and method set.
  TString title;
  if (older) {
    // The older record stores a type code and no title, so the title is looked up from the code.
    // An unknown code leaves the title empty and is refused below.
    const T *t = TitleOfType(olderObject->binFunctionType);
    if (t) title = t;
  } else {
    title = Text(windowObject->title);
  }
  if (title.empty() || !(bf->title = kstr_Duplicate(title.c_str())))
    ok = Report(err, fn, 3959, nullptr, KTXT_T("kdsc_BinFunctionMethodsTitleFromMIFable failed"));
  if (ok) {
    const T *library = nullptr, *prefix = nullptr;
    LibraryFromTitle(bf->title, &library, &prefix);
    Sub sub;
    // The title alone selects the library and the prefix of the methods, so it must be settled
    // before this call, and the kind can't be decoded until the methods are open.
    bf->functions = kdsc_BinFunctionMethodsOpen(library, prefix, 1, sub.slot());
    if (sub.get()) ok = Report(err, fn, 3969, sub.release(), KTXT_T("kdsc_BinFunctionMethodsOpen failed"));
    else if (!bf->functions) ok = Report(err, fn, 3970, nullptr, KTXT_T("Null methods"));
  }
  // The window, checked before the kind is made.
  if (ok && older) {
    if (olderObject->numBins < 1) {
      ok = Report(err, fn, 3975, nullptr, KTXT_T("Bin count of the stored bin function is out of range"));
    } else {
      // The older form has no window, so all three counts are equal and the window starts at bin
      // 0.
      bf->numBins = bf->binCount = bf->origBinCount = olderObject->numBins;
      bf->startBin = 0;
    }
  } else if (ok) {
    // The sums are done in 64 bits so that large stored counts can't wrap. Start 10 with count
    // 4294967295 adds up to 4294967305 and is refused, while start 10, count 20 and 256 original
    // bins pass.
    const int64_t start = windowObject->startBin, count = windowObject->binCount, all = windowObject->origBinCount;
    if (start < 0 || count < 1 || all > std::numeric_limits<int32_t>::max() || start + count > all) {
      ok = Report(err, fn, 4005, nullptr, KTXT_T("Window of the stored bin function is out of range"));
    } else {
      // numBins takes the kind's full count, not the window's: with the window of 20 bins out of
      // 256, numBins is 256 and binCount is 20.
      bf->numBins = bf->origBinCount = static_cast<int32_t>(all);
      bf->startBin = static_cast<int32_t>(start);
      bf->binCount = static_cast<int32_t>(count);
    }
  }
  // The kind object.
  if (ok && older) {
    void *bytes = nullptr;
    T *text = nullptr, *name = nullptr;
    // The older object is encoded to MIF first, so that both forms reach the kind through the same
    // ConvertFromMIF method. The name passed on is then that of the older record design, not of
    // the kind's own.
    const int32_t n = MIFableToMIF(design, object, &bytes, &text, &name);
    if (n < 0) {
      ok = Report(err, fn, 3987, nullptr, KTXT_T("kdsc_HFABinFunctionMIFableToMIF failed"));
    } else {
      // The bound equals the length just produced and ends with this block, before the bytes are
      // freed.
      ByteBound bound(static_cast<size_t>(n));
      if (bf->functions->ConvertFromMIF(bytes, text, name, &bf->binFunction) < 0 || !bf->binFunction)
        ok = Report(err, fn, 3992, nullptr, KTXT_T("BinFunctionConvertFromMIF failed"));
    }
    kmsc_HeapFree(bytes);
    kmsc_HeapFree(text);
    kmsc_HeapFree(name);
  } else if (ok) {
    const TString text = Text(windowObject->binFunction.MIFDictionary);
    const TString name = Text(windowObject->binFunction.type);
    const Kmif_PTR &bytes = windowObject->binFunction.MIFObject;
    // A null pointer gets a bound of 0 whatever count was stored with it, so a count without data
    // can't permit any reading.
    ByteBound bound(bytes.pointer ? bytes.count : 0);
    if (bf->functions->ConvertFromMIF(bytes.pointer, text.c_str(), name.c_str(), &bf->binFunction) < 0 ||
        !bf->binFunction)
      ok = Report(err, fn, 4011, nullptr, KTXT_T("BinFunctionConvertFromMIF failed"));
  }
  uint32_t kindBins = 0;
  // The window was checked only against the stored origBinCount, so that count must in turn agree
  // with the decoded kind. For example, a stored 256 with a kind of 100 bins would let the window
  // run past the kind. When BuiltinBinCount returns false, the comparison is skipped.
  if (ok && BuiltinBinCount(bf->functions, bf->binFunction, &kindBins) &&
      kindBins != static_cast<uint32_t>(bf->origBinCount))
    ok = Report(err, fn, 4015, nullptr, KTXT_T("Bin count of the stored bin function does not match its kind"));
  // Here the record itself is the target, so its older-form members are filled from the decoded
  // kind. This needs binFunction in place, hence its position after decoding.
  if (ok && bf->functions->BCSyncOld && bf->functions->BCSyncOld(bf->binFunction, bf) < 0)
    ok = Report(err, fn, 4019, nullptr, KTXT_T("BinFunctionBCSyncOld failed"));
  if (!ok) {
    Sub sub;
    kdsc_BinFunctionDelete(bf, sub.slot());
    if (sub.get()) ReportAndPrint(fn, 4033, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete failed"));
    return;
  }
  *out = bf;
}

// Passes the result through with the error wrapped. A null object gives null with no error, so a
// null result alone does not mean failure.
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreate(void *object, KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Kdsc_BinFunction *bf = nullptr;
  Sub sub;
  kdsc_BinFunctionConvertFromMIFable(&bf, object, design, sub.slot());
  if (sub.get())
    Report(err, KTXT_T("kdsc_BinFunctionCreate"), 2251, sub.release(),
           KTXT_T("kdsc_BinFunctionConvertFromMIFable failed"));
  return bf;
}

// ---- HFA entries --------------------------------------------------------------------

BASALT_API void kdsc_HFABinFunctionRead(Khfa_File *file, const T *nodePath, Kdsc_BinFunction **out,
                                        Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_HFABinFunctionRead");
  kerr_Init(err);
  if (!out) return (void)Report(err, fn, 8375, nullptr, KTXT_T("Args!"));
  *out = nullptr;
  Sub sub;
  const T *entry = KTXT_T("#Bin_Function#");
  int32_t size = 0;
  // The older entry is tried first, and the windowed one only if it is absent. A read error stops
  // the search at once instead of counting as absence. If a node holds both entries, the older one
  // wins.
  const T *type =
      khfa_ObjectDataReadIfPresent(file, nodePath, entry, KHFA_SEEK_CHILD_NAME, nullptr, &size, nullptr, sub.slot());
  if (sub.get()) return (void)Report(err, fn, 8379, sub.release(), KTXT_T("khfa_ObjectDataReadIfPresent failed"));
  if (!type) {
    entry = KTXT_T("#Bin_Function840#");
    type =
        khfa_ObjectDataReadIfPresent(file, nodePath, entry, KHFA_SEEK_CHILD_NAME, nullptr, &size, nullptr, sub.slot());
    if (sub.get()) return (void)Report(err, fn, 8388, sub.release(), KTXT_T("khfa_ObjectDataReadIfPresent failed"));
  }
  if (!type)
    return (void)Report(err, fn, 8395, nullptr, KTXT_T("Unable to locate either %s or %s of %s"),
                        KTXT_T("#Bin_Function#"), KTXT_T("#Bin_Function840#"), nodePath ? nodePath : KTXT_T(""));
  const TString typeName(type);  // the returned text is a per-thread buffer
  if (!OlderDesignFetch() || !WindowedDesignFetch())
    return (void)Report(err, fn, 8403, nullptr, KTXT_T("KMIF_DESIGN_FETCH failed"));
  // Only the two record designs can be read as a bin function.
  KMIF_DESIGN *design = nullptr;
  if (SameName(typeName.c_str(), KTXT_T("Kdsc_BinFunction"))) design = kdsc_HFABinFunctionDesignFetch();
  else if (SameName(typeName.c_str(), KTXT_T("Kdsc_BinFunction840"))) design = kdsc_HFABinFunction840DesignFetch();
  if (!design)
    return (void)Report(err, fn, 8411, nullptr, KTXT_T("Cannot convert bin function from type %s"), typeName.c_str());
  // The design goes into the file's dictionary before the object is read with it; failure here
  // ends the read before anything is allocated.
  if (!kmif_DictionaryAddDesign(file->dictionary, design, sub.slot()))
    return (void)Report(err, fn, 8418, sub.release(), KTXT_T("kmif_DictionaryAddDesign failed"));
  // Older-form host records are whole records (see NewOlderRecord).
  const bool older = SameName(design->name, KTXT_T("Kdsc_BinFunction"));
  void *host = older ? static_cast<void *>(NewOlderRecord()) : kmif_ObjectAllocate(design, sub.slot());
  if (!host) return (void)Report(err, fn, 8424, sub.release(), KTXT_T("kmif_ObjectAllocate failed"));
  // entry still names whichever of the two entries was found above, so the type text and the
  // object come from the same place.
  khfa_ObjectRead(file, nodePath, entry, KHFA_SEEK_CHILD_NAME, host, design, sub.slot());
  if (sub.get()) {
    Report(err, fn, 8429, sub.release(), KTXT_T("khfa_ObjectRead failed"));
  } else {
    kdsc_BinFunctionConvertFromMIFable(out, host, design, sub.slot());
    if (sub.get()) Report(err, fn, 8436, sub.release(), KTXT_T("kdsc_BinFunctionConvertFromMIFable failed"));
  }
  // Runs after success as well as failure, because the conversion builds its own record and leaves
  // host here. The design is the shared one and is not destroyed, in contrast to the write path.
  FreeObject(design, &host, fn, 8440);
}

BASALT_API void kdsc_HFABinFunctionWrite(Khfa_File *file, const T *nodePath, Kdsc_BinFunction *bf,
                                         Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_HFABinFunctionWrite");
  kerr_Init(err);
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  Sub sub;
  kdsc_BinFunctionConvertToMIFable(bf, &object, &design, sub.slot());
  // A null bf passes the conversion without an error but yields no object, so it is refused here.
  // The design copy made in that case still has to be destroyed.
  if (sub.get() || !object) {
    kmif_DesignDestroy(design);
    return (void)Report(err, fn, 8172, sub.release(), KTXT_T("kdsc_BinFunctionConvertToMIFable failed"));
  }
  // file is tested first because its dictionary is read in the same condition. A null file is
  // reported with the same message as a dictionary failure.
  if (!file || !kmif_AddDesignToDictionary(file->dictionary, design, sub.slot())) {
    Report(err, fn, 8175, sub.release(), KTXT_T("kmif_AddDesignToDictionary failed"));
  } else {
    // The entry name follows from the design chosen by the conversion, so a whole-range function
    // and a windowed one can end up under different entry names, both of which the reader looks
    // for.
    khfa_ObjectWrite(file, nodePath, EntryNameForDesign(design), design->name, KHFA_WRITE_FIRST_CHILD, object, design,
                     sub.slot());
    if (sub.get()) Report(err, fn, 8186, sub.release(), KTXT_T("khfa_ObjectWrite failed"));
  }
  // Reached after both success and failure of the write. The object goes first because freeing it
  // needs the design, which is a private copy here and so is destroyed too.
  FreeObject(design, &object, fn, 8190);
  kmif_DesignDestroy(design);
}

}  // extern "C"
