// Bin-function kinds: the method-set builder, the title table and the five
// built-in kinds (Direct, Linear, Logarithmic (Toolkit), Explicit, Unique
// Value) with their exports kdsc_BF<Kind>BinFunction<Method>.
//
// Kind methods take no report slot: Create, Copy and ConvertFromMIF print
// their report and return NULL or -1; Apply, ApplyInverse, IsSame and the
// BCSyncOld of Direct, Linear and Logarithmic (Toolkit) cannot fail.
#include "kdsc_bin_internal.h"
#include "kdsc_methods.h"
#include "kdsc_own_exports.h"
#include "ktxt_string.h"

#include "kdll.h"
#include "kgda_convert.h"
#include "kstr.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <string>

using namespace kdsc_bin;
using ktxt::TString;

namespace kdsc_bin {

// ---- Titles -----------------------------------------------------------------

namespace {
// One title with the library that exports its kind and the prefix of those exports. Lookup appends
// "BinFunction" and a method to the prefix, so "kdsc_BFLinear" leads to
// kdsc_BFLinearBinFunctionApply.
struct TitleRow {
  const T *title;
  const T *library;
  const T *prefix;
};
// The order of the first four rows matters: TitleOfType uses the type number as the row index, so
// type 1 is Linear. The last two rows have no type number there and are reached by title alone, so
// new rows belong after the first four.
const TitleRow kTitles[] = {
    {KTXT_T("Direct"), KTXT_T("BasaltU.dll"), KTXT_T("kdsc_BFDirect")},
    {KTXT_T("Linear"), KTXT_T("BasaltU.dll"), KTXT_T("kdsc_BFLinear")},
    {KTXT_T("Logarithmic (Toolkit)"), KTXT_T("BasaltU.dll"), KTXT_T("kdsc_BFLogarithmicTK")},
    {KTXT_T("Explicit"), KTXT_T("BasaltU.dll"), KTXT_T("kdsc_BFExplicit")},
    {KTXT_T("Unique Value"), KTXT_T("BasaltU.dll"), KTXT_T("kdsc_BFUnique")},
    {KTXT_T("IBinFunction (Wrapped COM Object)"), KTXT_T("Zdo.dll"), KTXT_T("kdsc_COM")},
};
}  // namespace

// Both outputs are set before the search, so a NULL or unknown title still yields a result: the
// default library and a NULL prefix. A NULL prefix therefore tells the caller that the title is
// not in the table.
void LibraryFromTitle(const T *title, const T **library, const T **prefix) {
  *library = KTXT_T("BasaltU.dll");
  *prefix = nullptr;
  if (!title) return;
  const TString t(title);
  for (const TitleRow &row : kTitles)
    if (t == row.title) {
      *library = row.library;
      *prefix = row.prefix;
      return;
    }
}

// Covers the four kinds that have a number from 0 to 3. Other numbers, negative ones included,
// give NULL, which also keeps the index inside the table.
const T *TitleOfType(int32_t type) {
  if (type < 0 || type > 3) return nullptr;
  return kTitles[type].title;
}

// A kind is recognised by the address of its Apply method, not by the name or prefix of the set.
// This works because each built-in kind has an Apply of its own. Logarithmic (Toolkit) shares the
// code of Linear for Copy and IsSame, so those could not tell the two apart.
Builtin BuiltinOf(const Kdsc_BinFunctionMethods *m) {
  if (!m) return Builtin::None;
  if (m->Apply == kdsc_BFDirectBinFunctionApply) return Builtin::Direct;
  if (m->Apply == kdsc_BFLinearBinFunctionApply) return Builtin::Linear;
  if (m->Apply == kdsc_BFLogarithmicTKBinFunctionApply) return Builtin::Logarithmic;
  if (m->Apply == kdsc_BFExplicitBinFunctionApply) return Builtin::Explicit;
  if (m->Apply == kdsc_BFUniqueBinFunctionApply) return Builtin::Unique;
  return Builtin::None;
}

// Reads the count straight from the kind's own structure, which is possible only for the built-in
// kinds. On false, *n is left as it was, so the caller must test the result before using it.
bool BuiltinBinCount(const Kdsc_BinFunctionMethods *m, const void *kind, uint32_t *n) {
  if (!kind) return false;
  switch (BuiltinOf(m)) {
    case Builtin::Direct: *n = static_cast<const DirectKind *>(kind)->n; return true;
    // Both kinds are made by LinearCreate or LinearFromMIF as a LinearKind, so one cast serves
    // both.
    case Builtin::Linear:
    case Builtin::Logarithmic: *n = static_cast<const LinearKind *>(kind)->n; return true;
    case Builtin::Explicit: *n = static_cast<const ExplicitKind *>(kind)->n; return true;
    case Builtin::Unique: *n = static_cast<const UniqueKind *>(kind)->numBins; return true;
    default: return false;
  }
}

// ---- Limit tables ---------------------------------------------------------

Kgda_BaseData *LimitTableCheck(Kgda_BaseData *table, uint64_t rows, bool unique, Kerr_ErrorReport **err) {
  // One check serves both table kinds; only the reported name and numbers differ. A NULL table is
  // reported as 5309 for Explicit and as 5309 + 370 = 5679 for Unique Value.
  const T *fn = unique ? KTXT_T("kdsc_BFUniqueBinLimitTableCheck") : KTXT_T("kdsc_BFExplicitBinLimitTableCheck");
  const int32_t shift = unique ? 370 : 0;  // the Unique Value check's numbers lie 370 above
  kerr_Init(err);
  if (!table) return Report(err, fn, 5309 + shift, nullptr, KTXT_T("NULL bin limits given")), nullptr;
  // The sign is tested before the cast, since a negative row count would turn into a huge unsigned
  // one and pass the comparison. More rows than needed are accepted.
  if (table->numrows < 0 || static_cast<uint64_t>(table->numrows) < rows)
    return Report(err, fn, 5312 + shift, nullptr, KTXT_T("Not enough data in bin limit table")), nullptr;
  if (!table->data) return Report(err, fn, 5314 + shift, nullptr, KTXT_T("NULL bin limit data")), nullptr;
  Sub sub;
  // The work is done on a new one-column table of doubles with as many rows as the input. The
  // caller's table is never reordered, and the caller owns the table returned.
  Kgda_BaseData *sorted = kgda_BaseDataCreate(table->numrows, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, sub.slot());
  if (!sorted) return Report(err, fn, 5318 + shift, sub.release(), KTXT_T("kgda_TableCreate failed")), nullptr;
  // As an unsigned number a negative type becomes very large, so one comparison rejects it
  // together with the string type and those above it. They get no conversion function and are
  // refused below.
  const auto type = static_cast<unsigned>(table->datatype);
  Kgda_ConvertFunction convert =
      type < static_cast<unsigned>(KGDA_TYPE_STRING) ? kmsc_AddressOf_kgda_Convert()[type][KGDA_TYPE_F64] : nullptr;
  auto *v = reinterpret_cast<double *>(sorted->data);
  // Values are taken in storage order from the first element (a table of
  // one column holds one value per row).
  if (!convert || table->numcolumns < 1) {
    kgda_BaseDataDelete(sorted, nullptr);
    return Report(err, fn, 5318 + shift, nullptr, KTXT_T("kgda_TableCreate failed")), nullptr;
  }
  // Here the first numrows values lie next to each other, so a plain conversion will do. For a
  // matrix of several columns these are the first numrows elements in storage order, not its first
  // column.
  if (table->numcolumns == 1 || table->objecttype == KGDA_MATRIX_OBJECT) {
    convert(table->data, v, table->numrows);
  } else {
    // Other tables of several columns are read with a stride, so that one value per row, from the
    // first column, is taken. The pitch is in bytes and the stride in elements: a pitch of 24 with
    // 8-byte elements gives a step of 3.
    Kgda_ConvertIncFunction inc = kmsc_AddressOf_kgda_ConvertInc()[type][KGDA_TYPE_F64];
    inc(table->data, v, table->numrows, table->pitch / table->numbytes, 1);
  }
  // A NaN has no place in an order: refused before sorting, so that the
  // sort always meets a consistent comparison.
  for (int32_t i = 0; i < table->numrows; ++i)
    if (std::isnan(v[i])) {
      kgda_BaseDataDelete(sorted, nullptr);
      return Report(err, fn, 5332 + shift, nullptr, KTXT_T("Non-increasing bin limit data")), nullptr;
    }
  // The limits may be given in any order. All rows are sorted, not just the ones needed, so
  // surplus rows end up at the top: 5, 1, 3, 2 with three rows needed becomes 1, 2, 3, 5 and the
  // kind uses 1, 2, 3.
  std::sort(v, v + table->numrows);
  // Only the first rows values must rise strictly. After sorting, the one way to fail is an equal
  // pair: 1, 2, 2 is refused when three are needed but passes when two are. Zero and minus zero
  // count as equal.
  for (uint64_t i = 1; i < rows; ++i)
    if (!(v[i - 1] < v[i])) {
      kgda_BaseDataDelete(sorted, nullptr);
      return Report(err, fn, 5332 + shift, nullptr, KTXT_T("Non-increasing bin limit data")), nullptr;
    }
  return sorted;
}

}  // namespace kdsc_bin

