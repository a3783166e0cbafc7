// Builds DOQ files in memory from the published USGS layouts: the keyword
// header (80-byte records) and the old fixed-position header (four records
// as long as one image line), followed by the image.
#ifndef FAXON_TESTS_DOQ_FIXTURE_H
#define FAXON_TESTS_DOQ_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace faxon_test {

struct DoqSpec {
  int32_t cells = 8;
  int32_t lines = 5;
  int32_t bands = 1;  // 1 black and white, 3 colour
  bool bip = false;   // colour bands interleaved by pixel
  bool bsq = false;   // colour bands one after the other (when not bip)
  // The whole BAND_ORGANIZATION record; empty: the keyword and the
  // organisation's name alone.
  std::string organisation_record;
  int32_t bits = 8;
  int32_t zone = 11;
  std::string datum = "NAD83";  // keyword style; old style uses datum code 4
  double origin_x = 500000.0;
  double origin_y = 4000000.0;
  double resolution = 1.0;
  std::vector<std::string> extra_records;  // keyword records added before END
  bool omit_byte_count = false;
};

// Pixel value of band b, line l, cell c in the fixtures.
uint8_t PixelOf(int32_t b, int32_t l, int32_t c);

// A keyword-header DOQ file.
std::string MakeKeywordDoq(const DoqSpec& spec);
// Record of 80 bytes: text padded with blanks to 78, then '*' and a newline.
std::string KeywordRecord(const std::string& text);
// An old-header DOQ file (8-bit, one band unless spec.bands is 3).
std::string MakeOldDoq(const DoqSpec& spec);

// Writes bytes to a file; returns the path.
std::string WriteFile(const std::string& path, const std::string& bytes);

}  // namespace faxon_test

#endif
