// A translator plug-in for the engine's unload tests: it keeps a mutex cell
// in its static storage, as translators guarding a library do, and locks it
// when it lists its format and when it shuts down. It recognises no file.
#include <atomic>

#include "mapvale/translator.h"

namespace {
MVL_MUTEX g_cell = nullptr;
// Calls begun, counted before the cell is taken, so that a test can see a
// caller waiting for the cell.
std::atomic<int> g_listings{0};
std::atomic<int> g_shutdowns{0};

struct CellLock {
  CellLock() { mvl_mutex_begin(&g_cell); }
  ~CellLock() { mvl_mutex_end(&g_cell); }
};
}  // namespace

// The cell's slot, so that a test holding this library can see it cleared.
MVL_TRANSLATOR_EXPORT MVL_MUTEX *MvcCellSlot() { return &g_cell; }

MVL_TRANSLATOR_EXPORT int MvcListingsStarted() { return g_listings.load(); }
MVL_TRANSLATOR_EXPORT int MvcShutdownsStarted() { return g_shutdowns.load(); }

MVL_TRANSLATOR_EXPORT int TranslatorGetInfoEx(TranslatorInfo ***list) {
  ++g_listings;
  CellLock lock;
  auto **array = static_cast<TranslatorInfo **>(malloc_or_die(sizeof(TranslatorInfo *) * 2));
  df_translator(&array[0]);
  array[0]->format_name = strsave("Cell test");
  array[0]->extensions = strsave(".mvc");
  array[0]->version = strsave("1");
  array[1] = nullptr;
  *list = array;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader *, const char *) {
  CellLock lock;
  return MVL_E_NOT_FORMAT;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetDatasetHeader(DatasetHeader *, const char *) {
  return MVL_E_NOT_FORMAT;
}
MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetRead(TranslatorDataset *, DatasetHeader *) {
  return MVL_E_NOT_FORMAT;
}
MVL_TRANSLATOR_EXPORT int TranslatorReadLines(TranslatorDataset *, uint8_t **, int32_t, int32_t) {
  return MVL_E_NOT_FORMAT;
}
MVL_TRANSLATOR_EXPORT int TranslatorCloseDataset(TranslatorDataset *) { return 0; }

MVL_TRANSLATOR_EXPORT int TranslatorShutdown(void) {
  ++g_shutdowns;
  CellLock lock;
  return 0;
}
