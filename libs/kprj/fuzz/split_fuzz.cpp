// Crafted split forms of projections: the input is a 2-byte little-endian
// length n, then n bytes of the projection part and the rest as the
// earth-model part, both with the library dictionary and the native
// design names. Each part sits in a block of exactly its size, so a
// decoder that reads past its byte count is caught; whatever decodes is
// freed.
#include "fuzz_dictionary.h"
#include "fuzz_support.h"
#include "kprj/kprj_designs.h"
#include "kprj/kprj_init.h"
#include "kprj/kprj_mifable.h"

#include "kmsc.h"

#include <cstring>
#include <vector>

using kprj_fuzz::DictionaryText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kprj_fuzz::Folder();  // quiet log
  if (size < 2 || !DictionaryText()) return 0;
  size_t n = static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8);
  if (n > size - 2) n = size - 2;
  const size_t rest = size - 2 - n;
  std::vector<uint8_t> projection(data + 2, data + 2 + n), earth(data + 2 + n, data + size);
  Kerr_ErrorReport *err = nullptr;
  Kprj_MapProjectionEx *object = kprj_ProjectionConvertFromMIF(
      KTXT_T("Kprj_ProParameters"), n ? projection.data() : nullptr, static_cast<int32_t>(n), DictionaryText(),
      KTXT_T("Kprj_ProjectionObject830"), rest ? earth.data() : nullptr, static_cast<int32_t>(rest), DictionaryText(),
      KTXT_T("Kprj_EarthModel830"), &err);
  kprj_ProjectionFree(&object);
  kerr_DeleteErrorReportEx(&err);
  return 0;
}