// ---- Method sets ------------------------------------------------------------

namespace {

// Shared by Lookup and kdsc_BinFunctionMethodsCreate, so that both report under the same function
// name.
const T *const kBuild = KTXT_T("kdsc_BinFunctionMethodsCreate");

// The state that one run of kdsc_BinFunctionMethodsCreate keeps across its lookups. err must point
// to a real slot, because Find reads it before each search.
struct Lookup {
  _kdll_Handle *library;
  const link_map *map;
  const T *prefix;  // NULL once bare names are in use
  Kerr_ErrorReport **err;

  // prefix + "BinFunction" + method of the library itself (a lookup through
  // a handle also finds the exports of the libraries it depends on).
  template <typename F>
  F Find(const T *method, int32_t number) {
    // The first error stops all later searches. The caller can therefore ask for every method in
    // turn and test the slot once at the end, and the first report is not overwritten.
    if (*err) return nullptr;
    const TString name = TString(KTXT_T("BinFunction")) + method;
    Sub cause;
    void *address = kdsc_own::FindOwnExport(library, map, true, name.c_str(), prefix, cause.slot());
    // An export that is not there is no error: the slot stays empty and NULL is returned. Only a
    // lookup that itself failed is reported, with its cause attached.
    if (cause.get()) {
      Report(err, kBuild, number, cause.release(), KTXT_T("kdll_FindIfPresent failed"));
      return nullptr;
    }
    return reinterpret_cast<F>(address);
  }
};

// Frees the set and the name it owns. The method pointers belong to the library and are left
// alone.
void DestroyMethodSet(Kdsc_BinFunctionMethods *m) {
  if (!m) return;
  kmsc_HeapFree(m->name);
  kmsc_HeapFree(m);
}

// DestroyMethods and CreateMethods adapt the typed functions to the untyped callbacks that
// kdsc_BinFunctionMethodsOpenWith takes.
void DestroyMethods(void *methods) { DestroyMethodSet(static_cast<Kdsc_BinFunctionMethods *>(methods)); }

void *CreateMethods(const T *key, _kdll_Handle *library, const T *prefix, long flag, Kerr_ErrorReport **err) {
  return kdsc_BinFunctionMethodsCreate(key, library, prefix, flag, err);
}

}  // namespace

