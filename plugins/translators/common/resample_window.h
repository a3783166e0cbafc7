// The source window and output size of a resampled read, shared by the
// translator plug-ins: the engine's virtual area for the requested part of a
// dataset, clamped to the cells and lines the file really has.
#ifndef TRANSLATORS_RESAMPLE_WINDOW_H
#define TRANSLATORS_RESAMPLE_WINDOW_H

#include <mapvale/mapvale.h>

#include <algorithm>
#include <cstdint>

namespace translators {

struct ResampleWindow {
  int32_t first_cell = 0;
  int32_t first_line = 0;
  int32_t last_cell = 0;
  int32_t last_line = 0;
  int32_t out_cells = 0;
  int32_t out_lines = 0;
};

// Fills `window` from the dataset's requested cells and lines (and the second
// header, when the engine gives one); returns the engine's code, MVL_OK when
// the window is set.
inline int ComputeResampleWindow(TranslatorDataset* dataset, DatasetHeader* header, DatasetHeader* second,
                                 ResampleWindow& window) {
  int32_t first_cell = dataset->first_cell;
  int32_t first_line = dataset->first_line;
  int32_t last_cell = first_cell + dataset->nr_cells - 1;
  int32_t last_line = first_line + dataset->nr_lines - 1;
  int32_t out_cells = dataset->nr_cells;
  int32_t out_lines = dataset->nr_lines;
  const int rc = TranslatorCalculateVirtualArea(dataset, header, second, &first_cell, &first_line, &last_cell,
                                                &last_line, &out_cells, &out_lines);
  if (rc != MVL_OK) return rc;
  window.last_cell = std::min(last_cell, header->cells - 1);
  window.last_line = std::min(last_line, header->lines - 1);
  window.first_cell = std::max(first_cell, 0);
  window.first_line = std::max(first_line, 0);
  window.out_cells = std::min(out_cells, header->cells);
  window.out_lines = std::min(out_lines, header->lines);
  return MVL_OK;
}

}  // namespace translators

#endif  // TRANSLATORS_RESAMPLE_WINDOW_H
