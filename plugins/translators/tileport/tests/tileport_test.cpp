// Tileport.so on MUKB files written by the tile library: the header it
// gives, resampled reads with the opacity band added, and the segments of
// valid cells; directly through its entry points and through the engine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mapvale/owners.h>
#include <mapvale/translator.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lumisca_test.h"
#include "translator_loader.h"
#include "tvq/Hash.h"
#include "tvqmukb/TVQMUKB.h"

namespace fs = std::filesystem;
using translator_test::Bind;

namespace {

// At 600 by 520 level 0 passes the 512 cell block size both ways, so it splits into 2 x 2 blocks
// with a right column 88 cells wide and a bottom row 8 lines high; the fixture therefore holds
// partial blocks and partial tiles.
constexpr uint32_t kWidth = 600;  // a level needs more than one tile (256) across
constexpr uint32_t kHeight = 520;
constexpr uint32_t kFirstValid = 60;  // cells 60 .. 539 are opaque
constexpr uint32_t kLastValid = 539;

// The expected value of a cell is computed, not stored, so a writer and a checker can both call
// it. Opacity is defined in level 0 cells: at level 1 x is doubled, which leaves cells 30 to 269
// opaque. Colours wrap at 256: level 0, band 2, x 100, y 10 gives 300 + 20 + 120 = 440, stored as
// 184. The level term shifts the values by 40 a level, so cells read from the wrong level do not
// match.
uint8_t Cell(uint32_t level, uint32_t band, uint32_t x, uint32_t y) {
  if (band == 3) {
    const uint32_t scale = 1u << level;
    return (x * scale >= kFirstValid && x * scale <= kLastValid) ? 255 : 0;
  }
  return static_cast<uint8_t>(x * (band + 1) + y * 2 + level * 40 + band * 60);
}

// The negative cell height and the clockwise rotation are there for the header test, which expects
// a positive height and a rotation of opposite sign in radians. The fourth band is told from the
// colours by its description, AllOpacity.
TVQFileInfo Info(const std::string& datum, const std::string& projection, uint32_t units) {
  TVQFileInfo info;
  info.nWidth = kWidth;
  info.nHeight = kHeight;
  info.eCellSizeUnits = units;
  info.dCellSizeX = 2.0;
  info.dCellSizeY = -2.0;
  info.dOriginX = 1000.0;
  info.dOriginY = 5000.0;
  info.datum = datum;
  info.projection = projection;
  info.dCWRotationDegrees = 30.0;
  info.eColorSpace = 4;
  info.eCellType = TVQ_CT_UINT8;
  for (const char* d : {"Red", "Green", "Blue", "AllOpacity"}) info.bands.push_back(TVQBandInfo{8, false, d});
  return info;
}

// Takes cells interleaved by band, four bytes each. The copy is sized by the input and not by the
// buffer, so rgba must hold exactly w * h * 4 bytes. The result is copied out because the stream's
// memory ends with this function.
std::vector<uint8_t> Png(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  TVQ::SDK::CBuffer2D buffer;
  EXPECT_TRUE(buffer.Alloc(w, h, TVQ_CT_UINT8, 4));
  std::memcpy(buffer.GetPtr(), rgba.data(), rgba.size());
  TVQ::CMemoryIOStream stream;
  EXPECT_TRUE(CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, 4, 6));
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.Size());
}