extern "C" {

// Builds a set by looking up each method by name. Apply decides whether the library has the kind
// at all: without it the result is NULL and no report is made. ConvertFromMIF, Copy, Destroy,
// IsSame and ApplyInverse must exist too, and a missing one is reported as an error. Create,
// BCSyncOld, ConvertToMIF and Print may be absent and are then NULL in the set, so callers must
// test them.
BASALT_API Kdsc_BinFunctionMethods *kdsc_BinFunctionMethodsCreate(const T *instanceKey, _kdll_Handle *library,
                                                                  const T *prefix, long flag, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *local = nullptr;
  // A caller that passes no slot gets the local one, so *slot can be read throughout. That local
  // report has no one to receive it, which is why fail prints and frees it.
  Kerr_ErrorReport **slot = err ? kerr_Init(err) : &local;
  auto *m = static_cast<Kdsc_BinFunctionMethods *>(kmsc_HeapMalloc(sizeof(Kdsc_BinFunctionMethods)));
  auto fail = [&]() -> Kdsc_BinFunctionMethods * {
    DestroyMethodSet(m);
    PrintAndFree(&local);
    return nullptr;
  };
  if (!m) return Report(slot, kBuild, 4325, nullptr, KTXT_T("No memory")), fail();
  // Cleared at once, because fail may pass the set to DestroyMethodSet before the name or any
  // method has been filled in.
  std::memset(m, 0, sizeof *m);
  m->name = kstr_Duplicate(instanceKey ? instanceKey : KTXT_T(""));
  if (!m->name) return Report(slot, kBuild, 4329, nullptr, KTXT_T("No memory")), fail();
  Lookup look{library, library ? kdsc_own::MapOf(library->module) : nullptr, prefix, slot};
  m->Apply = look.Find<Kdsc_BinFunctionApplyMethod>(KTXT_T("Apply"), 4334);
  // Bare names are tried only if the flag allows it and the prefixed search found nothing without
  // an error. The prefix then stays NULL, so the remaining methods are looked up by bare name as
  // well and one set never mixes the two forms.
  if (!m->Apply && flag && !*slot) {
    look.prefix = nullptr;
    m->Apply = look.Find<Kdsc_BinFunctionApplyMethod>(KTXT_T("Apply"), 4339);
  }
  if (!m->Apply) return fail();  // no kind here; a lookup error is in the slot
  // Silent when the slot already holds a report. After an error Find returns NULL for everything,
  // and those methods must not be reported as missing.
  auto missing = [&](const T *method, int32_t number) {
    if (!*slot)
      Report(slot, kBuild, number, nullptr,
             (TString(KTXT_T("Function BinFunction")) + method + KTXT_T(" not found in %s")).c_str(), m->name);
  };
  m->Create = look.Find<Kdsc_BinFunctionCreateMethod>(KTXT_T("Create"), 4350);
  m->BCSyncOld = look.Find<Kdsc_BinFunctionBCSyncOldMethod>(KTXT_T("BCSyncOld"), 4353);
  m->ConvertToMIF = look.Find<Kdsc_BinFunctionConvertToMIFMethod>(KTXT_T("ConvertToMIF"), 4356);
  m->ConvertFromMIF = look.Find<Kdsc_BinFunctionConvertFromMIFMethod>(KTXT_T("ConvertFromMIF"), 4358);
  if (!m->ConvertFromMIF) missing(KTXT_T("ConvertFromMIF"), 4359);
  m->Print = look.Find<Kdsc_BinFunctionPrintMethod>(KTXT_T("Print"), 4360);
  m->Copy = look.Find<Kdsc_BinFunctionCopyMethod>(KTXT_T("Copy"), 4361);
  if (!m->Copy) missing(KTXT_T("Copy"), 4362);
  m->Destroy = look.Find<Kdsc_BinFunctionDestroyMethod>(KTXT_T("Destroy"), 4363);
  if (!m->Destroy) missing(KTXT_T("Destroy"), 4364);
  m->IsSame = look.Find<Kdsc_BinFunctionIsSameMethod>(KTXT_T("IsSame"), 4365);
  if (!m->IsSame) missing(KTXT_T("IsSame"), 4366);
  m->ApplyInverse = look.Find<Kdsc_BinFunctionApplyInverseMethod>(KTXT_T("ApplyInverse"), 4369);
  if (!m->ApplyInverse) missing(KTXT_T("ApplyInverse"), 4370);
  // The single test for all the lookups above: any report in the slot, from a failed search or a
  // missing method, discards the whole set.
  if (*slot) return fail();
  return m;
}

BASALT_API Kdsc_BinFunctionMethods *kdsc_BinFunctionMethodsOpen(const T *library, const T *prefix, int flag,
                                                                Kerr_ErrorReport **err) {
  // A kind with prefixed exports is one method set whatever the flag (so
  // records read from storage and records made here share it); the flag
  // only lets a library without them offer bare names.
  Kerr_ErrorReport *local = nullptr;
  // The local slot stands in for a missing err so that the next test can tell "no such kind" from
  // a real error.
  auto *m = static_cast<Kdsc_BinFunctionMethods *>(
      kdsc_BinFunctionMethodsOpenWith(library, prefix, 0, CreateMethods, DestroyMethods, err ? err : &local));
  // The second attempt is made only when the first found no kind, made no report and the flag is
  // set. An error ends the search here, and if the caller gave no slot its report is dropped.
  if (m || !flag || (err ? *err : local)) {
    kerr_DeleteErrorReportEx(&local);
    return m;
  }
  return static_cast<Kdsc_BinFunctionMethods *>(
      kdsc_BinFunctionMethodsOpenWith(library, prefix, flag, CreateMethods, DestroyMethods, err));
}

}  // extern "C"

