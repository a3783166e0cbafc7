/*
 * Exercises kg_dshdr and kp_dshdr, which read and write .kvh headers, on files made in a scratch
 * folder. One test writes a header and compares fields read back, one runs a table of header texts
 * against expected codes, and one reuses a single owner for several reads. Each header meant to be
 * accepted has a data file of matching size beside it.
 */
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"

using mvtest::ScratchDir;

TEST(Kvh, HeaderWrittenAndReadBack) {
  ScratchDir dir;
  mvl::HeaderPtr h(ka_dshdr());
  h->lines = 3;
  h->cells = 4;
  h->nr_bands = 2;
  h->cell_type = MVL_CT_INT16;
  h->cell_bytes = 2;
  h->cspace.coord_type = MVL_COORD_EN;
  h->cspace.projection = strsave("SUTM55");
  h->cspace.datum = strsave("WGS84");
  h->cspace.units = strsave("meters");
  h->origin_x = 300000.5;
  h->origin_y = 6250000.25;
  h->cell_size_x = 10;
  // Differs from cell_size_x, so that swapping the two axes would fail the check on cell_size_y
  // below.
  h->cell_size_y = 20;
  h->null_flag = 1;
  h->null_value = -9999;
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * 3));
  h->bands[0].name = strsave("Elevation");
  h->bands[1].name = strsave("Slope");
  std::string path = dir.File("out.kvh");
  ASSERT_EQ(kp_dshdr(h.get(), path.c_str()), MVL_OK) << KVH_error_text();
  // 3 lines x 4 cells x 2 bands x 2 bytes is 48 bytes; a data file shorter than its header implies
  // is refused.
  mvtest::WriteText(dir.File("out.dat"), std::string(size_t{3} * 4 * 2 * 2, '\0'));
  mvl::HeaderPtr r;
  ASSERT_EQ(kg_dshdr(mvl::Out(r), path.c_str()), MVL_OK) << KVH_error_text();
  EXPECT_EQ(r->lines, 3);
  EXPECT_EQ(r->cells, 4);
  EXPECT_EQ(r->nr_bands, 2);
  EXPECT_EQ(r->cell_type, MVL_CT_INT16);
  EXPECT_EQ(r->cell_bytes, 2);
  EXPECT_EQ(r->cspace.coord_type, MVL_COORD_EN);
  EXPECT_STREQ(r->cspace.projection, "SUTM55");
  EXPECT_DOUBLE_EQ(r->origin_x, 300000.5);
  EXPECT_DOUBLE_EQ(r->cell_size_y, 20);
  EXPECT_EQ(r->null_flag, 1);
  EXPECT_DOUBLE_EQ(r->null_value, -9999);
  ASSERT_NE(r->bands, nullptr);
  EXPECT_STREQ(r->bands[1].name, "Slope");
  EXPECT_EQ(r->bands[2].name, nullptr);  // one record more than bands
  EXPECT_EQ(r->translator, nullptr);     // the engine's own format
}

