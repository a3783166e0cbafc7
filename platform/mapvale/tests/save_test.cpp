// Reading an algorithm as a virtual dataset and writing the engine's own
// dataset, as a Save As does.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "full_folder.h"
#include "mapvale/CAlgorithm.h"
#include "mapvale/owners.h"

using mvtest::ScratchDir;

namespace {
int Value(int c, int l, int b) { return (13 * c + 7 * l + 80 * b) % 256; }

// A copy of the document's algorithm, to read as a virtual dataset.
mvl::AlgorithmPtr CopyOf(CAlgorithm &doc) {
  std::lock_guard<std::recursive_mutex> lock(doc.m_Lock);
  return mvl::AlgorithmPtr(cp_algorithm(doc.m_pAlg));
}
}  // namespace

TEST(Save, ColourReadWrittenAsOwnDatasetMatchesTheRender) {
  ScratchDir dir;
  std::string src = mvtest::WriteKvh(dir, "src", 30, 20, 3, Value);
  CAlgorithm doc;
  ASSERT_EQ(doc.Create(src.c_str(), 0.0, 0.0), MVL_OK);
  mvl::AlgorithmPtr alg = CopyOf(doc);
  const int W = 15, H = 10;
  std::string out = dir.File("out.kvh");
  alg->output_file = strsave(out.c_str());
  alg->output_tl = alg->topleft;
  alg->output_br = alg->botright;
  alg->output_width = W;
  alg->output_height = H;
  char errtext[256] = "";
  ASSERT_EQ(setup_color24(alg.get()), MVL_OK);
  ASSERT_EQ(mvl_rethink_alg(alg.get(), W, H, 96, 96), MVL_OK);
  mvl::VdsPtr vds(vds_open_alg_rgbh(alg.get(), errtext));
  ASSERT_NE(vds, nullptr) << errtext;

  mvl::HeaderPtr h(ka_dshdr());
  char *stripped = MVL_strip_ext(out.c_str());
  h->data_file = stripped;
  cp_coordspace_noalloc(&h->cspace, &alg->cspace);
  h->cell_type = MVL_CT_UINT8;
  h->cell_bytes = celltypesize(h->cell_type);
  ASSERT_EQ(KVH_setup_dsh_ri_from_alg(h.get(), alg.get()), MVL_OK);
  EXPECT_EQ(h->cells, W);
  EXPECT_EQ(h->lines, H);
  h->nr_bands = 3;
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * 4));
  const char *names[] = {"Red", "Green", "Blue"};
  for (int b = 0; b < 3; ++b) h->bands[b].name = strsave(names[b]);
  mvl::EnginePtr<Raster> raster(static_cast<Raster *>(malloc_or_die(sizeof(Raster))));
  ASSERT_EQ(kow_raster(raster.get(), h.get()), MVL_OK) << KVH_error_text();
  safe_free(h->data_file);
  h->data_file = nullptr;
  ASSERT_EQ(kp_dshdr(h.get(), out.c_str()), MVL_OK) << KVH_error_text();
  std::vector<uint8_t> line(size_t{W} * 4), r(W), g(W), b(W);
  uint8_t *in[1] = {line.data()};
  uint8_t *bands[3] = {r.data(), g.data(), b.data()};
  for (int l = 0; l < H; ++l) {
    ASSERT_EQ(vds_read(vds.get(), in, 0, 0), MVL_OK) << KVH_error_text();
    for (int i = 0; i < W; ++i) {
      r[i] = line[4 * i + 2];
      g[i] = line[4 * i + 1];
      b[i] = line[4 * size_t(i)];
    }
    ASSERT_EQ(kp_raster(raster.get(), bands, 1), MVL_OK);
  }
  EXPECT_EQ(vds_read(vds.get(), in, 0, 0), -1);
  ASSERT_EQ(kc_raster(raster.get()), MVL_OK);

  CAlgorithm saved;
  ASSERT_EQ(saved.Create(out.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  EXPECT_TRUE(mvtest::SameImage(saved.RenderImage(W, H), doc.RenderImage(W, H)));
}

TEST(Save, TrueDataReadAndAnIncompleteWriteIsRemoved) {
  ScratchDir dir;
  std::string src = mvtest::WriteKvh(dir, "src", 8, 8, 1, Value);
  CAlgorithm doc;
  ASSERT_EQ(doc.Create(src.c_str(), 0.0, 0.0), MVL_OK);
  mvl::AlgorithmPtr alg = CopyOf(doc);
  std::string out = dir.File("part.kvh");
  alg->output_file = strsave(out.c_str());
  alg->output_width = 8;
  alg->output_height = 8;
  char errtext[256] = "";
  mvl::VdsPtr vds(vds_open_alg_tods(alg.get(), errtext, 0, 0));
  ASSERT_NE(vds, nullptr) << errtext;
  mvl::HeaderPtr h;
  ASSERT_EQ(PE_setup_output_dsh(vds.get(), mvl::Out(h), errtext), MVL_OK);
  EXPECT_EQ(h->nr_bands, 1);
  EXPECT_STREQ(h->bands[0].name, "Band 1");
  std::vector<uint8_t> line(8);
  uint8_t *bufs[1] = {line.data()};
  ASSERT_EQ(vds_read(vds.get(), bufs, 0, 0), MVL_OK);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(line[i], Value(i, 0, 0));  // the data, not colours
  mvl::EnginePtr<Raster> raster(static_cast<Raster *>(malloc_or_die(sizeof(Raster))));
  ASSERT_EQ(kow_raster(raster.get(), h.get()), MVL_OK) << KVH_error_text();
  ASSERT_EQ(kp_raster(raster.get(), bufs, 1), MVL_OK);
  // The data goes under a temporary name until the output is complete.
  std::string data = dir.File("part.dat");
  EXPECT_EQ(KVH_filesize_in_bytes(data.c_str()), -1);
  EXPECT_GE(KVH_filesize_in_bytes((data + ".part").c_str()), 0);
  // Stopped after one line of eight: nothing stays behind.
  EXPECT_EQ(kc_raster(raster.get()), MVL_E_WRITE);
  EXPECT_EQ(KVH_filesize_in_bytes(data.c_str()), -1);
  EXPECT_EQ(KVH_filesize_in_bytes((data + ".part").c_str()), -1);
}

namespace {

// Saves a dataset of the engine's own format as a Save As does: the output
// opened, its header written, every line, the output closed. The text of
// the first failure; empty when all succeeded. Goes on after a failure, as
// a careless caller would, so that only the engine keeps the old pair safe.
std::string SaveOwn(const std::string &path, int cells, int lines, int seed) {
  mvl::HeaderPtr h(ka_dshdr());
  h->path = strsave(path.c_str());
  h->cells = cells;
  h->lines = lines;
  h->nr_bands = 2;
  h->cell_type = MVL_CT_UINT16;
  h->byte_order = byteorder();
  h->cell_size_x = h->cell_size_y = 1.0;
  h->units_factor = 1.0;
  mvl::EnginePtr<Raster> raster(static_cast<Raster *>(malloc_or_die(sizeof(Raster))));
  if (kow_raster(raster.get(), h.get()) != MVL_OK) return KVH_error_text();
  std::string failure;
  if (kp_dshdr(h.get(), path.c_str()) != MVL_OK) failure = KVH_error_text();
  std::vector<uint16_t> a(cells), b(cells);
  uint8_t *bufs[2] = {reinterpret_cast<uint8_t *>(a.data()), reinterpret_cast<uint8_t *>(b.data())};
  for (int l = 0; l < lines; ++l) {
    for (int c = 0; c < cells; ++c) {
      a[c] = static_cast<uint16_t>(seed + c * 3 + l);
      b[c] = static_cast<uint16_t>(seed * 7 + c + l * 5);
    }
    if (kp_raster(raster.get(), bufs, 1) != MVL_OK && failure.empty()) failure = KVH_error_text();
  }
  if (kc_raster(raster.get()) != MVL_OK && failure.empty()) failure = KVH_error_text();
  return failure;
}

}  // namespace

// A save over an existing dataset that fails (no room for the data, no
// room at all, a folder that refuses new files) names the file and the
// reason and leaves the old header and data byte-identical, with nothing
// else behind.
TEST(SaveOwnOnAFullDisk, OldPairStaysAndTheReasonIsGiven) {
  enum class Fault { kNoRoomForTheData, kNoRoom, kReadOnly };
  const struct {
    const char *name;
    Fault fault;
  } cases[] = {{"no_room_for_the_data", Fault::kNoRoomForTheData},
               {"no_room", Fault::kNoRoom},
               {"read_only", Fault::kReadOnly}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    full_disk::FullFolder dir(scratch.Path());
    const std::string path = dir.File("old.kvh");
    ASSERT_EQ(SaveOwn(path, 20, 10, 1), "");
    const auto before = full_disk::FilesOf(dir.Path());
    ASSERT_EQ(before.size(), 2u);
    if (c.fault == Fault::kReadOnly) dir.MakeReadOnly();
    else dir.Fill(c.fault == Fault::kNoRoom ? 0 : 32 * 1024);
    const std::string text = SaveOwn(path, 400, 300, 2);
    EXPECT_NE(text.find(dir.Path() + "/old."), std::string::npos) << text;
    EXPECT_NE(text.find(dir.Reason()), std::string::npos) << text;
    full_disk::ExpectSameFiles(before, full_disk::FilesOf(dir.Path()));
    mvl::HeaderPtr h;
    ASSERT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_OK) << KVH_error_text();
    EXPECT_EQ(h->cells, 20);
  }
}