// Stores the low byte first whatever the host's byte order; the four bytes must already exist in
// b.
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes every level of the image as lossless PNG tiles.
void WriteMukb(const std::string& path, const TVQFileInfo& info, float version = 1.3f) {
  // The ASSERT macros return from this function only, so after a failure the caller carries on
  // with a partly written file while the test is marked as failed.
  CTVQMUKB w;
  ASSERT_EQ(w.SetVersion(version), TVQ_SUCCESS);
  ASSERT_EQ(w.Open(path.c_str(), false, true), TVQ_SUCCESS);
  w.SetChunkSize(65536);
  ASSERT_EQ(w.SetFileInfo(info), TVQ_SUCCESS);
  ASSERT_EQ(w.SetTileBlockSize(512), TVQ_SUCCESS);
  constexpr uint32_t T = 256, S = 512;
  for (uint32_t L = 0; L < w.GetNumberLevels(); ++L) {
    uint32_t lw, lh;
    uint64_t across, down, first;
    ASSERT_TRUE(w.GetInfoAtLevel(L, lw, lh, across, down, first));
    for (uint64_t by = 0; by < down; ++by) {
      for (uint64_t bx = 0; bx < across; ++bx) {
        // The block is cut at the edge of the level: for level 0, bx = 1 gives min(512, 600 - 512)
        // = 88 cells.
        const uint32_t bw = std::min<uint32_t>(S, lw - static_cast<uint32_t>(bx) * S);
        const uint32_t bh = std::min<uint32_t>(S, lh - static_cast<uint32_t>(by) * S);
        // Rounded up, so a partial tile still counts: 512 cells need 2 columns, 88 cells need 1,
        // and a block 8 lines high needs 1 row.
        const uint32_t cols = (bw + T - 1) / T, rows = (bh + T - 1) / T;
        std::vector<std::vector<uint8_t>> tiles;
        for (uint32_t r = 0; r < rows; ++r)
          for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x0 = static_cast<uint32_t>(bx) * S + c * T, y0 = static_cast<uint32_t>(by) * S + r * T;
            // Edge tiles are encoded at their cut size and not padded to 256: the tile starting at
            // x 512 is 88 cells wide.
            const uint32_t tw = std::min(T, lw - x0), th = std::min(T, lh - y0);
            std::vector<uint8_t> rgba;
            for (uint32_t y = 0; y < th; ++y)
              for (uint32_t x = 0; x < tw; ++x)
                for (uint32_t k = 0; k < 4; ++k) rgba.push_back(Cell(L, k, x0 + x, y0 + y));
            tiles.push_back(Png(rgba, tw, th));
          }
        // Block payload: {offset, size} of each tile, then the tiles.
        std::vector<uint8_t> payload(tiles.size() * 8);
        // Offsets count from the start of the payload, table included. With four tiles the table
        // takes 32 bytes, so the first tile is at 32 and the next at 32 plus the first one's size.
        // The tiles must be appended in this same order.
        size_t offset = payload.size();
        for (size_t i = 0; i < tiles.size(); ++i) {
          PutLE32(payload, i * 8, static_cast<uint32_t>(offset));
          PutLE32(payload, i * 8 + 4, static_cast<uint32_t>(tiles[i].size()));
          offset += tiles[i].size();
        }
        for (const auto& t : tiles) payload.insert(payload.end(), t.begin(), t.end());
        // Blocks are numbered row by row from the level's first block: the bottom right one of
        // level 0 is 1 + 1 * 2 + 1 = 4.
        ASSERT_EQ(w.WriteTileBlock(first + by * across + bx, bw, bh, payload.data(),
                                   static_cast<uint32_t>(payload.size()), TILE_FORMAT_PNG),
                  TVQ_SUCCESS);
      }
    }
  }
  ASSERT_EQ(w.Close(), TVQ_SUCCESS);
}

// The plugin's entry points, filled in by the fixture for each test. The pointers may be used only
// while handle is open.
struct Tileport {
  void* handle = nullptr;
  TranslatorGetInfoExFn get_info_ex = nullptr;
  TranslatorGetFileAttrsFn get_file_attrs = nullptr;
  TranslatorGetDatasetHeaderFn get_header = nullptr;
  TranslatorOpenDatasetReadResampleFn open_resample = nullptr;
  TranslatorReadLinesFn read_lines = nullptr;
  TranslatorReadLinesExFn read_lines_ex = nullptr;
  TranslatorCloseDatasetFn close = nullptr;
  TranslatorGetFileSizeFn file_size = nullptr;
};

using HeaderPtr = mvl::HeaderPtr;

class TileportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<lumisca_test::TempFolder>("tileport-fixtures", TEST_BINARY_DIR);
    dir_ = folder_->path();
    WriteMukb(dir_ + "/image.mukb", Info("WGS84", "NUTM33", 0));
  }
  void SetUp() override {
    t_.handle = translator_test::OpenPlugin("Tileport");
    ASSERT_NE(t_.handle, nullptr) << dlerror();
    Bind(t_.handle, "TranslatorGetInfoEx", t_.get_info_ex);
    Bind(t_.handle, "TranslatorGetFileAttrs", t_.get_file_attrs);
    Bind(t_.handle, "TranslatorGetDatasetHeader", t_.get_header);
    Bind(t_.handle, "TranslatorOpenDatasetReadResample", t_.open_resample);
    Bind(t_.handle, "TranslatorReadLines", t_.read_lines);
    Bind(t_.handle, "TranslatorReadLinesEx", t_.read_lines_ex);
    Bind(t_.handle, "TranslatorCloseDataset", t_.close);
    Bind(t_.handle, "TranslatorGetFileSize", t_.file_size);
  }
  void TearDown() override {
    // GoogleTest runs this even when SetUp stopped at its assertion, so the handle may still be
    // null here.
    if (t_.handle) dlclose(t_.handle);
  }

  // Fails the test softly and still returns the header, so a caller goes on to compare whatever
  // fields were filled.
  HeaderPtr Header(const std::string& path) {
    HeaderPtr h(ka_dshdr());
    h->path = strsave(path.c_str());
    EXPECT_EQ(t_.get_header(h.get(), path.c_str()), MVL_OK) << KVH_error_text();
    return h;
  }

  static void TearDownTestSuite() { folder_.reset(); }

  static std::unique_ptr<lumisca_test::TempFolder> folder_;
  static std::string dir_;
  Tileport t_;
};
std::unique_ptr<lumisca_test::TempFolder> TileportTest::folder_;
std::string TileportTest::dir_;

// The tile library's own view of the same window: the oracle.
std::vector<std::vector<uint8_t>> LibraryView(const std::string& path, const std::vector<uint32_t>& bands, uint32_t c0,
                                              uint32_t r0, uint32_t c1, uint32_t r1, uint32_t ow, uint32_t oh) {
  // The corner cells c1 and r1 are inclusive: the full image is 0, 0 to 599, 519. The result is
  // one plane per requested band, in the order asked for, with cell x, y at index y * ow + x.
  CTVQMUKB v;
  EXPECT_EQ(v.Open(path.c_str()), TVQ_SUCCESS);
  TVQ::CError err = v.SetView(static_cast<uint32_t>(bands.size()), bands.data(), c0, r0, c1, r1, ow, oh);
  EXPECT_EQ(err, TVQ_SUCCESS) << err.GetMessage();
  std::vector<std::vector<uint8_t>> out(bands.size(), std::vector<uint8_t>(static_cast<size_t>(ow) * oh));
  for (uint32_t y = 0; y < oh; ++y) {
    std::vector<void*> planes;
    planes.reserve(out.size());
    // The view hands out its lines in sequence with no line number in the call, so the destination
    // pointers have to move down one row in each plane per read.
    for (auto& b : out) planes.push_back(b.data() + static_cast<size_t>(y) * ow);
    EXPECT_EQ(v.ReadLineBIL(TVQ_CT_UINT8, static_cast<uint32_t>(bands.size()), planes.data()), TVQ_SUCCESS);
  }
  v.Close();
  return out;
}

// Copies the linked list into pairs of first and last cell, both inclusive. A null list gives an
// empty result, and the list itself stays with the caller to free.
std::vector<std::pair<int32_t, int32_t>> Runs(RLSegment* s) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (; s; s = s->next) out.emplace_back(s->first_cell, s->last_cell);
  return out;
}

}  // namespace

TEST_F(TileportTest, OffersOneFormatAndRecognisesByExtension) {
  translator_test::InfoList list;
  ASSERT_EQ(t_.get_info_ex(list.Out()), MVL_OK);
  ASSERT_NE(list[0], nullptr);
  // The null entry after the first is what shows that only one format is offered.
  EXPECT_EQ(list[1], nullptr);
  EXPECT_STREQ(list[0]->format_name, "Mosaic Unit Keyed Blocks");
  EXPECT_STREQ(list[0]->extensions, ".mukb");
  EXPECT_STREQ(list[0]->version, "1.3");
  EXPECT_EQ(list[0]->mode, 1);

  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"/x/a.mukb", MVL_OK}, {"/x/A.MUKB", MVL_OK}, {"/x/a.mukb.bak", MVL_E_NOT_FORMAT}, {"/x/mukb", MVL_E_NOT_FORMAT}};
  // The match ignores case and looks at the end of the name: a further .bak suffix is refused, and
  // so is a name that is just mukb without the dot.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HeaderPtr rec(ka_dshdr());
    EXPECT_EQ(t_.get_file_attrs(rec.get(), c.path), c.code);
    if (c.code == MVL_OK) {
      EXPECT_EQ(rec->caps, 1);
    }
  }
  uint64_t size = 0;
  ASSERT_EQ(t_.file_size(OutputSizeDesc{4, {10, 20, 3, 7}}, &size), MVL_OK);
  // The expected 600 is 10 * 20 * 3; taking the 7 in as a further factor would give 4200.
  EXPECT_EQ(size, 600u);
}

