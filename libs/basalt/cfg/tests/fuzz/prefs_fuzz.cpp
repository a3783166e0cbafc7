// Fuzz entry: any bytes as a preference definition text, as a preference
// store text (into a small category list) and as a configuration text.
// Each byte is one character.
#include "kcfg.h"
#include "kpmg.h"
#include "kstr.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size; ++i)
    if (data[i]) text += static_cast<Ktxt_TChar>(data[i]);

  Kerr_ErrorReport *err = nullptr;
  Kpmg_Category *category = kpmg_Parse(3, text.c_str(), nullptr, &err);
  kerr_DeleteErrorReportEx(&err);
  kpmg_FreeCategoryList(&category, nullptr);

  static const Ktxt_TChar kDefinitions[] = KTXT_T(
      "s : \"a\" \"S\" maxlength 4; n : 1 \"N\" min 0 max 9; b : \"on\" \"B\" boolean \"on\" \"off\";"
      "e : \"x\" \"E\" enums { \"x\" \"X\" \"y\" \"Y\" }; c : 1,2,3 \"C\";");
  Kpmg_Category *list = kpmg_Parse(3, kDefinitions, nullptr, &err);
  kerr_DeleteErrorReportEx(&err);
  if (list) {
    list->name = kstr_Duplicate(KTXT_T("s"));
    kpmg_PrfParse(3, text.c_str(), list, &err);
    kerr_DeleteErrorReportEx(&err);
    kpmg_FreeCategoryList(&list, nullptr);
  }

  kcfg_PrfParse(3, text.c_str(), nullptr, &err);
  kerr_DeleteErrorReportEx(&err);
  return 0;
}
