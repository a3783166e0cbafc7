// CTVQMUKB: reads and writes MUKB tile files and delivers views of them line
// by line, as an imaging SDK view.
//
// A MUKB file is a pyramid of an image cut into tile blocks; each block is a
// chain of fixed-size chunks carrying an MD5 digest. Reading a view picks a
// pyramid level, fetches the tiles it needs from the process-wide tile cache
// or from the file (one block read fills the cache with all of the block's
// tiles), decodes JPEG and PNG tiles and resamples them into the view's
// lines. The writing side (header, tile blocks, tile encoders) serves a tile
// builder.
//
// A damaged tile block (missing, a digest that does not match, a chunk chain
// that loops or leaves the file, a file cut short inside it) fails only the
// tiles it holds: a view leaves them empty and lists the block in
// GetViewDamage. A file cut short inside its last chunk still opens.
//
// Every field of a file is outside input: the reader bounds each length,
// count, offset and chain link against the chunk size, the file size and the
// number of chunk slots, and answers TVQ_ERR_INVALID_FILE (87) for a file
// that breaks them.
//
// Thread use: one object is driven by one thread at a time for Open, Close,
// header and block writing, SetTileBlockSize and views (they take the
// object's recursive mutex); GetTile and ReadTileBlock may run on several
// threads at once on a file open for reading.
#ifndef TVQMUKB_TVQMUKB_H
#define TVQMUKB_TVQMUKB_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tvq/Buffer2D.h"
#include "tvq/Error.h"
#include "tvq/FileInfo.h"
#include "tvq/IOStream.h"
#include "tvq/Sync.h"
#include "tvq/View.h"
#include "tvqmukb/DecodedTileCache.h"
#include "tvqmukb/MemCache.h"
#include "tvqmukb/TileFormat.h"
#include "tvqmukb_export.h"

class TVQMUKB_API CTVQMUKB : public TVQ::CView {
 public:
  // One pyramid level: L = 0 is full resolution.
  class TVQMUKB_API CTVQMUKBLevel {
   public:
    virtual ~CTVQMUKBLevel();
    uint8_t m_nLevel = 0;
    CTVQMUKB* m_pOwner = nullptr;
    uint32_t m_nWidth = 0;         // ceil(W / 2^L)
    uint32_t m_nHeight = 0;        // ceil(H / 2^L)
    uint64_t m_nBlocksAcross = 0;  // ceil(W / (2^L × S))
    uint64_t m_nBlocksDown = 0;    // ceil(H / (2^L × S))
    uint64_t m_nFirstBlock = 0;    // blocks of the coarser levels come first
  };
  using LevelList = std::vector<std::unique_ptr<CTVQMUKBLevel>>;

  // A tile block that a view could not use: its tiles are left empty
  // (all four bytes 0, so transparent) and the rest of the view is drawn.
  struct BlockDamage {
    uint32_t level = 0;
    uint64_t block = 0;
    std::string what;  // what is wrong, e.g. "its digest does not match its contents"
  };

  CTVQMUKB();
  // Closes the file (writing its header when it was open for writing).
  ~CTVQMUKB() override;
  // Not copyable: the object owns its stream and its view buffers.
  CTVQMUKB(const CTVQMUKB&) = delete;
  CTVQMUKB& operator=(const CTVQMUKB&) = delete;

  // ---- SDK view operations
  // Opens a file by SDK string (UTF-16). flag is ignored. write true creates
  // the file (its header is written at Close); false opens it for reading
  // and reads the header. TVQ_ERR_FILE_OPEN when a file cannot be opened for
  // reading; the stream's error when it cannot be created; header errors
  // (87) when it is not a valid MUKB file (the object is then closed).
  TVQ::CError Open(const TVQ::CString& name, bool flag = false, bool write = false) override;
  // The same with an 8-bit (UTF-8) path.
  TVQ::CError Open(const char* path, bool flag = false, bool write = false) override;
  // Writes the header and sets the file's length when it was open for
  // writing, then resets the object. Returns the first failure of those
  // steps (a file being created is then not left under its name).
  TVQ::CError Close(bool flag = false) override;
  // The file's record; null when nothing is open and none was set.
  const TVQFileInfo* GetFileInfo() const override;
  uint32_t& NextLine() override;
  void NextLine(uint32_t line) override;