// ---- The built-in kinds -----------------------------------------------------

namespace {

// Returns a zeroed kind, or NULL after printing the report itself, so callers only need to return.
template <typename K>
K *NewKind(const T *function, int32_t number, const T *message) {
  auto *k = static_cast<K *>(kmsc_HeapMalloc(sizeof(K)));
  if (!k) {
    ReportAndPrint(function, number, 2, nullptr, message);
    return nullptr;
  }
  std::memset(k, 0, sizeof(K));
  return k;
}

// A byte copy, right only for kinds that own nothing, such as DirectKind and LinearKind. For a
// kind with a table it would leave two owners of one table, which is why CopyTableKind exists.
template <typename K>
void *Duplicate(void *kind) {
  if (!kind) return nullptr;
  return kmsc_MemDup(kind, sizeof(K));
}

// Compares the stored bits, not the values. A NaN limit matches the same NaN, so a copy is always
// the same as its source, while zero and minus zero differ.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Orders the limits and sets the upper bound.
void SetLimits(LinearKind *k, double m, double M) {
  // Limits given as 10 and 0 are stored as m = 0 and M = 10. The swap must come before u is set,
  // since u is derived from the larger limit.
  if (M < m) std::swap(m, M);
  k->m = m;
  k->M = M;
  // ApplyInverse of the linear kinds uses u as the upper end of the range. Lying just above M, it
  // lets the last bin take in M itself.
  k->u = NextAbove(M);
}

// The older-form fields of a kind without a limit table.
void SyncPlain(Kdsc_BinFunction *record, uint32_t n, int32_t type, double minimum, double maximum) {
  record->numBins = static_cast<int32_t>(n);
  record->binFunctionType = type;
  record->minLimit = minimum;
  record->maxLimit = maximum;
  record->binLimits = nullptr;
  record->limitsType = 0;
}

// ConvertToMIF of the kinds stored in the older form: BCSyncOld into a
// temporary older-form record, then its MIF form.
int32_t OlderFormToMIF(void *kind, Kdsc_BinFunctionBCSyncOldMethod sync, void **bytes, T **dictionary, T **name) {
  *bytes = nullptr;
  *dictionary = nullptr;
  *name = nullptr;
  KMIF_DESIGN *design = OlderDesignFetch();
  if (!design) return -1;
  // Zeroed because the BCSyncOld of Explicit deletes the record's present binLimits before it
  // stores its own, so the field must not hold a stray pointer.
  Kdsc_BinFunction record{};
  if (sync(kind, &record) < 0) return -1;
  const int32_t n = MIFableToMIF(design, &record, bytes, dictionary, name);
  // A call with a NULL kind releases what the first call put in the record. For Explicit that is
  // the copied limit table; the plain kinds return at once. It has to follow the conversion, which
  // still reads the table.
  sync(nullptr, &record);
  return n;
}

// ConvertFromMIF of the kinds stored in the older form: the decoded
// older-form record, checked for design and type; nullptr after a printed
// report. The caller frees it with FreeOlder.
Kdsc_BinFunction *DecodeOlder(const void *bytes, const T *dictionary, const T *name, int32_t type, const T *fn,
                              int32_t decodeNumber, int32_t designNumber, int32_t typeNumber, KMIF_DESIGN **design) {
  void *object = nullptr;
  *design = nullptr;
  if (MIFableFromMIF(&object, design, bytes, ByteBound::Current(), dictionary, name) < 0) {
    ReportAndPrint(fn, decodeNumber, 2, nullptr, KTXT_T("kdsc_HFABinFunctionMIFableFromMIF failed"));
    return nullptr;
  }
  auto *record = static_cast<Kdsc_BinFunction *>(object);
  // The design must be checked first. Only when its name and layout match may the decoded bytes be
  // read as a Kdsc_BinFunction, as the type and count tests below do.
  if (!(*design)->name || TString((*design)->name) != KTXT_T("Kdsc_BinFunction") || !IsOlderFormLayout(*design)) {
    ReportAndPrint(fn, designNumber, 2, nullptr, KTXT_T("Incorrect bin function design"));
  } else if (record->binFunctionType != type) {
    ReportAndPrint(fn, typeNumber, 2, nullptr, KTXT_T("Incorrect bin function type"));
  } else if (record->numBins < 1) {
    // A stored count below 1 would leave a kind without bins.
    ReportAndPrint(fn, typeNumber, 2, nullptr, KTXT_T("Bin count of the stored bin function is out of range"));
  } else {
    return record;
  }
  // All three refusals end here. The object is freed before the design because freeing it needs
  // the design that describes it.
  MIFableFree(*design, &object);
  kmif_DesignDestroy(*design);
  *design = nullptr;
  return nullptr;
}

// Takes over both the record and its design, so neither may be used afterwards.
void FreeOlder(KMIF_DESIGN *design, Kdsc_BinFunction *record) {
  void *object = record;
  MIFableFree(design, &object);
  kmif_DesignDestroy(design);
}

// Does no conversion, so the table must hold doubles next to each other. Those made by
// LimitTableCheck do, and so do the copies taken from them.
const double *Values(const Kgda_BaseData *table) { return reinterpret_cast<const double *>(table->data); }

// The callers have no way to hand back a failed delete, so it is printed and they carry on.
void DeleteTable(Kgda_BaseData *table, const T *fn, int32_t number) {
  Sub sub;
  kgda_BaseDataDelete(table, sub.slot());
  if (sub.get()) ReportAndPrint(fn, number, 0, sub.release(), KTXT_T("kgda_BaseDataDelete failed"));
}

// A Linear or Logarithmic (Toolkit) kind of the limits m and M that follow
// in args.
void *LinearCreate(uint32_t binCount, va_list *args, const T *fn, int32_t memory) {
  auto *k = NewKind<LinearKind>(fn, memory, KTXT_T("Insufficient Memory"));
  if (!k) return nullptr;
  k->n = binCount;
  // The two limits are read in separate statements to fix their order; as arguments of one call
  // they could be read in either order. The caller must pass doubles, since an integer here would
  // be misread.
  const double m = va_arg(*args, double);
  const double M = va_arg(*args, double);
  SetLimits(k, m, M);
  return k;
}

// The kind decoded from a stored older-form record: fill sets a new kind
// from the decoded record.
template <typename Kind, typename Fill>
int32_t PlainFromOlder(const void *bytes, const T *dictionary, const T *typeName, void **kind, int32_t type,
                       const T *fn, int32_t memory, int32_t decode, int32_t design, int32_t typeNumber, Fill fill) {
  *kind = nullptr;
  // The kind is allocated before decoding, so that once a record exists nothing more can fail and
  // it is freed in one place.
  auto *k = NewKind<Kind>(fn, memory, KTXT_T("Insufficient memory"));
  if (!k) return -1;
  KMIF_DESIGN *d = nullptr;
  Kdsc_BinFunction *record = DecodeOlder(bytes, dictionary, typeName, type, fn, decode, design, typeNumber, &d);
  if (!record) {
    kmsc_HeapFree(k);
    return -1;
  }
  // DecodeOlder refuses counts below 1, so the cast to unsigned cannot wrap.
  k->n = static_cast<uint32_t>(record->numBins);
  fill(k, record);
  FreeOlder(d, record);
  *kind = k;
  return 0;
}

// Explicit and Unique Value kinds are a count and a limit table: a create
// takes a checked, sorted copy of the table given (rows at least); a copy
// takes a copy of the table; a destroy frees the table, then the kind.
template <typename Kind, uint32_t Kind::*Count, Kgda_BaseData *Kind::*Table>
void *CreateTableKind(uint32_t binCount, va_list *args, uint64_t rows, bool unique, const T *fn, int32_t checkNumber,
                      const T *checkMessage, int32_t memoryNumber) {
  Kgda_BaseData *limits = va_arg(*args, Kgda_BaseData *);
  Sub sub;
  // The kind keeps this checked copy and never the caller's table, which stays with the caller. On
  // failure the cause from the check goes into the printed report.
  Kgda_BaseData *table = LimitTableCheck(limits, rows, unique, sub.slot());
  if (!table) {
    ReportAndPrint(fn, checkNumber, 2, sub.release(), checkMessage);
    return nullptr;
  }
  auto *k = NewKind<Kind>(fn, memoryNumber, KTXT_T("Insufficient Memory"));
  if (!k) {
    // No kind owns the table yet, so it must be freed here. NewKind has already printed its
    // report.
    kgda_BaseDataDelete(table, nullptr);
    return nullptr;
  }
  // The member pointers from the template arguments let one body fill either kind, although their
  // fields have different names.
  k->*Count = binCount;
  k->*Table = table;
  return k;
}
template <typename Kind, uint32_t Kind::*Count, Kgda_BaseData *Kind::*Table>
void *CopyTableKind(void *kind, const T *fn, int32_t memoryNumber, int32_t copyNumber) {
  if (!kind) return nullptr;
  const auto *source = static_cast<const Kind *>(kind);
  auto *copy = NewKind<Kind>(fn, memoryNumber, KTXT_T("Insufficient memory"));
  if (!copy) return nullptr;
  copy->*Count = source->*Count;
  Sub sub;
  // Each copy gets a table of its own, so the two kinds can be destroyed in any order. The source
  // was checked and sorted when it was made, so the check is not repeated.
  copy->*Table = kgda_BaseDataCopy(source->*Table, nullptr, sub.slot());
  if (!(copy->*Table)) {
    ReportAndPrint(fn, copyNumber, 2, sub.release(), KTXT_T("kgda_BaseDataCopy failed"));
    kmsc_HeapFree(copy);
    return nullptr;
  }
  return copy;
}
template <typename Kind, Kgda_BaseData *Kind::*Table>
void DestroyTableKind(void *kind, const T *fn, int32_t number) {
  if (!kind) return;
  // The table is reached through the kind, so it has to go before the kind is freed.
  DeleteTable(static_cast<Kind *>(kind)->*Table, fn, number);
  kmsc_HeapFree(kind);
}

}  // namespace

