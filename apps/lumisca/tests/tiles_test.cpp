// Tile files with a damaged block, opened in the viewer through the tile
// translator: the intact part is drawn and the damage is told once.
// The tile library's headers come first: the cache's TBB headers use names
// that Qt defines as macros.
#include "tvq/Buffer2D.h"
#include "tvqmukb/TVQMUKB.h"

#include <QCryptographicHash>
#include <QFile>
#include <cstring>

#include "AlgorithmDoc.h"
#include "fixtures.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"

namespace {

class DamagedTiles : public AppFixture {};

// The value of a cell of block `block` in band b (0 red, 1 green, 2 blue);
// a grey file's cells are grey (its red).
uint8_t BlockValue(uint64_t block, uint32_t b) {
  const uint8_t rgb[3] = {uint8_t(block % 2 ? 0 : 200), 40, uint8_t(block % 2 ? 200 : 0)};
  return rgb[b];
}
uint8_t GreyValue(uint64_t block) { return block % 2 ? 60 : 200; }

// Writes a width x height picture as PNG tiles in blocks of 512, its record
// naming `bands` bands: one grey band, or red, green and blue (and alpha).
// Even blocks are red (grey 200), the others blue (grey 60).
bool WriteBlocks(const QString& path, uint32_t width, uint32_t height, int bands = 3) {
  CTVQMUKB w;
  if (!w.Open(path.toUtf8().constData(), false, true).Success()) return false;
  TVQFileInfo info;
  info.nWidth = width;
  info.nHeight = height;
  info.dCellSizeX = 1.0;
  info.dCellSizeY = -1.0;
  info.datum = "RAW";
  info.projection = "RAW";
  info.eColorSpace = bands == 1 ? 1 : 4;
  info.eCellType = TVQ_CT_UINT8;
  const std::vector<const char*> names = bands == 1   ? std::vector<const char*>{"Grey"}
                                         : bands == 3 ? std::vector<const char*>{"Red", "Green", "Blue"}
                                                      : std::vector<const char*>{"Red", "Green", "Blue", "Alpha"};
  for (const char* d : names) info.bands.push_back(TVQBandInfo{8, false, d});
  if (!w.SetFileInfo(info).Success() || !w.SetTileBlockSize(512).Success()) return false;
  const uint32_t components = bands == 1 ? 1 : 4;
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
      if (!cells.Alloc(256, 256, TVQ_CT_UINT8, components)) return false;
      auto* p = static_cast<uint8_t*>(cells.GetPtr());
      for (size_t i = 0; i < size_t{256} * 256; ++i) {
        const uint8_t rgba[4] = {BlockValue(block, 0), BlockValue(block, 1), BlockValue(block, 2), 255};
        if (components == 1) {
          p[i] = GreyValue(block);
        } else {
          std::memcpy(p + 4 * i, rgba, 4);
        }
      }
      TVQ::CMemoryIOStream tile;
      if (!CTVQMUKB::EncodePNGFileFromBuffer(tile, cells, 0, components, 6)) return false;
      const uint32_t size = static_cast<uint32_t>(tile.Size()), count = columns * rows;
      std::vector<uint8_t> payload(size_t{count} * 8);
      for (uint32_t t = 0; t < count; ++t) {
        const uint32_t entry[2] = {count * 8 + t * size, size};
        std::memcpy(&payload[size_t{t} * 8], entry, 8);
      }
      for (uint32_t t = 0; t < count; ++t) payload.insert(payload.end(), tile.GetBuffer(), tile.GetBuffer() + size);
      if (!w.WriteTileBlock(block, bw, bh, payload.data(), static_cast<uint32_t>(payload.size()), TILE_FORMAT_PNG)
               .Success())
        return false;
    }
  }
  return w.Close().Success();
}

// The first chunk of a block in a file written as above (one header chunk
// of 262144 bytes, the block's chain starting in its own slot).
qint64 BlockChunk(uint64_t block) { return static_cast<qint64>(1 + block) * 262144; }