  // Band 3 of a view is the opacity of the decoded cells (0 where no tile
  // was decoded, as in a damaged block; 255 in an opaque tile).
  static constexpr uint32_t kViewOpacityBand = 3;
  // Sets a view as the SDK base does (open, at least one band, band numbers
  // below the file's band count, the window inside the image, an output of
  // at least 1x1), except that band 3, the view's opacity, may be asked for
  // whatever the file's band count: a one-band file's view marks the cells
  // of its damaged blocks as a three- or four-band file's does.
  TVQ::CError SetView(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn, uint32_t firstRow,
                      uint32_t lastColumn, uint32_t lastRow, uint32_t outWidth, uint32_t outHeight,
                      double worldTLX = 0.0, double worldTLY = 0.0, double worldBRX = 0.0, double worldBRY = 0.0,
                      bool flag = false);

  // ---- operations of this class
  // Reads from a caller's stream (borrowed; it must outlive the open).
  virtual TVQ::CError Open(TVQ::CIOStream* stream, bool flag = false);
  // Wide path; as the SDK-string form.
  virtual TVQ::CError Open(const char16_t* path, bool flag, bool write);
  // Wide path with stream mode flags: the write flag follows the stream;
  // the header is read when READ is set, or WRITE without CREATE (update).
  virtual TVQ::CError Open(const char16_t* path, TVQOpenMode mode);
  TVQ::CError Open(const char* path, TVQOpenMode mode);

  virtual TVQ::CError SetTileSize(uint16_t size);
  virtual uint16_t GetTileSize() const;
  // Stores the size and rebuilds the levels from the file record by the
  // version's rule. TVQ_ERR_INVALID_PARAMETER for 0 or a block count that
  // does not fit 64 bits.
  virtual TVQ::CError SetTileBlockSize(uint16_t size);
  virtual uint16_t GetTileBlockSize() const;
  virtual uint64_t GetTileBlocks() const;
  virtual TVQ::CError SetChunkSize(uint32_t size);
  virtual uint32_t GetChunkSize() const;

  virtual TVQ::CError WriteHeader();
  virtual TVQ::CError ReadHeader();
  // Stores a block's payload as a chain of chunks starting in slot `block`.
  // A block of length 0 is not written.
  virtual TVQ::CError WriteTileBlock(uint64_t block, uint32_t width, uint32_t height, const void* data, uint32_t length,
                                     TileFormat format);
  // Reads a block's payload. With data null on entry the payload comes back
  // in a new TVQMalloc block that the caller frees with TVQFree; otherwise
  // data must hold capacity bytes. On failure an allocation of this call is
  // freed and data is left as it was passed.
  virtual TVQ::CError ReadTileBlock(uint64_t block, uint8_t*& data, uint32_t& length, uint32_t& width, uint32_t& height,
                                    TileFormat& format, uint32_t capacity = 0);
  // Delivers the encoded tile (tx, ty) of a level from the cache or, unless
  // cacheOnly, from the file (caching every tile of its block). data is a
  // new TVQMalloc block the caller frees with TVQFree. False when the tile
  // is not available.
  virtual bool GetTile(uint32_t level, uint32_t tx, uint32_t ty, uint8_t*& data, uint32_t& length, TileFormat& format,
                       bool cacheOnly);
  // The same, saying why a tile is not delivered (why.GetText()).
  bool GetTile(uint32_t level, uint32_t tx, uint32_t ty, uint8_t*& data, uint32_t& length, TileFormat& format,
               bool cacheOnly, TVQ::CError& why);
  // Decodes a block that holds one whole wavelet or JPEG 2000 image into
  // three interleaved signed 16-bit bands. This build has no such codec:
  // after the block is read it answers TVQ_ERR_UNSUPPORTED and leaves buffer
  // null. Failures to read the block are returned as such.
  virtual TVQ::CError ReadAndDecompressTileBlock(uint64_t block, int16_t*& buffer, uint32_t& width, uint32_t& height,
                                                 bool flag);
  // Block number of block (x, y) of a level after ValidateCoords; never above
  // the block count − 1 (0 when there are no blocks).
  virtual uint64_t GetTileBlockFromCoords(uint32_t level, uint64_t x, uint64_t y);
  // Clamps the level to the last level (0 when there are none) and x, y to
  // that level's last block column and row.
  virtual void ValidateCoords(uint32_t& level, uint64_t& x, uint64_t& y);

