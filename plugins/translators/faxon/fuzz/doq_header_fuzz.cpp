// Fuzz entry: the DOQ header reader and a one-line read over any bytes. A
// crafted header must end in an error code, never in a read outside the
// data or an allocation sized by the header alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "doq_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  faxon::MemorySource src(data, size);
  faxon::DoqHeader h;
  faxon::DoqError err;
  if (!faxon::ReadDoqHeader(src, "fuzz.doq", h, err)) return 0;
  int organisation = faxon::kDoqBil;
  if (!faxon::ReadBandOrganisation(src, h.style, h.header_bytes, organisation, err)) return 0;
  faxon::DoqReadRequest req;
  req.header_bytes = h.header_bytes;
  req.file_bands = h.bands;
  req.file_cells = h.cells;
  req.file_lines = h.lines;
  req.cell_bytes = h.cell_bytes;
  req.pixel_interleaved = organisation == faxon::kDoqBip;
  req.band_sequential = organisation == faxon::kDoqBsq;
  req.cells = h.cells;
  req.first_line = h.lines - 1;
  req.line_count = 1;
  std::vector<std::vector<uint8_t>> lines;
  std::vector<uint8_t*> buffers;
  for (int32_t b = 0; b < h.bands; ++b) {
    req.bands.push_back(b);
    lines.emplace_back(static_cast<size_t>(h.cells) * static_cast<size_t>(h.cell_bytes));
  }
  buffers.reserve(lines.size());
  for (auto& l : lines) buffers.push_back(l.data());
  faxon::ReadDoqLines(src, req, buffers.data(), "fuzz.doq", err);
  return 0;
}
