// The engine's own raster writers for Save As, offered in the translator list
// beside the plug-ins' formats: JPEG (through libjpeg-turbo, at the quality
// the options give), BMP (24-bit) and ESRI BIL (a ".hdr" text header beside
// a ".bil" data file, bands interleaved by line). JPEG and BMP carry their
// georeferencing in a world file (".jgw", ".bpw"), BIL in its header and a
// ".prj" beside it.
//
// Every file is written under a temporary name beside its target and renamed
// into place only when every line arrived and every write, flush and close
// succeeded; an output closed early or a failed one leaves nothing behind
// and the file it would have replaced as it was. Failures name the file and
// the system's reason (a full disk, a refused permission).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <proj.h>

#include "engine.h"

namespace {

enum class Kind { kJpeg, kBmp, kBil };

// One output being written; the dataset's private state.
struct Output {
  Kind kind = Kind::kJpeg;
  std::string path;                 // the target the user chose
  std::vector<std::string> parts;   // temporary names, renamed in order...
  std::vector<std::string> finals;  // ...to these
  int32_t cells = 0, lines = 0, bands = 0, cell_bytes = 1;
  int32_t written = 0;
  int fd = -1;  // BMP and BIL data
  // JPEG
  FILE *file = nullptr;
  jpeg_compress_struct cinfo{};
  struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
  } jerr{};
  bool jpeg_started = false;
  std::vector<uint8_t> row;
  int64_t bmp_data_offset = 0;
  int32_t bmp_stride = 0;
  int error = 0;  // errno of the first system call that failed
  // Keeps the first failure's errno; false for the caller to pass on.
  bool Failed() {
    if (!error) error = errno ? errno : EIO;
    return false;
  }
};

Output *OutputOf(TranslatorDataset *ds) { return ds ? static_cast<Output *>(ds->priv) : nullptr; }

std::string StripExt(const std::string &path) {
  char *s = MVL_strip_ext(path.c_str());
  std::string out = s ? s : path;
  safe_free(s);
  return out;
}

bool WriteAll(int fd, const void *data, size_t n, off_t offset) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = ENOSPC;  // no progress on a regular file: no room
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    offset += w;
  }
  return true;
}

// Writes a whole small file; false with errno of the first failed call.
bool WriteTextFile(const std::string &path, const std::string &text) {
  errno = mvl::WriteSmallFile(path, text);
  return errno == 0;
}

bool Georeferenced(const DatasetHeader &h) {
  return h.cspace.coord_type != MVL_COORD_RAW &&
         !(h.cspace.projection && KVH_strcasecmp(h.cspace.projection, "RAW") == 0) &&
         !(h.cspace.datum && KVH_strcasecmp(h.cspace.datum, "RAW") == 0);
}

// World coordinates of the centre of the top-left cell.
void FirstCellCentre(const DatasetHeader &h, double *x, double *y) {
  mvl::CellToWorld(h, 0.5, 0.5, x, y);
}

// The six lines of a world file: cell width, two rotation terms, minus the
// cell height, and the centre of the top-left cell.
std::string WorldFileText(const DatasetHeader &h) {
  using mvl::NumberText;
  double x = 0, y = 0;
  FirstCellCentre(h, &x, &y);
  return NumberText(h.cell_size_x) + "\n0\n0\n" + NumberText(-h.cell_size_y) + "\n" +
         NumberText(x) + "\n" + NumberText(y) + "\n";
}

// The coordinate system as ESRI WKT for a ".prj"; empty when the space has
// no definition PROJ knows.
std::string EsriWkt(const CoordSpace &cs) {
  const std::string def = mvl::ProjDefinition(cs);
  if (def.empty()) return std::string();
  PJ_CONTEXT *ctx = proj_context_create();
  std::string out;
  if (PJ *crs = proj_create(ctx, def.c_str())) {
    const char *wkt = proj_as_wkt(ctx, crs, PJ_WKT1_ESRI, nullptr);
    if (wkt) out = wkt;
    proj_destroy(crs);
  }
  proj_context_destroy(ctx);
  return out;
}

void AddPart(Output &o, const std::string &final_name) {
  o.finals.push_back(final_name);
  o.parts.push_back(final_name + ".part");
}

void RemoveParts(const Output &o) {
  for (const std::string &p : o.parts) ::unlink(p.c_str());
}

// World files go beside JPEG and BMP images unless the preference is off.
void PlanWorldFile(Output &o, const DatasetHeader &h, const char *ext) {
  if (!Georeferenced(h) || !MVL_get_world_file_save_as_pref(1)) return;
  const std::string world = StripExt(o.path) + ext;
  AddPart(o, world);
}

