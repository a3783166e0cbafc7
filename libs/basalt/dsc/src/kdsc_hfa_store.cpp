// The designs of the table format and of stored bin functions, their
// fetchers, and the conversion of a MIF-able object into self-describing
// MIF parts and back.
#include "kdsc_hfa_internal.h"

#include "kstr.h"

#include <cstring>

using namespace kdsc_hfa;

namespace {

// Builds the record layouts of tables, columns and stored bin functions, and turns a bin function
// object into bytes with a text dictionary and back. A design is made on the first request in one
// module dictionary, kept in a holder, and handed out as the same pointer from then on; nested
// designs have to exist before the ones that refer to them. The conversion pair depends on
// matching output: the bytes, dictionary text and design name that the first function yields are
// what the second needs to rebuild the object. The column record check stands apart and guards
// block positions before a caller seeks to them.
_kmif_Dictionary_P gDictionary{nullptr, nullptr};
_kmif_Design_P gTable{nullptr, nullptr};
_kmif_Design_P gColumn{nullptr, nullptr};
_kmif_Design_P gHFAColumn{nullptr, nullptr};
_kmif_Design_P gBinFunction{nullptr, nullptr};
_kmif_Design_P gMIFObject{nullptr, nullptr};
_kmif_Design_P gBinFunction840{nullptr, nullptr};

// The filled holder is the one sign of success; what the create call returned is not looked at. On
// success a leftover report is deleted. Otherwise it becomes the cause under a new report, so sub
// is used up either way and the caller must not touch it again.
KMIF_DESIGN *Finish(const _kmif_Design_P &holder, Kerr_ErrorReport *sub, const T *function, int32_t number,
                    Kerr_ErrorReport **err) {
  if (holder.design) {
    kerr_DeleteErrorReportEx(&sub);
    return holder.design;
  }
  HandOrPrint(err, kerr_CreateErrorReport(function, number, 2, sub, KTXT_T("Protected design create failed")));
  return nullptr;
}

// The self-describing object record of stored bin functions, made in this
// module's dictionary so that the windowed record can nest it.
KMIF_DESIGN *MIFObjectDesign(Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (gMIFObject.design) return gMIFObject.design;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *string = Kmif_String_Design(&sub);
  // Without the string design there is nothing to nest, so creation is skipped. The holder then
  // stays empty and Finish turns the pending report into the failure.
  if (string)
    kmif_DesignCreateProtected(&gDictionary, &gMIFObject, KTXT_T("Kmif_MIFObject"), &sub, KMIF_NESTED, KTXT_T("type"),
                               string, KMIF_NESTED, KTXT_T("MIFDictionary"), string, KMIF_UCHAR | KMIF_COUNTED_POINTER,
                               KTXT_T("MIFObject"), 0);
  return Finish(gMIFObject, sub, KTXT_T("Kmif_MIFObject_Design"), 10948, err);
}

const T kBinFunctionName[] = KTXT_T("#Bin_Function#");
const T kBinFunction840Name[] = KTXT_T("#Bin_Function840#");

// Compares text, not pointers: a design decoded from a file's dictionary carries its own copy of
// the name. A null on either side never matches, not even another null.
bool SameName(const T *a, const T *b) { return a && b && TString(a) == b; }

}  // namespace

namespace kdsc_hfa {

Kerr_ErrorReport *CheckColumnRecord(const Khfa_File *file, const Kdsc_Column &c, const T *function, int32_t number) {
  // The type has to be settled first, because ElementFileSize gives 0 for an unknown type and the
  // block would then look empty and pass the test below.
  if (c.dataType < KDSC_COLUMN_INTEGER || c.dataType > KDSC_COLUMN_STRING)
    return kerr_CreateErrorReport(function, number, 2, nullptr, KTXT_T("Unknown column type %d."), c.dataType);
  // The width counts for text columns alone; for numeric types it is neither checked here nor used
  // in the size.
  if (c.dataType == KDSC_COLUMN_STRING && (c.maxNumChars < 1 || c.maxNumChars > KDSC_HFA_MAX_CHARS))
    return kerr_CreateErrorReport(function, number, 2, nullptr, KTXT_T("maxNumChars invalid for string type"));
  if (c.numRows < 0)
    return kerr_CreateErrorReport(function, number, 2, nullptr, KTXT_T("Column row count %d is invalid"), c.numRows);
  // Widened to 64 bits before multiplying, so a large row count times a wide text column cannot
  // wrap. For example, 100 real values take 100 * 8 = 800 bytes; at position 1000 they end at
  // 1800, and the file must reach at least that far.
  const int64_t bytes = int64_t{c.numRows} * ElementFileSize(c.dataType, c.maxNumChars);
  const int64_t end = static_cast<int64_t>(c.columnDataPtr) + bytes;
  // Without a file the end is 0, so a record with data is refused while an empty one still passes.
  const int64_t fileEnd = file ? file->endOfFile : 0;
  // An empty block may have any position, since nothing will be read from it. The INT32_MAX bound
  // lets callers cast the size to a 32-bit count afterwards.
  if (bytes > 0 && (c.columnDataPtr < 20 || end > fileEnd || bytes > INT32_MAX))
    return kerr_CreateErrorReport(function, number, 2, nullptr,
                                  KTXT_T("Column data block at %u of %lld bytes lies outside the file"),
                                  static_cast<unsigned>(c.columnDataPtr), static_cast<long long>(bytes));
  return nullptr;
}

}  // namespace kdsc_hfa

