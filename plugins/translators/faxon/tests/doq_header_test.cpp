// The DOQ reader on files held in memory: both header styles, the values
// they give, rejected headers, and the line readers.
#include <gtest/gtest.h>

#include <cstring>

#include "doq_fixture.h"
#include "doq_header.h"

using faxon::DoqError;
using faxon::DoqHeader;
using faxon::MemorySource;
using faxon_test::DoqSpec;
using faxon_test::KeywordRecord;
using faxon_test::MakeKeywordDoq;
using faxon_test::MakeOldDoq;
using faxon_test::PixelOf;

namespace {

// Parses a file image held in memory. Both h and err are filled in by the reader even when it
// returns false, and some tests look at h after a refusal to see how far reading got.
bool Read(const std::string& bytes, DoqHeader& h, DoqError& err) {
  MemorySource src(bytes.data(), bytes.size());
  return faxon::ReadDoqHeader(src, "fixture.doq", h, err);
}

// Gives an 80-byte record that is blank except for the text placed from position 38. The replace
// takes out as many blanks as it puts in, so the length stays 80. In "NECA" the quadrant stands at
// 38 and 39 and the nation at 40 and 41, and the cases below spoil one pair at a time.
std::string Blank80(const std::string& at38) {
  std::string r(80, ' ');
  r.replace(38, at38.size(), at38);
  return r;
}

}  // namespace

TEST(DoqStyle, RecognisesBothHeaderStylesOnly) {
  struct Case {
    const char* name;
    std::string first;
    int style;
  };
  // The TIFF sample is built with an explicit length because it contains a zero byte: without the
  // length the string would end after three characters. The five bytes of "BEGIN" are a prefix of
  // the keyword style but too few to decide on, and must give no style.
  const Case cases[] = {
      {"keyword", "BEGIN_USGS_DOQ_HEADER  ", faxon::kDoqStyleKeyword},
      {"keyword_lower_case", "begin_usgs_doq_header", faxon::kDoqStyleKeyword},
      {"old_ne_ca", Blank80("NECA"), faxon::kDoqStyleOld},
      {"old_sw_mx_lower", Blank80("swmx"), faxon::kDoqStyleOld},
      {"old_bad_quadrant", Blank80("NNUS"), faxon::kDoqStyleNone},
      {"old_bad_nation", Blank80("NEGB"), faxon::kDoqStyleNone},
      {"short_file", "BEGIN", faxon::kDoqStyleNone},
      {"tiff", std::string("II*\0", 4), faxon::kDoqStyleNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(faxon::DetermineDoqVersion(c.first.data(), c.first.size()), c.style);
  }
}

// Uses a width, height and resolution that differ from the fixture's defaults, so a reader that
// left or mixed up a value would be noticed. The three colour bands also check that names are made
// for each band in order.
TEST(DoqKeywordHeader, GivesSizeGeoreferencingAndBands) {
  DoqSpec spec;
  spec.cells = 12;
  spec.lines = 7;
  spec.bands = 3;
  spec.bip = true;
  spec.resolution = 2.5;
  const std::string file = MakeKeywordDoq(spec);
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(file, h, err)) << err.text;
  EXPECT_EQ(h.style, faxon::kDoqStyleKeyword);
  EXPECT_EQ(h.cells, 12);
  EXPECT_EQ(h.lines, 7);
  EXPECT_EQ(h.bands, 3);
  EXPECT_EQ(h.band_names, (std::vector<std::string>{"band 1", "band 2", "band 3"}));
  EXPECT_EQ(h.cell_type, 2);
  EXPECT_EQ(h.cell_bytes, 1);
  EXPECT_EQ(h.coord_type, 2);
  EXPECT_EQ(h.projection, "NUTM11");
  EXPECT_EQ(h.datum, "NAD83");
  EXPECT_EQ(h.units, "meters");
  EXPECT_EQ(h.version, "12");
  EXPECT_DOUBLE_EQ(h.cell_x, 2.5);
  EXPECT_DOUBLE_EQ(h.cell_y, 2.5);
  EXPECT_DOUBLE_EQ(h.origin_x, 500000.0);
  EXPECT_DOUBLE_EQ(h.origin_y, 4000000.0);
  // The image takes 12 x 7 x 3 = 252 bytes at one byte per cell, and what stands before it is the
  // header. The size_t factor keeps the arithmetic unsigned like file.size().
  EXPECT_EQ(h.header_bytes, file.size() - size_t{12} * 7 * 3);

  MemorySource src(file.data(), file.size());
  int organisation = -1;
  ASSERT_TRUE(faxon::ReadBandOrganisation(src, h.style, h.header_bytes, organisation, err));
  EXPECT_EQ(organisation, faxon::kDoqBip);
}

