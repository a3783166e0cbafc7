// Fuzz entry: any bytes as a selection criterion over three small columns
// (a number, an integer held as text and a string). A compiled criterion is
// evaluated over every row of a selection, and one row at a time with row
// references reaching outside the table.
#include "kmsc.h"
#include "ksel_code.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace {

const double kNumbers[] = {0, 1.5, -2, 100.4, 1e300};
const char *const kTexts[] = {"forest", "12", "", " Deforested ", "x"};
constexpr int32_t kRows = 5;

int ReadNumber(void *, int32_t row, int32_t, double *value) {
  if (row < 0 || row >= kRows) return 0;
  *value = kNumbers[row];
  return 1;
}

int ReadText(void *, int32_t row, int32_t, Ktxt_TChar *buffer, int32_t size) {
  if (row < 0 || row >= kRows || size < 1) return 0;
  int32_t i = 0;
  for (const char *p = kTexts[row]; *p && i < size - 1; ++p) buffer[i++] = static_cast<Ktxt_TChar>(*p);
  buffer[i] = 0;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size && i < 4096; ++i)
    if (data[i]) text += static_cast<Ktxt_TChar>(data[i]);
  Ktxt_TChar names[3][8] = {{'a', 'r', 'e', 'a', 0}, {'c', 'o', 'u', 'n', 't', 0}, {'n', 'a', 'm', 'e', 0}};
  Ksel_Column columns[3] = {};
  columns[0].name = names[0];
  columns[0].type = KSEL_COLUMN_DOUBLE;
  columns[0].read.number = ReadNumber;
  columns[1].name = names[1];
  columns[1].type = KSEL_COLUMN_INTEGER;
  columns[1].read.text = ReadText;
  columns[2].name = names[2];
  columns[2].type = KSEL_COLUMN_STRING;
  columns[2].read.text = ReadText;
  Kdlm_List *list = kdlm_InitList(sizeof(Ksel_Column *), 4, nullptr);
  for (Ksel_Column &c : columns) {
    Ksel_Column *p = &c;
    kdlm_Add(list, &p, nullptr);
  }
  Kerr_ErrorReport *report = nullptr;
  ksel_Code *code = ksel_CodeParse(list, text.c_str(), &report);
  kerr_DeleteErrorReportEx(&report);
  if (code) {
    ksel_CodeSetFuzzyPlaces(code, static_cast<int32_t>(size % 4) - 1);
    ksel_CodeSetRowStart(code, static_cast<int32_t>(size % 3));
    Ksel_Selection *selection = ksel_SelectionCreate(kRows);
    ksel_CodeSelectionEvaluateAll(code, selection);
    ksel_SelectionDestroy(selection);
    for (int32_t row = -1; row <= kRows; ++row) {
      double number = 0;
      Ktxt_TChar buffer[64];
      int32_t valid = 0;
      ksel_CodeEvaluate(code, &number, buffer, 64, row, &valid);
    }
    Ktxt_TChar *printed = ksel_CodePrint(code);
    kmsc_HeapFree(printed);
    ksel_CodeDelete(code, nullptr);
  }
  kdlm_FreeList(list, nullptr);
  return 0;
}