  // The blocks of the last view that could not be read or decoded, one
  // entry per block in the order met; empty when the view is whole.
  const std::vector<BlockDamage>& GetViewDamage() const { return m_viewDamage; }
  // One line naming every damaged block of the last view, e.g. "tile block 5
  // of level 1: its digest does not match its contents"; empty when none.
  std::string GetViewDamageText() const;

  uint32_t GetNumberLevels() const { return static_cast<uint32_t>(m_levels.size()); }
  const LevelList* GetLevelsPtr() const { return &m_levels; }
  const TVQ::CString& GetFilename() const { return m_fileName; }
  bool IsWrite() const { return m_bWrite; }
  float GetVersion() const { return m_fVersion; }
  // Selects the layout a file is written with (1.0, 1.1, 1.2 or 1.3);
  // TVQ_ERR_UNSUPPORTED_VERSION for any other.
  TVQ::CError SetVersion(float version);
  std::string GetVersionString() const;
  bool IsValidVersion(float version) const;
  bool FlushFileBuffers();
  bool GetInfoAtLevel(uint32_t level, uint32_t& width, uint32_t& height, uint64_t& blocksAcross, uint64_t& blocksDown,
                      uint64_t& firstBlock) const;
  uint16_t GetHeaderSize() const { return m_nHeaderSize; }
  uint64_t GetOverflowChunks() const { return m_nOverflowChunks; }

  void _Lock() { m_mutex.Lock(); }
  bool _TryLock() { return m_mutex.TryLock(); }
  void _UnLock() { m_mutex.UnLock(); }

  static const char* GetMimeType(TileFormat format);
  // Maps a MIME text back: entries 0 to 4 compared without regard to case;
  // anything else reads as TILE_FORMAT_KRV.
  static TileFormat FormatFromMimeType(const char* text, size_t maxLength);
  static CMemCache& Cache() { return s_memTileCache; }
  // The decoded tiles of the process, beside the encoded ones.
  static CDecodedTileCache& DecodedCache() { return s_decodedTileCache; }

  // ---- tile encoders: encode a buffer into memory and open `stream` over
  // the result (the stream owns it). False when the arguments are not
  // supported or encoding failed.
  // PNG; components 1 (grey), 2 (grey, alpha), 3 or 4 (bytes red, green,
  // blue[, alpha]); level 1-10 (else 6).
  static bool EncodePNGFileFromBuffer(TVQ::CMemoryIOStream& stream, const TVQ::SDK::CBuffer2D& buffer,
                                      uint32_t colorSpace, uint32_t components, int32_t level);
  // Palette PNG of at most 256 colours: median cut with Floyd-Steinberg
  // dithering (random start, so the bytes differ between runs).
  static bool EncodePNG8FromBuffer(TVQ::CMemoryIOStream& stream, const TVQ::SDK::CBuffer2D& buffer, uint32_t colorSpace,
                                   uint32_t components, int32_t level);
  // Baseline JPEG; colorSpace 1 grey, 2 Y/Cb/Cr in signed 16-bit cells
  // (4:2:2), 4 RGB (channels 3 or 4, stored 4:2:2); quality 1-100.
  static bool EncodeJPGFileFromBuffer(TVQ::CMemoryIOStream& stream, const TVQ::SDK::CBuffer2D& buffer,
                                      uint32_t colorSpace, uint32_t channels, int32_t quality);

  static CMemCache s_memTileCache;
  static CDecodedTileCache s_decodedTileCache;
  static std::atomic<bool> s_bSpawnedMemCache;
  static const uint32_t sm_ID;  // 0x6D756B62, "mukb" read big-endian
  static const char* const sm_eFormatMimeTypes[6];

 protected:
  TVQ::CError SetViewInternal(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn, uint32_t firstRow,
                              uint32_t lastColumn, uint32_t lastRow, uint32_t outWidth, uint32_t outHeight,
                              double worldTLX, double worldTLY, double worldBRX, double worldBRY, bool flag) override;
  TVQ::CError ReadLineBILInternal(uint32_t cellType, uint32_t nBands, void** buffers) override;
  TVQ::CError SetFileInfoInternal(const TVQFileInfo& info) override;

  // A memory stream over a new chunk-size buffer; null when memory runs out.
  virtual TVQ::CMemoryIOStream* AllocChunkStream();
  virtual void FreeChunkStream(TVQ::CMemoryIOStream* stream);
  // Reads chunk-size bytes at slot × chunk size into the stream's buffer and
  // rewinds it; the file stream's error when the read fails.
  virtual TVQ::CError ReadChunk(TVQ::CMemoryIOStream* stream, uint64_t slot);

