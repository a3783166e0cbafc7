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

// Writes a width x height picture as PNG tiles in blocks of 512: red on
// blocks of even number, blue on the others.
bool WriteBlocks(const QString& path, uint32_t width, uint32_t height) {
  CTVQMUKB w;
  if (!w.Open(path.toUtf8().constData(), false, true).Success()) return false;
  TVQFileInfo info;
  info.nWidth = width;
  info.nHeight = height;
  info.dCellSizeX = 1.0;
  info.dCellSizeY = -1.0;
  info.datum = "RAW";
  info.projection = "RAW";
  info.eColorSpace = 4;
  info.eCellType = TVQ_CT_UINT8;
  for (const char* d : {"Red", "Green", "Blue"}) info.bands.push_back(TVQBandInfo{8, false, d});
  if (!w.SetFileInfo(info).Success() || !w.SetTileBlockSize(512).Success()) return false;
  for (uint32_t level = 0; level < w.GetNumberLevels(); ++level) {
    uint32_t lw = 0, lh = 0;
    uint64_t across = 0, down = 0, first = 0;
    if (!w.GetInfoAtLevel(level, lw, lh, across, down, first)) return false;
    for (uint64_t b = 0; b < across * down; ++b) {
      const uint64_t block = first + b;
      const uint32_t bw = std::min<uint32_t>(512, lw - static_cast<uint32_t>(b % across) * 512);
      const uint32_t bh = std::min<uint32_t>(512, lh - static_cast<uint32_t>(b / across) * 512);
      const uint32_t columns = (bw + 255) / 256, rows = (bh + 255) / 256;
      TVQ::SDK::CBuffer2D cells;
      if (!cells.Alloc(256, 256, TVQ_CT_UINT8, 4)) return false;
      auto* p = static_cast<uint8_t*>(cells.GetPtr());
      for (size_t i = 0; i < size_t{256} * 256; ++i) {
        const uint8_t rgba[4] = {uint8_t(block % 2 ? 0 : 200), 40, uint8_t(block % 2 ? 200 : 0), 255};
        std::memcpy(p + 4 * i, rgba, 4);
      }
      TVQ::CMemoryIOStream tile;
      if (!CTVQMUKB::EncodePNGFileFromBuffer(tile, cells, 0, 4, 6)) return false;
      const uint32_t size = static_cast<uint32_t>(tile.Size()), count = columns * rows;
      std::vector<uint8_t> payload(size_t{count} * 8);
      for (uint32_t t = 0; t < count; ++t) {
        const uint32_t entry[2] = {count * 8 + t * size, size};
        std::memcpy(&payload[t * 8], entry, 8);
      }
      for (uint32_t t = 0; t < count; ++t) payload.insert(payload.end(), tile.GetBuffer(), tile.GetBuffer() + size);
      if (!w.WriteTileBlock(block, bw, bh, payload.data(), static_cast<uint32_t>(payload.size()), TILE_FORMAT_PNG)
               .Success())
        return false;
    }
  }
  return w.Close().Success();
}

// Spoils a byte of a block's first chunk, so that its digest no longer
// matches.
bool SpoilBlock(const QString& path, uint64_t block) {
  QFile f(path);
  const qint64 at = static_cast<qint64>(1 + block) * 262144 + 49 + 100;
  char byte = 0;
  if (!f.open(QIODevice::ReadWrite) || !f.seek(at) || f.read(&byte, 1) != 1) return false;
  byte = static_cast<char>(byte ^ 0x5A);
  return f.seek(at) && f.write(&byte, 1) == 1;
}

}  // namespace

// The file opens with one message that names it and its damaged block (not
// memory); the view draws the intact block and leaves the damaged one empty,
// without a second message.
TEST_F(DamagedTiles, ADamagedBlockOpensWithOneMessageAndTheRestIsDrawn) {
  // One level of two blocks; the right one is damaged.
  const QString path = dir.filePath("damaged.mukb");
  ASSERT_TRUE(WriteBlocks(path, 1024, 512));
  ASSERT_TRUE(SpoilBlock(path, 1));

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

// Damage in a level that only a closer view reads is told when the view
// meets it, in the status bar, without a message box; the rest of the view
// is drawn.
TEST_F(DamagedTiles, DamageMetWhileViewingGoesToTheStatusBar) {
  // Level 1 (1024 x 512) is blocks 0 and 1, level 0 (2048 x 1024) blocks 2
  // to 9 (4 x 2); block 2, at the top left, is damaged.
  const QString path = dir.filePath("deep.mukb");
  ASSERT_TRUE(WriteBlocks(path, 2048, 1024));
  ASSERT_TRUE(SpoilBlock(path, 2));
  ASSERT_TRUE(Start());
  Frame()->showNormal();
  Frame()->resize(900, 700);
  ASSERT_NE(app->OpenDocumentFile(path, 0), nullptr);
  EXPECT_TRUE(messages.empty()) << "the coarse level the open reads is whole";
  CRoamView* view = ActiveView();
  ASSERT_NE(view, nullptr);
  view->GetParentFrame()->resize(view->GetParentFrame()->size() - view->size() + QSize(256, 64));
  ASSERT_TRUE(WaitForPicture(view));
  // Closer, onto the top left of level 0.
  CAlgorithmDoc* doc = view->GetDocument();
  DSCoord tl{}, br{};
  ASSERT_EQ(doc->GetAllDatasetsExtents(&tl, &br), 0);
  const DSCoord closeTl = tl, closeBr{tl.x + (br.x - tl.x) / 16, tl.y + (br.y - tl.y) / 16};
  view->SetRoamExtents(closeTl, closeBr);
  const QString told = "The tile file " + path + " is damaged: tile block 2 of level 0: its digest does not match";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Frame()->m_wndStatusBar.GetPaneText(0).startsWith(told); }, 10000))
      << Frame()->m_wndStatusBar.GetPaneText(0).toStdString();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(view->DrawFailure().isEmpty()) << "the view is drawn, not failed";
}