TEST_F(TileportTest, HeaderOfAGeoreferencedFile) {
  HeaderPtr h = Header(dir_ + "/image.mukb");
  EXPECT_EQ(h->cells, 600);
  EXPECT_EQ(h->lines, 520);
  EXPECT_EQ(h->nr_bands, 4);
  EXPECT_STREQ(h->bands[3].name, "AllOpacity");
  // The band list ends with an entry whose name is null, one past the four real bands.
  EXPECT_EQ(h->bands[4].name, nullptr);
  EXPECT_EQ(h->cell_type, MVL_CT_UINT8);
  EXPECT_EQ(h->caps, 1);
  EXPECT_EQ(h->aux_flag, 0);
  EXPECT_STREQ(h->version, "3.0");
  EXPECT_STREQ(h->cspace.projection, "NUTM33");
  EXPECT_STREQ(h->cspace.units, "natural");
  EXPECT_EQ(h->cspace.coord_type, MVL_COORD_EN);
  EXPECT_DOUBLE_EQ(h->cell_size_x, 2.0);
  // The file stores -2.0 for the cell height; the header gives its magnitude.
  EXPECT_DOUBLE_EQ(h->cell_size_y, 2.0);
  EXPECT_DOUBLE_EQ(h->origin_x, 1000.0);
  // The file's 30 degrees clockwise become about -0.5236 radians, so both the unit and the sign
  // change.
  EXPECT_NEAR(h->cspace.rotation, -30.0 * M_PI / 180.0, 1e-12);
}

TEST_F(TileportTest, HeaderNamesRawGeoreferencingAndScalesFeet) {
  struct Case {
    const char* name;
    TVQFileInfo info;
    const char* projection;
    const char* datum;
    int coord_type;
    double cell;
  };
  // Info places the image with a cell size, an origin and a rotation. This variant resets all of
  // them to neutral values, so its header stays RAW, whereas the same RAW names on a placed image
  // are reported as LOCAL on WGS84.
  TVQFileInfo raw_plain = Info("RAW", "RAW", 0);
  raw_plain.dCellSizeY = 1.0;
  raw_plain.dCellSizeX = 1.0;
  raw_plain.dOriginX = raw_plain.dOriginY = 0.0;
  raw_plain.dCWRotationDegrees = 0.0;
  const Case cases[] = {
      {"raw_but_placed", Info("RAW", "RAW", 0), "LOCAL", "WGS84", MVL_COORD_EN, 2.0},
      {"raw", raw_plain, "RAW", "RAW", MVL_COORD_RAW, 1.0},
      {"feet", Info("WGS84", "NUTM33", 3), "NUTM33", "WGS84", MVL_COORD_EN, 2.0 * 0.30480061},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name becomes the file name, so names must be unique and must not be image, which
    // would overwrite the shared file.
    const std::string path = dir_ + "/" + c.name + ".mukb";
    WriteMukb(path, c.info);
    HeaderPtr h = Header(path);
    EXPECT_STREQ(h->cspace.projection, c.projection);
    EXPECT_STREQ(h->cspace.datum, c.datum);
    EXPECT_EQ(h->cspace.coord_type, c.coord_type);
    // For the feet case the 2.0 in the file must come out as 2.0 * 0.30480061 = 0.60960122.
    EXPECT_NEAR(h->cell_size_x, c.cell, 1e-12);
  }
}

