// The .alg algorithm file: loading, rendering and writing back.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "mapvale/CAlgorithm.h"

using mvtest::ScratchDir;

namespace {
int Value(int c, int l, int b) { return (9 * c + 2 * l + 50 * b) % 256; }
}  // namespace

TEST(AlgFile, LoadsRendersAndWritesBack) {
  ScratchDir dir;
  mvtest::WriteKvh(dir, "img", 20, 10, 3, Value);
  std::string alg_path = dir.File("view.alg");
  // The Comments line holds a backslash followed by the letter n, which loading must turn into a
  // real line break. No roads.shp is written, so the vector layer also shows that a load succeeds
  // without that dataset being there.
  mvtest::WriteText(alg_path,
                    "MVALG 1\n"
                    "Description: Band two in grey\n"
                    "Comments: first line\\nsecond line\n"
                    "LastUpdate: 1700000000\n"
                    "Smoothing: 0\n"
                    "Contrast: 1\n"
                    "Extents: 5 0 15 5\n"
                    "Surface: GREY\n"
                    "Layer: role=grey band=2 range=0,255 enhance=50,100 dataset=\"img.kvh\"\n"
                    "Layer: role=vector dataset=\"roads.shp\"\n");
  CAlgorithm alg;
  ASSERT_EQ(alg.Load(alg_path.c_str()), MVL_OK) << KVH_error_text();
  EXPECT_TRUE(alg.HasVectorLayers());
  EXPECT_TRUE(alg.HasOriginalExtents());
  EXPECT_EQ(alg.GetContrast(), 1);
  {
    // m_pAlg is read directly, so the lock is held for as long as the pointer is in use. The inner
    // scope releases it before rendering starts.
    std::lock_guard<std::recursive_mutex> lock(alg.m_Lock);
    ASSERT_NE(alg.m_pAlg, nullptr);
    EXPECT_STREQ(alg.m_pAlg->description, "Band two in grey");
    EXPECT_STREQ(alg.m_pAlg->comments, "first line\nsecond line");
    EXPECT_EQ(alg.m_pAlg->last_update, 1700000000);
    EXPECT_EQ(nr_surfaces_in_alg(alg.m_pAlg), 1);
    EXPECT_DOUBLE_EQ(alg.m_OriginalTopLeft.x, 5);
  }
  // Extents 5..15 x 0..5 into 20 x 10 pixels: two pixels per cell; the
  // enhanced range 50..100 applies because contrast is on.
  QImage img = alg.RenderImage(20, 10);
  ASSERT_FALSE(img.isNull()) << KVH_error_text();
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 20; ++i) {
      // Halving i and j maps two pixels to one cell, offset by the left extent of 5.
      int v = Value(5 + i / 2, j / 2, 1);
      // Maps 50..100 onto 0..255, rounding halves up and clamping the ends. Pixel (0, 0) shows the
      // value 95: 45 * 255 / 50 = 229.5, which gives 230. Pixel (2, 0) shows 104, which would give
      // 275 and is held at 255.
      int want =
          std::max(0, std::min(255, static_cast<int>(std::floor((v - 50) * 255.0 / 50 + 0.5))));
      ASSERT_EQ(img.pixel(i, j), qRgb(want, want, want)) << i << "," << j;
    }

  // The copy goes into the folder of the original, beside img.kvh, so a dataset name stored
  // relative to the .alg file still leads to the same data.
  std::string copy_path = dir.File("copy.alg");
  {
    std::lock_guard<std::recursive_mutex> lock(alg.m_Lock);
    ASSERT_EQ(kp_algorithm(alg.m_pAlg, copy_path.c_str()), MVL_OK) << KVH_error_text();
  }
  CAlgorithm again;
  ASSERT_EQ(again.Load(copy_path.c_str()), MVL_OK) << KVH_error_text();
  // Comparing rendered images rather than file text leaves the writer free in its layout while
  // still catching a lost extent, range or contrast setting.
  EXPECT_TRUE(mvtest::SameImage(again.RenderImage(20, 10), img));
  EXPECT_TRUE(again.HasVectorLayers());

  // Copy fills its argument from the object it is called on. It returns 1 on success and 0 when
  // the source holds no algorithm, unlike Load, which returns an MVL_ code.
  CAlgorithm duplicate;
  EXPECT_EQ(alg.Copy(&duplicate), 1);
  EXPECT_TRUE(mvtest::SameImage(duplicate.RenderImage(20, 10), img));
  CAlgorithm empty;
  EXPECT_EQ(empty.Copy(&duplicate), 0);
}

