// The engine's own dataset format, .kvh: a text header of "Key: value"
// lines, the first being "MVKVH 1", beside a raw data file holding the
// bands interleaved by line (line 0 of band 0, line 0 of band 1, ...).
// Read through the same entry points as a translator plug-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine.h"

namespace {

// Reads and writes .kvh headers, and reads cells from the raw file they describe. On input,
// KvhGetFileAttrs recognises the file, KvhGetDatasetHeader fills a DatasetHeader from its text,
// KvhOpenRead turns that into byte strides and a descriptor, and KvhReadLines uses these until
// KvhClose. KvhPlugin hands these functions out as a translator's entry points. On output,
// kp_dshdr writes the text that KvhGetDatasetHeader parses, so a key changed on one side must
// change on the other. If the data file is still being written, the header is left under a pending
// name.
constexpr const char *kMagic = "MVKVH 1";
constexpr size_t kMaxHeaderLine = 4096;
constexpr size_t kMaxHeaderLines = 2 * mvl::kMaxBands + 64;

std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A path directly under the root, such as "/a.kvh", gives an empty string. Callers append "/"
// themselves, which turns that back into the root folder.
std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Accepts only a whole decimal number within lo..hi, so empty text and "12x" both fail. The bounds
// must fit in int32_t because the result is narrowed after the check; on failure *out keeps its
// old value.
bool ParseInt(const std::string &s, int64_t lo, int64_t hi, int32_t *out) {
  char *end = nullptr;
  // strtoll reports overflow only through errno and does not reset it on success, so a stale value
  // would reject a good number.
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno || end == s.c_str() || *end || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ParseDouble(const std::string &s, double *out) { return mvl::ParseNumberText(s, out); }

bool HasMagic(const char *path) {
  std::ifstream in(path);
  std::string first;
  if (!in || !std::getline(in, first)) return false;
  // Trimming lets a first line ending in CR LF match.
  return Trim(first) == kMagic;
}

void SetText(char **field, const std::string &value) {
  // value owns its own storage, so freeing the old field first cannot invalidate the text about to
  // be copied.
  safe_free(*field);
  *field = strsave(value.c_str());
}

int Bad(const char *path, int line, const char *why) {
  return KVH_setup_error(MVL_E_BAD_HEADER, "%s: line %d: %s", path, line, why);
}

int KvhGetFileAttrs(DatasetHeader *record, const char *path) {
  // The extension is tested first, so other files are turned away without being opened.
  if (!path || !mvl::EndsWithNoCase(path, ".kvh") || !HasMagic(path)) return MVL_E_NOT_FORMAT;
  TranslatorSetCaps(record, 0);
  return MVL_OK;
}

// What the keys of a .kvh header said beyond the header record itself.
struct KvhKeys {
  std::string data_file;
  // Set by the keys themselves, so a required key that is absent is noticed whatever values the
  // header record already held.
  bool have_lines = false, have_cells = false, have_bands = false, have_type = false;
  std::vector<std::string> band_names;
  int32_t header_bytes = 0;
};

// Takes one "key: value" of a .kvh header into h and keys; false for a bad
// value. Unknown keys are skipped so that newer headers still open.
bool ReadKvhKey(const std::string &key, const std::string &value, DatasetHeader *h, KvhKeys *keys) {
  // Keys match without regard to case, unlike the magic line, which must match exactly.
  auto is = [&](const char *k) { return KVH_strcasecmp(key.c_str(), k) == 0; };
  bool ok = true;
  if (is("DataFile")) keys->data_file = value;
  else if (is("Name")) SetText(&h->name, value);
  else if (is("Version")) SetText(&h->version, value);
  else if (is("Lines")) ok = keys->have_lines = ParseInt(value, 1, mvl::kMaxLines, &h->lines);
  else if (is("Cells")) ok = keys->have_cells = ParseInt(value, 1, mvl::kMaxCells, &h->cells);
  else if (is("Bands")) ok = keys->have_bands = ParseInt(value, 1, mvl::kMaxBands, &h->nr_bands);
  else if (is("HeaderBytes")) ok = ParseInt(value, 0, INT32_MAX, &keys->header_bytes);
  else if (is("CellType")) {
    ok = false;
    // The scan starts at entry 1 and ends at the entry with a null name; a type name not found
    // leaves ok false, so the header is refused.
    for (int i = 1; kv_CellType[i].name; ++i)
      if (KVH_strcasecmp(kv_CellType[i].name, value.c_str()) == 0) {
        h->cell_type = kv_CellType[i].code;
        // Cell size follows from the type and has no key of its own; the file size check and the
        // read strides depend on it.
        h->cell_bytes = celltypesize(h->cell_type);
        ok = keys->have_type = true;
      }
  } else if (is("ByteOrder")) {
    if (KVH_strcasecmp(value.c_str(), "LSB") == 0) h->byte_order = MVL_LSB_FIRST;
    else if (KVH_strcasecmp(value.c_str(), "MSB") == 0) h->byte_order = MVL_MSB_FIRST;
    else ok = false;
  } else if (is("Null")) {
    ok = ParseDouble(value, &h->null_value);
    // The presence of a valid Null key is what switches null handling on.
    h->null_flag = ok ? 1 : 0;
  } else if (is("CoordType")) {
    if (KVH_strcasecmp(value.c_str(), "RAW") == 0) h->cspace.coord_type = MVL_COORD_RAW;
    else if (KVH_strcasecmp(value.c_str(), "EN") == 0) h->cspace.coord_type = MVL_COORD_EN;
    else if (KVH_strcasecmp(value.c_str(), "LL") == 0) h->cspace.coord_type = MVL_COORD_LL;
    else ok = false;
  } else if (is("Projection")) SetText(&h->cspace.projection, value);
  else if (is("Datum")) SetText(&h->cspace.datum, value);
  else if (is("Units")) SetText(&h->cspace.units, value);
  else if (is("UnitsFactor")) ok = ParseDouble(value, &h->units_factor) && h->units_factor > 0;
  else if (is("Rotation")) ok = ParseDouble(value, &h->cspace.rotation);
  else if (is("OriginX")) ok = ParseDouble(value, &h->origin_x);
  else if (is("OriginY")) ok = ParseDouble(value, &h->origin_y);
  else if (is("CellSizeX")) ok = ParseDouble(value, &h->cell_size_x) && h->cell_size_x > 0;
  else if (is("CellSizeY")) ok = ParseDouble(value, &h->cell_size_y) && h->cell_size_y > 0;
  else if (is("RegistrationX")) ok = ParseDouble(value, &h->reg_x);
  else if (is("RegistrationY")) ok = ParseDouble(value, &h->reg_y);
  else if (is("Band")) {
    // Bands may come later in the header than the Band lines, so only the overall limit is checked
    // here; the match with nr_bands waits until all lines are read.
    if (keys->band_names.size() >= static_cast<size_t>(mvl::kMaxBands)) ok = false;
    else keys->band_names.push_back(value);
  }
  return ok;
}

// The data file of the header at path: as named (beside the header unless
// absolute), else the header's name with ".dat".
std::string DataFileOf(const char *path, const std::string &named) {
  if (named.empty()) return mvl::DatFileBeside(path);
  // For "/d/a.kvh", "a.dat" becomes "/d/a.dat", while "/e/a.dat" is kept as it is.
  return named[0] == '/' ? named : Folder(path) + "/" + named;
}

int KvhGetDatasetHeader(DatasetHeader *h, const char *path) {
  std::ifstream in(path);
  if (!in) return KVH_setup_error(MVL_E_OPEN, "%s", path);
  std::string line;
  if (!std::getline(in, line) || Trim(line) != kMagic) return MVL_E_NOT_FORMAT;
  KvhKeys keys;
  // These defaults go in before the keys are parsed, so that a key in the file overrides them.
  // Without a ByteOrder key the data is taken to be in this machine's order.
  h->cspace.coord_type = MVL_COORD_RAW;
  SetText(&h->cspace.projection, "RAW");
  SetText(&h->cspace.datum, "RAW");
  SetText(&h->cspace.units, "natural");
  SetText(&h->version, "1");
  h->byte_order = byteorder();
  // The magic line is already consumed, so counting from 1 makes error messages give the line's
  // real position in the file.
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > kMaxHeaderLine) return Bad(path, number, "line too long");
    // Blank and comment lines count towards this limit too, as does the magic line.
    if (static_cast<size_t>(number) > kMaxHeaderLines) return Bad(path, number, "too many lines");
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first colon separates, so "Name: a:b" gives the value "a:b".
    size_t colon = t.find(':');
    if (colon == std::string::npos) return Bad(path, number, "expected \"Key: value\"");
    std::string key = Trim(t.substr(0, colon));
    if (!ReadKvhKey(key, Trim(t.substr(colon + 1)), h, &keys))
      return Bad(path, number, ("bad value for " + key).c_str());
  }
  if (!keys.have_lines || !keys.have_cells || !keys.have_bands || !keys.have_type)
    return KVH_setup_error(MVL_E_BAD_HEADER, "%s: Lines, Cells, Bands and CellType are required",
                           path);
  const std::vector<std::string> &band_names = keys.band_names;
  // Band names are optional as a whole, but a partial list is refused because names are matched to
  // bands by position.
  if (!band_names.empty() && band_names.size() != static_cast<size_t>(h->nr_bands))
    return KVH_setup_error(MVL_E_BAD_HEADER, "%s: %zu band names for %d bands", path,
                           band_names.size(), h->nr_bands);
  const std::string data_file = DataFileOf(path, keys.data_file);
  // The data file must hold every declared line, so a truncated or lying
  // header fails here instead of as short reads during drawing.
  int64_t need = static_cast<int64_t>(keys.header_bytes) +
                 static_cast<int64_t>(h->lines) * h->cells * h->nr_bands * h->cell_bytes;
  // With no header bytes, 100 lines of 200 two-byte cells in 3 bands need 120000 bytes. A longer
  // file is accepted; a negative size is reported as a failure to open.
  int64_t have = KVH_filesize_in_bytes(data_file.c_str());
  if (have < 0) return KVH_setup_error(MVL_E_OPEN, "%s", data_file.c_str());
  if (have < need)
    return KVH_setup_error(
        MVL_E_BAD_HEADER, "%s: data file %s holds %lld bytes, the header needs %lld", path,
        data_file.c_str(), static_cast<long long>(have), static_cast<long long>(need));
  h->header_bytes = keys.header_bytes;
  h->kind = 2;
  h->cell_size_kind = 2;
  SetText(&h->header_file, path);
  SetText(&h->data_file, data_file);
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * (h->nr_bands + 1)));
  for (int32_t b = 0; b < h->nr_bands; ++b) {
    std::string name = band_names.empty() ? mvl::Format("Band %d", b + 1) : band_names[b];
    h->bands[b].name = strsave(name.c_str());
  }
  // Without a Name key the dataset takes the header's file name, extension included: "/d/a.kvh" is
  // named "a.kvh".
  if (!h->name) {
    const char *slash = std::strrchr(path, '/');
    SetText(&h->name, slash ? slash + 1 : path);
  }
  return MVL_OK;
}