extern "C" {

// ---- Direct -----------------------------------------------------------------

BASALT_API void *kdsc_BFDirectBinFunctionCreate(uint32_t binCount, va_list *args) {
  auto *k = NewKind<DirectKind>(KTXT_T("kdsc_BFDirectCreate"), 4579, KTXT_T("Insufficient Memory"));
  if (!k) return nullptr;
  k->n = binCount;
  // The one argument of Direct is the lower edge of bin 0; every bin is one unit wide.
  k->m = va_arg(*args, double);
  return k;
}
BASALT_API int kdsc_BFDirectBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record) {
  // OlderFormToMIF calls with a NULL kind to release the record. There is nothing to release for a
  // kind without a table, so this counts as success.
  if (!kind || !record) return 0;
  const auto *k = static_cast<const DirectKind *>(kind);
  // The upper limit is the lower edge of the last bin: m = 5 with 10 bins gives 5 and 14. The sum
  // is formed in doubles, so the unsigned count cannot wrap when 1 is subtracted.
  SyncPlain(record, k->n, KDSC_BIN_DIRECT, k->m, k->m + k->n - 1);
  return 0;
}
BASALT_API int32_t kdsc_BFDirectBinFunctionConvertToMIF(void *kind, void **bytes, T **dictionary, T **typeName) {
  return OlderFormToMIF(kind, kdsc_BFDirectBinFunctionBCSyncOld, bytes, dictionary, typeName);
}
BASALT_API int32_t kdsc_BFDirectBinFunctionConvertFromMIF(const void *bytes, const T *dictionary, const T *typeName,
                                                          void **kind) {
  // Only the count and the lower limit are taken back. The stored upper limit follows from them
  // and is not read.
  return PlainFromOlder<DirectKind>(bytes, dictionary, typeName, kind, KDSC_BIN_DIRECT,
                                    KTXT_T("kdsc_BFDirectBinFunctionConvertFromMIF"), 4652, 4658, 4663, 4665,
                                    [](DirectKind *k, const Kdsc_BinFunction *record) { k->m = record->minLimit; });
}
BASALT_API void *kdsc_BFDirectBinFunctionCopy(void *kind) { return Duplicate<DirectKind>(kind); }
BASALT_API void kdsc_BFDirectBinFunctionDestroy(void *kind) { kmsc_HeapFree(kind); }
// A NULL on either side, or on both, counts as not the same.
BASALT_API int kdsc_BFDirectBinFunctionIsSame(void *a, void *b) {
  const auto *x = static_cast<const DirectKind *>(a);
  const auto *y = static_cast<const DirectKind *>(b);
  return x && y && x->n == y->n && SameBits(x->m, y->m);
}
BASALT_API int kdsc_BFDirectBinFunctionApply(void *kind, double value) {
  return DirectApply(static_cast<const DirectKind *>(kind), value);
}
BASALT_API int kdsc_BFDirectBinFunctionApplyInverse(void *kind, int bin, double *low, double *high) {
  const auto *k = static_cast<const DirectKind *>(kind);
  // With m = 5, bin 2 runs from 7 to 8. The bin is not compared with the count, and either output
  // may be NULL if it is not wanted.
  if (low) *low = k->m + bin;
  if (high) *high = k->m + bin + 1;
  return 0;
}