// ---- JPEG ----

void JpegError(j_common_ptr cinfo) {
  const int sys = errno;
  auto *err = reinterpret_cast<Output::ErrorManager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // The library's write error guesses at the cause; the system knows it.
  if (cinfo->err->msg_code == JERR_FILE_WRITE && sys) {
    const std::string text = std::string(err->message) + ": " + mvl::SystemReason(sys);
    std::snprintf(err->message, sizeof err->message, "%s", text.c_str());
  }
  std::longjmp(err->jump, 1);
}

int JpegOpen(Output &o, const DatasetHeader &h) {
  o.file = std::fopen(o.parts[0].c_str(), "wb");
  if (!o.file) return mvl::FileError(MVL_E_CREATE, o.path, errno);
  o.cinfo.err = jpeg_std_error(&o.jerr.pub);
  o.jerr.pub.error_exit = JpegError;
  if (setjmp(o.jerr.jump)) {
    return KVH_setup_system_error(MVL_E_FATAL_LIBRARY, "JPEG output %s: %s", o.path.c_str(),
                                  o.jerr.message);
  }
  jpeg_create_compress(&o.cinfo);
  o.jpeg_started = true;
  jpeg_stdio_dest(&o.cinfo, o.file);
  o.cinfo.image_width = static_cast<JDIMENSION>(o.cells);
  o.cinfo.image_height = static_cast<JDIMENSION>(o.lines);
  o.cinfo.input_components = o.bands;
  o.cinfo.in_color_space = o.bands == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&o.cinfo);
  // The options' quality byte: 1..100 (0 means the library's default).
  const int quality =
      h.feature_set.target_ratio == 0 ? 75 : std::min<int>(100, h.feature_set.target_ratio);
  jpeg_set_quality(&o.cinfo, quality, TRUE);
  if (h.res_x > 0 && h.res_y > 0) {
    o.cinfo.density_unit = 1;  // dots per inch
    o.cinfo.X_density = static_cast<UINT16>(std::min(65535.0, h.res_x));
    o.cinfo.Y_density = static_cast<UINT16>(std::min(65535.0, h.res_y));
  }
  jpeg_start_compress(&o.cinfo, TRUE);
  o.row.resize(static_cast<size_t>(o.cells) * o.bands);
  return MVL_OK;
}

int JpegWrite(Output &o, uint8_t **buffers, int32_t line) {
  if (setjmp(o.jerr.jump))
    return KVH_setup_system_error(MVL_E_FATAL_LIBRARY, "JPEG output %s: %s", o.path.c_str(),
                                  o.jerr.message);
  for (int32_t i = 0; i < o.cells; ++i)
    for (int32_t b = 0; b < o.bands; ++b)
      o.row[static_cast<size_t>(i) * o.bands + b] =
          buffers[b][static_cast<size_t>(line) * o.cells + i];
  JSAMPROW rows[1] = {o.row.data()};
  jpeg_write_scanlines(&o.cinfo, rows, 1);
  return MVL_OK;
}

// Ends the compression of a complete image; false when the library failed.
bool JpegEnd(Output &o) {
  if (setjmp(o.jerr.jump)) return false;
  jpeg_finish_compress(&o.cinfo);
  return true;
}

// Ends the JPEG stream; false when the library or the file failed (the
// library's message in o.jerr, the file's errno in o.error).
bool JpegFinish(Output &o, bool complete, bool *library_failed) {
  bool ok = true;
  *library_failed = false;
  if (o.jpeg_started) {
    if (complete && !JpegEnd(o)) {
      *library_failed = true;
      ok = false;
    }
    jpeg_destroy_compress(&o.cinfo);
    o.jpeg_started = false;
  }
  if (o.file) {
    if (std::fflush(o.file) != 0) ok = o.Failed();
    if (::fsync(fileno(o.file)) != 0) ok = o.Failed();
    if (std::fclose(o.file) != 0) ok = o.Failed();
    o.file = nullptr;
  }
  return ok;
}

// ---- BMP: 24-bit, rows bottom-up, each padded to four bytes ----

void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