struct KvhState {
  int fd = -1;
  DatasetHeader *header = nullptr;
};

int KvhOpenRead(TranslatorDataset *ds, DatasetHeader *h) {
  ds->priv = nullptr;
  if (!h || !h->data_file) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "no header for %s", ds->path);
  int fd = ::open(h->data_file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return KVH_setup_error(MVL_E_OPEN, "%s", h->data_file);
  ds->fd = fd;
  ds->file_bands = h->nr_bands;
  // Strides for the interleaved layout: 200 two-byte cells give 400 bytes for a band's line, and 3
  // bands give 1200 bytes from one line to the next.
  ds->band_line_bytes = h->cells * h->cell_bytes;
  ds->interleaved_line_bytes = ds->band_line_bytes * h->nr_bands;
  ds->data_offset = h->header_bytes;
  // Single-byte cells have no byte order, so they are never swapped.
  ds->swap = h->byte_order != byteorder() && h->cell_bytes > 1;
  return MVL_OK;
}

// Fills buffers[k] with nr_lines consecutive lines of the k-th selected band, each holding only
// the nr_cells cells from first_cell on. Each buffer must have room for nr_lines * nr_cells *
// cell_bytes bytes. Lines and bands count from 0.
int KvhReadLines(TranslatorDataset *ds, uint8_t **buffers, int32_t first_line, int32_t nr_lines) {
  if (ds->fd < 0) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "%s is not open", ds->path);
  const int64_t bytes = static_cast<int64_t>(ds->nr_cells) * ds->cell_bytes;
  for (int32_t l = 0; l < nr_lines; ++l) {
    for (int32_t k = 0; k < ds->nr_sel_bands; ++k) {
      // In mode 2 the selection is a run of adjacent bands starting at sel_bands[0]; otherwise
      // each band is listed.
      int32_t band = ds->band_mode == 2 ? ds->sel_bands[0] + k : ds->sel_bands[k];
      off_t offset = static_cast<off_t>(ds->data_offset) +
                     static_cast<off_t>(first_line + l) * ds->interleaved_line_bytes +
                     static_cast<off_t>(band) * ds->band_line_bytes +
                     static_cast<off_t>(ds->first_cell) * ds->cell_bytes;
      uint8_t *dst = buffers[k] + l * bytes;
      int64_t done = 0;
      while (done < bytes) {
        // pread may deliver less than was asked, so the loop goes on from done. An interrupted
        // call is retried, but end of file (0) counts as a short read.
        ssize_t n = ::pread(ds->fd, dst + done, static_cast<size_t>(bytes - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return KVH_setup_error(MVL_E_SHORT_READ, "%s", ds->path);
        done += n;
      }
      // Swapping waits for the whole line, since a partial read can end in the middle of a cell.
      if (ds->swap) swap_bytes(dst, ds->nr_cells, ds->cell_bytes);
    }
  }
  return MVL_OK;
}

int KvhClose(TranslatorDataset *ds) {
  if (ds->fd >= 0) ::close(ds->fd);
  // Marks the dataset closed, so a second close does nothing and KvhReadLines refuses to read.
  ds->fd = -1;
  ds->priv = nullptr;
  return MVL_OK;
}

}  // namespace