TEST(AlgFile, MalformedFilesAreRefused) {
  struct Case {
    const char *name;
    const char *text;
    int code;
  };
  // Each text has one defect. band=4 is one past the three bands written below, and range=9,9 has
  // no width. A dataset that cannot be found is reported with a code of its own, not as a bad
  // header.
  const Case cases[] = {
      {"no_magic", "Surface: GREY\n", MVL_E_BAD_HEADER},
      {"layer_before_surface", "MVALG 1\nLayer: role=grey dataset=img.kvh\n", MVL_E_BAD_HEADER},
      {"unknown_role", "MVALG 1\nSurface: GREY\nLayer: role=purple dataset=img.kvh\n",
       MVL_E_BAD_HEADER},
      {"band_beyond", "MVALG 1\nSurface: GREY\nLayer: role=grey band=4 dataset=img.kvh\n",
       MVL_E_BAD_HEADER},
      {"missing_dataset", "MVALG 1\nSurface: GREY\nLayer: role=grey dataset=none.kvh\n",
       MVL_E_NO_TRANSLATOR},
      {"empty_range", "MVALG 1\nSurface: GREY\nLayer: role=grey range=9,9 dataset=img.kvh\n",
       MVL_E_BAD_HEADER},
      {"open_quote", "MVALG 1\nSurface: GREY\nLayer: role=grey dataset=\"img.kvh\n",
       MVL_E_BAD_HEADER},
      {"bad_extents", "MVALG 1\nExtents: 1 2 3\n", MVL_E_BAD_HEADER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The dataset has to exist in every case, otherwise a layer with a wrong role, band or range
    // could be refused merely because img.kvh is missing.
    mvtest::WriteKvh(dir, "img", 4, 4, 3, Value);
    std::string path = dir.File("t.alg");
    mvtest::WriteText(path, c.text);
    CAlgorithm alg;
    EXPECT_EQ(alg.Load(path.c_str()), c.code) << KVH_error_text();
    EXPECT_STRNE(KVH_error_text(), "");
    // After a refused load the object must hold no half-built algorithm, so callers can take a
    // null m_pAlg to mean that nothing is loaded.
    std::lock_guard<std::recursive_mutex> lock(alg.m_Lock);
    EXPECT_EQ(alg.m_pAlg, nullptr);
  }
  CAlgorithm alg;
  EXPECT_EQ(alg.Load("/nonexistent/x.alg"), MVL_E_OPEN);
}

TEST(AlgFile, DatasetsOfOneAlgorithmShareTheirSpace) {
  ScratchDir dir;
  mvtest::WriteKvh(dir, "raw", 4, 4, 1, Value);
  // Both UTM datasets are 4 cells wide with cells of one unit. The second starts at 300004,
  // exactly where the first ends, so they touch without overlapping.
  mvtest::WriteKvh(
      dir, "utm", 4, 4, 1, Value,
      "CoordType: EN\nProjection: SUTM55\nDatum: WGS84\nOriginX: 300000\nOriginY: 6000000\n");
  mvtest::WriteKvh(
      dir, "utm2", 4, 4, 1, Value,
      "CoordType: EN\nProjection: SUTM55\nDatum: WGS84\nOriginX: 300004\nOriginY: 6000000\n");
  std::string mixed = dir.File("mixed.alg"), same = dir.File("same.alg");
  mvtest::WriteText(mixed,
                    "MVALG 1\nSurface: GREY\nLayer: role=grey dataset=raw.kvh\n"
                    "Surface: GREY\nLayer: role=grey dataset=utm.kvh\n");
  mvtest::WriteText(same,
                    "MVALG 1\nSurface: GREY\nLayer: role=grey dataset=utm.kvh\n"
                    "Surface: GREY\nLayer: role=grey dataset=utm2.kvh\n");
  CAlgorithm a, b;
  EXPECT_EQ(a.Load(mixed.c_str()), MVL_E_BAD_HEADER);
  // Several defects share MVL_E_BAD_HEADER, so the message is checked too, to prove that the mixed
  // spaces caused the refusal.
  EXPECT_NE(std::string(KVH_error_text()).find("one coordinate space"), std::string::npos);
  ASSERT_EQ(b.Load(same.c_str()), MVL_OK) << KVH_error_text();
  DSCoord tl, br;
  ASSERT_EQ(b.GetAllDatasetsExtents(&tl, &br), MVL_OK);
  EXPECT_DOUBLE_EQ(tl.x, 300000);
  EXPECT_DOUBLE_EQ(br.x, 300008);  // the union of both datasets
  EXPECT_DOUBLE_EQ(br.y, 5999996);
  // Side by side, each dataset draws its own half.
  QImage img = b.RenderImage(8, 4);
  ASSERT_FALSE(img.isNull());
  // The union is 8 x 4 cells, drawn at one pixel per cell. Pixel 5 lies at easting 300005, which
  // is cell 1 of the second dataset, so both pixels show 9 + 4 = 13.
  EXPECT_EQ(qRed(img.pixel(1, 2)), Value(1, 2, 0));
  EXPECT_EQ(qRed(img.pixel(5, 2)), Value(1, 2, 0));
}

namespace {

// Switches the process to a decimal-comma locale (as the viewer's toolkit
// does with the user's locale) for the scope. The locale is made by
// scripts/setup-deps.sh; a CI run without it fails instead of skipping.
class CommaLocale {
 public:
  CommaLocale() {
    // A null locale only queries the current setting. The result is copied at once because a later
    // setlocale call may overwrite the string it points to.
    const char *old = std::setlocale(LC_ALL, nullptr);
    old_ = old ? old : "C";
    // The same locale goes by different spellings on different systems. A failed setlocale returns
    // null and changes nothing, so trying the next name is harmless.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8"})
      if (std::setlocale(LC_ALL, name)) {
        active_ = true;
        break;
      }
  }
  // Runs on every way out of the test, including a failed ASSERT, so later tests do not inherit
  // the comma locale or the "C" that the test sets itself.
  ~CommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool Active() const { return active_; }

 private:
  std::string old_;
  bool active_ = false;
};

bool UnderCi() {
  const char *ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, and from a
// helper they would leave the test running. The do/while makes it one statement, safe after an if
// without braces.
#define REQUIRE_COMMA_LOCALE(scope)                                                     \
  do {                                                                                  \
    if (!(scope).Active()) {                                                            \
      if (UnderCi()) {                                                                  \
        FAIL() << "the locale de_DE.UTF-8 is missing (scripts/setup-deps.sh makes it)"; \
      }                                                                                 \
      GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";                        \
    }                                                                                   \
  } while (0)

}  // namespace

// Stored numbers do not follow the process locale: an .alg and a .kvh header
// written under a decimal-comma locale read back under it and under "C", and
// files written under "C" read back under it.
TEST(StoredNumbers, AlgAndKvhReadBackUnderADecimalCommaLocale) {
  ScratchDir dir;
  // These fractions are exact in binary, so the checks below can use EXPECT_EQ. A reader that
  // followed the comma locale would stop at the point and take 0.5 as 0.
  const std::string kvh = mvtest::WriteKvh(dir, "img", 20, 10, 1, Value,
                                           "CoordType: EN\nOriginX: 1000.25\nOriginY: 2000.75\n"
                                           "CellSizeX: 0.5\nCellSizeY: 0.125\nNull: -0.5\n");
  const std::string alg_c = dir.File("c.alg");
  mvtest::WriteText(
      alg_c,
      "MVALG 1\nExtents: 1001.5 2000.5 1004.25 1999.875\nSurface: GREY\n"
      "Layer: role=grey band=1 range=0.5,200.25 enhance=10.125,90.5 dataset=\"img.kvh\"\n");
  CommaLocale comma;
  REQUIRE_COMMA_LOCALE(comma);
  char probe[32];
  // Proves that the C library really formats with a comma now; without this the test could pass
  // while exercising nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5") << "the locale does not use a decimal comma";

  // Written under "C" (by hand above), read under the comma locale.
  Algorithm *alg = nullptr;
  ASSERT_EQ(kg_algorithm(&alg, alg_c.c_str()), MVL_OK) << KVH_error_text();
  EXPECT_EQ(alg->topleft.x, 1001.5);
  EXPECT_EQ(alg->botright.y, 1999.875);
  ASSERT_NE(alg->surfaces, nullptr);
  const Layer *l = alg->surfaces->layers;
  ASSERT_NE(l, nullptr);
  // A layer's transforms form a list in a fixed order: the range first, then the enhancement. That
  // is why in_low is 0.5 on the first and 10.125 on the next.
  ASSERT_NE(l->transforms, nullptr);
  ASSERT_NE(l->transforms->next, nullptr);
  EXPECT_EQ(l->transforms->in_low, 0.5);
  EXPECT_EQ(l->transforms->next->in_low, 10.125);
  ASSERT_NE(l->dsh, nullptr);
  EXPECT_EQ(l->dsh->origin_x, 1000.25);
  EXPECT_EQ(l->dsh->cell_size_y, 0.125);
  EXPECT_EQ(l->dsh->null_value, -0.5);

  // Written under the comma locale with values that need every digit.
  alg->topleft.x = 0.1;
  // Neither 0.1 nor 1/3 has a finite binary form, so an exact match after reading back needs up to
  // 17 significant digits. Six digits would store 0.333333 and fail.
  alg->botright.x = 1.0 / 3.0;
  const std::string alg_de = dir.File("de.alg");
  ASSERT_EQ(kp_algorithm(alg, alg_de.c_str()), MVL_OK) << KVH_error_text();
  DatasetHeader *h = nullptr;
  ASSERT_EQ(kg_dshdr(&h, kvh.c_str()), MVL_OK) << KVH_error_text();
  h->origin_x = 0.1;
  h->cell_size_x = 1.0 / 3.0;
  const std::string kvh_de = dir.File("de.kvh");
  // The header owns data_file, so the old string is released before the slot is reused, and the
  // new one is a strsave copy that kf_dshdr can release.
  safe_free(h->data_file);
  h->data_file = strsave(dir.File("img.dat").c_str());
  ASSERT_EQ(kp_dshdr(h, kvh_de.c_str()), MVL_OK) << KVH_error_text();
  kf_dshdr(h);

  // The order matters: the first pass reads under the comma locale still in force, the second
  // switches to "C", and nothing in the loop switches back.
  for (const char *locale : {"", "C"}) {
    SCOPED_TRACE(*locale ? locale : "comma locale");
    if (*locale) std::setlocale(LC_ALL, locale);
    Algorithm *back = nullptr;
    ASSERT_EQ(kg_algorithm(&back, alg_de.c_str()), MVL_OK) << KVH_error_text();
    EXPECT_EQ(back->topleft.x, 0.1);
    EXPECT_EQ(back->botright.x, 1.0 / 3.0);
    EXPECT_EQ(back->botright.y, 1999.875);
    const Layer *bl = back->surfaces ? back->surfaces->layers : nullptr;
    ASSERT_TRUE(bl && bl->transforms && bl->transforms->next);
    EXPECT_EQ(bl->transforms->in_high, 200.25);
    EXPECT_EQ(bl->transforms->next->in_high, 90.5);
    kf_algorithm(back);
    DatasetHeader *hb = nullptr;
    ASSERT_EQ(kg_dshdr(&hb, kvh_de.c_str()), MVL_OK) << KVH_error_text();
    EXPECT_EQ(hb->origin_x, 0.1);
    EXPECT_EQ(hb->cell_size_x, 1.0 / 3.0);
    EXPECT_EQ(hb->origin_y, 2000.75);
    EXPECT_EQ(hb->null_value, -0.5);
    kf_dshdr(hb);
  }
  kf_algorithm(alg);
}

namespace {

// The central pct% of a band's values the way a full sort finds it: the
// values at floor(tail × (n − 1)) and ceil((1 − tail) × (n − 1)), or the
// band's minimum and maximum when those two meet.
std::pair<double, double> SortedPercentiles(std::vector<int> v, double pct) {
  std::sort(v.begin(), v.end());
  // Half of what is left out falls on each side. For 90% of 3000 values the tail is 0.05, so the
  // ranks are floor(149.95) = 149 and ceil(2849.05) = 2850. The vector must not be empty, as n - 1
  // is unsigned.
  const double tail = (100.0 - pct) / 200.0;
  const size_t n = v.size();
  const double last = static_cast<double>(n - 1);
  const double lo = v[static_cast<size_t>(std::floor(tail * last))];
  const double hi = v[std::min(n - 1, static_cast<size_t>(std::ceil((1.0 - tail) * last)))];
  // When one value fills both ranks the range would have no width, so the whole band's span is
  // used instead.
  if (hi <= lo) return {v.front(), v.back()};
  return {lo, hi};
}

}  // namespace

TEST(AlgCreate, StretchStatisticsAreThoseOfTheSortedSample) {
  // 60 x 50 cells: small enough that the sample is every cell. Band values
  // are skewed (a long tail), with a spike of one value; cell value 7 is the
  // null value where the case has one.
  auto value = [](int c, int l, int b) {
    // x runs from 0 to 96, and squaring it crowds the values towards the low end. The largest is
    // 9216 / 40 + 6 = 236, which still fits 8 bits. In band 2 the left half of the image, 1500 of
    // 3000 cells, is the spike at 200.
    const int x = (c * 37 + l * 11 + b * 101) % 97;
    return b == 2 && c < 30 ? 200 : (x * x) / 40 + b * 3;
  };
  struct Case {
    const char *name;
    std::string extra;  // header lines
    double stretch, clip;
  };
  const Case cases[] = {
      {"8-bit", "", 0.0, 0.0},
      {"8-bit, 90% clip, stretched", "", 1.0, 90.0},
      {"8-bit with a null value", "Null: 7\n", 0.0, 0.0},
      {"8-bit with a null value, 80% clip", "Null: 7\n", 1.0, 80.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = mvtest::WriteKvh(dir, "img", 60, 50, 3, value, c.extra);
    Algorithm *alg = nullptr;
    ASSERT_EQ(MVL_create_algorithm(&alg, path.c_str(), c.stretch, c.clip), MVL_OK)
        << KVH_error_text();
    ASSERT_NE(alg, nullptr);
    // The only header line a case adds is the null value, so any extra text counts as having one.
    // A case with another header line would need a separate flag.
    const bool has_null = !c.extra.empty();
    int b = 0;
    // Layers are expected in band order, one for each band, so b serves both as the band number
    // for value() and as the final count.
    for (const Layer *l = alg->surfaces->layers; l; l = l->next, ++b) {
      SCOPED_TRACE(b);
      std::vector<int> values;
      for (int line = 0; line < 50; ++line)
        for (int cell = 0; cell < 60; ++cell)
          if (!has_null || value(cell, line, b) != 7) values.push_back(value(cell, line, b));
      // A clip of 0 does not mean no clipping: the central 99% is then expected.
      const auto [lo, hi] = SortedPercentiles(values, c.clip > 0 ? c.clip : 99.0);
      ASSERT_NE(l->transforms, nullptr);
      ASSERT_NE(l->transforms->next, nullptr);
      EXPECT_EQ(l->transforms->next->in_low, lo);
      EXPECT_EQ(l->transforms->next->in_high, hi);
      // With a stretch asked for, the first transform must span the full minimum to maximum, while
      // the second carries the clipped range.
      if (c.stretch > 0) {
        EXPECT_EQ(l->transforms->in_low, *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(l->transforms->in_high, *std::max_element(values.begin(), values.end()));
      }
    }
    EXPECT_EQ(b, 3);
    kf_algorithm(alg);
  }
}