extern "C" {

// Returns the module's shared design, not a copy, so a caller that wants one to destroy must take
// a copy first. The other design functions here follow the same pattern: return the cached design,
// else create it and let Finish judge the result.
BASALT_API KMIF_DESIGN *Kdsc_Table_Design(Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (gTable.design) return gTable.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gDictionary, &gTable, KTXT_T("Kdsc_Table"), &sub, KMIF_LONG, KTXT_T("numrows"), 0);
  return Finish(gTable, sub, KTXT_T("Kdsc_Table_Design"), 10907, err);
}

BASALT_API KMIF_DESIGN *Kdsc_Column_Design(Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (gColumn.design) return gColumn.design;
  Kerr_ErrorReport *sub = nullptr;
  // The names after dataType are a variable-length list that the typed null pointer ends; the 0 at
  // the very end closes the field list. A new enum name has to go before that null.
  kmif_DesignCreateProtected(&gDictionary, &gColumn, KTXT_T("Kdsc_Column"), &sub, KMIF_LONG, KTXT_T("numRows"),
                             KMIF_ULONG, KTXT_T("columnDataPtr"), KMIF_ENUM, KTXT_T("dataType"), KTXT_T("integer"),
                             KTXT_T("real"), KTXT_T("complex"), KTXT_T("string"), static_cast<const T *>(nullptr),
                             KMIF_LONG, KTXT_T("maxNumChars"), 0);
  return Finish(gColumn, sub, KTXT_T("Kdsc_Column_Design"), 10919, err);
}

BASALT_API KMIF_DESIGN *Kdsc_HFA_Column_Design(Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (gHFAColumn.design) return gHFAColumn.design;
  Kerr_ErrorReport *sub = nullptr;
  // The nested record is found by name in this module's dictionary.
  if (Kdsc_Column_Design(&sub))
    kmif_DesignCreateProtected(&gDictionary, &gHFAColumn, KTXT_T("Kdsc_HFA_Column"), &sub,
                               KMIF_NESTED_BY_NAME | KMIF_POINTER, KTXT_T("column"), KTXT_T("Kdsc_Column"),
                               KMIF_UCHAR | KMIF_COUNTED_POINTER, KTXT_T("data"), 0);
  return Finish(gHFAColumn, sub, KTXT_T("Kdsc_HFA_Column_Design"), 10924, err);
}

BASALT_API KMIF_DESIGN *Kdsc_BinFunction_Design(Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (gBinFunction.design) return gBinFunction.design;
  Kerr_ErrorReport *sub = nullptr;
  // Field order here sets the layout of the stored record, so moving or inserting a field changes
  // how existing data is read.
  kmif_DesignCreateProtected(&gDictionary, &gBinFunction, KTXT_T("Kdsc_BinFunction"), &sub, KMIF_LONG,
                             KTXT_T("numBins"), KMIF_ENUM, KTXT_T("binFunctionType"), KTXT_T("direct"),
                             KTXT_T("linear"), KTXT_T("logarithmic"), KTXT_T("explicit"),
                             static_cast<const T *>(nullptr), KMIF_DOUBLE, KTXT_T("minLimit"), KMIF_DOUBLE,
                             KTXT_T("maxLimit"), KMIF_BASEDATA | KMIF_POINTER, KTXT_T("binLimits"), 0);
  return Finish(gBinFunction, sub, KTXT_T("Kdsc_BinFunction_Design"), 10937, err);
}

BASALT_API KMIF_DESIGN *Kdsc_BinFunction840_Design(Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (gBinFunction840.design) return gBinFunction840.design;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *string = Kmif_String_Design(&sub);
  // Wraps the string failure in a report of its own before Finish adds another, so the printed
  // chain names the step that failed as well as the design that was wanted.
  if (!string)
    sub = kerr_CreateErrorReport(KTXT_T("Kmif_String_Design"), 10941, 2, sub, KTXT_T("Protected design create failed"));
  // A missing string design leaves object null, which skips the creation below and falls through
  // to Finish with the chain intact.
  KMIF_DESIGN *object = string ? MIFObjectDesign(&sub) : nullptr;
  if (object)
    kmif_DesignCreateProtected(&gDictionary, &gBinFunction840, KTXT_T("Kdsc_BinFunction840"), &sub, KMIF_LONG,
                               KTXT_T("startBin"), KMIF_ULONG, KTXT_T("binCount"), KMIF_ULONG, KTXT_T("origBinCount"),
                               KMIF_NESTED, KTXT_T("binFunction"), object, KMIF_NESTED, KTXT_T("title"), string, 0);
  return Finish(gBinFunction840, sub, KTXT_T("Kdsc_BinFunction840_Design"), 10958, err);
}

