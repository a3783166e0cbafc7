// Faxon: the raster engine's translator for USGS Digital Orthophoto
// Quadrangle files. The header is read into the engine's dataset header;
// lines are then read straight from the file, band-interleaved by line or by
// pixel. All state lives in the engine's records, so every entry point is
// reentrant.
#include <mapvale/translator.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "doq_header.h"
#include "engine_fields.h"

using translators::SetBands;
using translators::SetText;

namespace {

constexpr int32_t kBinaryRead = 0x8000;
constexpr int32_t kMode644 = 644;
const char kNotSupported[] = "This function not supported by DOQQ translator";

// Private state of an open dataset.
struct FaxonState {
  // Copied from the header once TranslatorOpenDatasetRead has matched it against the file. Later
  // reads take the layout from this record and not from the engine's header, so changing that
  // header after the open has no effect on them.
  int32_t organisation;  // faxon::DoqOrganisation
  int32_t file_bands;
  int32_t cells;
  int32_t lines;
  int32_t cell_bytes;
  // Offset of the first image byte. TranslatorOpenDatasetRead refuses a negative count, so
  // ReadLines can cast it to unsigned.
  int64_t header_bytes;
};

// Turns a reader error into the return value of an entry point. A wrong-format result without text
// is returned bare, with no message set up, because it only says that the file belongs to another
// format. Other errors pass through "%s", so a percent sign in a path or in the text is not taken
// as a format directive.
int Fail(const faxon::DoqError& err) {
  if (err.code == MVL_E_NOT_FORMAT && err.text.empty()) return err.code;
  return KVH_setup_error(err.code, "%s", err.text.c_str());
}

// Opens a file for the header calls; -1 when it cannot be opened.
int OpenForHeader(const char* path) { return mvl_open(path, kBinaryRead, kMode644); }

// Closes its descriptor on every way out of the scope. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a descriptor opened in between.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// Stores what a (possibly partial) DOQ header gives into the engine's header.
void StoreHeader(const faxon::DoqHeader& d, DatasetHeader* h) {
  // Text fields are written only when the header gave a value, so after a partial read the
  // engine's record keeps what it held. The numeric fields for cells, lines, cell size and origin
  // are copied regardless, and are 0 where reading stopped before them.
  if (!d.version.empty()) SetText(h->version, d.version);
  if (!d.dataset_name.empty()) SetText(h->name, d.dataset_name);
  h->cells = d.cells;
  h->lines = d.lines;
  // The engine's field is 32-bit. A larger count becomes 0 here instead of wrapping to a negative
  // or unrelated offset.
  h->header_bytes = d.header_bytes <= static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(d.header_bytes) : 0;
  if (d.bands > 0 || !d.band_names.empty()) SetBands(h, d.band_names);
  // Type and byte size go together: a cell type of 0 means that the header never got that far, and
  // then both fields are left as they were.
  if (d.cell_type != 0) {
    h->cell_type = d.cell_type;
    h->cell_bytes = d.cell_bytes;
  }
  if (d.coord_type != 0) h->cspace.coord_type = d.coord_type;
  if (!d.projection.empty()) SetText(h->cspace.projection, d.projection);
  if (!d.units.empty()) SetText(h->cspace.units, d.units);
  if (!d.datum.empty()) SetText(h->cspace.datum, d.datum);
  h->cell_size_x = d.cell_x;
  h->cell_size_y = d.cell_y;
  h->origin_x = d.origin_x;
  h->origin_y = d.origin_y;
}

}  // namespace