// Spoils a byte of a block's first chunk, so that its digest no longer
// matches.
bool SpoilBlock(const QString& path, uint64_t block) {
  QFile f(path);
  const qint64 at = BlockChunk(block) + 49 + 100;
  char byte = 0;
  if (!f.open(QIODevice::ReadWrite) || !f.seek(at) || f.read(&byte, 1) != 1) return false;
  byte = static_cast<char>(byte ^ 0x5A);
  return f.seek(at) && f.write(&byte, 1) == 1;
}

// Makes a block's first chunk carry half its payload and lead back to
// itself, under a digest that matches: a chain that loops.
bool LoopBlock(const QString& path, uint64_t block) {
  QFile f(path);
  const qint64 at = BlockChunk(block);
  if (!f.open(QIODevice::ReadWrite) || !f.seek(at)) return false;
  QByteArray chunk = f.read(262144);
  if (chunk.size() < 49) return false;
  auto get = [&](int off, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t(uint8_t(chunk[off + i])) << (8 * i);
    return v;
  };
  auto put = [&](int off, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) chunk[off + i] = char(uint8_t(v >> (8 * i)));
  };
  const uint64_t n = get(37, 4) / 2;
  if (49 + n + 16 > uint64_t(chunk.size())) return false;
  put(37, n, 4);
  put(41, block, 8);
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(chunk.constData(), qsizetype(n) + 49), QCryptographicHash::Md5);
  chunk.replace(qsizetype(n) + 49, 16, digest);
  return f.seek(at) && f.write(chunk) == chunk.size();
}

struct DamageKind {
  const char* name;
  bool (*apply)(const QString& path, uint64_t block);
  const char* what;
};
const DamageKind kDamageKinds[] = {
    {"digest", SpoilBlock, "its digest does not match its contents"},
    {"chain loops", LoopBlock, "its chunk chain loops back on itself"},
};

}  // namespace

// The file opens with one message that names it and its damaged block (not
// memory); the view draws the intact block and leaves the damaged one empty,
// without a second message: for a grey file as for an RGB or RGBA one, and
// for a spoiled block as for a chain that loops.
TEST_F(DamagedTiles, ADamagedBlockOpensWithOneMessageAndTheRestIsDrawn) {
  for (const int bands : {1, 3, 4}) {
    for (const DamageKind& damage : kDamageKinds) {
      SCOPED_TRACE(std::to_string(bands) + " bands, " + damage.name);
      // One level of two blocks; the right one is damaged.
      const QString path = dir.filePath(QString("damaged%1-%2.mukb").arg(bands).arg(&damage - kDamageKinds));
      ASSERT_TRUE(WriteBlocks(path, 1024, 512, bands));
      ASSERT_TRUE(damage.apply(path, 1));

      messages.clear();
      ASSERT_TRUE(Start());
      Frame()->showNormal();
      Frame()->resize(900, 700);
      ASSERT_NE(app->OpenDocumentFile(path, 0), nullptr) << (messages.empty() ? "" : messages[0].toStdString());
      ASSERT_EQ(messages.size(), 1u);
      const QString& text = messages[0];
      EXPECT_TRUE(text.contains(path)) << text.toStdString();
      EXPECT_TRUE(text.contains(QString("tile block 1 of level 0: ") + damage.what)) << text.toStdString();
      EXPECT_FALSE(text.contains("emory")) << text.toStdString();

      CRoamView* view = ActiveView();
      ASSERT_NE(view, nullptr);
      view->GetParentFrame()->resize(view->GetParentFrame()->size() - view->size() + QSize(256, 128));
      ASSERT_TRUE(WaitForPicture(view));
      QTest::qWait(250);  // a poll after the picture: no further message
      EXPECT_EQ(messages.size(), 1u);
      EXPECT_TRUE(view->DrawFailure().isEmpty()) << view->DrawFailure().toStdString();
      const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
      EXPECT_GT(qRed(shown.pixel(40, 64)), 100) << "the intact block is drawn";
      EXPECT_EQ(shown.pixel(216, 64), qRgb(0, 0, 0)) << "the damaged block is empty";
      Stop();
    }
  }
}