// Both name fetchers return static arrays, which a caller must not free.
BASALT_API const T *kdsc_HFABinFunctionNameFetch(void) { return kBinFunctionName; }
BASALT_API const T *kdsc_HFABinFunction840NameFetch(void) { return kBinFunction840Name; }

// There is no error slot to fill, so a failure is printed here and the caller sees just the null.
BASALT_API KMIF_DESIGN *kdsc_HFABinFunctionDesignFetch(void) {
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Kdsc_BinFunction_Design(&sub);
  if (!design)
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("kdsc_HFABinFunctionDesignFetch"), 9414, 2, sub,
                                        KTXT_T("KMIF_DESIGN_FETCH failed")),
                 sub);
  return design;
}

BASALT_API KMIF_DESIGN *kdsc_HFABinFunction840DesignFetch(void) {
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Kdsc_BinFunction840_Design(&sub);
  if (!design)
    PrintAndFree(kerr_CreateErrorReport(KTXT_T("kdsc_HFABinFunction840DesignFetch"), 9428, 2, sub,
                                        KTXT_T("KMIF_DESIGN_FETCH failed")),
                 sub);
  return design;
}

// Finds the node name for a design by comparing its type name with the two known designs, creating
// those on first use. A design named Kdsc_BinFunction840 fails the first test, matches the second
// and yields #Bin_Function840#. If one fetch fails, it is printed and the other is still tried; a
// design that matches neither gives null.
BASALT_API const T *kdsc_HFABinFunctionNameFromDesignFetch(const KMIF_DESIGN *design) {
  if (!design || !design->name) return nullptr;
  if (KMIF_DESIGN *d = kdsc_HFABinFunctionDesignFetch(); d && SameName(design->name, d->name)) return kBinFunctionName;
  if (KMIF_DESIGN *d = kdsc_HFABinFunction840DesignFetch(); d && SameName(design->name, d->name))
    return kBinFunction840Name;
  return nullptr;
}

// Returns the number of bytes made, or -1. On success the caller owns three heap blocks: the
// bytes, the dictionary text and the design name. Each step of the chain runs only if the one
// before it worked, so at most one failure report is built.
BASALT_API int kdsc_HFABinFunctionMIFableToMIF(const KMIF_DESIGN *design, const void *object, void **bytes,
                                               T **dictionaryText, T **designName) {
  const T *const fn = KTXT_T("kdsc_HFABinFunctionMIFableToMIF");
  // Cleared before the arguments are checked, so that even a refused call leaves null in the slots
  // it was given. The cleanup at the end relies on this too, as it frees outputs that were perhaps
  // never reached.
  if (bytes) *bytes = nullptr;
  if (dictionaryText) *dictionaryText = nullptr;
  if (designName) *designName = nullptr;
  if (!design || !object || !bytes || !dictionaryText || !designName) {
    PrintAndFree(kerr_CreateErrorReport(fn, 9500, 2, nullptr, KTXT_T("Bad parms.")));
    return -1;
  }
  Kerr_ErrorReport *sub = nullptr;
  Kerr_ErrorReport *failure = nullptr;
  // Set apart from the report: a report that could not be made is still a
  // failure.
  bool failed = true;
  int32_t n = -1;
  KMIF_DICTIONARY *dictionary = kmif_DictionaryCreate(&sub);
  if (!dictionary) {
    failure = kerr_CreateErrorReport(fn, 9505, 2, sub, KTXT_T("kmif_DictionaryCreate failed"));
  } else if (!kmif_AddDesignToDictionary(dictionary, design, &sub)) {
    failure = kerr_CreateErrorReport(fn, 9511, 2, sub, KTXT_T("kmif_AddDesignToDictionary failed"));
  } else if (!(*designName = kstr_Duplicate(design->name))) {
    failure = kerr_CreateErrorReport(fn, 9517, 2, nullptr, KTXT_T("No memory"));
  } else if (!(*dictionaryText = kmif_DictionaryEncodeToString(dictionary, &sub))) {
    failure = kerr_CreateErrorReport(fn, 9523, 2, sub, KTXT_T("kmif_DictionaryEncodeToString failed"));
  } else if ((n = kmif_ObjectSize(object, design, &sub)) <= 0) {
    failure = kerr_CreateErrorReport(fn, 9529, 2, sub, KTXT_T("kmif_ObjectSize failed"));
  } else if (!(*bytes = kmsc_HeapMalloc(static_cast<size_t>(n)))) {
    failure = kerr_CreateErrorReport(fn, 9536, 2, nullptr, KTXT_T("No memory"));
  } else if (kmif_ConvertToMIF(nullptr, object, design, *bytes, &sub) != n) {
    failure = kerr_CreateErrorReport(fn, 9542, 2, sub, KTXT_T("kmif_ConvertToMIF failed"));
  } else {
    failed = false;
  }
  kmif_DictionaryDestroy(dictionary);
  if (failed) {
    PrintAndFree(failure, sub);
    // Freed and reset together, so a caller that ignores the -1 finds nulls, not dangling pointers
    // or half a result.
    kmsc_HeapFree(*bytes), *bytes = nullptr;
    kmsc_HeapFree(*dictionaryText), *dictionaryText = nullptr;
    kmsc_HeapFree(*designName), *designName = nullptr;
    return -1;
  }
  return n;
}

