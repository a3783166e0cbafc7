// Fuzz entry: any bytes as a text source of the scanner and parser, with
// dates, newline tokens and dash words on. Each byte is one character.
#include "klex.h"
#include "tokens.tab.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

extern const Klex_TokenDefs kTokenDefs;
extern const Klex_ParserTables kTokenTables;

namespace {
const Klex_Keyword kKeywords[] = {{GE, ">="}, {GT, ">"}, {BETWEEN, "between"}};
}  // namespace

const Klex_TokenDefs kTokenDefs = {INTEGER, FLOAT, NAME, 0, STRING, 3, kKeywords};

int TokenAction(const Klex_ParserTables *, void *, int rule, Klex_Value *top, Klex_Value *, void **result,
                Kerr_ErrorReport **) {
  if (rule == 1) *result = reinterpret_cast<void *>(1);
  if (rule == 5 || rule == 6) kmsc_HeapFree(top->text);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size; ++i)
    if (data[i]) text += static_cast<Ktxt_TChar>(data[i]);
  Kerr_ErrorReport *report = nullptr;
  klex_ParseVa(&kTokenTables, nullptr, klex_ScannerGet(), KLEX_SOURCE_TEXT, text.c_str(), nullptr, nullptr, &report,
               KLEX_OPT_DATES, static_cast<int>(DATE), KLEX_OPT_NEWLINES, 0);
  kerr_DeleteErrorReportEx(&report);
  return 0;
}
