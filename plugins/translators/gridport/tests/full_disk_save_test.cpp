// Saving over an existing file on a file system that fills up: every writer
// the engine offers (Gridport's GeoTIFF, the engine's JPEG, BMP and ESRI
// BIL) fails with the file's name and the system's reason, and leaves the
// old file byte-identical and no temporary file behind.
#include <gtest/gtest.h>

#include <mapvale/CAlgorithm.h>
#include <mapvale/mapvale.h>
#include <mapvale/owners.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "full_folder.h"
#include "grid_fixtures.h"

using full_disk::FilesOf;
using full_disk::FullFolder;
using grid_test::FreshFolder;
using grid_test::MakeRaster;
using grid_test::RasterSpec;

namespace {

namespace fs = std::filesystem;

TranslatorInfo* WriterNamed(const char* format) {
  for (TranslatorInfo* t = mvl_raster_get_translator_list(); t; t = t->next)
    if ((t->mode & 2) && std::strcmp(t->format_name, format) == 0) return t;
  return nullptr;
}

// Noise, so that a JPEG of it does not compress into the room left.
uint8_t Noise(int b, int cell, int line) {
  uint32_t x = static_cast<uint32_t>(b * 7919 + cell * 104729 + line * 1299709) * 2654435761u;
  return static_cast<uint8_t>(x >> 24);
}

// Writes an RGB output of cells x lines through the engine; the text of
// the first failure, empty when everything succeeded.
std::string SaveThroughEngine(TranslatorInfo* writer, const std::string& path, int cells, int lines) {
  mvl::HeaderPtr h(ka_dshdr());
  h->path = strsave(path.c_str());
  h->cells = cells;
  h->lines = lines;
  h->nr_bands = 3;
  h->cell_type = MVL_CT_UINT8;
  h->output_kind = 1;
  h->byte_order = 1;
  h->cell_size_x = h->cell_size_y = 2.0;
  h->origin_x = 500000.0;
  h->origin_y = 4000000.0;
  h->units_factor = 1.0;
  h->cspace.coord_type = 2;
  h->cspace.projection = strsave("NUTM11");
  h->cspace.datum = strsave("WGS84");
  h->cspace.units = strsave("meters");
  h->bands = static_cast<DSBand*>(malloc_or_die(sizeof(DSBand) * 4));
  std::memset(h->bands, 0, sizeof(DSBand) * 4);
  mvl::EnginePtr<Raster> raster(static_cast<Raster*>(malloc_or_die(sizeof(Raster))));
  std::memset(raster.get(), 0, sizeof(Raster));
  raster->translator = writer;
  if (kow_raster(raster.get(), h.get()) != MVL_OK) {
    std::string text = KVH_error_text();
    return text.empty() ? "(no text)" : text;
  }
  std::string failure;
  std::vector<std::vector<uint8_t>> band(3, std::vector<uint8_t>(static_cast<size_t>(cells)));
  uint8_t* ptrs[3] = {band[0].data(), band[1].data(), band[2].data()};
  for (int l = 0; l < lines && failure.empty(); ++l) {
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < cells; ++c) band[b][c] = Noise(b, c, l);
    if (kp_raster(raster.get(), ptrs, 1) != MVL_OK) failure = KVH_error_text();
  }
  KVH_clear_error();
  if (kc_raster(raster.get()) != MVL_OK && failure.empty()) failure = KVH_error_text();
  return failure;
}

}  // namespace

// Also on a file system that refuses new files (read-only, or a folder the
// user may not write): the output cannot even be created.
TEST(SaveOnAFullDisk, OldFileStaysAndTheReasonIsGiven) {
  struct Case {
    const char* name;
    const char* format;  // the writer's format record
    const char* target;  // the file the user names
    const char* driver;  // GDAL driver of the old file
    const char* data;    // the old file's data file, when the target is a header
  };
  const Case cases[] = {
      {"geotiff", "GeoTIFF/TIFF", "old.tif", "GTiff", nullptr},
      {"jpeg", "JPEG Image", "old.jpg", "JPEG", nullptr},
      {"bmp", "BMP Image", "old.bmp", "BMP", nullptr},
      {"bil", "ESRI BIL", "old.hdr", "EHdr", "old.bil"},
  };
  enum class Fault { kFull, kReadOnly };
  for (const Case& c : cases) {
    for (Fault fault : {Fault::kFull, Fault::kReadOnly}) {
      const char* fault_name = fault == Fault::kFull ? "full" : "read_only";
      SCOPED_TRACE(std::string(c.name) + " " + fault_name);
      TranslatorInfo* writer = WriterNamed(c.format);
      ASSERT_NE(writer, nullptr);
      FullFolder dir(FreshFolder(std::string("full_disk_") + c.name + "_" + fault_name));
      // The old file: a valid dataset of the format, made by GDAL.
      RasterSpec spec;
      spec.driver = c.driver;
      spec.georeferenced = std::string(c.driver) != "BMP" && std::string(c.driver) != "JPEG";
      ASSERT_FALSE(MakeRaster(dir.File(c.data ? c.data : c.target), spec).empty());
      const std::map<std::string, std::string> before = FilesOf(dir.Path());
      ASSERT_FALSE(before.empty());
      if (fault == Fault::kFull) dir.Fill(size_t{32} * 1024);
      else dir.MakeReadOnly();
      const std::string text = SaveThroughEngine(writer, dir.File(c.target), 400, 300);
      // Failed, naming the file and why.
      EXPECT_NE(text, "");
      EXPECT_NE(text.find(dir.Path() + "/old."), std::string::npos) << text;
      EXPECT_NE(text.find(dir.Reason()), std::string::npos) << text;
      // The old files as they were, nothing else left behind.
      full_disk::ExpectSameFiles(before, FilesOf(dir.Path()));
    }
  }
}

// With room enough, the same saves replace the old file, and the new file
// opens again as a document (the viewer's file test, then its header).
TEST(SaveOnAFullDisk, WithRoomTheSaveReplacesTheOldFile) {
  const char* formats[][2] = {
      {"GeoTIFF/TIFF", "new.tif"}, {"JPEG Image", "new.jpg"}, {"BMP Image", "new.bmp"}, {"ESRI BIL", "new.hdr"}};
  const std::string dir = FreshFolder("full_disk_room");
  for (const auto& f : formats) {
    SCOPED_TRACE(f[0]);
    const std::string path = dir + "/" + f[1];
    EXPECT_EQ(SaveThroughEngine(WriterNamed(f[0]), path, 40, 30), "");
    EXPECT_EQ(SaveThroughEngine(WriterNamed(f[0]), path, 48, 36), "");
    CAlgorithm doc;
    EXPECT_EQ(doc.GetExtensionOfFile(path.c_str()), 4);
    mvl::HeaderPtr h;
    ASSERT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_OK) << KVH_error_text();
    EXPECT_EQ(h->cells, 48);
    EXPECT_EQ(h->lines, 36);
  }
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}
