// Tile files with a damaged block, opened in the viewer through the tile
// translator: the intact part is drawn and the damage is told once.
// The tile library's headers come first: the cache's TBB headers use names
// that Qt defines as macros.
#include "tvq/Buffer2D.h"
#include "tvqmukb/TVQMUKB.h"

#include <QFile>
#include <cstring>

#include "AlgorithmDoc.h"
#include "fixtures.h"

namespace {

class DamagedTiles : public AppFixture {};

// Writes a 1024 x 512 picture as one level of two tile blocks (PNG tiles):
// red on the left block, blue on the right one.
bool WriteTwoBlocks(const QString& path) {
  CTVQMUKB w;
  if (!w.Open(path.toUtf8().constData(), false, true).Success()) return false;
  TVQFileInfo info;
  info.nWidth = 1024;
  info.nHeight = 512;
  info.dCellSizeX = 1.0;
  info.dCellSizeY = -1.0;
  info.datum = "RAW";
  info.projection = "RAW";
  info.eColorSpace = 4;
  info.eCellType = TVQ_CT_UINT8;
  for (const char* d : {"Red", "Green", "Blue"}) info.bands.push_back(TVQBandInfo{8, false, d});
  if (!w.SetFileInfo(info).Success() || !w.SetTileBlockSize(512).Success() || w.GetTileBlocks() != 2) return false;
  for (uint64_t block = 0; block < 2; ++block) {
    TVQ::SDK::CBuffer2D cells;
    if (!cells.Alloc(256, 256, TVQ_CT_UINT8, 4)) return false;
    auto* p = static_cast<uint8_t*>(cells.GetPtr());
    for (size_t i = 0; i < size_t{256} * 256; ++i) {
      const uint8_t rgba[4] = {uint8_t(block ? 0 : 200), 40, uint8_t(block ? 200 : 0), 255};
      std::memcpy(p + 4 * i, rgba, 4);
    }
    TVQ::CMemoryIOStream tile;
    if (!CTVQMUKB::EncodePNGFileFromBuffer(tile, cells, 0, 4, 6)) return false;
    const uint32_t size = static_cast<uint32_t>(tile.Size());
    std::vector<uint8_t> payload(32);
    for (uint32_t t = 0; t < 4; ++t) {
      const uint32_t entry[2] = {32 + t * size, size};
      std::memcpy(&payload[t * 8], entry, 8);
    }
    for (int t = 0; t < 4; ++t) payload.insert(payload.end(), tile.GetBuffer(), tile.GetBuffer() + size);
    if (!w.WriteTileBlock(block, 512, 512, payload.data(), static_cast<uint32_t>(payload.size()), TILE_FORMAT_PNG)
             .Success())
      return false;
  }
  return w.Close().Success();
}

}  // namespace

// The file opens with one message that names it and its damaged block (not
// memory); the view draws the intact block and leaves the damaged one empty,
// without a second message.
TEST_F(DamagedTiles, ADamagedBlockOpensWithOneMessageAndTheRestIsDrawn) {
  const QString path = dir.filePath("damaged.mukb");
  ASSERT_TRUE(WriteTwoBlocks(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const qint64 chunk = 262144;
  ASSERT_TRUE(f.seek(2 * chunk + 49 + 100));  // the right block's payload
  char byte = 0;
  ASSERT_EQ(f.read(&byte, 1), 1);
  byte = static_cast<char>(byte ^ 0x5A);
  ASSERT_TRUE(f.seek(2 * chunk + 49 + 100));
  ASSERT_EQ(f.write(&byte, 1), 1);
  f.close();

  ASSERT_TRUE(Start());
  Frame()->showNormal();
  Frame()->resize(900, 700);
  ASSERT_NE(app->OpenDocumentFile(path, 0), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  const QString& text = messages[0];
  EXPECT_TRUE(text.contains(path)) << text.toStdString();
  EXPECT_TRUE(text.contains("tile block 1 of level 0: its digest does not match its contents")) << text.toStdString();
  EXPECT_FALSE(text.contains("emory")) << text.toStdString();

  CRoamView* view = ActiveView();
  ASSERT_NE(view, nullptr);
  view->GetParentFrame()->resize(view->GetParentFrame()->size() - view->size() + QSize(256, 128));
  ASSERT_TRUE(WaitForPicture(view));
  QTest::qWait(250);  // a poll after the picture: no further message
  EXPECT_EQ(messages.size(), 1u);
  const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(qRed(shown.pixel(40, 64)), 200) << "the intact block is drawn";
  EXPECT_EQ(shown.pixel(216, 64), qRgb(0, 0, 0)) << "the damaged block is empty";
}