extern "C" {

MVL_TRANSLATOR_EXPORT int TranslatorGetInfo(TranslatorInfo* info) {
  if (!info) return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to DOQ TranslatorGetInfo.");
  SetText(info->format_name, "USGS Digital Ortho Quad ");
  SetText(info->extensions, ".doq");
  SetText(info->version, "1.0");
  info->mode = 1;
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorFreeInfo(void) { return MVL_OK; }

MVL_TRANSLATOR_EXPORT int determine_doq_version(const char* bytes, int32_t count) {
  // The sign is tested before the cast, since a count of -1 would otherwise become a huge size_t
  // and let the style test run past the caller's bytes.
  if (!bytes || count <= 0) return faxon::kDoqStyleNone;
  return faxon::DetermineDoqVersion(bytes, static_cast<size_t>(count));
}

// Cheap format probe: it looks at the first 80 bytes only and does not parse the header, so a file
// accepted here can still fail in TranslatorGetDatasetHeader. A file of another format is answered
// without an error message.
MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader* record, const char* path) {
  if (!path) return MVL_E_NOT_FORMAT;
  int fd = OpenForHeader(path);
  if (fd < 0) return KVH_setup_error(MVL_E_OPEN, "%s", path);
  FdCloser closer(fd);
  char first[80] = {};
  faxon::FileSource src(fd);
  size_t got = src.ReadAt(0, first, sizeof first);
  // The number of bytes really read goes along, so a file shorter than 80 bytes is judged by what
  // it has, with the rest counted as blanks.
  int style = faxon::DetermineDoqVersion(first, got);
  if (style != faxon::kDoqStyleOld && style != faxon::kDoqStyleKeyword) return MVL_E_NOT_FORMAT;
  if (record) TranslatorSetCaps(record, 0);
  return MVL_OK;
}

// Reads the old fixed-position header of an open file into the engine's
// header; 0 or an engine code.
MVL_TRANSLATOR_EXPORT int extract_version_1_header_info(DatasetHeader* header, int fd, const char* path) {
  if (!header || fd < 0) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Null pointer passed to DOQ header reader.");
  faxon::FileSource src(fd);
  faxon::DoqHeader d;
  faxon::DoqError err;
  bool ok = faxon::ReadDoqHeader(src, path ? path : "", d, err);
  // ReadDoqHeader accepts both styles, so a keyword header that reads without error has to be
  // turned down here. The descriptor stays open, as it belongs to the caller.
  if (ok && d.style != faxon::kDoqStyleOld) {
    err.Set(MVL_E_NOT_FORMAT, "");
    ok = false;
  }
  StoreHeader(d, header);
  return ok ? MVL_OK : Fail(err);
}

// Reads the four old-style records (400 bytes each) of an open file into
// `records` (4 x 400 bytes, Fortran exponents turned into 'E' where numbers
// are read); 0 or an engine code.
MVL_TRANSLATOR_EXPORT int headin(int fd, char* records) {
  if (fd < 0 || !records) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Null pointer passed to DOQ header reader.");
  faxon::FileSource src(fd);
  faxon::DoqOldHeader old;
  faxon::DoqError err;
  // The parse comes first because the record positions depend on the samples per line it finds.
  if (!faxon::Headin(src, "", old, err)) return Fail(err);
  // Records start one image line apart in the file but are packed 400 bytes apart in the output.
  // With 6000 samples they are read at 0, 6000, 12000 and 18000 and land at 0, 400, 800 and 1200,
  // so the caller's buffer must hold 1600 bytes.
  for (uint64_t r = 0; r < 4; ++r) src.ReadAt(static_cast<uint64_t>(old.samples) * r, records + r * 400, 400);
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetDatasetHeader(DatasetHeader* header, const char* path) {
  if (!header || !path)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Null pointer passed to DOQ TranslatorGetDatasetHeader.");
  int fd = OpenForHeader(path);
  if (fd < 0) return KVH_setup_error(MVL_E_OPEN, "%s", path);
  faxon::DoqHeader d;
  faxon::DoqError err;
  bool ok;
  {
    FdCloser closer(fd);
    faxon::FileSource src(fd);
    ok = faxon::ReadDoqHeader(src, path, d, err);
    // The engine's record holds the offset in 32 bits, so a larger header is an error here.
    // Otherwise StoreHeader would write 0 and the image would seem to start at the first byte of
    // the file.
    if (ok && d.header_bytes > static_cast<uint64_t>(INT32_MAX)) {
      err.Set(MVL_E_TRANSLATOR, "DOQ header byte count lies outside the file.");
      ok = false;
    }
  }
  // Leaves before StoreHeader, so the engine's record is untouched when the file is not a DOQ. Any
  // other failure goes on, fills in what was read and reports the error at the end.
  if (!ok && err.code == MVL_E_NOT_FORMAT) return MVL_E_NOT_FORMAT;
  // The header keeps what was read before a failing record.
  StoreHeader(d, header);
  header->kind = 7;
  // Header and image share one file, so both names are the same path.
  SetText(header->data_file, path);
  SetText(header->header_file, path);
  header->cspace.rotation = 0.0;
  header->cell_size_kind = 2;
  header->byte_order = byteorder();
  return ok ? MVL_OK : Fail(err);
}

// Opens the file for line reading. The engine's header may have been edited or may describe
// another file, so the header is parsed again and its sizes must agree before they are kept in a
// FaxonState. On success the descriptor and the state stay with the dataset until
// TranslatorCloseDataset.
MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetRead(TranslatorDataset* dataset, DatasetHeader* header) {
  if (!dataset || !header || !dataset->path)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Null pointer passed to DOQ TranslatorOpenDatasetRead.");
  // Cleared before anything can fail, so that after a failed open ReadLines sees no state and
  // refuses to read.
  dataset->priv = nullptr;
  dataset->fd = mvl_open(dataset->path, kBinaryRead, kMode644);
  if (dataset->fd < 0) return KVH_setup_error(MVL_E_OPEN, "%s", dataset->path);
  faxon::FileSource src(dataset->fd);
  // The header record comes from the engine: check it against the file
  // before any read is sized from it.
  faxon::DoqHeader check;
  check.cells = header->cells;
  check.lines = header->lines;
  check.bands = header->nr_bands;
  check.cell_bytes = header->cell_bytes;
  // A negative count maps to the largest unsigned value, which will not match the offset parsed
  // from the file, so the comparison below rejects it.
  check.header_bytes = header->header_bytes < 0 ? UINT64_MAX : static_cast<uint64_t>(header->header_bytes);
  char first[80] = {};
  int style = faxon::DetermineDoqVersion(first, src.ReadAt(0, first, sizeof first));
  int organisation = faxon::kDoqBil;
  faxon::DoqError err;
  faxon::DoqHeader fresh;
  if (style == faxon::kDoqStyleNone) err.Set(MVL_E_TRANSLATOR, "DOQ file lost its header.");
  else if (faxon::ReadDoqHeader(src, dataset->path, fresh, err) &&
           (fresh.cells != check.cells || fresh.lines != check.lines || fresh.bands != check.bands ||
            fresh.cell_bytes != check.cell_bytes || fresh.header_bytes != check.header_bytes))
    err.Set(MVL_E_TRANSLATOR, "DOQ header does not match the file.");
  // Runs only when the checks above left no error, because it relies on a header size that has
  // been matched with the file. An error it sets itself is caught by the next test.
  if (err.code == MVL_OK) faxon::ReadBandOrganisation(src, style, check.header_bytes, organisation, err);
  if (err.code != MVL_OK) {
    ::close(dataset->fd);
    dataset->fd = -1;
    return Fail(err);
  }
  // Owned by the dataset through priv and released with safe_free in TranslatorCloseDataset.
  auto* state = static_cast<FaxonState*>(malloc_or_die(sizeof(FaxonState)));
  state->organisation = organisation;
  state->file_bands = header->nr_bands;
  state->cells = header->cells;
  state->lines = header->lines;
  state->cell_bytes = header->cell_bytes;
  state->header_bytes = header->header_bytes;
  dataset->priv = state;
  return MVL_OK;
}

namespace {

// Reads lines interleaved by pixel when `bip`; otherwise by line, or band
// after band when the file says so.
int ReadLines(TranslatorDataset* ds, uint8_t** buffers, int32_t first_line, int32_t count, bool bip, bool range) {
  if (!ds || !buffers || !ds->priv || ds->fd < 0)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "DOQ dataset is not open.");
  const auto* st = static_cast<const FaxonState*>(ds->priv);
  faxon::DoqReadRequest req;
  req.header_bytes = static_cast<uint64_t>(st->header_bytes);
  req.file_bands = st->file_bands;
  req.file_cells = st->cells;
  req.file_lines = st->lines;
  req.cell_bytes = st->cell_bytes;
  req.pixel_interleaved = bip;
  // Pixel interleaving rules out band order. Band-sequential files have no entry points of their
  // own: they come in through the rd_bil functions and are told apart here by the stored
  // organisation.
  req.band_sequential = !bip && st->organisation == faxon::kDoqBsq;
  req.swap = ds->swap != 0;
  // The cell window and the line range are passed on as given; ReadDoqLines rejects a request that
  // reaches outside the image.
  req.first_cell = ds->first_cell;
  req.cells = ds->nr_cells;
  req.first_line = first_line;
  req.line_count = count;
  // Cells are delivered at the file's size without conversion. A caller that counted on 1 byte per
  // cell would get twice the data from a 2-byte file, so differing sizes are refused.
  if (ds->cell_bytes != st->cell_bytes)
    return KVH_setup_error(MVL_E_TRANSLATOR, "DOQ read asks for %d bytes per cell, the file has %d.", ds->cell_bytes,
                           st->cell_bytes);
  // A shallow copy, so that band_mode can be forced to the entry point's own meaning (2 for a
  // range, 1 for a list) without changing the caller's dataset.
  TranslatorDataset view = *ds;
  view.band_mode = range ? 2 : 1;
  for (int b : translators::SelectedBands(&view)) req.bands.push_back(b);
  faxon::FileSource src(ds->fd);
  faxon::DoqError err;
  if (!faxon::ReadDoqLines(src, req, buffers, ds->path ? ds->path : "", err)) return Fail(err);
  return MVL_OK;
}

}  // namespace

MVL_TRANSLATOR_EXPORT int rd_bil_list(TranslatorDataset* ds, uint8_t** buffers, int32_t first_line, int32_t count) {
  return ReadLines(ds, buffers, first_line, count, false, false);
}
MVL_TRANSLATOR_EXPORT int rd_bil_range(TranslatorDataset* ds, uint8_t** buffers, int32_t first_line, int32_t count) {
  return ReadLines(ds, buffers, first_line, count, false, true);
}
MVL_TRANSLATOR_EXPORT int rd_bip_list(TranslatorDataset* ds, uint8_t** buffers, int32_t first_line, int32_t count) {
  return ReadLines(ds, buffers, first_line, count, true, false);
}
MVL_TRANSLATOR_EXPORT int rd_bip_range(TranslatorDataset* ds, uint8_t** buffers, int32_t first_line, int32_t count) {
  return ReadLines(ds, buffers, first_line, count, true, true);
}

MVL_TRANSLATOR_EXPORT int TranslatorReadLines(TranslatorDataset* ds, uint8_t** buffers, int32_t first_line,
                                              int32_t count) {
  if (!ds || !ds->priv) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "DOQ dataset is not open.");
  // Picks the reader from the organisation found at open time. Only by-pixel files take the rd_bip
  // path; by-line and band-sequential files both go to rd_bil.
  const bool bip = static_cast<const FaxonState*>(ds->priv)->organisation == faxon::kDoqBip;
  const bool range = ds->band_mode == 2;
  if (bip) return range ? rd_bip_range(ds, buffers, first_line, count) : rd_bip_list(ds, buffers, first_line, count);
  return range ? rd_bil_range(ds, buffers, first_line, count) : rd_bil_list(ds, buffers, first_line, count);
}

