// Raster output: the engine's own data file (bands interleaved by line,
// beside a .kvh header written with kp_dshdr), or a translator's writer
// called as GetFileSize, OpenDatasetWrite, WriteLines in ascending order,
// CloseDataset.
//
// The engine's own output is written under temporary names beside its
// targets (the data file, and the header once kp_dshdr writes one for it)
// and renamed over the old pair only when every line arrived and every
// write, flush and close succeeded. A failed or incomplete output removes
// its temporary files and leaves the old pair as it was.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"

namespace {

struct OwnOutput {
  std::string data_file;    // the target...
  std::string data_part;    // ...and the name it is written under
  std::string key;          // data_file with its folder resolved
  std::string header_file;  // a header kp_dshdr wrote for it, when one did...
  std::string header_part;  // ...and the name it waits under
  int error = 0;            // errno of the first failed write, flush or close...
  std::string error_file;   // ...and the file it was for
};

// The engine's own outputs that are open, found by their data file.
std::mutex open_outputs_lock;
std::vector<OwnOutput *> open_outputs;

// path with its folder resolved, so that two spellings of one file match.
std::string ResolvedName(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  char buf[PATH_MAX];
  if (!::realpath(folder.c_str(), buf)) return path;
  const std::string resolved = buf;
  return resolved == "/" ? "/" + leaf : resolved + "/" + leaf;
}

OwnOutput *OpenOutputOf(const std::string &data_file) {
  const std::string key = ResolvedName(data_file);
  for (OwnOutput *o : open_outputs)
    if (o->key == key) return o;
  return nullptr;
}

void Forget(OwnOutput *own) {
  std::lock_guard<std::mutex> lock(open_outputs_lock);
  open_outputs.erase(std::remove(open_outputs.begin(), open_outputs.end(), own),
                     open_outputs.end());
}

void RemoveFile(const std::string &path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// Renames the complete output over its targets: the data file, then the
// header. Should the header's rename fail after the data's, the old data
// file comes back from a link kept for the moment of the swap, so that the
// old header never describes the new data. 0, or the errno and the file
// that failed.
int PutInPlace(const OwnOutput &own, std::string *failed) {
  std::string keep;
  if (!own.header_part.empty()) {
    keep = own.data_file + ".old";
    if (::link(own.data_file.c_str(), keep.c_str()) != 0) keep.clear();
  }
  const bool data_existed = !keep.empty() || ::access(own.data_file.c_str(), F_OK) == 0;
  if (std::rename(own.data_part.c_str(), own.data_file.c_str()) != 0) {
    const int err = errno ? errno : EIO;
    RemoveFile(keep);
    *failed = own.data_file;
    return err;
  }
  if (!own.header_part.empty() &&
      std::rename(own.header_part.c_str(), own.header_file.c_str()) != 0) {
    const int err = errno ? errno : EIO;
    if (!keep.empty()) std::rename(keep.c_str(), own.data_file.c_str());
    else if (!data_existed) ::unlink(own.data_file.c_str());
    *failed = own.header_file;
    return err;
  }
  RemoveFile(keep);
  return 0;
}

// The engine's data file of a header: its data file name, or its path, with
// ".dat" added when the name has no extension.
std::string DataFileOf(const DatasetHeader *h) {
  const char *base = h->data_file && *h->data_file ? h->data_file
                     : h->path && *h->path         ? h->path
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

namespace mvl {

std::string PendingHeaderName(const std::string &data_file, const std::string &header_path) {
  std::lock_guard<std::mutex> lock(open_outputs_lock);
  OwnOutput *own = OpenOutputOf(data_file);
  if (!own) return std::string();
  std::string part = header_path + ".part";
  if (!own->header_part.empty() && own->header_part != part) ::unlink(own->header_part.c_str());
  own->header_file = header_path;
  own->header_part = part;
  return part;
}

void FailPendingHeader(const std::string &data_file, int err) {
  std::lock_guard<std::mutex> lock(open_outputs_lock);
  if (OwnOutput *own = OpenOutputOf(data_file)) {
    if (!own->error) {
      own->error = err;
      own->error_file = own->header_file;
    }
    own->header_file.clear();
    own->header_part.clear();
  }
}

}  // namespace mvl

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
  auto *own = new OwnOutput;
  own->data_file = data;
  own->data_part = data + ".part";
  own->key = ResolvedName(data);
  int fd = ::open(own->data_part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    delete own;
    return mvl::FileError(MVL_E_CREATE, data, err);
  }
  {
    std::lock_guard<std::mutex> lock(open_outputs_lock);
    if (OpenOutputOf(data)) {
      ::close(fd);
      delete own;
      return KVH_setup_error(MVL_E_CREATE, "%s: another output is writing it", data.c_str());
    }
    open_outputs.push_back(own);
  }
  raster->fd = fd;
  raster->engine_private = own;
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
          const int err = errno ? errno : EIO;
          if (!own->error) {
            own->error = err;
            own->error_file = own->data_file;
          }
          return mvl::FileError(MVL_E_WRITE, own->data_file, err);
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
    Forget(own);
    if (::fsync(raster->fd) != 0 && !own->error) own->error = errno ? errno : EIO;
    if (::close(raster->fd) != 0 && !own->error) own->error = errno ? errno : EIO;
    raster->fd = -1;
    const bool complete = raster->header && raster->lines_written == raster->header->lines;
    if (own->error_file.empty()) own->error_file = own->data_file;
    if (!own->error && complete) own->error = PutInPlace(*own, &own->error_file);
    // An output that did not receive every line is not a dataset: nothing
    // of it replaces the old pair.
    if (own->error || !complete) {
      RemoveFile(own->data_part);
      RemoveFile(own->header_part);
      r = own->error
              ? mvl::FileError(MVL_E_WRITE, own->error_file, own->error)
              : KVH_setup_error(MVL_E_WRITE, "%s: not every line was written; nothing was saved",
                                own->data_file.c_str());
    }
    delete own;
  }
  raster->engine_private = nullptr;
  return r;
}

}  // extern "C"