// The organisation is the record's first value: the description text that
// may follow it names the other organisations too.
TEST(DoqKeywordHeader, BandOrganisationIsTheFirstValueOfItsRecord) {
  struct Case {
    const char* record;
    int bands;
    int organisation;
  };
  // Two cases have one band and no usable organisation: the text "SINGLE FILE" and a record with
  // the keyword alone. Both must give BIL, even though the description of the first mentions BIP.
  // The lower-case case shows that neither the keyword nor its value depends on case.
  const Case cases[] = {
      {"BAND_ORGANIZATION     BIL          BAND INTERLEAVED BY LINE (ALSO BIP, BSQ)", 3, faxon::kDoqBil},
      {"BAND_ORGANIZATION     BIP          BAND INTERLEAVED BY PIXEL (ALSO BIL, BSQ)", 3, faxon::kDoqBip},
      {"BAND_ORGANIZATION     BSQ          BAND SEQUENTIAL (ALSO BIP, BIL)", 3, faxon::kDoqBsq},
      {"band_organization bip", 3, faxon::kDoqBip},
      {"BAND_ORGANIZATION     SINGLE FILE  NOT BIP", 1, faxon::kDoqBil},
      {"BAND_ORGANIZATION", 1, faxon::kDoqBil},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    DoqSpec spec;
    spec.bands = c.bands;
    // Only the record's text changes here. The spec's bip and bsq flags keep their defaults, which
    // is enough because this test reads the header and not the pixels.
    spec.organisation_record = c.record;
    const std::string file = MakeKeywordDoq(spec);
    DoqHeader h;
    DoqError err;
    ASSERT_TRUE(Read(file, h, err)) << err.text;
    MemorySource src(file.data(), file.size());
    int organisation = -1;
    ASSERT_TRUE(faxon::ReadBandOrganisation(src, h.style, h.header_bytes, organisation, err));
    EXPECT_EQ(organisation, c.organisation);
  }
}

// With the byte count left out, the reader has to find the image from the END record. The default
// spec has 8 x 5 = 40 image bytes, so the header must be the file size less 40.
TEST(DoqKeywordHeader, WithoutByteCountImageStartsAfterEndRecord) {
  DoqSpec spec;
  spec.omit_byte_count = true;
  const std::string file = MakeKeywordDoq(spec);
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(file, h, err)) << err.text;
  EXPECT_EQ(h.header_bytes, file.size() - static_cast<size_t>(spec.cells * spec.lines));
}