int BmpOpen(Output &o, const DatasetHeader &h) {
  o.bmp_stride = (o.cells * 3 + 3) / 4 * 4;
  const uint64_t image = static_cast<uint64_t>(o.bmp_stride) * o.lines;
  if (image + 54 > 0xffffffffull)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "%s: a BMP image holds at most 4 GB",
                           o.path.c_str());
  o.fd = ::open(o.parts[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (o.fd < 0) return mvl::FileError(MVL_E_CREATE, o.path, errno);
  std::vector<uint8_t> hdr(54, 0);
  hdr[0] = 'B';
  hdr[1] = 'M';
  Put32(hdr, 2, static_cast<uint32_t>(image + 54));
  Put32(hdr, 10, 54);
  Put32(hdr, 14, 40);
  Put32(hdr, 18, static_cast<uint32_t>(o.cells));
  Put32(hdr, 22, static_cast<uint32_t>(o.lines));
  Put16(hdr, 26, 1);
  Put16(hdr, 28, 24);
  Put32(hdr, 34, static_cast<uint32_t>(image));
  const double ppm_x = h.res_x > 0 ? h.res_x / 0.0254 : 3780,
               ppm_y = h.res_y > 0 ? h.res_y / 0.0254 : 3780;
  Put32(hdr, 38, static_cast<uint32_t>(std::lround(ppm_x)));
  Put32(hdr, 42, static_cast<uint32_t>(std::lround(ppm_y)));
  o.bmp_data_offset = 54;
  if (!WriteAll(o.fd, hdr.data(), hdr.size(), 0))
    return o.Failed(), mvl::FileError(MVL_E_WRITE, o.path, o.error);
  o.row.assign(static_cast<size_t>(o.bmp_stride), 0);
  return MVL_OK;
}

int BmpWrite(Output &o, uint8_t **buffers, int32_t line, int32_t output_line) {
  for (int32_t i = 0; i < o.cells; ++i) {
    const size_t at = static_cast<size_t>(line) * o.cells + i;
    uint8_t *px = o.row.data() + static_cast<size_t>(i) * 3;
    if (o.bands == 3) {
      px[0] = buffers[2][at];
      px[1] = buffers[1][at];
      px[2] = buffers[0][at];
    } else {
      px[0] = px[1] = px[2] = buffers[0][at];
    }
  }
  const off_t offset = static_cast<off_t>(o.bmp_data_offset) +
                       static_cast<off_t>(o.lines - 1 - output_line) * o.bmp_stride;
  if (!WriteAll(o.fd, o.row.data(), o.row.size(), offset))
    return o.Failed(), mvl::FileError(MVL_E_WRITE, o.path, o.error);
  return MVL_OK;
}

// ---- ESRI BIL ----

int BilOpen(Output &o) {
  o.fd = ::open(o.parts[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (o.fd < 0) return mvl::FileError(MVL_E_CREATE, o.finals[0], errno);
  return MVL_OK;
}

std::string BilHeader(const Output &o, const DatasetHeader &h) {
  using mvl::NumberText;
  const char *pixel = "UNSIGNEDINT";
  if (h.cell_type == MVL_CT_INT8 || h.cell_type == MVL_CT_INT16 || h.cell_type == MVL_CT_INT32)
    pixel = "SIGNEDINT";
  if (h.cell_type == MVL_CT_FLOAT32 || h.cell_type == MVL_CT_FLOAT64) pixel = "FLOAT";
  const int64_t row = static_cast<int64_t>(o.cells) * o.cell_bytes;
  std::string t;
  t += std::string("BYTEORDER ") + (byteorder() == MVL_MSB_FIRST ? "M" : "I") + "\n";
  t += "LAYOUT BIL\n";
  t += "NROWS " + std::to_string(o.lines) + "\n";
  t += "NCOLS " + std::to_string(o.cells) + "\n";
  t += "NBANDS " + std::to_string(o.bands) + "\n";
  t += "NBITS " + std::to_string(o.cell_bytes * 8) + "\n";
  t += std::string("PIXELTYPE ") + pixel + "\n";
  t += "BANDROWBYTES " + std::to_string(row) + "\n";
  t += "TOTALROWBYTES " + std::to_string(row * o.bands) + "\n";
  t += "BANDGAPBYTES 0\n";
  if (Georeferenced(h)) {
    double x = 0, y = 0;
    FirstCellCentre(h, &x, &y);
    t += "ULXMAP " + NumberText(x) + "\n";
    t += "ULYMAP " + NumberText(y) + "\n";
    t += "XDIM " + NumberText(h.cell_size_x) + "\n";
    t += "YDIM " + NumberText(h.cell_size_y) + "\n";
  }
  if (h.null_flag && h.output_kind == 3) t += "NODATA " + NumberText(h.null_value) + "\n";
  return t;
}

int BilWrite(Output &o, uint8_t **buffers, int32_t line) {
  const size_t bytes = static_cast<size_t>(o.cells) * o.cell_bytes;
  const off_t band = static_cast<off_t>(bytes), row = band * o.bands;
  for (int32_t b = 0; b < o.bands; ++b)
    if (!WriteAll(o.fd, buffers[b] + static_cast<size_t>(line) * bytes, bytes,
                  static_cast<off_t>(o.written) * row + b * band))
      return o.Failed(), mvl::FileError(MVL_E_WRITE, o.finals[0], o.error);
  return MVL_OK;
}

// ---- entry points ----

Kind KindOf(const TranslatorDataset *ds) {
  const char *ext = ds && ds->info ? ds->info->extensions : "";
  if (KVH_strcasecmp(ext, ".bmp") == 0) return Kind::kBmp;
  if (KVH_strcasecmp(ext, ".hdr") == 0) return Kind::kBil;
  return Kind::kJpeg;
}

int NotMine(DatasetHeader *, const char *) { return MVL_E_NOT_FORMAT; }
int NotMineRead(TranslatorDataset *, DatasetHeader *) { return MVL_E_NOT_FORMAT; }
int NoLines(TranslatorDataset *, uint8_t **, int32_t, int32_t) { return MVL_E_NOT_FORMAT; }

int FileSize(OutputSizeDesc desc, uint64_t *size) {
  if (!size) return MVL_E_BAD_ARGUMENT;
  const uint64_t bands = desc.kind == 3   ? static_cast<uint64_t>(desc.dim[2])
                         : desc.kind == 4 ? 1
                                          : 3;
  const uint64_t bytes = desc.kind == 3 ? static_cast<uint64_t>(desc.dim[3]) : 1;
  *size = static_cast<uint64_t>(desc.dim[0]) * static_cast<uint64_t>(desc.dim[1]) * bands * bytes;
  return MVL_OK;
}

int OpenWrite(TranslatorDataset *ds, DatasetHeader *h) {
  if (!ds || !h || !h->path) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No output to write");
  ds->priv = nullptr;
  auto o = std::make_unique<Output>();
  o->kind = KindOf(ds);
  o->path = h->path;
  o->cells = h->cells;
  o->lines = h->lines;
  o->cell_bytes = celltypesize(h->cell_type);
  const int kind = h->output_kind;
  switch (o->kind) {
    case Kind::kJpeg:
    case Kind::kBmp:
      if (kind != 1 && kind != 4)
        return KVH_setup_error(MVL_E_UNSUPPORTED, "%s images are written as RGB or GreyScale only",
                               o->kind == Kind::kJpeg ? "JPEG" : "BMP");
      if (h->cell_type != MVL_CT_UINT8)
        return KVH_setup_error(MVL_E_UNSUPPORTED, "%s images hold 8-bit values only",
                               o->kind == Kind::kJpeg ? "JPEG" : "BMP");
      o->bands = kind == 1 ? 3 : 1;
      break;
    case Kind::kBil:
      if (kind != 1 && kind != 3 && kind != 4)
        return KVH_setup_error(MVL_E_UNSUPPORTED,
                               "ESRI BIL is written as MultiLayer, RGB or GreyScale only");
      o->bands = kind == 3 ? ds->nr_sel_bands : kind == 1 ? 3 : 1;
      break;
  }
  if (o->bands <= 0 || o->bands > ds->nr_sel_bands || o->cell_bytes == 0)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "%s: the output's bands do not match its header",
                           o->path.c_str());
  int r = MVL_OK;
  if (o->kind == Kind::kBil) {
    // The data file first (renamed first), then the header, then the ".prj".
    AddPart(*o, StripExt(o->path) + ".bil");
    AddPart(*o, o->path);
    const std::string wkt = Georeferenced(*h) ? EsriWkt(h->cspace) : std::string();
    if (!wkt.empty()) AddPart(*o, StripExt(o->path) + ".prj");
    r = BilOpen(*o);
    if (r == MVL_OK && !WriteTextFile(o->parts[1], BilHeader(*o, *h)))
      r = mvl::FileError(MVL_E_WRITE, o->path, errno);
    if (r == MVL_OK && !wkt.empty() && !WriteTextFile(o->parts[2], wkt))
      r = mvl::FileError(MVL_E_WRITE, o->finals[2], errno);
  } else {
    AddPart(*o, o->path);
    PlanWorldFile(*o, *h, o->kind == Kind::kJpeg ? ".jgw" : ".bpw");
    r = o->kind == Kind::kJpeg ? JpegOpen(*o, *h) : BmpOpen(*o, *h);
    if (r == MVL_OK && o->parts.size() > 1 && !WriteTextFile(o->parts[1], WorldFileText(*h)))
      r = mvl::FileError(MVL_E_WRITE, o->finals[1], errno);
  }
  // The engine closes the dataset after a failed open too, which removes
  // what was begun.
  ds->priv = o.release();
  return r;
}

int WriteLines(TranslatorDataset *ds, uint8_t **buffers, int32_t nr_lines) {
  Output *o = OutputOf(ds);
  if (!o || !buffers || nr_lines <= 0)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "The output is not open");
  if (o->written + nr_lines > o->lines)
    return KVH_setup_error(MVL_E_WRITE, "%s: more lines than the output holds", o->path.c_str());
  for (int32_t l = 0; l < nr_lines; ++l) {
    int r = MVL_OK;
    switch (o->kind) {
      case Kind::kJpeg: r = JpegWrite(*o, buffers, l); break;
      case Kind::kBmp: r = BmpWrite(*o, buffers, l, o->written); break;
      case Kind::kBil: r = BilWrite(*o, buffers, l); break;
    }
    if (r != MVL_OK) return r;
    ++o->written;
  }
  return MVL_OK;
}

int CloseWrite(TranslatorDataset *ds) {
  std::unique_ptr<Output> o(OutputOf(ds));
  if (!o) return MVL_OK;
  ds->priv = nullptr;
  const bool complete = o->written == o->lines && o->lines > 0;
  bool ok = true, library_failed = false;
  if (o->kind == Kind::kJpeg) ok = JpegFinish(*o, complete, &library_failed);
  if (o->fd >= 0) {
    if (::fsync(o->fd) != 0) ok = o->Failed();
    if (::close(o->fd) != 0) ok = o->Failed();
    o->fd = -1;
  }
  if (!complete || !ok) {
    RemoveParts(*o);
    if (!complete) return MVL_OK;
    if (library_failed)
      return KVH_setup_system_error(MVL_E_FATAL_LIBRARY, "JPEG output %s: %s", o->path.c_str(),
                                    o->jerr.message);
    return mvl::FileError(MVL_E_WRITE, o->path, o->error);
  }
  for (size_t i = 0; i < o->parts.size(); ++i)
    if (std::rename(o->parts[i].c_str(), o->finals[i].c_str()) != 0) {
      const int err = errno;
      RemoveParts(*o);
      return mvl::FileError(MVL_E_WRITE, o->finals[i], err);
    }
  return MVL_OK;
}

TranslatorInfo *NewFormat(const char *name, const char *extensions, mvl::Plugin *p) {
  auto *info = static_cast<TranslatorInfo *>(malloc_or_die(sizeof(TranslatorInfo)));
  info->translator_name = strsave(p->name.c_str());
  info->format_name = strsave(name);
  info->extensions = strsave(extensions);
  info->version = strsave("1");
  info->mode = 2;
  info->feature_query.can_write = 1;
  info->engine_private = p;
  return info;
}

}  // namespace

