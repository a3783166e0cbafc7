// Helpers shared by the translator plug-ins for filling the engine's
// records: every text a translator stores is an engine allocation
// (strsave) that replaces and frees the old one, and every band array comes
// from malloc_or_die with one record more than there are bands.
#ifndef TRANSLATORS_ENGINE_FIELDS_H
#define TRANSLATORS_ENGINE_FIELDS_H

#include <mapvale/mapvale.h>

#include <cstdint>
#include <string>
#include <vector>

namespace translators {

// Replaces an engine text field by a copy of `value`.
inline void SetText(char*& field, const char* value) {
  safe_free(field);
  field = strsave(value);
}
inline void SetText(char*& field, const std::string& value) { SetText(field, value.c_str()); }

// Frees a header's band array and its names.
inline void FreeBands(DatasetHeader* h) {
  if (!h->bands) return;
  for (int32_t i = 0; i <= h->nr_bands; ++i) safe_free(h->bands[i].name);
  safe_free(h->bands);
  h->bands = nullptr;
}

// Replaces the band array by one of names.size() + 1 records named in order;
// the last record stays empty.
inline void SetBands(DatasetHeader* h, const std::vector<std::string>& names) {
  FreeBands(h);
  const auto n = static_cast<int32_t>(names.size());
  h->bands = static_cast<DSBand*>(malloc_or_die(sizeof(DSBand) * (names.size() + 1)));
  for (int32_t i = 0; i < n; ++i) h->bands[i].name = strsave(names[static_cast<size_t>(i)].c_str());
  h->nr_bands = n;
}

// File band of the k-th buffer of a read: the listed band (mode 1) or the
// first listed band and those after it (mode 2).
inline std::vector<int> SelectedBands(const TranslatorDataset* ds) {
  std::vector<int> bands;
  if (!ds->sel_bands || ds->nr_sel_bands <= 0) return bands;
  for (int32_t k = 0; k < ds->nr_sel_bands; ++k)
    bands.push_back(ds->band_mode == 2 ? ds->sel_bands[0] + k : ds->sel_bands[k]);
  return bands;
}

}  // namespace translators

#endif