// ---- Linear -----------------------------------------------------------------

BASALT_API void *kdsc_BFLinearBinFunctionCreate(uint32_t binCount, va_list *args) {
  return LinearCreate(binCount, args, KTXT_T("kdsc_BFLinearCreate"), 4872);
}
BASALT_API int kdsc_BFLinearBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record) {
  if (!kind || !record) return 0;
  const auto *k = static_cast<const LinearKind *>(kind);
  // u is not stored in the older form. SetLimits works it out again from M when the record is read
  // back.
  SyncPlain(record, k->n, KDSC_BIN_LINEAR, k->m, k->M);
  return 0;
}
BASALT_API int32_t kdsc_BFLinearBinFunctionConvertToMIF(void *kind, void **bytes, T **dictionary, T **typeName) {
  return OlderFormToMIF(kind, kdsc_BFLinearBinFunctionBCSyncOld, bytes, dictionary, typeName);
}
}  // extern "C"

namespace {
int32_t LinearFromMIF(const void *bytes, const T *dictionary, const T *typeName, void **kind, int32_t type, const T *fn,
                      int32_t memory, int32_t decode, int32_t design, int32_t typeNumber) {
  // Linear and Logarithmic (Toolkit) are stored alike and differ only in the type number that
  // DecodeOlder checks, so a record of one is refused by the other. Going through SetLimits
  // restores u.
  return PlainFromOlder<LinearKind>(
      bytes, dictionary, typeName, kind, type, fn, memory, decode, design, typeNumber,
      [](LinearKind *k, const Kdsc_BinFunction *record) { SetLimits(k, record->minLimit, record->maxLimit); });
}
}  // namespace