TEST(DoqKeywordHeader, RefusesBadValuesWithTheirMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* text;
  };
  // These records are added before END on top of the fixture's normal ones, so a later value for
  // the same keyword has to replace the earlier one for the case to bite. 100000 x 100000 is
  // 10,000,000,000 cells, a product that does not fit in 32 bits.
  const Case cases[] = {
      {"bits_12", {"BITS_PER_PIXEL 12"}, "Bits per pixel not supported for DOQ format [12]."},
      {"state_plane",
       {"HORIZONTAL_COORDINATE_SYSTEM SPCS"},
       "DOQ translator found unsupported coordinate system [SPCS]."},
      {"size_beyond_file", {"SAMPLES_AND_LINES 100000 100000"}, "DOQ file is shorter than its header describes."},
      {"negative_size", {"SAMPLES_AND_LINES -8 5"}, "DOQ header gives no valid image size."},
      {"byte_count_beyond_file", {"BYTE_COUNT 99999999"}, "DOQ header byte count lies outside the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoqSpec spec;
    spec.extra_records = c.extra;
    DoqHeader h;
    DoqError err;
    EXPECT_FALSE(Read(MakeKeywordDoq(spec), h, err));
    // The code is the same for each of these refusals, so the text is what shows that the intended
    // check refused the file and not another one.
    EXPECT_EQ(err.code, MVL_E_TRANSLATOR);
    EXPECT_EQ(err.text, c.text);
  }
}

TEST(DoqKeywordHeader, ReadingStopsAtARecordWithoutItsMark) {
  // The third record lacks the '*' that marks a header record: what follows
  // it is not read, so the size given later never applies.
  std::string third = KeywordRecord("BITS_PER_PIXEL 8");
  // In a record the text fills positions 0 to 77, the mark stands at 78 and the newline at 79.
  // Blanking the mark leaves the length at 80, so the records after it stay where they were.
  third[78] = ' ';
  std::string file = KeywordRecord("BEGIN_USGS_DOQ_HEADER") + KeywordRecord("SAMPLES_AND_LINES 2 2") + third +
                     KeywordRecord("SAMPLES_AND_LINES 9 9") + KeywordRecord("BAND_CONTENT BLACK&WHITE") +
                     KeywordRecord("END_USGS_HEADER") + std::string(100, '\0');
  DoqHeader h;
  DoqError err;
  EXPECT_FALSE(Read(file, h, err));
  EXPECT_EQ(h.cells, 2);
  EXPECT_EQ(h.bands, 0);  // never reached
  // Three records of 80 bytes: the unmarked one still counts as part of the header although
  // reading ends with it.
  EXPECT_EQ(h.header_bytes, 240u);
  EXPECT_EQ(err.text, "DOQ header gives no valid image size.");
}

TEST(DoqKeywordHeader, OverlongValuesStayInsideTheirBuffers) {
  DoqSpec spec;
  // Both values are longer than a whole 80-byte record, so they test the limits of the record as
  // well as those of the place the value is copied to.
  spec.extra_records = {"HORIZONTAL_DATUM " + std::string(200, 'X'), "BAND_CONTENT " + std::string(300, 'R')};
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(MakeKeywordDoq(spec), h, err)) << err.text;
  // "HORIZONTAL_DATUM" and its blank take 17 of the 80 bytes, so at most 63 could be left of the
  // 200 given. The expected 62 is pinned so that a change in where the value is cut shows up.
  EXPECT_EQ(h.datum.size(), 62u);  // a record holds 80 bytes, the value what is left of them
}

TEST(DoqOldHeader, GivesSizeGeoreferencingAndHeaderBytes) {
  DoqSpec spec;
  spec.cells = 420;
  spec.lines = 6;
  spec.zone = 5;
  spec.origin_x = 612345.5;
  spec.origin_y = 3712345.25;
  spec.resolution = 1.0;
  const std::string file = MakeOldDoq(spec);
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(file, h, err)) << err.text;
  EXPECT_EQ(h.style, faxon::kDoqStyleOld);
  EXPECT_EQ(h.dataset_name, "FIXTURE QUAD OLD STYLE");
  EXPECT_EQ(h.cells, 420);
  EXPECT_EQ(h.lines, 6);
  EXPECT_EQ(h.bands, 1);
  // A one-digit zone keeps its two-character field, hence the blank before the 5; zone 11 in the
  // keyword test gives "NUTM11".
  EXPECT_EQ(h.projection, "NUTM 5");
  EXPECT_EQ(h.datum, "NAD83");
  EXPECT_EQ(h.units, "natural");
  EXPECT_EQ(h.coord_type, 2);
  EXPECT_DOUBLE_EQ(h.origin_x, 612345.5);
  EXPECT_DOUBLE_EQ(h.origin_y, 3712345.25);
  EXPECT_DOUBLE_EQ(h.cell_x, 1.0);
  // Four records, each as long as a line of 420 one-byte cells, make 1680 bytes.
  EXPECT_EQ(h.header_bytes, 4u * 420u);
}