// Through the engine, at every level of a pyramid whose coarse level is one
// block and whose full level is four, one damaged block (of either level, by
// either kind of damage) leaves its cells empty while every other block
// draws its own value: in files of one, three and four bands.
TEST_F(DamagedTiles, EveryBandCountDrawsItsIntactBlocksAtEveryLevel) {
  for (const int bands : {1, 3, 4}) {
    for (const DamageKind& damage : kDamageKinds) {
      for (const uint64_t damaged : {uint64_t{0}, uint64_t{3}}) {
        SCOPED_TRACE(std::to_string(bands) + " bands, " + damage.name + ", block " + std::to_string(damaged));
        const QString path =
            dir.filePath(QString("engine%1-%2-%3.mukb").arg(bands).arg(&damage - kDamageKinds).arg(damaged));
        // Level 1 (512 x 512) is block 0, level 0 (1024 x 1024) blocks 1 to 4.
        ASSERT_TRUE(WriteBlocks(path, 1024, 1024, bands));
        ASSERT_TRUE(damage.apply(path, damaged));
        CTVQMUKB layout;
        ASSERT_TRUE(layout.Open(path.toUtf8().constData()).Success());
        ASSERT_EQ(layout.GetNumberLevels(), 2u);
        safe_free(KVH_take_warnings());
        Algorithm* alg = nullptr;
        ASSERT_EQ(MVL_create_algorithm(&alg, path.toUtf8().constData(), 0.0, 0.0), MVL_OK) << KVH_error_text();
        alg->smoothing = 0;
        for (uint32_t level = 0; level < layout.GetNumberLevels(); ++level) {
          SCOPED_TRACE(level);
          uint32_t lw = 0, lh = 0;
          uint64_t across = 0, down = 0, first = 0;
          ASSERT_TRUE(layout.GetInfoAtLevel(level, lw, lh, across, down, first));
          // The whole image at the level's size: the engine reads that level.
          alg->output_width = static_cast<int32_t>(lw);
          alg->output_height = static_cast<int32_t>(lh);
          char err[256] = {};
          VDS* vds = vds_open_alg_rgbh(alg, err);
          ASSERT_NE(vds, nullptr) << err;
          std::vector<uint8_t> line(static_cast<size_t>(lw) * 4);
          uint8_t* ptrs[] = {line.data()};
          std::vector<int> intact(2, -1);  // the grey an intact block of each colour draws
          for (uint32_t y = 0; y < lh; ++y) {
            ASSERT_EQ(vds_read(vds, ptrs, 0, 0), MVL_OK) << KVH_error_text();
            for (uint32_t x = 0; x < lw; ++x) {
              const uint64_t block = first + (y / 512) * across + x / 512;
              const uint8_t* cell = &line[size_t{x} * 4];  // blue, green, red
              if (block == damaged) {
                for (uint32_t b = 0; b < 3; ++b) ASSERT_EQ(cell[b], 0) << x << "," << y;
              } else if (bands == 1) {
                // A grey file draws grey; the stretch is the engine's, the
                // same for every cell of one value.
                ASSERT_EQ(cell[0], cell[1]) << x << "," << y;
                ASSERT_EQ(cell[1], cell[2]) << x << "," << y;
                int& seen = intact[block % 2];
                if (seen < 0) seen = cell[0];
                ASSERT_EQ(cell[0], seen) << x << "," << y;
              } else {
                for (uint32_t b = 0; b < 3; ++b) ASSERT_EQ(cell[2 - b], BlockValue(block, b)) << x << "," << y;
              }
            }
          }
          vds_close(vds);
          if (bands == 1 && level == 0) {
            // Level 0 keeps blocks of both greys whichever block is damaged.
            ASSERT_GE(intact[0], 0);
            ASSERT_GE(intact[1], 0);
            EXPECT_GT(intact[0], intact[1]) << "grey 200 draws lighter than grey 60";
          }
        }
        kf_algorithm(alg);
        char* warnings = KVH_take_warnings();
        ASSERT_NE(warnings, nullptr);
        const std::string text = warnings;
        safe_free(warnings);
        EXPECT_NE(text.find("tile block " + std::to_string(damaged) + " of level " + (damaged == 0 ? "1" : "0") + ": " +
                            damage.what),
                  std::string::npos)
            << text;
      }
    }
  }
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
