// Helpers shared by the self-describing forms (internal to the library).
#pragma once

#include "kprj/kprj_mifable.h"

#include <cstddef>

// kprj_ElevationInfoConvertFromMIF for a caller that knows the size of its
// block: never reads past count bytes, and refuses (with a report) a block
// too short for its record or whose counted parts reach past its end.
// Exported for the tests; not a public entry.
extern "C" KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoConvertFromMIFBounded(const void *bytes, size_t count,
                                                                                const Ktxt_TChar *dictionary,
                                                                                const Ktxt_TChar *designName,
                                                                                Kerr_ErrorReport **err);

namespace kprj_mifable {

bool SameText(const Ktxt_TChar *a, const Ktxt_TChar *b);
bool IsDesign(const KMIF_DESIGN *design, const Ktxt_TChar *name);
// kmif_ObjectFree; a failure is printed as "kmif_ObjectFree fail"
// (severity 0) and deleted.
void FreeRecord(void **record, const KMIF_DESIGN *design, const Ktxt_TChar *function, int32_t number);
void FreeText(Ktxt_TChar **text);
void FreeBlock(void **block);
// The record's file form in a new block (kmsc_HeapFree) and its size.
bool FileForm(const void *record, const KMIF_DESIGN *design, void **bytes, int32_t *count, Kerr_ErrorReport **err,
              const Ktxt_TChar *function, int32_t sizeNumber, int32_t memoryNumber, int32_t convertNumber);
// Reads a file form into record, never past count bytes; reports
// (function, number) "kmif_ConvertToHost failed".
bool HostForm(const void *bytes, int32_t count, const KMIF_DESIGN *design, void *record, Kerr_ErrorReport **err,
              const Ktxt_TChar *function, int32_t number);
// The named design of the dictionary: (searchNumber)
// "kmif_DictionarySearchByName failed", (missingNumber) "Design %s not
// found in dictionary".
KMIF_DESIGN *FindDesign(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                        const Ktxt_TChar *function, int32_t searchNumber, int32_t missingNumber);

// Report numbers of ParametersFrom830's steps.
struct Numbers830 {
  int32_t create, exeName, name, params, axes, sphereName, datumSet;
};
// New parameters from a stored head and earth model (either may be NULL):
// the spheroid from its axes and name, the datum by
// kprj_ProParametersDatumSet.
Kprj_ProParameters *ParametersFrom830(const Kprj_ProjectionObject830 *head, const Kprj_EarthModel830 *earth,
                                      Kerr_ErrorReport **err, const Ktxt_TChar *function, const Numbers830 &numbers);

}  // namespace kprj_mifable
