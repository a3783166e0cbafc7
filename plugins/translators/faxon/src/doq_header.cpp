/*
 * Reads the header of a DOQ image in one of two layouts, keyword records or four fixed-column
 * records, and copies image lines into one buffer per band. ReadDoqHeader picks the layout from
 * the first 80 bytes, runs the matching reader and refuses sizes the file cannot hold.
 * ReadBandOrganisation then goes over the header bytes again for the cell order, so it needs the
 * style and header size found before. ReadDoqLines turns a request built from those results into
 * file offsets. Input comes through a ByteSource, whose ReadAt may return fewer bytes than asked,
 * and failures are reported as false with err set.
 */
#include "doq_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace faxon {

namespace {

constexpr size_t kRecord = 80;          // one keyword record
constexpr size_t kOldRecordRead = 400;  // bytes read of each old-style record
constexpr size_t kOldRecords = 4;

// Needs len readable bytes but no terminator; a text shorter than the prefix does not match.
bool StartsWithNoCase(const char* text, size_t len, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (len < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The casts matter because toupper is undefined for negative char values, which bytes above
    // 127 may be.
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Only a is folded to upper case, so b must already be given in capitals.
bool EqualNoCase2(const char* a, const char* b) {
  return std::toupper(static_cast<unsigned char>(a[0])) == b[0] &&
         std::toupper(static_cast<unsigned char>(a[1])) == b[1];
}

std::string Format(const char* fmt, long long v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Only the first "%s" is replaced, and the text is not run through printf, so a percent sign in
// the value is copied as it stands.
std::string FormatText(const char* fmt, const char* v) {
  std::string out(fmt);
  auto pos = out.find("%s");
  if (pos != std::string::npos) out.replace(pos, 2, v);
  return out;
}

// Copies a fixed-width field of a record into a NUL-terminated buffer.
std::string Field(const char* rec, size_t pos, size_t width) { return std::string(rec + pos, width); }

// Copying the field first ends the number at the field's width; otherwise sscanf would run on into
// the digits of the next field. A blank or non-numeric field gives 0, which callers cannot tell
// from a written 0.
int32_t FieldInt(const char* rec, size_t pos, size_t width) {
  std::string f = Field(rec, pos, width);
  int v = 0;
  if (std::sscanf(f.c_str(), "%d", &v) != 1) return 0;
  return v;
}

double FieldDouble(const char* rec, size_t pos, size_t width) {
  std::string f = Field(rec, pos, width);
  double v = 0.0;
  if (std::sscanf(f.c_str(), "%lf", &v) != 1) return 0.0;
  return v;
}

// Fortran-style reals use D for the exponent, where sscanf would stop: "0.25D+01" would read as
// 0.25 instead of 2.5. Both ends of the range are included, and the loop never passes the bytes
// read for a record.
void DToE(char* rec, size_t from, size_t to) {
  for (size_t i = from; i <= to && i < kOldRecordRead; ++i)
    if (rec[i] == 'D') rec[i] = 'E';
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// An unknown code gives 0 bands, which CheckImageFits later refuses as an invalid image size.
int32_t BandsFromTypeCode(int32_t code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4: return 1;
    case 5: return 3;
    case 6: return 4;
    case 7: return 2;
    case 8: return 4;
    case 9: return 5;
    default: return 0;
  }
}

// ReadOldHeader lets only codes 1 and 4 through before it asks, so the names it can get from here
// are NAD27 and NAD83.
const char* DatumFromCode(int32_t code) {
  switch (code) {
    case 1: return "NAD27";
    case 2: return "WGS72DOD";
    case 3:
    case 5:
    case 6: return "WGS84";
    case 4: return "NAD83";
    default: return "";
  }
}

// Clears first, so a repeated BAND_CONTENT record replaces the names and does not add to them.
// Numbering starts at 1: three bands become "band 1" to "band 3".
void NameBands(DoqHeader& h) {
  h.band_names.clear();
  for (int32_t i = 1; i <= h.bands; ++i) h.band_names.push_back(Format("band %d", i));
}

// The image must fit in the file behind the header: this bounds widths,
// heights, band counts and the header byte count together.
bool CheckImageFits(const DoqHeader& h, uint64_t file_size, DoqError& err) {
  // Zero and negative values must go before the casts below, which would turn a negative count
  // into a huge unsigned one.
  if (h.cells <= 0 || h.lines <= 0 || h.bands <= 0 || h.cell_bytes <= 0) {
    err.Set(MVL_E_TRANSLATOR, "DOQ header gives no valid image size.");
    return false;
  }
  // Four factors of up to 31 bits can need 124 bits, so a 64-bit product could wrap to a small
  // number and pass the test.
  unsigned __int128 data = static_cast<unsigned __int128>(h.cells) * static_cast<uint64_t>(h.lines) *
                           static_cast<uint64_t>(h.bands) * static_cast<uint64_t>(h.cell_bytes);
  // The header size is compared first so that the subtraction cannot wrap below zero. An image of
  // 1000 by 1000 cells with 3 one-byte bands needs 3,000,000 bytes behind the header.
  if (h.header_bytes > file_size || data > file_size - h.header_bytes) {
    err.Set(MVL_E_TRANSLATOR, "DOQ file is shorter than its header describes.");
    return false;
  }
  return true;
}

// Keywords whose records the reader passes over. A record is recognised by
// its beginning, and none of these begins a keyword ReadKeywordRecord reads
// or is begun by one, so looking them all up before the others answers the
// same as looking each up in its place in the header's keyword order.
const char* const kIgnored[] = {"QUADRANGLE_NAME",
                                "QUADRANT",
                                "WEST_LONGITUDE",
                                "EAST_LONGITUDE",
                                "NORTH_LATITUDE",
                                "SOUTH_LATITUDE",
                                "PRODUCTION_DATE",
                                "RASTER_ORDER",
                                "BAND_ORGANIZATION",
                                "SECONDARY_HORIZONTAL_DATUM",
                                "SECONDARY_XY_ORIGIN",
                                "NATION",
                                "STATE",
                                "NW_QUAD_CORNER_XY",
                                "NE_QUAD_CORNER_XY",
                                "SE_QUAD_CORNER_XY",
                                "SW_QUAD_CORNER_XY",
                                "SECONDARY_NW_QUAD_XY",
                                "SECONDARY_NE_QUAD_XY",
                                "SECONDARY_SE_QUAD_XY",
                                "SECONDARY_SW_QUAD_XY",
                                "RMSE_XY",
                                "IMAGE_SOURCE",
                                "SOURCE_IMAGE_ID",
                                "SOURCE_IMAGE_DATE",
                                "SOURCE_DEM_DATE",
                                "AGENCY",
                                "PRODUCER",
                                "PRODUCTION_SYSTEM",
                                "METADATA_DATE",
                                "DATA_FILE_SIZE"};

bool IsListedKeyword(const char* rec, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (StartsWithNoCase(rec, kRecord, list[i])) return true;
  return false;
}

// Takes what one keyword record (got bytes, at most kRecord) says into the
// header; file_size bounds the header's byte count. False, with err set,
// for a value the reader cannot use.
bool ReadKeywordRecord(const char* rec, size_t got, uint64_t file_size, DoqHeader& h, bool& have_byte_count,
                       DoqError& err) {
  // Values are read into buffers of the record's own size, so no value
  // can outgrow them.
  char key[kRecord + 1] = {};
  char value[kRecord + 1] = {};
  // The lookup compares over the full kRecord and not just the bytes got, so rec must have that
  // many readable bytes. ReadKeywordHeader passes a zero-filled buffer, where a cut-off keyword
  // simply fails to match.
  if (IsListedKeyword(rec, kIgnored, std::size(kIgnored))) return true;
  if (StartsWithNoCase(rec, got, "BAND_CONTENT")) {
    if (std::sscanf(rec, "%80s%80s", key, value) == 2) {
      // Values match by their beginning, so "RED,GREEN,BLUE" counts as RED and gives 3 bands. Any
      // other value leaves the band count as it was, and the names are rebuilt from that count.
      if (StartsWithNoCase(value, std::strlen(value), "BLACK&WHITE")) h.bands = 1;
      else if (StartsWithNoCase(value, std::strlen(value), "RED")) h.bands = 3;
    }
    NameBands(h);
  } else if (StartsWithNoCase(rec, got, "BITS_PER_PIXEL")) {
    // Stays 0 when the record holds no number, which ends in the unsupported branch below.
    int bits = 0;
    std::sscanf(rec, "%80s%d", key, &bits);
    if (bits == 8) {
      h.cell_type = 2;
      h.cell_bytes = 1;
    } else if (bits == 16) {
      h.cell_type = 3;
      h.cell_bytes = 2;
    } else if (bits == 32) {
      h.cell_type = 4;
      h.cell_bytes = 4;
    } else {
      err.Set(MVL_E_TRANSLATOR, Format("Bits per pixel not supported for DOQ format [%d].", bits));
      return false;
    }
  } else if (StartsWithNoCase(rec, got, "SAMPLES_AND_LINES")) {
    // Missing numbers leave 0 here, and CheckImageFits refuses the image after the whole header is
    // read.
    int cells = 0, lines = 0;
    std::sscanf(rec, "%80s%d%d", key, &cells, &lines);
    h.cells = cells;
    h.lines = lines;
  } else if (StartsWithNoCase(rec, got, "HORIZONTAL_DATUM")) {
    if (std::sscanf(rec, "%80s%80s", key, value) == 2) h.datum = value;
  } else if (StartsWithNoCase(rec, got, "HORIZONTAL_COORDINATE_SYSTEM")) {
    // A record without a value leaves the buffer empty, so it is refused just like an unsupported
    // system.
    std::sscanf(rec, "%80s%80s", key, value);
    if (StartsWithNoCase(value, std::strlen(value), "UTM")) {
      h.coord_type = 2;
    } else {
      err.Set(MVL_E_TRANSLATOR, FormatText("DOQ translator found unsupported coordinate system [%s].", value));
      return false;
    }
  } else if (StartsWithNoCase(rec, got, "COORDINATE_ZONE")) {
    int zone = 0;
    std::sscanf(rec, "%80s%d", key, &zone);
    h.projection = Format("NUTM%d", zone);
  } else if (StartsWithNoCase(rec, got, "HORIZONTAL_UNITS")) {
    std::sscanf(rec, "%80s%80s", key, value);
    h.units = StartsWithNoCase(value, std::strlen(value), "METERS") ? "meters" : "natural";
  } else if (StartsWithNoCase(rec, got, "HORIZONTAL_RESOLUTION")) {
    double res = 0.0;
    std::sscanf(rec, "%80s%lf", key, &res);
    h.cell_x = res;
    h.cell_y = res;
  } else if (StartsWithNoCase(rec, got, "XY_ORIGIN")) {
    double x = 0.0, y = 0.0;
    std::sscanf(rec, "%80s%lf%lf", key, &x, &y);
    h.origin_x = x;
    h.origin_y = y;
  } else if (StartsWithNoCase(rec, got, "STANDARD_VERSION")) {
    int major = 0, minor = 0;
    // Only the second number is kept, and only if both are present: "1 2" gives version "2".
    if (std::sscanf(rec, "%80s%d%d", key, &major, &minor) == 3) h.version = Format("%d", minor);
  } else if (StartsWithNoCase(rec, got, "BYTE_COUNT")) {
    // Starting at -1 makes a record without a number fail the range test instead of passing as a
    // count of 0.
    long long count = -1;
    std::sscanf(rec, "%80s%lld", key, &count);
    // The sign is tested before the cast, since a negative count would become a very large
    // unsigned one.
    if (count < 0 || static_cast<unsigned long long>(count) > file_size) {
      err.Set(MVL_E_TRANSLATOR, "DOQ header byte count lies outside the file.");
      return false;
    }
    h.header_bytes = static_cast<uint64_t>(count);
    have_byte_count = true;
  }
  return true;
}

bool ReadKeywordHeader(ByteSource& src, DoqHeader& h, DoqError& err) {
  const uint64_t size = src.Size();
  bool have_byte_count = false;
  bool ended = false;
  uint64_t offset = 0;
  // The first record is the "BEGIN_USGS_DOQ_HEADER" line itself. Each
  // record of the header carries '*' in byte 78; a record without it is the
  // last one read.
  bool more = true;
  // Another pass needs a full record, so the offset grows by 80 each time and the loop ends at the
  // latest with the end of the source.
  while (more && !ended) {
    // The extra zero byte terminates even a full 80-byte record for the sscanf and strstr calls
    // made on it. Clearing it on each pass keeps text of the previous record out of a short one.
    char rec[kRecord + 1] = {};
    size_t got = src.ReadAt(offset, rec, kRecord);
    if (got == 0) break;
    offset += got;
    if (!ReadKeywordRecord(rec, got, size, h, have_byte_count, err)) return false;
    // Tested after the record has been taken in, and it stops the loop even when byte 78 still
    // holds '*'.
    if (std::strstr(rec, "END_USGS_HEADER") != nullptr) ended = true;
    more = got == kRecord && rec[78] == '*';
  }
  // Without a byte count the image starts after the last header record.
  if (!have_byte_count) h.header_bytes = offset;
  return true;
}

bool ReadOldHeader(ByteSource& src, const std::string& path, DoqHeader& h, DoqError& err) {
  DoqOldHeader old;
  // Headin only collects the raw fields; what they mean and which combinations are accepted is
  // decided below.
  if (!Headin(src, path, old, err)) return false;
  h.dataset_name = old.quadrangle_name;
  h.lines = old.lines;
  h.cells = old.samples;
  h.bands = BandsFromTypeCode(old.band_type);
  NameBands(h);
  // Any sample size other than 2 is taken as one byte per cell.
  if (old.bytes_per_sample == 2) {
    h.cell_type = 3;
    h.cell_bytes = 2;
  } else {
    h.cell_type = 2;
    h.cell_bytes = 1;
  }
  h.cell_x = old.cell_x;
  h.cell_y = old.cell_y;
  if ((old.datum_code != 1 && old.datum_code != 4) || old.ground_reference != 1 || old.units_code != 2) {
    err.Set(MVL_E_TRANSLATOR, "Unsupported coordinate system\n");
    return false;
  }
  // With zone 0 the coordinate type, projection, datum and units keep whatever the header object
  // held before.
  if (old.zone != 0) {
    h.coord_type = 2;
    h.projection = Format("NUTM%2d", old.zone);
    h.datum = DatumFromCode(old.datum_code);
    h.units = "natural";
  }
  h.origin_x = old.origin_x;
  h.origin_y = old.origin_y;
  // The header is whatever lies in front of the image, which fills the rest
  // of the file; a file too small for its image has no valid header size.
  unsigned __int128 data = static_cast<unsigned __int128>(std::max(h.bands, 0)) *
                           static_cast<uint64_t>(std::max(h.cells, 0)) * static_cast<uint64_t>(std::max(h.lines, 0)) *
                           static_cast<uint64_t>(h.cell_bytes);
  uint64_t size = src.Size();
  // Must come before the subtraction below, which would wrap for a file smaller than its image.
  // The negative sizes were raised to 0 above so that they could not become huge factors.
  if (data > size) {
    err.Set(MVL_E_TRANSLATOR, "DOQ file is shorter than its header describes.");
    return false;
  }
  // A file of 1,024,000 bytes with 1,000,000 bytes of image has a header of 24,000. If a size or
  // the band count is 0, the whole file counts as header here, and CheckImageFits then refuses it.
  h.header_bytes = size - static_cast<uint64_t>(data);
  return true;
}

}  // namespace

size_t MemorySource::ReadAt(uint64_t offset, void* dst, size_t count) {
  // An offset at or past the end reads nothing, and testing it first keeps size_ - offset from
  // wrapping.
  if (offset >= size_) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  std::memcpy(dst, data_ + offset, n);
  return n;
}

FileSource::FileSource(int fd) : fd_(fd) {
  struct stat st {};
  // The size is set only when fstat succeeds with a positive size; otherwise the member keeps its
  // initial value.
  if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
}

size_t FileSource::ReadAt(uint64_t offset, void* dst, size_t count) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(dst);
  // One pread may deliver less than asked or be interrupted by a signal, so the loop goes on until
  // the count is reached. It stops at an error or the end of the file, and callers see both only
  // as a short count.
  while (done < count) {
    // Takes its own offset and leaves the descriptor's file position alone.
    ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int DetermineDoqVersion(const char* first, size_t count) {
  char rec[kRecord];
  // Blanks fill what a short file leaves open, so the fixed columns below can be looked at
  // whatever count is.
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, first, std::min(count, kRecord));
  if (StartsWithNoCase(rec, kRecord, "BEGIN_USGS_DOQ_HEADER")) return kDoqStyleKeyword;
  const char* q = rec + 38;
  const char* n = rec + 40;
  bool quadrant = EqualNoCase2(q, "NW") || EqualNoCase2(q, "NE") || EqualNoCase2(q, "SW") || EqualNoCase2(q, "SE");
  bool nation = EqualNoCase2(n, "US") || EqualNoCase2(n, "CA") || EqualNoCase2(n, "MX");
  // The old style has no signature of its own, so both codes must be in place: "NEUS" in bytes 38
  // to 41 is accepted, while "NE" followed by another nation is not.
  return quadrant && nation ? kDoqStyleOld : kDoqStyleNone;
}

bool Headin(ByteSource& src, const std::string& path, DoqOldHeader& out, DoqError& err) {
  char first[kOldRecordRead + 1] = {};
  // Each old-style record must be there in full; a short read fails with the path as the message.
  if (src.ReadAt(0, first, kOldRecordRead) != kOldRecordRead) {
    err.Set(MVL_E_SHORT_READ, path);
    return false;
  }
  // Begins behind the quadrangle name in bytes 0 to 37, whose letters D must stay as they are.
  DToE(first, 141, 398);
  // Read ahead of the other fields because the positions of the later records depend on it.
  int32_t samples = FieldInt(first, 150, 6);
  // The record length is the line length: it places the later records, so
  // it must be positive and all four records must lie inside the file.
  if (samples <= 0 || static_cast<uint64_t>(samples) * (kOldRecords - 1) + kOldRecordRead > src.Size()) {
    // With 7000 samples the last record starts at byte 21000 and ends at 21400, so a smaller file
    // is refused here.
    err.Set(MVL_E_TRANSLATOR, "DOQ header gives an invalid record length.");
    return false;
  }
  char rec[kOldRecords][kOldRecordRead + 1] = {};
  std::memcpy(rec[0], first, kOldRecordRead);
  for (size_t r = 1; r < kOldRecords; ++r) {
    // Record r starts r line lengths into the file. With fewer than 400 samples the pieces read
    // overlap, which does no harm as each has its own buffer.
    if (src.ReadAt(static_cast<uint64_t>(samples) * r, rec[r], kOldRecordRead) != kOldRecordRead) {
      err.Set(MVL_E_SHORT_READ, path);
      return false;
    }
  }
  DToE(rec[1], 0, 398);
  DToE(rec[2], 0, 398);
  // The four ranges leave gaps in the last record where a D stays a letter. The fields taken from
  // this record below all lie inside the ranges.
  DToE(rec[3], 0, 119);
  DToE(rec[3], 145, 153);
  DToE(rec[3], 203, 232);
  DToE(rec[3], 258, 398);

  out.quadrangle_name = TrimRight(Field(rec[0], 0, 38));
  out.quadrant = Field(rec[0], 38, 2);
  out.nation = Field(rec[0], 40, 2);
  out.lines = FieldInt(rec[0], 144, 6);
  out.samples = samples;
  out.band_type = FieldInt(rec[0], 156, 3);
  // ReadBandOrganisation reads these same three bytes again from the raw header, so the two
  // positions must stay in step.
  out.band_organisation = FieldInt(rec[0], 162, 3);
  out.datum_code = FieldInt(rec[0], 167, 2);
  out.ground_reference = FieldInt(rec[0], 195, 3);
  out.zone = FieldInt(rec[0], 198, 6);
  out.units_code = FieldInt(rec[0], 204, 3);
  out.origin_x = FieldDouble(rec[2], 288, 24);
  out.origin_y = FieldDouble(rec[2], 312, 24);
  out.cell_x = FieldDouble(rec[3], 59, 12);
  out.cell_y = FieldDouble(rec[3], 71, 12);
  out.bytes_per_sample = FieldInt(rec[3], 288, 3);
  return true;
}

bool ReadDoqHeader(ByteSource& src, const std::string& path, DoqHeader& out, DoqError& err) {
  char first[kRecord] = {};
  size_t got = src.ReadAt(0, first, kRecord);
  // Uses the count really read, so a file shorter than one record is judged on its own bytes and
  // not on the buffer's zeros.
  out.style = DetermineDoqVersion(first, got);
  // Clears sizes left from an earlier use of the object, so a header that gives none cannot pass
  // the final check with old ones.
  out.cells = out.lines = 0;
  out.header_bytes = 0;
  bool ok = false;
  // The reader follows the style found. A file of neither style gets a code of its own with an
  // empty text, which sets it apart from a recognised but unusable header.
  if (out.style == kDoqStyleKeyword) ok = ReadKeywordHeader(src, out, err);
  else if (out.style == kDoqStyleOld) ok = ReadOldHeader(src, path, out, err);
  else err.Set(MVL_E_NOT_FORMAT, "");
  if (!ok) return false;
  // The keyword reader checks its byte count but not the image size, so this is where a keyword
  // header's dimensions are held against the file.
  return CheckImageFits(out, src.Size(), err);
}

namespace {

// The organisation named by the first value of a keyword record: the run of
// letters after the keyword and the blanks that follow it.
int OrganisationOfRecord(const std::string& record, size_t keyword_length) {
  // The record must be at least keyword_length long, because substr throws for a start past the
  // end; the caller has compared the whole keyword by then.
  size_t at = keyword_length;
  while (at < record.size() && (record[at] == ' ' || record[at] == '\t')) ++at;
  size_t end = at;
  while (end < record.size() && std::isalpha(static_cast<unsigned char>(record[end]))) ++end;
  const std::string token = record.substr(at, end - at);
  if (strcasecmp(token.c_str(), "BIP") == 0) return kDoqBip;
  if (strcasecmp(token.c_str(), "BSQ") == 0) return kDoqBsq;
  return kDoqBil;  // "BIL", and the single-band values
}

}  // namespace

bool ReadBandOrganisation(ByteSource& src, int style, uint64_t header_bytes, int& organisation, DoqError& err) {
  organisation = kDoqBil;
  // Comes before the allocation, so the buffer can never be larger than the source itself.
  if (header_bytes > src.Size()) {
    err.Set(MVL_E_TRANSLATOR, "DOQ header byte count lies outside the file.");
    return false;
  }
  std::string head;
  try {
    head.resize(static_cast<size_t>(header_bytes));
  } catch (const std::bad_alloc&) {
    err.Set(MVL_E_NO_MEMORY, "Could not allocate memory for input buffer");
    return false;
  }
  size_t got = src.ReadAt(0, head.data(), head.size());
  // Drops the part a short read did not fill, so the search sees only bytes from the source.
  head.resize(got);
  if (style == kDoqStyleKeyword) {
    // The keyword opens its record: the start of the header or of a line.
    static const char kKeyword[] = "BAND_ORGANIZATION";
    const size_t n = sizeof kKeyword - 1;
    for (size_t pos = 0; pos < head.size();) {
      const size_t eol = head.find('\n', pos);
      const size_t end = eol == std::string::npos ? head.size() : eol;
      // The length test keeps the comparison inside the current line, and a keyword in the middle
      // of a line does not count. The first match decides.
      if (end - pos >= n && strncasecmp(head.c_str() + pos, kKeyword, n) == 0) {
        organisation = OrganisationOfRecord(head.substr(pos, end - pos), n);
        break;
      }
      if (eol == std::string::npos) break;
      pos = eol + 1;
    }
  } else if (head.size() >= 165) {
    // The code sits in bytes 162 to 164, hence the minimum of 165 bytes; a shorter header keeps
    // the line-interleaved default.
    int code = 0;
    std::string f = head.substr(162, 3);
    // Codes 3 and 4 both mean pixel interleaved here. Everything else stays at kDoqBil, so this
    // branch never answers band sequential.
    if (std::sscanf(f.c_str(), "%3d", &code) == 1 && (code == 3 || code == 4)) organisation = kDoqBip;
  }
  return true;
}

void SwapCells(uint8_t* data, size_t count, int32_t cell_bytes) {
  if (cell_bytes <= 1) return;
  // Reverses the bytes within each cell and leaves the cell order alone: 01 02 03 04 becomes 04 03
  // 02 01.
  for (size_t c = 0; c < count; ++c) std::reverse(data + c * cell_bytes, data + (c + 1) * cell_bytes);
}

bool ReadDoqLines(ByteSource& src, const DoqReadRequest& req, uint8_t* const* buffers, const std::string& path,
                  DoqError& err) {
  if (req.cell_bytes <= 0 || req.file_bands <= 0 || req.first_cell < 0 || req.cells < 0 || req.first_line < 0 ||
      req.line_count < 0 || int64_t{req.first_cell} + req.cells > req.file_cells ||
      int64_t{req.first_line} + req.line_count > req.file_lines) {
    // The sums above are formed in 64 bits, so a first cell or line near the 32-bit limit cannot
    // wrap and slip past the comparison.
    err.Set(MVL_E_TRANSLATOR, "DOQ read window lies outside the image.");
    return false;
  }
  // Band numbers count from 0 and go straight into file offsets and line buffer positions, so each
  // is checked before anything is read.
  for (int32_t b : req.bands) {
    if (b < 0 || b >= req.file_bands) {
      err.Set(MVL_E_TRANSLATOR, "DOQ read asks for a band the file does not have.");
      return false;
    }
  }
  const uint64_t cell = static_cast<uint64_t>(req.cell_bytes);
  const uint64_t band_line = cell * static_cast<uint64_t>(req.file_cells);  // one band line in the file
  const size_t out_line = static_cast<size_t>(cell * static_cast<uint64_t>(req.cells));
  const size_t bands = req.bands.size();
  std::vector<uint8_t> line;
  try {
    // Interleaved cells are read for all bands of the file, even if only one is wanted, and sorted
    // out afterwards. The other layouts read straight into the caller's buffers.
    line.resize(req.pixel_interleaved ? out_line * static_cast<size_t>(req.file_bands) : out_line);
  } catch (const std::bad_alloc&) {
    err.Set(MVL_E_NO_MEMORY, "Could not allocate memory for input buffer");
    return false;
  }
  for (int32_t i = 0; i < req.line_count; ++i) {
    const uint64_t l = static_cast<uint64_t>(req.first_line) + static_cast<uint64_t>(i);
    // Output lines are packed without gaps, so each buffer must hold line_count times out_line
    // bytes; buffers[k] belongs to req.bands[k].
    const size_t dst_off = static_cast<size_t>(i) * out_line;
    if (!req.pixel_interleaved) {
      for (size_t k = 0; k < bands; ++k) {
        const uint64_t b = static_cast<uint64_t>(req.bands[k]);
        // Band lines in file order: by line, line l of band b is band line
        // l x bands + b; band after band it is b x lines + l.
        const uint64_t index = req.band_sequential ? b * static_cast<uint64_t>(req.file_lines) + l
                                                   : static_cast<uint64_t>(req.file_bands) * l + b;
        uint64_t off = index * band_line + cell * static_cast<uint64_t>(req.first_cell) + req.header_bytes;
        if (src.ReadAt(off, buffers[k] + dst_off, out_line) != out_line) {
          // Lines copied before the failure stay in the buffers, so after false their content is
          // only partly filled.
          err.Set(MVL_E_SHORT_READ, path);
          return false;
        }
        if (req.swap) SwapCells(buffers[k] + dst_off, static_cast<size_t>(req.cells), req.cell_bytes);
      }
    } else {
      const uint64_t fb = static_cast<uint64_t>(req.file_bands);
      uint64_t off = l * band_line * fb + cell * static_cast<uint64_t>(req.first_cell) * fb + req.header_bytes;
      if (src.ReadAt(off, line.data(), line.size()) != line.size()) {
        err.Set(MVL_E_SHORT_READ, path);
        return false;
      }
      for (size_t k = 0; k < bands; ++k) {
        uint8_t* dst = buffers[k] + dst_off;
        const uint64_t b = static_cast<uint64_t>(req.bands[k]);
        // Picks every fb-th value: with 3 bands, cell 4 of band 1 is value 4 x 3 + 1 = 13 of the
        // line buffer.
        for (int32_t c = 0; c < req.cells; ++c)
          std::memcpy(dst + static_cast<size_t>(c) * cell, line.data() + (static_cast<uint64_t>(c) * fb + b) * cell,
                      cell);
        // Swapped in the output and not in the shared line buffer, so a band listed twice is not
        // reversed back again.
        if (req.swap) SwapCells(dst, static_cast<size_t>(req.cells), req.cell_bytes);
      }
    }
  }
  return true;
}

}  // namespace faxon