TEST_F(TileportTest, ReadsWithTheOpacityBandAndItsSegments) {
  const std::string path = dir_ + "/image.mukb";
  HeaderPtr h = Header(path);
  struct Case {
    const char* name;
    std::vector<int32_t> bands;
    uint32_t out_w, out_h;
  };
  const Case cases[] = {
      {"rgb_full_size", {0, 1, 2}, 600, 520},
      {"rgb_half_size", {0, 1, 2}, 300, 260},
      {"opacity_selected", {2, 3}, 600, 520},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy that can be written to, because the dataset takes a pointer to non-const band
    // numbers. It must outlive the dataset's use of that pointer.
    std::vector<int32_t> sel = c.bands;
    TranslatorDataset ds{};
    ds.fd = -1;
    ds.path = strsave(path.c_str());
    ds.band_mode = 1;
    ds.nr_sel_bands = static_cast<int32_t>(sel.size());
    ds.sel_bands = sel.data();
    ds.cell_bytes = 1;
    ds.nr_cells = static_cast<int32_t>(c.out_w);
    ds.nr_lines = static_cast<int32_t>(c.out_h);
    // The window is the whole image with inclusive last cells. Only the output size differs
    // between cases, so 300 by 260 forces a reduction by two.
    ds.want_first_cell = 0;
    ds.want_first_line = 0;
    ds.want_last_cell = 599;
    ds.want_last_line = 519;
    ds.want_out_cells = static_cast<int32_t>(c.out_w);
    ds.want_out_lines = static_cast<int32_t>(c.out_h);
    std::vector<uint32_t> ubands(sel.begin(), sel.end());
    auto want = LibraryView(path, ubands, 0, 0, 599, 519, c.out_w, c.out_h);
    ASSERT_EQ(t_.open_resample(&ds, h.get(), h.get()), MVL_OK) << KVH_error_text();
    // Holds for all three cases, including the one that selects the opacity band itself; the
    // colour cases do not name band 3 and still get it.
    EXPECT_EQ(ds.opacity, 1);
    std::vector<std::vector<uint8_t>> got(sel.size(), std::vector<uint8_t>(static_cast<size_t>(c.out_w) * c.out_h));
    // The opaque edge scaled to the output: at 300 cells wide it is 60 * 300 / 600 = 30.
    const int32_t first = static_cast<int32_t>(kFirstValid * c.out_w / kWidth);
    for (uint32_t y = 0; y < c.out_h; ++y) {
      std::vector<uint8_t*> ptrs;
      ptrs.reserve(got.size());
      for (auto& b : got) ptrs.push_back(b.data() + static_cast<size_t>(y) * c.out_w);
      RLSegment* segs = nullptr;
      ASSERT_EQ(t_.read_lines_ex(&ds, ptrs.data(), &segs), MVL_OK) << KVH_error_text();
      auto runs = Runs(segs);
      // The segments belong to the caller after each read, so they are copied first and then freed
      // line by line.
      kf_rlsegs(segs);
      ASSERT_EQ(runs.size(), 1u) << "line " << y;
      // One cell of slack is allowed at both ends for resampling. At half size the last opaque
      // cell is expected near 540 * 300 / 600 - 1 = 269.
      EXPECT_NEAR(runs[0].first, first, 1);
      EXPECT_NEAR(runs[0].second, static_cast<int32_t>((kLastValid + 1) * c.out_w / kWidth) - 1, 1);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(t_.close(&ds), MVL_OK);
    // Closing clears priv, which is what lets the second close below succeed without touching a
    // released view.
    EXPECT_EQ(ds.priv, nullptr);
    EXPECT_EQ(t_.close(&ds), MVL_OK);  // again: nothing to do
    safe_free(ds.path);
  }
}

TEST_F(TileportTest, FailuresGiveTheirMessages) {
  TranslatorDataset ds{};
  ds.path = strsave("/nowhere/missing.mukb");
  std::vector<int32_t> sel = {0};
  ds.band_mode = 1;
  ds.nr_sel_bands = 1;
  ds.sel_bands = sel.data();
  ds.cell_bytes = 1;
  ds.nr_cells = 10;
  ds.nr_lines = 10;
  HeaderPtr h(ka_dshdr());
  h->cells = 10;
  h->lines = 10;
  h->header_file = strsave("/nowhere/missing.mukb");
  EXPECT_EQ(t_.open_resample(&ds, h.get(), h.get()), MVL_E_TRANSLATOR);
  // Finding the text at position 0 makes this a prefix test; what follows the opening bracket is
  // left unchecked.
  EXPECT_EQ(
      std::string(KVH_error_text()).rfind("Error while opening KRV File View of file: /nowhere/missing.mukb (", 0), 0u)
      << KVH_error_text();
  EXPECT_EQ(ds.priv, nullptr);
  // The failed open left priv null, so the read has to fail before it writes through this null
  // line pointer.
  uint8_t* none[1] = {nullptr};
  EXPECT_EQ(t_.read_lines(&ds, none, 0, 1), MVL_E_TRANSLATOR);
  EXPECT_STREQ(KVH_error_text(), "Could not find internal KRV File View for file: /nowhere/missing.mukb");
  HeaderPtr hh(ka_dshdr());
  EXPECT_EQ(t_.get_header(hh.get(), "/nowhere/missing.mukb"), MVL_E_OPEN);
  safe_free(ds.path);
}

TEST_F(TileportTest, OpensAndRendersThroughTheEngine) {
  const std::string path = dir_ + "/image.mukb";
  DatasetHeader* raw = nullptr;
  ASSERT_EQ(kg_dshdr(&raw, path.c_str()), MVL_OK) << KVH_error_text();
  HeaderPtr h(raw);
  EXPECT_EQ(h->cells, 600);
  EXPECT_EQ(h->nr_bands, 4);
  EXPECT_STREQ(h->cspace.projection, "NUTM33");

  // The first three bands render as red, green and blue; the opaque cells
  // carry their values.
  Algorithm* alg = nullptr;
  ASSERT_EQ(MVL_create_algorithm(&alg, path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  // With smoothing off and the output as large as the image, each output cell can be compared with
  // one source cell.
  alg->smoothing = 0;
  alg->output_width = static_cast<int32_t>(kWidth);
  alg->output_height = static_cast<int32_t>(kHeight);
  char err[256] = {};
  VDS* vds = vds_open_alg_rgbh(alg, err);
  ASSERT_NE(vds, nullptr) << err;
  const auto want = LibraryView(path, {0, 1, 2}, 0, 0, kWidth - 1, kHeight - 1, kWidth, kHeight);
  std::vector<uint8_t> line(size_t{kWidth} * 4);
  uint8_t* ptrs[] = {line.data()};
  uint32_t y = 0;
  // The loop ends at the first read that is not MVL_OK, whether that is the end or an error. The
  // line count checked afterwards tells the two apart.
  for (; vds_read(vds, ptrs, 0, 0) == MVL_OK; ++y) {
    for (uint32_t x = kFirstValid; x <= kLastValid; x += 7)
      for (uint32_t b = 0; b < 3; ++b)
        ASSERT_EQ(line[x * 4 + 2 - b], want[b][static_cast<size_t>(y) * kWidth + x]) << x << "," << y << " band " << b;
  }
  EXPECT_EQ(y, kHeight);
  vds_close(vds);
  kf_algorithm(alg);
}

namespace {

// Where the chunks of a written 1.3 file lie, and how to damage them.
size_t ChunkSize(const std::vector<uint8_t>& f) {
  // The chunk size is a four byte number at offset 14 of the file header, low byte first.
  return static_cast<size_t>(f[14]) | static_cast<size_t>(f[15]) << 8 | static_cast<size_t>(f[16]) << 16 |
         static_cast<size_t>(f[17]) << 24;
}
size_t SlotAt(const std::vector<uint8_t>& f, uint64_t slot) {
  // The file header is padded up to whole chunks and the slots follow it. With chunks of 65536
  // bytes and a header shorter than that, slot 2 starts at (1 + 2) * 65536 = 196608.
  const size_t c = ChunkSize(f), header = static_cast<size_t>(f[8]) | static_cast<size_t>(f[9]) << 8;
  return ((header + c - 1) / c + slot) * c;
}
uint64_t GetLE(const std::vector<uint8_t>& f, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(f[at + static_cast<size_t>(i)]) << (8 * i);
  return v;
}
void PutLE(std::vector<uint8_t>& f, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// A chunk has a 49 byte header, its payload and then the MD5 digest of both. The payload length is
// read from offset 37, so call this after the last edit: a changed length also moves the place
// where the digest is written.
void Redigest(std::vector<uint8_t>& f, size_t at) {
  const size_t n = GetLE(f, at + 37, 4);
  TVQMD5Context md5;
  MD5Init(&md5);
  MD5Update(&md5, f.data() + at, 49 + n);
  MD5Final(f.data() + at + 49 + n, &md5);
}

// One way to damage a copy of the image. The text in what must match the engine's warning word for
// word, since the test compares the whole sentence.
struct EngineDamage {
  const char* name;
  uint64_t (*apply)(std::vector<uint8_t>& f);  // returns the damaged block
  const char* what;
};

// The image has level 1 in block 0 and level 0 in blocks 1 to 4 (2 x 2).
const EngineDamage kEngineDamage[] = {
    {"bad digest",
     [](std::vector<uint8_t>& f) -> uint64_t {
       // Flips bits in byte 40 of the payload of block 2 and leaves the stored digest alone, so
       // the two no longer agree.
       f[SlotAt(f, 2) + 49 + 40] ^= 0x33;
       return 2;
     },
     "its digest does not match its contents"},
    {"missing",
     [](std::vector<uint8_t>& f) -> uint64_t {
       // Clears slot 0 from its start up to slot 1. Block 0 is the whole of level 1, so that level
       // is drawn entirely empty.
       std::fill(f.begin() + static_cast<std::ptrdiff_t>(SlotAt(f, 0)),
                 f.begin() + static_cast<std::ptrdiff_t>(SlotAt(f, 1)), 0);
       return 0;
     },
     "it is missing (its slot holds no chunk of this block)"},
    {"chain loops",
     [](std::vector<uint8_t>& f) -> uint64_t {
       // Block 1's chunk carries half its payload and leads back to itself.
       const size_t at = SlotAt(f, 1);
       // Offset 37 holds the payload length and offset 41 the eight byte link to the next chunk;
       // the link is set to 1, this chunk's own slot.
       PutLE(f, at + 37, GetLE(f, at + 37, 4) / 2, 4);
       PutLE(f, at + 41, 1, 8);
       // With a fresh digest the chunk agrees with its contents, so the loop is the damage left to
       // report.
       Redigest(f, at);
       return 1;
     },
     "its chunk chain loops back on itself"},
    {"truncated last block",
     [](std::vector<uint8_t>& f) -> uint64_t {
       // Relies on the file being a whole number of chunks, so that the last one begins one chunk
       // size before the end. Its first eight bytes name the block, which must be read before the
       // cut.
       const size_t last = f.size() - ChunkSize(f);
       const uint64_t block = GetLE(f, last, 8);
       // Leaves the 49 byte chunk header and 11 bytes of payload.
       f.resize(last + 60);
       return block;
     },
     "the file ends inside it (the file is truncated)"},
};

}  // namespace

// A damaged block fails only its own tiles: through the engine, at every
// level, the other blocks draw their cells, the damaged one's cells are
// empty (the background), and one warning names the file and the damage,
// never memory.
TEST_F(TileportTest, DamagedBlocksFailOnlyTheirTilesThroughTheEngine) {
  std::vector<uint8_t> original;
  {
    const std::string good = dir_ + "/image.mukb";
    original.resize(fs::file_size(good));
    FILE* in = std::fopen(good.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fread(original.data(), 1, original.size(), in), original.size());
    std::fclose(in);
  }
  for (const auto& c : kEngineDamage) {
    SCOPED_TRACE(c.name);
    // Each case starts from the undamaged bytes, so the damages do not add up.
    std::vector<uint8_t> f = original;
    const uint64_t damaged = c.apply(f);
    const std::string path = dir_ + "/damaged_" + std::to_string(&c - kEngineDamage) + ".mukb";
    {
      FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(f.data(), 1, f.size(), out), f.size());
      std::fclose(out);
    }
    // Stays open for the whole case, as it supplies the level sizes and block numbering used for
    // the expected values.
    CTVQMUKB layout;
    ASSERT_EQ(layout.Open(path.c_str()), TVQ_SUCCESS) << "a damaged block leaves the file readable";
    // Drops warnings left from earlier work, so the text taken at the end comes from this case
    // alone.
    safe_free(KVH_take_warnings());
    Algorithm* alg = nullptr;
    ASSERT_EQ(MVL_create_algorithm(&alg, path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
    alg->smoothing = 0;
    for (uint32_t level = 0; level < layout.GetNumberLevels(); ++level) {
      SCOPED_TRACE(level);
      uint32_t lw, lh;
      uint64_t across, down, first;
      ASSERT_TRUE(layout.GetInfoAtLevel(level, lw, lh, across, down, first));
      // The whole image at the level's size: the engine reads that level.
      alg->output_width = static_cast<int32_t>(lw);
      alg->output_height = static_cast<int32_t>(lh);
      char err[256] = {};
      VDS* vds = vds_open_alg_rgbh(alg, err);
      ASSERT_NE(vds, nullptr) << err;
      std::vector<uint8_t> line(static_cast<size_t>(lw) * 4);
      uint8_t* ptrs[] = {line.data()};
      uint32_t y = 0;
      for (; y < lh; ++y) {
        ASSERT_EQ(vds_read(vds, ptrs, 0, 0), MVL_OK) << KVH_error_text();
        for (uint32_t x = 0; x < lw; ++x) {
          // The block that covers an output cell, by the same numbering as the writer's: at level
          // 0, x 550 and y 515 give 1 + 1 * 2 + 1 = 4. Cells outside the damaged block are checked
          // only where they are opaque.
          const uint64_t block = first + (y / 512) * across + x / 512;
          if (block == damaged) {
            for (uint32_t b = 0; b < 3; ++b) ASSERT_EQ(line[x * 4 + b], 0) << x << "," << y;
          } else if (Cell(level, 3, x, y) == 255) {
            for (uint32_t b = 0; b < 3; ++b)
              ASSERT_EQ(line[x * 4 + 2 - b], Cell(level, b, x, y)) << x << "," << y << " band " << b;
          }
        }
      }
      vds_close(vds);
    }
    kf_algorithm(alg);
    // Taken after both levels are drawn, so the exact comparison below also shows that repeated
    // reads of the damaged block add no second warning.
    char* warnings = KVH_take_warnings();
    ASSERT_NE(warnings, nullptr);
    const std::string text = warnings;
    safe_free(warnings);
    uint32_t damagedLevel = 0;
    for (uint32_t level = 0; level < layout.GetNumberLevels(); ++level) {
      uint32_t lw, lh;
      uint64_t across, down, first;
      layout.GetInfoAtLevel(level, lw, lh, across, down, first);
      // A level owns the blocks from first up to but not including first + across * down: block 0
      // falls in level 1, blocks 1 to 4 in level 0.
      if (damaged >= first && damaged < first + across * down) damagedLevel = level;
    }
    EXPECT_EQ(text, "The tile file " + path + " is damaged: tile block " + std::to_string(damaged) + " of level " +
                        std::to_string(damagedLevel) + ": " + c.what + ". Its tiles are drawn empty.");
    // Leaving out the first letter catches both Memory and memory.
    EXPECT_EQ(text.find("emory"), std::string::npos);
  }
}

// A version 1.0 file names the type of its tiles once, in its header: one
// written with PNG tiles reads through the engine like a 1.3 file, with no
// warning.
TEST_F(TileportTest, VersionOneFilesWithPngTilesRenderThroughTheEngine) {
  const std::string path = dir_ + "/v10.mukb";
  WriteMukb(path, Info("WGS84", "NUTM33", 0), 1.0f);
  {
    // Confirms that the writer really produced version 1.0; otherwise the test could pass on a 1.3
    // file. The scope ends the reader before the engine opens the file.
    CTVQMUKB r;
    ASSERT_EQ(r.Open(path.c_str()), TVQ_SUCCESS);
    ASSERT_EQ(r.GetVersion(), 1.0f);
  }
  safe_free(KVH_take_warnings());
  Algorithm* alg = nullptr;
  ASSERT_EQ(MVL_create_algorithm(&alg, path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  alg->smoothing = 0;
  alg->output_width = static_cast<int32_t>(kWidth);
  alg->output_height = static_cast<int32_t>(kHeight);
  char err[256] = {};
  VDS* vds = vds_open_alg_rgbh(alg, err);
  ASSERT_NE(vds, nullptr) << err;
  std::vector<uint8_t> line(size_t{kWidth} * 4);
  uint8_t* ptrs[] = {line.data()};
  uint32_t y = 0;
  for (; vds_read(vds, ptrs, 0, 0) == MVL_OK; ++y)
    for (uint32_t x = kFirstValid; x <= kLastValid; x += 5)
      for (uint32_t b = 0; b < 3; ++b)
        ASSERT_EQ(line[x * 4 + 2 - b], Cell(0, b, x, y)) << x << "," << y << " band " << b;
  EXPECT_EQ(y, kHeight);
  vds_close(vds);
  kf_algorithm(alg);
  char* warnings = KVH_take_warnings();
  // The message is streamed only when the check fails, that is when warnings is not null.
  EXPECT_EQ(warnings, nullptr) << warnings;
  safe_free(warnings);
}