namespace mvl {

Plugin *NewWriterPlugin() {
  auto *p = new Plugin;
  p->name = "mapvale";
  p->path = "(built in)";
  TranslatorFns &f = p->fns;
  f.get_file_attrs = NotMine;
  f.get_dataset_header = NotMine;
  f.open_read = NotMineRead;
  f.read_lines = NoLines;
  f.open_write = OpenWrite;
  f.write_lines = WriteLines;
  f.close_dataset = CloseWrite;
  f.get_file_size = FileSize;
  TranslatorInfo *jpeg = NewFormat("JPEG Image", ".jpg", p);
  TranslatorInfo *bmp = NewFormat("BMP Image", ".bmp", p);
  TranslatorInfo *bil = NewFormat("ESRI BIL", ".hdr", p);
  jpeg->feature_query.output_kinds = (1 << 1) | (1 << 4);
  jpeg->feature_query.cell_types = 1 << MVL_CT_UINT8;
  bmp->feature_query.output_kinds = 1 << 1;
  bmp->feature_query.cell_types = 1 << MVL_CT_UINT8;
  bil->feature_query.output_kinds = (1 << 1) | (1 << 3) | (1 << 4);
  bil->feature_query.cell_types = (1 << MVL_CT_UINT8) | (1 << MVL_CT_UINT16) |
                                  (1 << MVL_CT_UINT32) | (1 << MVL_CT_INT16) | (1 << MVL_CT_INT32) |
                                  (1 << MVL_CT_FLOAT32);
  p->formats = {jpeg, bmp, bil};
  return p;
}

}  // namespace mvl