extern "C" {
BASALT_API int32_t kdsc_BFLinearBinFunctionConvertFromMIF(const void *bytes, const T *dictionary, const T *typeName,
                                                          void **kind) {
  return LinearFromMIF(bytes, dictionary, typeName, kind, KDSC_BIN_LINEAR,
                       KTXT_T("kdsc_BFLinearBinFunctionConvertFromMIF"), 4972, 4978, 4983, 4985);
}
BASALT_API void *kdsc_BFLinearBinFunctionCopy(void *kind) { return Duplicate<LinearKind>(kind); }
BASALT_API void kdsc_BFLinearBinFunctionDestroy(void *kind) { kmsc_HeapFree(kind); }
BASALT_API int kdsc_BFLinearBinFunctionIsSame(void *a, void *b) {
  const auto *x = static_cast<const LinearKind *>(a);
  const auto *y = static_cast<const LinearKind *>(b);
  return x && y && x->n == y->n && SameBits(x->m, y->m) && SameBits(x->M, y->M) && SameBits(x->u, y->u);
}
BASALT_API int kdsc_BFLinearBinFunctionApply(void *kind, double value) {
  return LinearApply(static_cast<const LinearKind *>(kind), value);
}
BASALT_API int kdsc_BFLinearBinFunctionApplyInverse(void *kind, int bin, double *low, double *high) {
  const auto *k = static_cast<const LinearKind *>(kind);
  const double n = static_cast<double>(k->n);
  // The range from m to u is cut into n equal parts: with limits 0 and 10 and 5 bins, bin 2 runs
  // from about 4 to about 6, and the last bin ends at about u. n is a double, so the division is
  // not cut to whole numbers.
  if (low) *low = k->m + (k->u - k->m) * bin / n;
  // The bin becomes a double before 1 is added, so the largest int cannot overflow.
  if (high) *high = k->m + (k->u - k->m) * (static_cast<double>(bin) + 1) / n;
  return 0;
}

// ---- Logarithmic (Toolkit) --------------------------------------------------

BASALT_API void *kdsc_BFLogarithmicTKBinFunctionCreate(uint32_t binCount, va_list *args) {
  return LinearCreate(binCount, args, KTXT_T("kdsc_BFLogarithmicTKCreate"), 5105);
}
BASALT_API int kdsc_BFLogarithmicTKBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record) {
  if (!kind || !record) return 0;
  const auto *k = static_cast<const LinearKind *>(kind);
  SyncPlain(record, k->n, KDSC_BIN_LOGARITHMIC, k->m, k->M);
  return 0;
}
BASALT_API int32_t kdsc_BFLogarithmicTKBinFunctionConvertToMIF(void *kind, void **bytes, T **dictionary, T **typeName) {
  return OlderFormToMIF(kind, kdsc_BFLogarithmicTKBinFunctionBCSyncOld, bytes, dictionary, typeName);
}
BASALT_API int32_t kdsc_BFLogarithmicTKBinFunctionConvertFromMIF(const void *bytes, const T *dictionary,
                                                                 const T *typeName, void **kind) {
  return LinearFromMIF(bytes, dictionary, typeName, kind, KDSC_BIN_LOGARITHMIC,
                       KTXT_T("kdsc_BFLogarithmicTKBinFunctionConvertFromMIF"), 5213, 5219, 5224, 5226);
}
BASALT_API void *kdsc_BFLogarithmicTKBinFunctionCopy(void *kind) { return kdsc_BFLinearBinFunctionCopy(kind); }
BASALT_API void kdsc_BFLogarithmicTKBinFunctionDestroy(void *kind) { kmsc_HeapFree(kind); }
// Compares count and limits only, so it cannot tell a logarithmic kind from a linear one with the
// same values. Whether the two are of one type has to be settled by other means.
BASALT_API int kdsc_BFLogarithmicTKBinFunctionIsSame(void *a, void *b) { return kdsc_BFLinearBinFunctionIsSame(a, b); }
BASALT_API int kdsc_BFLogarithmicTKBinFunctionApply(void *kind, double value) {
  return LogarithmicApply(static_cast<const LinearKind *>(kind), value);
}
BASALT_API int kdsc_BFLogarithmicTKBinFunctionApplyInverse(void *kind, int bin, double *low, double *high) {
  const auto *k = static_cast<const LinearKind *>(kind);
  const double n = static_cast<double>(k->n);
  // The edges follow log(bin / n + 1), scaled so that bin = n, where the log is log(2), lands at
  // about u. Bins narrow towards the top: for limits 0 and 8 with 4 bins, bin 0 runs from 0 to
  // about 2.58 and bin 3 from about 6.46 to about 8.
  if (low) *low = k->m + std::log(bin / n + 1) * (k->u - k->m) / 0.69314718056;
  if (high) *high = k->m + std::log((static_cast<double>(bin) + 1) / n + 1) * (k->u - k->m) / 0.69314718056;
  return 0;
}

// ---- Explicit ---------------------------------------------------------------