TEST(DoqOldHeader, SixteenBitSamplesCountTwoBytesInTheImage) {
  DoqSpec spec;
  spec.cells = 400;
  spec.lines = 3;
  spec.bits = 16;
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(MakeOldDoq(spec), h, err)) << err.text;
  EXPECT_EQ(h.cell_type, 3);
  EXPECT_EQ(h.cell_bytes, 2);
  // The header is still four records of 400 bytes, 1600 in all, and does not grow with the sample
  // width. The image does: 400 x 3 cells of two bytes are 2400 bytes.
  EXPECT_EQ(h.header_bytes, 4u * 400u);  // the image is bands x cells x lines x 2 bytes
}

TEST(DoqOldHeader, BandTypeFiveGivesThreeBands) {
  DoqSpec spec;
  spec.cells = 400;
  spec.lines = 2;
  spec.bands = 3;
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(MakeOldDoq(spec), h, err)) << err.text;
  EXPECT_EQ(h.bands, 3);
  EXPECT_EQ(h.band_names.back(), "band 3");
}

TEST(DoqOldHeader, RefusesRecordsOutsideTheFileAndOtherSystems) {
  DoqSpec spec;
  // The fields overwritten below reach position 206, so the record, which is as long as a line,
  // has to be much wider than the default 8 cells.
  spec.cells = 400;
  spec.lines = 2;
  std::string good = MakeOldDoq(spec);
  struct Case {
    const char* name;
    size_t pos;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {"record_length_huge", 150, "999999", MVL_E_TRANSLATOR}, {"record_length_zero", 150, "     0", MVL_E_TRANSLATOR},
      {"state_plane", 195, "  2", MVL_E_TRANSLATOR},           {"units_feet", 204, "  1", MVL_E_TRANSLATOR},
      {"lines_beyond_file", 144, "999999", MVL_E_TRANSLATOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case patches a fresh copy, so one damaged field never carries over to the next case.
    // The replacement takes out as many bytes as it puts in, which keeps the other fixed positions
    // in place.
    std::string file = good;
    file.replace(c.pos, c.text.size(), c.text);
    DoqHeader h;
    DoqError err;
    EXPECT_FALSE(Read(file, h, err));
    EXPECT_EQ(err.code, c.code);
  }
  DoqHeader h;
  DoqError err;
  // 300 bytes do not even fill the first 400-byte record. That is reported as a short read, unlike
  // the cases above, where the records are present but hold values the reader refuses.
  EXPECT_FALSE(Read(good.substr(0, 300), h, err));
  EXPECT_EQ(err.code, MVL_E_SHORT_READ);
}

TEST(DoqLines, ReadsWindowsOfEveryOrganisationInBandOrder) {
  for (int organisation : {faxon::kDoqBil, faxon::kDoqBip, faxon::kDoqBsq}) {
    SCOPED_TRACE(organisation);
    const bool bip = organisation == faxon::kDoqBip;
    DoqSpec spec;
    spec.cells = 9;
    spec.lines = 6;
    spec.bands = 3;
    spec.bip = bip;
    spec.bsq = organisation == faxon::kDoqBsq;
    const std::string file = MakeKeywordDoq(spec);
    DoqHeader h;
    DoqError err;
    ASSERT_TRUE(Read(file, h, err));
    faxon::DoqReadRequest req;
    req.header_bytes = h.header_bytes;
    req.file_bands = 3;
    req.file_cells = 9;
    req.file_lines = 6;
    req.cell_bytes = 1;
    // BIL has no flag of its own: it is what the request means when both of these are false.
    req.pixel_interleaved = bip;
    req.band_sequential = spec.bsq;
    req.first_cell = 2;
    req.cells = 5;
    req.first_line = 3;
    req.line_count = 2;
    // The order of this list decides which buffer a band goes to, so asking for 2 before 0 catches
    // a reader that fills the buffers in file order.
    req.bands = {2, 0};
    std::vector<uint8_t> b0(10), b1(10);
    uint8_t* bufs[] = {b0.data(), b1.data()};
    MemorySource src(file.data(), file.size());
    ASSERT_TRUE(faxon::ReadDoqLines(src, req, bufs, "x", err)) << err.text;
    for (int l = 0; l < 2; ++l)
      for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(b0[l * 5 + c], PixelOf(2, 3 + l, 2 + c));
        EXPECT_EQ(b1[l * 5 + c], PixelOf(0, 3 + l, 2 + c));
      }
  }
}

