// Reading an algorithm as a virtual dataset and writing the engine's own
// dataset, as a Save As does.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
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
  std::vector<uint8_t> line(W * 4), r(W), g(W), b(W);
  uint8_t *in[1] = {line.data()};
  uint8_t *bands[3] = {r.data(), g.data(), b.data()};
  for (int l = 0; l < H; ++l) {
    ASSERT_EQ(vds_read(vds.get(), in, 0, 0), MVL_OK) << KVH_error_text();
    for (int i = 0; i < W; ++i) {
      r[i] = line[4 * i + 2];
      g[i] = line[4 * i + 1];
      b[i] = line[4 * i];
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
  std::string data = dir.File("part.dat");
  EXPECT_GE(KVH_filesize_in_bytes(data.c_str()), 0);
  // Stopped after one line of eight: the data file does not stay behind.
  EXPECT_EQ(kc_raster(raster.get()), MVL_E_WRITE);
  EXPECT_EQ(KVH_filesize_in_bytes(data.c_str()), -1);
}
