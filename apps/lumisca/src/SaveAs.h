// Save As: the helpers of the options dialog and the document's save
// override (the translator of a path, the default size, the size estimate),
// over the request records and writer of SaveAsRequest.h.
#pragma once

#include <QString>
#include <cstdint>

#include "SaveAsRequest.h"
#include "mapvale/records.h"

namespace saveas {

// The first translator of the list whose mode is the wanted one (1 reading,
// 2 writing) or 3 and whose extension list holds ext (without regard to
// case); null when none does.
TranslatorInfo* FindTranslator(TranslatorInfo* list, const char* ext, bool forWriting);

// True for a path whose extension is ".alg" (any case); a path without an
// extension gives false after a message.
bool IsSavingAlgToDisk(const QString& path);

// The default output size of an algorithm: width and height in pixels and
// the ground size of one pixel. False without an algorithm.
struct DefaultSizes {
  int32_t width = 1;
  int32_t height = 1;
  double cellWidth = 1.0;
  double cellHeight = 1.0;
};
bool DefaultSize(const Algorithm* alg, DefaultSizes& out);

// Bytes per stored value of a cell type.
int BytesPerValue(int cellType);
// The size estimate of a request (the translator's, or the raw size of the
// engine's own format); stores it in the request.
uint64_t EstimateSize(SaveAsInfo& info);

}  // namespace saveas