 private:
  TVQ::CError OpenFile(const TVQ::CString& path, TVQOpenMode mode);
  TVQ::CError BuildLevels();
  uint32_t ComputeHeaderSize() const;
  uint64_t HeaderChunks() const;
  uint32_t ChunkOverhead() const;
  std::string TileKeyText(uint32_t level, uint64_t tx, uint64_t ty) const;
  // Looks a tile up in the encoded cache (the look-up that keeps the
  // cache's recency order); with data non-null copies its bytes out into a
  // new TVQMalloc block. True when the tile is there with bytes.
  bool FindEncodedTile(const TVQ::CHashKey& key, uint8_t** data, uint32_t& length, TileFormat& format);
  // Reads the tile's block and caches all of its tiles; the requested one
  // comes back as from GetTile.
  // why says what failed.
  bool ReadTileFromBlock(uint32_t level, uint32_t tx, uint32_t ty, uint8_t*& data, uint32_t& length, TileFormat& format,
                         TVQ::CError& why);
  // A tile of a view, decoded: from the decoded cache when it is there (the
  // encoded cache is looked up all the same), else fetched as GetTile does,
  // decoded and cached. Null when the tile is missing or cannot be decoded,
  // with why saying which.
  CDecodedTileCache::TilePtr ViewTile(uint32_t level, uint32_t tx, uint32_t ty, TVQ::CError& why);
  void FreeViewLines();
  // Stages of SetViewInternal. ChooseViewLevel picks the pyramid level for
  // the window and output size and stores the window in that level's cells;
  // GatherViewTiles fills m_viewTiles (rows × columns, a missing or damaged
  // tile as an empty one, damage noted); MapViewCells says where each output
  // cell and line takes its cell. The last two throw std::bad_alloc.
  uint32_t ChooseViewLevel(uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow,
                           uint32_t outWidth, uint32_t outHeight);
  void GatherViewTiles(uint32_t level, uint64_t col0, uint64_t col1, uint64_t row0, uint64_t row1);
  void MapViewCells(uint32_t outWidth, uint32_t outHeight, uint64_t col0, uint64_t row0, uint64_t mosaicWidth,
                    uint64_t mosaicHeight);

  TVQ::CIOStream* m_pStream = nullptr;
  std::unique_ptr<TVQ::CFileIOStream> m_ownedStream;
  TVQ::CMutex m_mutex;
  uint16_t m_nHeaderSize = 0;
  float m_fVersion = 1.3f;
  std::vector<float> m_supportedVersions{1.0f, 1.1f, 1.2f, 1.3f};
  uint16_t m_nTileSize = 256;
  uint16_t m_nTileBlockSize = 512;
  uint64_t m_nTileBlocks = 0;
  uint32_t m_nChunkSize = 262144;
  uint64_t m_nOverflowChunks = 0;
  uint64_t m_nWrittenHeaderChunks = 0;  // header chunks the written blocks assumed
  bool m_bWroteBlock = false;           // a tile block was written since the open
  TVQ::CString m_fileName;
  std::string m_cacheName;  // names the open file (and its identity) in cache keys
  std::string m_mimeType = "image/krv";
  TVQFileInfo m_fileInfo;
  bool m_bHasFileInfo = false;
  LevelList m_levels;
  bool m_bWrite = false;

  uint32_t m_viewLevel = 0;
  uint32_t m_levelFirstColumn = 0, m_levelLastColumn = 0;
  uint32_t m_levelFirstRow = 0, m_levelLastRow = 0;
  // The current view: its decoded tiles (rows × columns, held until the
  // next view or Close) and where each output cell and line takes its cell.
  // Line reads copy row segments of the tiles' planes into the caller's
  // lines.
  struct ViewSegment {
    uint32_t first, count;  // output cells [first, first + count)
    uint32_t tile;          // tile column within the view
    bool contiguous;        // consecutive cells from sourceX[first] on
  };
  bool m_bViewReady = false;
  uint32_t m_viewTileColumns = 0;
  std::vector<CDecodedTileCache::TilePtr> m_viewTiles;
  std::vector<uint32_t> m_viewSourceX;  // x within its tile, per output cell
  std::vector<uint32_t> m_viewSourceY;  // mosaic row, per output line
  std::vector<ViewSegment> m_viewSegments;
  std::vector<BlockDamage> m_viewDamage;
};

#endif