TEST(Kvh, MalformedHeadersAreRefusedWithACode) {
  struct Case {
    const char *name;
    std::string header;
    // Size of d.dat. The valid header needs 2 lines x 3 cells x 1 band x 1 byte = 6, so 5 is one
    // byte short.
    size_t data_bytes;
    int code;
  };
  const std::string ok =
      "MVKVH 1\nDataFile: d.dat\nLines: 2\nCells: 3\nBands: 1\nCellType: UINT8\n";
  // Each refused row before the last departs from the valid case in one point, so its code can be
  // put down to that point. 99999999999 does not fit in 32 bits. A wrong first line gives
  // MVL_E_NO_TRANSLATOR, not MVL_E_BAD_HEADER.
  const Case cases[] = {
      {"valid", ok, 6, MVL_OK},
      {"unknown_key_skipped", ok + "Colour: blue\n", 6, MVL_OK},
      {"short_data_file", ok, 5, MVL_E_BAD_HEADER},
      {"missing_lines", "MVKVH 1\nDataFile: d.dat\nCells: 3\nBands: 1\nCellType: UINT8\n", 6,
       MVL_E_BAD_HEADER},
      {"huge_lines",
       "MVKVH 1\nDataFile: d.dat\nLines: 99999999999\nCells: 3\nBands: 1\nCellType: UINT8\n", 6,
       MVL_E_BAD_HEADER},
      {"negative_cells",
       "MVKVH 1\nDataFile: d.dat\nLines: 2\nCells: -3\nBands: 1\nCellType: UINT8\n", 6,
       MVL_E_BAD_HEADER},
      {"too_many_bands",
       "MVKVH 1\nDataFile: d.dat\nLines: 2\nCells: 3\nBands: 5000\nCellType: UINT8\n", 6,
       MVL_E_BAD_HEADER},
      {"bad_cell_type",
       "MVKVH 1\nDataFile: d.dat\nLines: 2\nCells: 3\nBands: 1\nCellType: INT128\n", 6,
       MVL_E_BAD_HEADER},
      {"band_names_mismatch", ok + "Band: a\nBand: b\n", 6, MVL_E_BAD_HEADER},
      {"zero_cell_size", ok + "CellSizeX: 0\n", 6, MVL_E_BAD_HEADER},
      {"no_colon", ok + "garbage line\n", 6, MVL_E_BAD_HEADER},
      {"long_line", ok + "Name: " + std::string(10000, 'x') + "\n", 6, MVL_E_BAD_HEADER},
      {"wrong_magic", "MVKVH 2\nLines: 2\n", 6, MVL_E_NO_TRANSLATOR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.File("t.kvh");
    mvtest::WriteText(path, c.header);
    mvtest::WriteText(dir.File("d.dat"), std::string(c.data_bytes, '\x07'));
    mvl::HeaderPtr h;
    int r = kg_dshdr(mvl::Out(h), path.c_str());
    EXPECT_EQ(r, c.code) << KVH_error_text();
    if (c.code == MVL_OK) {
      ASSERT_NE(h, nullptr);
    } else {
      // A refused read must hand back no partly filled header and must leave a message.
      EXPECT_EQ(h, nullptr);
      EXPECT_STRNE(KVH_error_text(), "");
    }
  }
}

// An owner lent to a reading call: the record it held is freed first, the
// new one is taken, and a failed read leaves the owner empty.
TEST(Kvh, OwnerSlotTakesEachReadHeader) {
  ScratchDir dir;
  const std::string ok =
      "MVKVH 1\nDataFile: d.dat\nLines: 2\nCells: 3\nBands: 1\nCellType: UINT8\n";
  mvtest::WriteText(dir.File("a.kvh"), ok);
  mvtest::WriteText(dir.File("b.kvh"),
                    "MVKVH 1\nDataFile: d.dat\nLines: 1\nCells: 6\nBands: 1\nCellType: UINT8\n");
  // Six bytes suit both headers, 2 x 3 cells and 1 x 6, so the line count alone tells which record
  // the owner holds.
  mvtest::WriteText(dir.File("d.dat"), std::string(6, '\0'));
  mvl::HeaderPtr h;
  ASSERT_EQ(kg_dshdr(mvl::Out(h), dir.File("a.kvh").c_str()), MVL_OK) << KVH_error_text();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->lines, 2);
  ASSERT_EQ(kg_dshdr(mvl::Out(h), dir.File("b.kvh").c_str()), MVL_OK) << KVH_error_text();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->lines, 1);
  // The owner still holds the header of b.kvh when this call starts, so the null check below is
  // not met by an owner that was empty already.
  EXPECT_NE(kg_dshdr(mvl::Out(h), dir.File("missing.kvh").c_str()), MVL_OK);
  EXPECT_EQ(h, nullptr);
}
