// Crafted text tables: the first byte chooses the grammar (projection query
// table, State Plane zone table, spheroid table), the rest is the file. A
// bad file gives the parser's report; whatever parses is printed (query
// tables) and freed.
#include "fuzz_support.h"
#include "kprj/kprj_lookups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string path = kprj_fuzz::WriteInput("input.tab", data + 1, size - 1);
  const std::basic_string<Ktxt_TChar> name = ktxt::twiden(path);
  Kerr_ErrorReport *err = nullptr;
  switch (data[0] % 3) {
    case 0: {
      Kprj_Query *list = kprj_QueryTableParse(nullptr, name.c_str(), &err);
      kprj_QueryListPrint(list);
      kprj_QueryFree(&list);
      break;
    }
    case 1: {
      Kprj_SPTableEntry *list = kprj_SPTableParse(nullptr, name.c_str(), &err);
      kprj_SPTableEntryFree(&list);
      break;
    }
    default: {
      Kprj_SpheroidTableEntry *list = kprj_SpheroidTableParse(nullptr, name.c_str(), &err);
      kprj_SpheroidTableEntryFree(&list);  // empties the map again
      break;
    }
  }
  kerr_DeleteErrorReportEx(&err);
  return 0;
}