namespace mvl {

Plugin &KvhPlugin() {
  // Built once on first use and never freed, so the returned reference stays valid for the life of
  // the process.
  static Plugin *plugin = [] {
    auto *p = new Plugin;
    p->name = "mapvale";
    p->path = "(built in)";
    p->fns.get_file_attrs = KvhGetFileAttrs;
    p->fns.get_dataset_header = KvhGetDatasetHeader;
    p->fns.open_read = KvhOpenRead;
    p->fns.read_lines = KvhReadLines;
    p->fns.close_dataset = KvhClose;
    return p;
  }();
  return *plugin;
}

}  // namespace mvl

extern "C" int kp_dshdr(DatasetHeader *h, const char *path) {
  if (!h || !path) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kp_dshdr: null argument");
  if (h->lines <= 0 || h->cells <= 0 || h->nr_bands <= 0 || celltypesize(h->cell_type) == 0)
    return KVH_setup_error(MVL_E_BAD_HEADER, "kp_dshdr: incomplete header for %s", path);
  // Same rule as the raster writer: the data file name, ".dat" added when it
  // has no extension; without one, the header's path with ".dat".
  std::string data;
  if (h->data_file && *h->data_file) {
    data = h->data_file;
    if (!MVL_get_ext(h->data_file)) data += ".dat";
  } else {
    data = mvl::DatFileBeside(path);
  }
  // The full name is kept because an open output is looked up by its data file's path, not by the
  // shortened name stored in the header.
  const std::string full_data = data;
  // Store the data file name relative to the header when they share a folder.
  std::string folder = Folder(path) + "/";
  // "/d/a.dat" beside "/d/a.kvh" is stored as "a.dat", which DataFileOf joins to the header's
  // folder again, so the pair can be moved together.
  if (data.compare(0, folder.size(), folder) == 0) data = data.substr(folder.size());
  const char *types[] = {"", "RAW", "EN", "LL"};
  // A coordinate type outside 1..3 is written as RAW, which also keeps the index into types in
  // range.
  int ct = h->cspace.coord_type >= 1 && h->cspace.coord_type <= 3 ? h->cspace.coord_type : 1;
  std::string text = std::string(kMagic) + "\n";
  text += mvl::Format("DataFile: %s\n", data.c_str());
  if (h->name) text += mvl::Format("Name: %s\n", h->name);
  text += mvl::Format("Lines: %d\nCells: %d\nBands: %d\n", h->lines, h->cells, h->nr_bands);
  const char *type_name = "UINT8";
  for (int i = 1; kv_CellType[i].name; ++i)
    if (kv_CellType[i].code == h->cell_type) type_name = kv_CellType[i].name;
  text += mvl::Format("CellType: %s\nByteOrder: %s\n", type_name,
                      h->byte_order == MVL_MSB_FIRST ? "MSB" : "LSB");
  if (h->header_bytes > 0) text += mvl::Format("HeaderBytes: %d\n", h->header_bytes);
  using mvl::NumberText;
  // The line is left out when there is no null value, because reading any valid Null key sets
  // null_flag.
  if (h->null_flag) text += "Null: " + NumberText(h->null_value) + "\n";
  text += mvl::Format("CoordType: %s\n", types[ct]);
  text += mvl::Format(
      "Projection: %s\nDatum: %s\nUnits: %s\n", h->cspace.projection ? h->cspace.projection : "RAW",
      h->cspace.datum ? h->cspace.datum : "RAW", h->cspace.units ? h->cspace.units : "natural");
  // The reader refuses a factor that is not positive, so an unset one is written as 1.
  text += "UnitsFactor: " + NumberText(h->units_factor > 0 ? h->units_factor : 1.0) + "\n";
  text += "Rotation: " + NumberText(h->cspace.rotation) + "\n";
  text += "OriginX: " + NumberText(h->origin_x) + "\nOriginY: " + NumberText(h->origin_y) + "\n";
  text += "CellSizeX: " + NumberText(h->cell_size_x) +
          "\nCellSizeY: " + NumberText(h->cell_size_y) + "\n";
  text +=
      "RegistrationX: " + NumberText(h->reg_x) + "\nRegistrationY: " + NumberText(h->reg_y) + "\n";
  // Writes one Band line per band, named or not, so the count agrees with Bands when the header is
  // read back.
  for (int32_t b = 0; b < h->nr_bands; ++b) {
    std::string name =
        h->bands && h->bands[b].name ? h->bands[b].name : mvl::Format("Band %d", b + 1);
    // A line break inside a name would end the Band line early and leave the rest to be parsed as
    // a line of its own.
    for (char &c : name)
      if (c == '\n' || c == '\r') c = ' ';
    text += "Band: " + name + "\n";
  }
  // The header of an output still being written waits for its data.
  const std::string pending = mvl::PendingHeaderName(full_data, path);
  // The name is non-empty only while kow_raster's output for this data file is open. kc_raster
  // later renames this header into place after the data, or removes it if the output fails.
  if (!pending.empty()) {
    if (int err = mvl::WriteSmallFile(pending, text)) {
      ::unlink(pending.c_str());
      // Records the failure on the open output, so that kc_raster also fails and leaves the old
      // pair in place.
      mvl::FailPendingHeader(full_data, err);
      return mvl::FileError(MVL_E_WRITE, path, err);
    }
    return MVL_OK;
  }
  // With no output open, the text goes to a temporary file in the same folder and is renamed over
  // path, so a failed write leaves an existing header untouched.
  std::string temp = std::string(path) + ".tmp";
  int err = mvl::WriteSmallFile(temp, text);
  // EIO stands in when errno is 0, so a failed rename cannot pass for success.
  if (!err && std::rename(temp.c_str(), path) != 0) err = errno ? errno : EIO;
  if (err) {
    std::remove(temp.c_str());
    return mvl::FileError(MVL_E_WRITE, path, err);
  }
  return MVL_OK;
}
