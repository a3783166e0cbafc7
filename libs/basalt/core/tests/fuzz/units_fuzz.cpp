// Fuzz entry: any bytes as the text of a units file. Each byte is one
// character; a parsed chain is freed.
#include "kcvt.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size; ++i)
    if (data[i]) text += static_cast<Ktxt_TChar>(data[i]);
  Kerr_ErrorReport *report = nullptr;
  Kcvt_Unit *chain = kcvt_UnitsFileParse(KCVT_SOURCE_TEXT, text.c_str(), &report);
  kerr_DeleteErrorReportEx(&report);
  kcvt_UnitListFree(chain);
  kcvt_UnitFree(&chain);
  return 0;
}