// Rebuilds the object from the three parts and returns 0, or -1 with both outputs null. On success
// the caller owns the object and the design, and needs that design to free the object.
BASALT_API int kdsc_HFABinFunctionMIFableFromMIF(void **object, KMIF_DESIGN **design, const void *bytes, int byteCount,
                                                 const T *dictionaryText, const T *designName) {
  const T *const fn = KTXT_T("kdsc_HFABinFunctionMIFableFromMIF");
  if (object) *object = nullptr;
  if (design) *design = nullptr;
  // A null byte pointer is accepted only together with a count of 0; whether no bytes are enough
  // is left to the bounded conversion.
  if (!object || !design || (!bytes && byteCount > 0) || byteCount < 0 || !dictionaryText || !designName) {
    PrintAndFree(kerr_CreateErrorReport(fn, 9448, 2, nullptr, KTXT_T("Bad parms.")));
    return -1;
  }
  Kerr_ErrorReport *sub = nullptr;
  Kerr_ErrorReport *failure = nullptr;
  bool failed = true;  // as in the function above
  KMIF_DESIGN *found = nullptr;
  KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(dictionaryText, &sub);
  if (!dictionary) {
    failure = kerr_CreateErrorReport(fn, 9452, 2, sub, KTXT_T("kmif_DictionaryDecodeFromString failed"));
  } else if (!(found = kmif_DictionarySearchByName(dictionary, designName, &sub)) && sub) {
    failure = kerr_CreateErrorReport(fn, 9455, 2, sub, KTXT_T("kmif_DictionarySearchByName failed"));
  } else if (!found) {
    failure = kerr_CreateErrorReport(fn, 9459, 2, nullptr,
                                     KTXT_T("Design %s not found in dictionary returned by imagery file"), designName);
  } else if (!(*design = kmif_DesignCopy(found, &sub))) {
    failure = kerr_CreateErrorReport(fn, 9462, 2, sub, KTXT_T("kmif_DesignCopy failed"));
  } else if (!(*object = kmif_ObjectAllocate(*design, &sub))) {
    failure = kerr_CreateErrorReport(fn, 9465, 2, sub, KTXT_T("kmif_ObjectAllocate failed"));
  } else {
    // A separate cursor is handed over by address, and byteCount limits how far the conversion may
    // read into the caller's buffer.
    const void *cursor = bytes;
    if (kmif_ConvertToHostBounded(nullptr, &cursor, static_cast<size_t>(byteCount), *design, *object, &sub) < 0)
      failure = kerr_CreateErrorReport(fn, 9469, 2, sub, KTXT_T("kmif_ConvertToHost failed"));
    else failed = false;
  }
  kmif_DictionaryDestroy(dictionary);
  if (failed) {
    PrintAndFree(failure, sub);
    // The object goes before the design, because freeing it walks the design to find what it
    // holds.
    if (*object) kmif_ObjectFree(object, *design, nullptr);
    kmif_DesignDestroy(*design);
    *object = nullptr;
    *design = nullptr;
    return -1;
  }
  return 0;
}

// Does nothing for an empty slot. The design has to be the one the object was built with, and it
// stays with the caller. A failure is printed, as there is no result to carry it.
BASALT_API void kdsc_HFABinFunctionMIFableFree(const KMIF_DESIGN *design, void **object) {
  if (!object || !*object) return;
  Kerr_ErrorReport *sub = nullptr;
  kmif_ObjectFree(object, design, &sub);
  if (sub)
    PrintAndFree(
        kerr_CreateErrorReport(KTXT_T("kdsc_HFABinFunctionMIFableFree"), 9567, 0, sub, KTXT_T("kmif_ObjectFree fail")),
        sub);
}

}  // extern "C"
