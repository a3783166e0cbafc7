// Crafted self-describing elevation infos: the input is the block, decoded
// with the library dictionary and the design name "Kprj_ElevationInfo"
// within its size, from a block of exactly that size, so that a decoder
// that reads past its byte count is caught; whatever decodes is freed.
#include "files/kprj_mifable_internal.h"
#include "fuzz_dictionary.h"
#include "fuzz_support.h"
#include "kprj/kprj_designs.h"
#include "kprj/kprj_init.h"
#include "kprj/kprj_mifable.h"

#include "kmsc.h"

#include <vector>

using kprj_fuzz::DictionaryText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kprj_fuzz::Folder();  // quiet log
  if (!DictionaryText()) return 0;
  const std::vector<uint8_t> block(data, data + size);
  Kerr_ErrorReport *err = nullptr;
  Kprj_ElevationInfo *info = kprj_ElevationInfoConvertFromMIFBounded(size ? block.data() : data, size, DictionaryText(),
                                                                     KTXT_T("Kprj_ElevationInfo"), &err);
  kprj_ElevationInfoFree(&info);
  kerr_DeleteErrorReportEx(&err);
  return 0;
}
