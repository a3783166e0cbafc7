// Shared by the fuzz targets that decode self-describing blocks: the
// library's own dictionary, encoded once per process.
#pragma once

#include "kprj/kprj_designs.h"
#include "kprj/kprj_init.h"

namespace kprj_fuzz {

inline const Ktxt_TChar *DictionaryText() {
  static Ktxt_TChar *text = [] {
    Kprj_InitData init{};
    KMIF_DICTIONARY *dictionary = kprj_InitDictionaryCreate(&init, nullptr);
    Ktxt_TChar *encoded = dictionary ? kmif_DictionaryEncodeToString(dictionary, nullptr) : nullptr;
    if (init.elevationInfoDesign) kmif_DesignDestroy(init.elevationInfoDesign);  // a copy of ours
    return encoded;
  }();
  return text;
}

}  // namespace kprj_fuzz
