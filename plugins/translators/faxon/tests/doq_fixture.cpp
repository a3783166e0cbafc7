/*
 * Builds small DOQ files in memory for the tests, in the keyword style and in the old
 * fixed-position style, and writes them to disk. Both builders lay out a header from a DoqSpec and
 * append the same kind of image, whose cells follow a formula of band, line and cell. A test can
 * therefore work out the expected value of any cell without keeping a copy of the image.
 */
#include "doq_fixture.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace faxon_test {

uint8_t PixelOf(int32_t b, int32_t l, int32_t c) { return static_cast<uint8_t>(b * 80 + l * 13 + c * 3 + 1); }

// Makes a record of exactly 80 bytes: text cut or padded to 78, then an asterisk and a newline.
// The BYTE_COUNT value depends on this fixed size.
std::string KeywordRecord(const std::string& text) {
  std::string r = text.substr(0, 78);
  r.resize(78, ' ');
  r += "*\n";
  return r;
}

namespace {

std::string Fmt(const char* f, double a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// Writes the cells in the order the spec asks for; bip wins when bsq is set too. A 16-bit cell
// repeats its byte, so 116 is stored as 0x7474 and reads the same with or without a byte swap.
std::string ImageBytes(const DoqSpec& s) {
  std::string img;
  const int32_t bytes = s.bits / 8;
  if (s.bsq && !s.bip) {
    for (int32_t b = 0; b < s.bands; ++b)
      for (int32_t l = 0; l < s.lines; ++l)
        for (int32_t c = 0; c < s.cells; ++c)
          for (int32_t k = 0; k < bytes; ++k) img.push_back(static_cast<char>(PixelOf(b, l, c)));
    return img;
  }
  for (int32_t l = 0; l < s.lines; ++l) {
    if (s.bip) {
      for (int32_t c = 0; c < s.cells; ++c)
        for (int32_t b = 0; b < s.bands; ++b)
          for (int32_t k = 0; k < bytes; ++k) img.push_back(static_cast<char>(PixelOf(b, l, c)));
    } else {
      for (int32_t b = 0; b < s.bands; ++b)
        for (int32_t c = 0; c < s.cells; ++c)
          for (int32_t k = 0; k < bytes; ++k) img.push_back(static_cast<char>(PixelOf(b, l, c)));
    }
  }
  return img;
}

// Overwrites in place and keeps the record length as long as the text ends inside the record. Text
// running past the end would lengthen it and shift all that follows.
void Put(std::string& rec, size_t pos, const std::string& text) { rec.replace(pos, text.size(), text); }

// Right-justifies text in a field of the given width.
std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text.substr(0, width) : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string MakeKeywordDoq(const DoqSpec& s) {
  std::vector<std::string> recs = {
      "BEGIN_USGS_DOQ_HEADER",
      "QUADRANGLE_NAME \"FIXTURE QUAD\"",
      "QUADRANT NE",
      "WEST_LONGITUDE -117:00:00.000",
      "EAST_LONGITUDE -116:52:30.000",
      "NORTH_LATITUDE 36:07:30.000",
      "SOUTH_LATITUDE 36:00:00.000",
      "PRODUCTION_DATE 1999 03 21",
      "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM",
      !s.organisation_record.empty() ? s.organisation_record
                                     : std::string("BAND_ORGANIZATION ") + (s.bands == 1 ? "SINGLE FILE"
                                                                            : s.bip      ? "BIP"
                                                                            : s.bsq      ? "BSQ"
                                                                                         : "BIL"),
  };
  if (s.bands == 1) {
    recs.push_back("BAND_CONTENT BLACK&WHITE");
  } else {
    recs.push_back("BAND_CONTENT RED");
    recs.push_back("BAND_CONTENT GREEN");
    recs.push_back("BAND_CONTENT BLUE");
  }
  recs.push_back("BITS_PER_PIXEL " + std::to_string(s.bits));
  recs.push_back("SAMPLES_AND_LINES " + std::to_string(s.cells) + " " + std::to_string(s.lines));
  recs.push_back("HORIZONTAL_DATUM " + s.datum);
  recs.push_back("HORIZONTAL_COORDINATE_SYSTEM UTM");
  recs.push_back("COORDINATE_ZONE " + std::to_string(s.zone));
  recs.push_back("HORIZONTAL_UNITS METERS");
  recs.push_back("HORIZONTAL_RESOLUTION " + Fmt("%.3f", s.resolution));
  recs.push_back("XY_ORIGIN " + Fmt("%.3f", s.origin_x) + " " + Fmt("%.3f", s.origin_y));
  recs.push_back("NATION US");
  recs.push_back("STATE NV");
  recs.push_back("STANDARD_VERSION 1996 12");
  // Extra records come after the regular ones, so one that repeats a keyword is the second of its
  // kind in the file.
  for (const auto& r : s.extra_records) recs.push_back(r);
  // BYTE_COUNT closes the header: its value is the size of the whole
  // header, which is the record count (this one and END included) x 80.
  const size_t count = recs.size() + (s.omit_byte_count ? 1 : 2);
  if (!s.omit_byte_count) recs.push_back("BYTE_COUNT " + std::to_string(count * 80));
  recs.push_back("END_USGS_HEADER");
  std::string out;
  for (const auto& r : recs) out += KeywordRecord(r);
  return out + ImageBytes(s);
}

std::string MakeOldDoq(const DoqSpec& s) {
  // Each record is as long as an image line, and the reader takes 400 bytes from each; shorter
  // lines would make those reads overlap.
  if (s.cells < 400) throw std::invalid_argument("old-style records need at least 400 cells per line");
  const size_t r = static_cast<size_t>(s.cells);
  std::string rec1(r, ' '), rec2(r, ' '), rec3(r, ' '), rec4(r, ' ');
  Put(rec1, 0, "FIXTURE QUAD OLD STYLE");
  Put(rec1, 38, "NE");
  Put(rec1, 40, "US");
  Put(rec1, 144, Right(std::to_string(s.lines), 6));
  Put(rec1, 150, Right(std::to_string(s.cells), 6));
  Put(rec1, 156, Right(s.bands == 3 ? "5" : "1", 3));
  // Code 3 marks pixel interleaving. Band-sequential order has no code of its own here and is
  // written as 1.
  Put(rec1, 162, Right(s.bip ? "3" : "1", 3));
  Put(rec1, 167, Right("4", 2));
  Put(rec1, 195, Right("1", 3));
  Put(rec1, 198, Right(std::to_string(s.zone), 6));
  Put(rec1, 204, Right("2", 3));
  // Fortran-style exponents, as the old layout writes its reals.
  auto fortran = [](double v) {
    // The width of 24 fills the field exactly, so the y origin at 312 follows the x origin at 288
    // directly. 500000 becomes 5.000000000000000D+05 after three blanks.
    std::string t = Fmt("%24.15E", v);
    for (char& ch : t)
      if (ch == 'E') ch = 'D';
    return t;
  };
  Put(rec3, 288, fortran(s.origin_x));
  Put(rec3, 312, fortran(s.origin_y));
  Put(rec4, 59, Right(Fmt("%.6f", s.resolution), 12));
  Put(rec4, 71, Right(Fmt("%.6f", s.resolution), 12));
  Put(rec4, 288, Right(s.bits == 16 ? "2" : "1", 3));
  return rec1 + rec2 + rec3 + rec4 + ImageBytes(s);
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the newline in each record a single byte on every platform, so header
  // offsets stay true.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace faxon_test