// With room, a save replaces both files of the old dataset and leaves no
// temporary file.
TEST(SaveOwnOnAFullDisk, WithRoomTheSaveReplacesTheOldPair) {
  ScratchDir dir;
  const std::string path = dir.File("pair.kvh");
  ASSERT_EQ(SaveOwn(path, 20, 10, 1), "");
  ASSERT_EQ(SaveOwn(path, 24, 12, 9), "");
  mvl::HeaderPtr h;
  ASSERT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_OK) << KVH_error_text();
  EXPECT_EQ(h->cells, 24);
  EXPECT_EQ(h->lines, 12);
  EXPECT_EQ(KVH_filesize_in_bytes(dir.File("pair.dat").c_str()), 24 * 12 * 2 * 2);
  std::ifstream data(dir.File("pair.dat"), std::ios::binary);
  uint16_t first[2] = {};
  data.read(reinterpret_cast<char *>(first), sizeof first);
  EXPECT_EQ(first[0], 9);  // the new data, line 0 of band 0
  const auto files = full_disk::FilesOf(dir.Path());
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto &f : files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"pair.dat", "pair.kvh"}));
}

// The data is put in place first; when the header then cannot be (a folder
// stands where it should go), the old data file comes back and nothing of
// the save stays.
TEST(SaveOwnOnAFullDisk, HeaderThatCannotBePutInPlaceBringsBackTheOldData) {
  ScratchDir dir;
  {
    std::ofstream old(dir.File("blocked.dat"), std::ios::binary);
    old << "old data";
  }
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("blocked.kvh")));
  ASSERT_TRUE(std::ofstream(dir.File("blocked.kvh/keep")).good());
  const std::string text = SaveOwn(dir.File("blocked.kvh"), 20, 10, 1);
  EXPECT_EQ(text, dir.File("blocked.kvh") + ": Is a directory");
  const auto files = full_disk::FilesOf(dir.Path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("blocked.dat"), "old data");
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("blocked.kvh")));
}
