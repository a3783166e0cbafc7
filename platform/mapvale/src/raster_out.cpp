// Raster output: the engine's own data file (bands interleaved by line,
// beside a .kvh header written with kp_dshdr), or a translator's writer
// called as GetFileSize, OpenDatasetWrite, WriteLines in ascending order,
// CloseDataset.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"

namespace {

struct OwnOutput {
  std::string data_file;
  std::vector<int32_t> bands;
  int error = 0;  // errno of the first failed write, flush or close
};

// The engine's data file of a header: its data file name, or its path, with
// ".dat" added when the name has no extension.
std::string DataFileOf(const DatasetHeader *h) {
  const char *base = h->data_file && *h->data_file ? h->data_file
                     : h->path && *h->path       ? h->path
                                                 : h->header_file;
  if (!base) return std::string();
  if (MVL_get_ext(base) && !(h->data_file && *h->data_file)) return mvl::DatFileBeside(base);
  return MVL_get_ext(base) ? std::string(base) : std::string(base) + ".dat";
}

bool WriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = ENOSPC;  // no progress on a regular file: no room
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Closes a translator output (p null: never opened) and frees its dataset
// record's path and band list; the translator's result.
int CloseTranslatorOutput(mvl::Plugin *p, TranslatorDataset *ds) {
  const int r = p ? p->fns.close_dataset(ds) : MVL_OK;
  safe_free(ds->path);
  safe_free(ds->sel_bands);
  *ds = TranslatorDataset{};
  return r;
}

}  // namespace

extern "C" {

int kow_raster(Raster *raster, DatasetHeader *h) {
  if (!raster || !h) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kow_raster: null argument");
  if (h->lines <= 0 || h->cells <= 0 || h->nr_bands <= 0 || h->nr_bands > mvl::kMaxBands ||
      celltypesize(h->cell_type) == 0)
    return KVH_setup_error(MVL_E_BAD_HEADER, "kow_raster: incomplete output header");
  h->cell_bytes = celltypesize(h->cell_type);
  raster->header = h;
  raster->lines_written = 0;
  raster->fd = -1;
  TranslatorInfo *info = raster->translator ? raster->translator : h->translator;
  if (info) {
    mvl::Plugin *p = mvl::PluginOfInfo(info);
    if (!p || !p->fns.open_write || !p->fns.write_lines)
      return KVH_setup_error(MVL_E_UNSUPPORTED, "The format %s cannot be written",
                             info->format_name ? info->format_name : "?");
    if (!h->path && h->header_file) h->path = strsave(h->header_file);
    if (!h->path) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kow_raster: no output path");
    raster->translator = info;
    h->translator = info;
    raster->kind = 7;
    TranslatorDataset &ds = raster->tds;
    ds = TranslatorDataset{};
    ds.fd = -1;
    ds.path = strsave(h->path);
    ds.nr_cells = h->cells;
    ds.nr_lines = h->lines;
    ds.band_mode = 1;
    ds.nr_sel_bands = h->nr_bands;
    ds.sel_bands = static_cast<int32_t *>(malloc_or_die(sizeof(int32_t) * h->nr_bands));
    for (int32_t b = 0; b < h->nr_bands; ++b) ds.sel_bands[b] = b;
    ds.cell_bytes = h->cell_bytes;
    ds.info = info;
    if (p->fns.get_file_size) {
      uint64_t size = 0;
      OutputSizeDesc desc{h->output_kind, {h->cells, h->lines, h->nr_bands, h->cell_bytes}};
      p->fns.get_file_size(desc, &size);
    }
    KVH_clear_error();
    int r = p->fns.open_write(&ds, h);
    if (r != MVL_OK) {
      if (*KVH_error_text() == '\0')
        KVH_setup_error(r, "Translator %s failed (%d) creating %s", p->name.c_str(), r, h->path);
      std::string text = KVH_error_text();
      CloseTranslatorOutput(p, &ds);
      return KVH_setup_error(r, "%s", text.c_str());
    }
    raster->engine_private = p;
    return MVL_OK;
  }
  raster->kind = 2;
  std::string data = DataFileOf(h);
  if (data.empty()) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kow_raster: no output path");
  int fd = ::open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return mvl::FileError(MVL_E_CREATE, data, errno);
  raster->fd = fd;
  raster->engine_private = new OwnOutput{data, {}, 0};
  return MVL_OK;
}

int kp_raster(Raster *raster, uint8_t **buffers, int32_t nr_lines) {
  if (!raster || !buffers || !raster->header || nr_lines <= 0)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kp_raster: bad argument");
  DatasetHeader *h = raster->header;
  if (raster->lines_written + nr_lines > h->lines)
    return KVH_setup_error(MVL_E_WRITE, "kp_raster: more lines than the output holds");
  if (raster->kind == 7) {
    auto *p = static_cast<mvl::Plugin *>(raster->engine_private);
    if (!p) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kp_raster: output not open");
    KVH_clear_error();
    int r = p->fns.write_lines(&raster->tds, buffers, nr_lines);
    if (r != MVL_OK) {
      if (*KVH_error_text() == '\0')
        KVH_setup_error(r, "Translator %s failed (%d) writing %s", p->name.c_str(), r, h->path);
      return r;
    }
  } else {
    if (raster->fd < 0) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kp_raster: output not open");
    const size_t bytes = static_cast<size_t>(h->cells) * h->cell_bytes;
    for (int32_t l = 0; l < nr_lines; ++l)
      for (int32_t b = 0; b < h->nr_bands; ++b)
        if (!WriteAll(raster->fd, buffers[b] + l * bytes, bytes)) {
          auto *own = static_cast<OwnOutput *>(raster->engine_private);
          if (!own->error) own->error = errno ? errno : EIO;
          return mvl::FileError(MVL_E_WRITE, own->data_file, own->error);
        }
  }
  raster->lines_written += nr_lines;
  return MVL_OK;
}

int kc_raster(Raster *raster) {
  if (!raster) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kc_raster: null raster");
  int r = MVL_OK;
  if (raster->kind == 7) {
    r = CloseTranslatorOutput(static_cast<mvl::Plugin *>(raster->engine_private), &raster->tds);
  } else if (auto *own = static_cast<OwnOutput *>(raster->engine_private)) {
    if (::fsync(raster->fd) != 0 && !own->error) own->error = errno ? errno : EIO;
    if (::close(raster->fd) != 0 && !own->error) own->error = errno ? errno : EIO;
    raster->fd = -1;
    // An output that did not receive every line is not a dataset: remove its
    // data file rather than leave it looking complete.
    if (own->error || !raster->header || raster->lines_written != raster->header->lines) {
      ::unlink(own->data_file.c_str());
      r = own->error ? KVH_setup_error(MVL_E_WRITE, "%s was not completely written and was removed: %s",
                                       own->data_file.c_str(), mvl::SystemReason(own->error).c_str())
                     : KVH_setup_error(MVL_E_WRITE, "%s was not completely written and was removed",
                                       own->data_file.c_str());
    }
    delete own;
  }
  raster->engine_private = nullptr;
  return r;
}

}  // extern "C"