TEST(DoqLines, RefusesWindowsOutsideTheImageAndShortFiles) {
  DoqSpec spec;
  const std::string file = MakeKeywordDoq(spec);
  DoqHeader h;
  DoqError err;
  ASSERT_TRUE(Read(file, h, err));
  faxon::DoqReadRequest base;
  base.header_bytes = h.header_bytes;
  base.file_bands = 1;
  base.file_cells = spec.cells;
  base.file_lines = spec.lines;
  base.cell_bytes = 1;
  base.cells = spec.cells;
  base.line_count = 1;
  base.bands = {0};
  std::vector<uint8_t> buf(64);
  uint8_t* bufs[] = {buf.data()};
  struct Case {
    const char* name;
    int32_t first_cell, cells, first_line, count, band;
  };
  // Each case breaks one limit of an image of 8 cells, 5 lines and one band. For example,
  // cells_past_end starts at cell 1 and asks for 8, which ends at 9.
  const Case cases[] = {
      {"line_past_end", 0, spec.cells, spec.lines, 1, 0},
      {"cells_past_end", 1, spec.cells, 0, 1, 0},
      {"negative_line", 0, spec.cells, -1, 1, 0},
      {"missing_band", 0, spec.cells, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = base;
    req.first_cell = c.first_cell;
    req.cells = c.cells;
    req.first_line = c.first_line;
    req.line_count = c.count;
    req.bands = {c.band};
    MemorySource src(file.data(), file.size());
    DoqError e;
    EXPECT_FALSE(faxon::ReadDoqLines(src, req, bufs, "x", e));
    EXPECT_EQ(e.code, MVL_E_TRANSLATOR);
  }
  // A file cut short after its header was read: the read fails with 4.
  std::string cut = file.substr(0, file.size() - 3);
  MemorySource src(cut.data(), cut.size());
  auto req = base;
  // The three bytes removed come from the last line, which keeps 5 of its 8 cells, so the request
  // has to be for that line to meet the end of the file.
  req.first_line = spec.lines - 1;
  DoqError e;
  EXPECT_FALSE(faxon::ReadDoqLines(src, req, bufs, "cut.doq", e));
  EXPECT_EQ(e.code, MVL_E_SHORT_READ);
  // On a short read the error text is the name passed to the call.
  EXPECT_EQ(e.text, "cut.doq");
}

TEST(DoqLines, SwapsMultiByteCells) {
  uint8_t cells[] = {1, 2, 3, 4, 5, 6};
  // Three cells of two bytes each, swapped in place; the count is in cells, not bytes.
  faxon::SwapCells(cells, 3, 2);
  const uint8_t want[] = {2, 1, 4, 3, 6, 5};
  EXPECT_EQ(0, std::memcmp(cells, want, sizeof want));
}