// Frees the state and closes the descriptor. Resetting both fields makes later reads fail with an
// error instead of using freed memory or a descriptor number that has since been reused.
MVL_TRANSLATOR_EXPORT int TranslatorCloseDataset(TranslatorDataset* ds) {
  if (!ds) return MVL_OK;
  safe_free(ds->priv);
  ds->priv = nullptr;
  if (ds->fd >= 0) {
    ::close(ds->fd);
    ds->fd = -1;
  }
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorReadPoint(TranslatorDataset*, int32_t, int32_t, void*) {
  return KVH_setup_error(MVL_E_UNSUPPORTED, "%s", kNotSupported);
}

MVL_TRANSLATOR_EXPORT int TranslatorSeek(TranslatorDataset* ds) {
  // Each pointer on the way to the name is tested, so the message can be built even for a null or
  // half-filled dataset.
  const char* name = ds && ds->info && ds->info->translator_name ? ds->info->translator_name : "Faxon";
  return KVH_setup_error(MVL_E_UNSUPPORTED,
                         "%s: Raster Translator (%s) does not support seek function for this format.\n",
                         ds && ds->path ? ds->path : "", name);
}

// DOQ files are read-only: the write entry points say so instead of
// pretending to have written.
MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetWrite(TranslatorDataset*, DatasetHeader*) {
  return KVH_setup_error(MVL_E_UNSUPPORTED, "%s", kNotSupported);
}
MVL_TRANSLATOR_EXPORT int TranslatorWriteLines(TranslatorDataset*, uint8_t**, int32_t) {
  return KVH_setup_error(MVL_E_UNSUPPORTED, "%s", kNotSupported);
}
MVL_TRANSLATOR_EXPORT int TranslatorGetFileSize(OutputSizeDesc, uint64_t*) {
  return KVH_setup_error(MVL_E_UNSUPPORTED, "%s", kNotSupported);
}

}  // extern "C"