BASALT_API void *kdsc_BFExplicitBinFunctionCreate(uint32_t binCount, va_list *args) {
  // n bins need n + 1 edges, so 3 bins take at least 4 limits. The count is widened to 64 bits
  // before adding 1; in 32 bits the largest count would wrap to 0 and any table would seem long
  // enough.
  return CreateTableKind<ExplicitKind, &ExplicitKind::n, &ExplicitKind::limits>(
      binCount, args, static_cast<uint64_t>(binCount) + 1, false, KTXT_T("kdsc_BFExplicitCreate"), 5440,
      KTXT_T("kdsc_BFExplicitBinLimitTableCheck failed"), 5443);
}
BASALT_API int kdsc_BFExplicitBinFunctionBCSyncOld(void *kind, Kdsc_BinFunction *record) {
  const T *fn = KTXT_T("kdsc_BFExplicitBinFunctionBCSyncOld");
  if (!record) return -1;
  // The release call: the record owns its limit table, so it is deleted and the pointer cleared
  // against a second delete.
  if (!kind) {
    DeleteTable(record->binLimits, fn, 5378);
    record->binLimits = nullptr;
    return 0;
  }
  const auto *k = static_cast<const ExplicitKind *>(kind);
  const double *v = Values(k->limits);
  record->numBins = static_cast<int32_t>(k->n);
  record->binFunctionType = KDSC_BIN_EXPLICIT;
  record->minLimit = v[0];
  // The last edge in use is v[n], not the last row, since the table may carry surplus rows. Limits
  // 1, 2, 4, 8 with 3 bins give 1 and 8.
  record->maxLimit = v[k->n];
  record->limitsType = 0;
  // The record may still hold a table from an earlier sync. It is deleted before the pointer is
  // replaced, or it would be lost.
  DeleteTable(record->binLimits, fn, 5366);
  record->binLimits = kgda_BaseDataCopy(k->limits, nullptr, nullptr);
  // If the copy fails, binLimits is NULL and the result is -1, although the plain fields above
  // have already been set.
  return record->binLimits ? 0 : -1;
}
BASALT_API int32_t kdsc_BFExplicitBinFunctionConvertToMIF(void *kind, void **bytes, T **dictionary, T **typeName) {
  return OlderFormToMIF(kind, kdsc_BFExplicitBinFunctionBCSyncOld, bytes, dictionary, typeName);
}
BASALT_API int32_t kdsc_BFExplicitBinFunctionConvertFromMIF(const void *bytes, const T *dictionary, const T *typeName,
                                                            void **kind) {
  const T *fn = KTXT_T("kdsc_BFExplicitBinFunctionConvertFromMIF");
  *kind = nullptr;
  auto *k = NewKind<ExplicitKind>(fn, 5592, KTXT_T("Insufficient memory"));
  if (!k) return -1;
  KMIF_DESIGN *design = nullptr;
  Kdsc_BinFunction *record = DecodeOlder(bytes, dictionary, typeName, KDSC_BIN_EXPLICIT, fn, 5598, 5603, 5605, &design);
  if (!record) {
    kmsc_HeapFree(k);
    return -1;
  }
  Sub sub;
  k->n = static_cast<uint32_t>(record->numBins);
  // Stored limits pass the same check as those given to Create, so a missing, short or repeating
  // table is refused here too. The result is a separate sorted copy, which is why the record can
  // be freed on the next line, before the outcome is tested.
  k->limits = LimitTableCheck(record->binLimits, static_cast<uint64_t>(k->n) + 1, false, sub.slot());
  FreeOlder(design, record);
  if (!k->limits) {
    ReportAndPrint(fn, 5608, 2, sub.release(), KTXT_T("kdsc_BFExplicitBinFunctionBCSyncNew failed"));
    kmsc_HeapFree(k);
    return -1;
  }
  *kind = k;
  return 0;
}
BASALT_API void *kdsc_BFExplicitBinFunctionCopy(void *kind) {
  return CopyTableKind<ExplicitKind, &ExplicitKind::n, &ExplicitKind::limits>(
      kind, KTXT_T("kdsc_BFExplicitBinFunctionCopy"), 5480, 5484);
}
BASALT_API void kdsc_BFExplicitBinFunctionDestroy(void *kind) {
  DestroyTableKind<ExplicitKind, &ExplicitKind::limits>(kind, KTXT_T("kdsc_BFExplicitBinFunctionDestroy"), 5465);
}
BASALT_API int kdsc_BFExplicitBinFunctionIsSame(void *a, void *b) {
  // Explicit and Unique Value objects both begin with the count and the
  // table; the top limit of Explicit takes no part.
  const auto *x = static_cast<const ExplicitKind *>(a);
  const auto *y = static_cast<const ExplicitKind *>(b);
  // Equal counts are established before any value is read; each table holds at least that many
  // values, so the loop stays inside both.
  if (!x || !y || x->n != y->n) return 0;
  const double *p = Values(x->limits), *q = Values(y->limits);
  // Compared by value, unlike the plain kinds, so zero and minus zero match. NaN needs no thought,
  // because LimitTableCheck refuses it.
  for (uint32_t i = 0; i < x->n; ++i)
    if (!(p[i] == q[i])) return 0;
  return 1;
}
BASALT_API int kdsc_BFExplicitBinFunctionApply(void *kind, double value) {
  const auto *k = static_cast<const ExplicitKind *>(kind);
  return ExplicitApply(Values(k->limits), k->n, value);
}
BASALT_API int kdsc_BFExplicitBinFunctionApplyInverse(void *kind, int bin, double *low, double *high) {
  const auto *k = static_cast<const ExplicitKind *>(kind);
  const double *v = Values(k->limits);
  // The bin must lie between 0 and n - 1, as it indexes the table unchecked and the upper edge is
  // the next entry. With limits 1, 2, 4, 8, bin 1 runs from 2 to 4.
  if (low) *low = v[bin];
  if (high) *high = v[bin + 1];
  return 0;
}

// ---- Unique Value -----------------------------------------------------------

BASALT_API void *kdsc_BFUniqueBinFunctionCreate(uint32_t binCount, va_list *args) {
  // Each bin is a single value, so the table needs only as many rows as there are bins, one fewer
  // than Explicit.
  return CreateTableKind<UniqueKind, &UniqueKind::numBins, &UniqueKind::binLimits>(
      binCount, args, binCount, true, KTXT_T("kdsc_BFUniqueCreate"), 5728,
      KTXT_T("kdsc_BFUniqueBinLimitTableCheck failed"), 5731);
}
BASALT_API void *kdsc_BFUniqueBinFunctionCopy(void *kind) {
  return CopyTableKind<UniqueKind, &UniqueKind::numBins, &UniqueKind::binLimits>(
      kind, KTXT_T("kdsc_BFUniqueBinFunctionCopy"), 5768, 5772);
}
BASALT_API void kdsc_BFUniqueBinFunctionDestroy(void *kind) {
  DestroyTableKind<UniqueKind, &UniqueKind::binLimits>(kind, KTXT_T("kdsc_BFUniqueBinFunctionDestroy"), 5753);
}
// Reads the Unique Value objects as ExplicitKind, which depends on the matching layout asserted at
// the end. The loop covers the first n values, and for this kind those are all the values in use.
BASALT_API int kdsc_BFUniqueBinFunctionIsSame(void *a, void *b) { return kdsc_BFExplicitBinFunctionIsSame(a, b); }
BASALT_API int kdsc_BFUniqueBinFunctionApply(void *kind, double value) {
  const auto *k = static_cast<const UniqueKind *>(kind);
  return UniqueApply(Values(k->binLimits), k->numBins, value);
}
BASALT_API int kdsc_BFUniqueBinFunctionApplyInverse(void *kind, int bin, double *low, double *high) {
  const auto *k = static_cast<const UniqueKind *>(kind);
  // The bin is used as the index without a check, so it must be below numBins and not negative.
  const double v = Values(k->binLimits)[bin];
  if (low) *low = v;
  // The range starts at the value and ends at the next double above it, so it holds that one value
  // and is not empty.
  if (high) *high = NextAbove(v);
  return 0;
}

}  // extern "C"

// Stops the build if the count or the table moves in just one of the two structures, since the
// shared comparison would then read the wrong bytes. Only these two fields are compared, so others
// may differ.
static_assert(offsetof(ExplicitKind, limits) == offsetof(UniqueKind, binLimits) &&
                  offsetof(ExplicitKind, n) == offsetof(UniqueKind, numBins),
              "Explicit and Unique Value share IsSame");
