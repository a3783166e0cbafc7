// The MUKB file: header, levels, tile-block chunk chains.
//
// Layout: the header occupies the first H = ceil(header size / C) chunks of
// C bytes; chunk slot k lies at (H + k) × C. Slots 0..B-1 hold the first
// chunk of tile block k, later slots are overflow chunks handed out in order
// by the writer. A closed written file is exactly (H + B + overflow) × C
// bytes long, which the reader relies on to bound every count it reads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "mukb_internal.h"
#include "tvq/Hash.h"
#include "tvq/Memory.h"
#include "tvqmukb/TVQMUKB.h"

using TVQ::CError;
using namespace mukb;

const uint32_t CTVQMUKB::sm_ID = 0x6D756B62;
const char* const CTVQMUKB::sm_eFormatMimeTypes[6] = {"image/raw",  "image/krv", "image/jp2",
                                                      "image/jpeg", "image/png", "image/png"};
CMemCache CTVQMUKB::s_memTileCache;
// Its own byte limit, by the same rule as the encoded cache's.
CDecodedTileCache CTVQMUKB::s_decodedTileCache;
std::atomic<bool> CTVQMUKB::s_bSpawnedMemCache{false};

namespace {

// Writes header fields through the stream's typed calls and feeds the
// digest with the same little-endian bytes.
struct HeaderEmitter {
  TVQ::CIOStream* s;
  TVQMD5Context* md5;  // null for layouts without a digest
  bool ok = true;

  void Digest(const void* p, size_t n) {
    if (md5) MD5Update(md5, p, n);
  }
  void U8(uint8_t v) {
    ok = ok && s->WriteUINT8(v);
    Digest(&v, 1);
  }
  void U16(uint16_t v) {
    ok = ok && s->WriteUINT16(v);
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Digest(b, 2);
  }
  void U32(uint32_t v) {
    ok = ok && s->WriteUINT32(v);
    DigestU32(v);
  }
  void DigestU32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Digest(b, 4);
  }
  void U64(uint64_t v) {
    ok = ok && s->WriteUINT64(v);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    Digest(b, 8);
  }
  void F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    U64(u);
  }
  void Bytes(const void* p, size_t n) {
    ok = ok && s->Write(p, n);
    Digest(p, n);
  }
  // The first 16 characters of a text, padded with zero bytes.
  void Text16(const std::string& t) {
    char field[kTextField] = {};
    std::copy_n(t.data(), std::min<size_t>(t.size(), kTextField), field);
    Bytes(field, kTextField);
  }
};

std::string TextFromField(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

bool CheckedMul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool CheckedAdd(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// The fixed fields of a header, as read from its first chunk.
struct HeaderFields {
  float version = 0;
  uint16_t headerSize = 0, tileSize = 256, blockSize = 0;
  uint32_t chunkSize = 0;
  uint64_t overflow = 0;
  std::string mime = "image/krv";
  TVQFileInfo fi;
};

// Reads the header's fields, its band descriptions, its projection text and
// its digest from the chunk. False when a field is missing, the magic number
// or the version is wrong, or the fields end elsewhere than the header size
// says.
bool ReadHeaderFields(TVQ::CMemoryIOStream& chunk, uint32_t magicNumber, HeaderFields& h) {
  uint32_t magic = 0;
  uint16_t nBands = 0;
  if (!chunk.ReadUINT32(magic) || magic != magicNumber) return false;
  if (!chunk.ReadIEEE4(h.version) || !(h.version >= kV10) || !std::isfinite(h.version)) return false;
  bool ok = chunk.ReadUINT16(h.headerSize);
  if (h.version >= kV12) ok = ok && chunk.ReadUINT16(h.tileSize);
  if (h.version < kV13) h.tileSize = 256;  // the field of 1.2 files is not used
  ok = ok && chunk.ReadUINT16(h.blockSize) && chunk.ReadUINT32(h.chunkSize) && chunk.ReadUINT64(h.overflow);
  if (ok && h.version < kV11) {
    char field[kTextField];
    ok = chunk.Read(field, kTextField) == kTextField;
    h.mime = TextFromField(field, kTextField);
  }
  TVQFileInfo& fi = h.fi;
  char datum[kTextField] = {}, projection[kTextField] = {};
  ok = ok && chunk.ReadUINT32(fi.nWidth) && chunk.ReadUINT32(fi.nHeight) && chunk.ReadUINT16(nBands) &&
       chunk.ReadUINT16(fi.nCompressionRate) && chunk.ReadUINT32(fi.eCellSizeUnits) && chunk.ReadIEEE8(fi.dCellSizeX) &&
       chunk.ReadIEEE8(fi.dCellSizeY) && chunk.ReadIEEE8(fi.dOriginX) && chunk.ReadIEEE8(fi.dOriginY) &&
       chunk.Read(datum, kTextField) == kTextField && chunk.Read(projection, kTextField) == kTextField &&
       chunk.ReadIEEE8(fi.dCWRotationDegrees) && chunk.ReadUINT32(fi.eColorSpace) && chunk.ReadUINT32(fi.eCellType);
  if (!ok) return false;
  fi.datum = TextFromField(datum, kTextField);
  fi.projection = TextFromField(projection, kTextField);
  for (uint32_t b = 0; b < nBands; ++b) {
    TVQBandInfo band;
    uint8_t isSigned = 0;
    uint16_t L = 0;
    if (!chunk.ReadUINT8(band.nBits) || !chunk.ReadUINT8(isSigned) || !chunk.ReadUINT16(L)) return false;
    if (L > chunk.Size() - chunk.Tell()) return false;
    std::string text(L, '\0');
    if (chunk.Read(text.data(), L) != L) return false;
    band.bSigned = isSigned != 0;
    band.description = TextFromField(text.data(), L);
    fi.bands.push_back(std::move(band));
  }
  if (h.version >= kV13) {
    uint16_t P = 0;
    if (!chunk.ReadUINT16(P) || P > chunk.Size() - chunk.Tell()) return false;
    std::string text(P, '\0');
    if (chunk.Read(text.data(), P) != P) return false;
    fi.projection = TextFromField(text.data(), P);
  }
  if (h.version >= kV12) {
    uint8_t digest[16];
    if (chunk.Read(digest, 16) != 16) return false;  // kept, not checked
  }
  if (h.version <= kV13) {
    if (chunk.Tell() != h.headerSize) return false;
  } else if (chunk.Tell() > h.headerSize || h.headerSize > chunk.Size()) {
    return false;  // a later version's extra fields must lie inside the chunk
  }
  if (fi.bands.size() == 3) fi.bands.push_back(TVQBandInfo{8, false, "AllOpacity"});
  return true;
}

// Whether the next slot of a block's chunk chain can be read: inside the
// file (H header chunks and slots slots of C bytes, fileSize bytes in all)
// and not met before in the chain (visited, which takes it).
CError CheckChainSlot(uint64_t slot, uint64_t slots, uint64_t H, uint32_t C, uint64_t fileSize,
                      std::unordered_set<uint64_t>& visited) {
  if (slot >= slots) return CError(TVQ_ERR_INVALID_FILE, "its chunk chain points outside the file");
  if (!visited.insert(slot).second) return CError(TVQ_ERR_INVALID_FILE, "its chunk chain loops back on itself");
  uint64_t chunkEnd = 0;
  if (!CheckedAdd(H + slot, 1, chunkEnd) || !CheckedMul(chunkEnd, C, chunkEnd) || chunkEnd > fileSize)
    return CError(TVQ_ERR_INVALID_FILE, "the file ends inside it (the file is truncated)");
  return TVQ_SUCCESS;
}

// The fields in front of a tile block chunk's payload.
struct ChunkFields {
  uint64_t block = 0, next = 0;
  uint32_t length = 0, width = 0, height = 0, payload = 0;
  uint8_t sequence = 0;
  TileFormat format{};
};

// Reads a chunk's fields up to its payload; a 1.0 file's chunks name no tile
// type, the header's type (fileMime) stands for them. False when one is
// missing.
bool ReadChunkFields(TVQ::CMemoryIOStream& chunk, float version, const std::string& fileMime, ChunkFields& f) {
  f.format = CTVQMUKB::FormatFromMimeType(fileMime.c_str(), fileMime.size());
  bool ok = chunk.ReadUINT64(f.block) && chunk.ReadUINT32(f.length) && chunk.ReadUINT32(f.width) &&
            chunk.ReadUINT32(f.height);
  if (ok && version >= kV11) {
    char mime[kTextField];
    ok = chunk.Read(mime, kTextField) == kTextField;
    f.format = CTVQMUKB::FormatFromMimeType(mime, kTextField);
  }
  return ok && chunk.ReadUINT8(f.sequence) && chunk.ReadUINT32(f.payload) && chunk.ReadUINT64(f.next);
}

// Whether the digest after a chunk's payload (at payloadAt, n bytes) matches
// the chunk's bytes before it: success, an invalid-file error or, when the
// digest cannot be made, out of memory.
CError CheckChunkDigest(TVQ::CMemoryIOStream& chunk, uint64_t payloadAt, uint32_t n) {
  uint8_t digest[16];
  TVQMD5Context md5;
  if (!MD5Init(&md5)) return TVQ_ERR_OUT_OF_MEMORY;
  MD5Update(&md5, chunk.GetBuffer(), payloadAt + n);
  MD5Final(digest, &md5);
  if (kCheckChunkDigests && std::memcmp(digest, chunk.GetBuffer() + payloadAt + n, 16) != 0)
    return CError(TVQ_ERR_INVALID_FILE, "its digest does not match its contents");
  return TVQ_SUCCESS;
}

}  // namespace

CTVQMUKB::CTVQMUKBLevel::~CTVQMUKBLevel() = default;

CTVQMUKB::CTVQMUKB() {
  char builder[64];
  std::snprintf(builder, sizeof builder, "Ostra MUKB Builder/%s", "14.0.0.0");
  TVQSetConfig(43, builder);
  TVQInitFileInfo(&m_fileInfo);
  s_memTileCache.StartPurgeThread();  // once per process
  s_bSpawnedMemCache.store(true);
}

CTVQMUKB::~CTVQMUKB() {
  Close(m_bWrite);
  FreeViewLines();
}

const TVQFileInfo* CTVQMUKB::GetFileInfo() const { return m_bHasFileInfo ? &m_fileInfo : nullptr; }
uint32_t& CTVQMUKB::NextLine() { return TVQ::CView::NextLine(); }
void CTVQMUKB::NextLine(uint32_t line) { TVQ::CView::NextLine(line); }

// ------------------------------------------------------------------ open

CError CTVQMUKB::Open(const TVQ::CString& name, bool, bool write) {
  return OpenFile(name, write ? TVQ_OPEN_WRITE | TVQ_OPEN_CREATE : TVQ_OPEN_READ);
}

CError CTVQMUKB::Open(const char* path, bool flag, bool write) {
  TVQ::CString wide;
  if (!path || !TVQ::CString::FromUTF8(path, wide))
    return CError(write ? TVQ_ERR_FILE_CREATE : TVQ_ERR_FILE_OPEN, "path is not valid UTF-8");
  return Open(wide, flag, write);
}

CError CTVQMUKB::Open(const char16_t* path, bool flag, bool write) {
  if (!path) return TVQ_ERR_INVALID_PARAMETER;
  return Open(TVQ::CString(path), flag, write);
}

CError CTVQMUKB::Open(const char16_t* path, TVQOpenMode mode) {
  if (!path) return TVQ_ERR_INVALID_PARAMETER;
  return OpenFile(TVQ::CString(path), mode);
}

CError CTVQMUKB::Open(const char* path, TVQOpenMode mode) {
  TVQ::CString wide;
  if (!path || !TVQ::CString::FromUTF8(path, wide)) return CError(TVQ_ERR_FILE_OPEN, "path is not valid UTF-8");
  return OpenFile(wide, mode);
}

CError CTVQMUKB::OpenFile(const TVQ::CString& path, TVQOpenMode mode) {
  TVQ::CMutexLock lock(m_mutex);
  Close(m_bWrite);
  m_fileName = path;
  auto stream = std::make_unique<TVQ::CFileIOStream>();
  CError err = stream->Open(static_cast<const std::u16string&>(path), mode);
  if (!err.Success()) {
    m_fileName.clear();
    if (!(mode & TVQ_OPEN_WRITE)) return CError(TVQ_ERR_FILE_OPEN, err.GetText());
    return err;
  }
  m_ownedStream = std::move(stream);
  m_pStream = m_ownedStream.get();
  m_bWrite = m_pStream->IsWrite();
  m_cacheName = m_ownedStream->GetPath() + "|" + m_ownedStream->GetIdentity();
  SetOpen(true);
  const bool readHeader = (mode & TVQ_OPEN_READ) || ((mode & TVQ_OPEN_WRITE) && !(mode & TVQ_OPEN_CREATE));
  if (readHeader) {
    m_pStream->Seek(0);
    err = ReadHeader();
    if (!err.Success()) {
      m_bWrite = false;  // never rewrite the header of a file we could not read
      Close(false);
      return err;
    }
  }
  return TVQ_SUCCESS;
}

CError CTVQMUKB::Open(TVQ::CIOStream* stream, bool) {
  static std::atomic<uint64_t> s_streamSerial{0};
  TVQ::CMutexLock lock(m_mutex);
  Close(m_bWrite);
  if (!stream || !stream->IsOpen()) return TVQ_ERR_INVALID_PARAMETER;
  m_pStream = stream;
  m_bWrite = false;
  // A caller's stream has no stable identity: every open gets its own name,
  // so its tiles never mix with another stream's.
  m_cacheName = "stream#" + std::to_string(s_streamSerial.fetch_add(1) + 1);
  SetOpen(true);
  m_pStream->Seek(0);
  CError err = ReadHeader();
  if (!err.Success()) Close(false);
  return err;
}

CError CTVQMUKB::Close(bool) {
  TVQ::CMutexLock lock(m_mutex);
  CError result = TVQ_SUCCESS;
  if (m_bWrite && m_pStream) {
    result = WriteHeader();
    if (result.Success()) {
      // Give every slot storage: the reader checks the length.
      uint64_t slots = 0, bytes = 0;
      if (!CheckedAdd(HeaderChunks(), m_nTileBlocks, slots) || !CheckedAdd(slots, m_nOverflowChunks, slots) ||
          !CheckedMul(slots, m_nChunkSize, bytes)) {
        result = TVQ_ERR_INVALID_PARAMETER;
      } else if (m_pStream->Size() < bytes) {
        if (!m_pStream->Seek(static_cast<int64_t>(bytes - 1)) || !m_pStream->WriteUINT8(0))
          result = m_pStream->GetLastError().Success() ? CError(TVQ_ERR_FILE_WRITE) : m_pStream->GetLastError();
      }
    }
    m_bWrite = false;
  }
  if (m_ownedStream) {
    if (result.Success()) {
      CError closed = m_ownedStream->Close();
      if (!closed.Success()) result = closed;
    } else {
      m_ownedStream->Discard();  // a file being created never appears half-written
    }
    m_ownedStream.reset();
  }
  m_pStream = nullptr;
  m_fileName.clear();
  m_cacheName.clear();
  m_nHeaderSize = 0;
  m_nTileBlockSize = 512;
  m_nTileBlocks = 0;
  m_nChunkSize = kDefaultChunkSize;
  m_nOverflowChunks = 0;
  m_nWrittenHeaderChunks = 0;
  m_bWroteBlock = false;
  m_mimeType = "image/krv";
  TVQFreeFileInfo(&m_fileInfo);
  m_bHasFileInfo = false;
  m_levels.clear();
  FreeViewLines();
  m_viewDamage.clear();
  m_viewSourceX = std::vector<uint32_t>();
  m_viewSourceY = std::vector<uint32_t>();
  m_viewSegments = std::vector<ViewSegment>();
  TVQ::CView::Close();
  return result;
}

CError CTVQMUKB::SetFileInfoInternal(const TVQFileInfo& info) {
  TVQ::CMutexLock lock(m_mutex);
  TVQCopyFileInfo(&m_fileInfo, &info);
  m_bHasFileInfo = true;
  return BuildLevels();
}

// ------------------------------------------------------------ properties

CError CTVQMUKB::SetTileSize(uint16_t size) {
  m_nTileSize = size;
  return TVQ_SUCCESS;
}
uint16_t CTVQMUKB::GetTileSize() const { return m_nTileSize; }
uint16_t CTVQMUKB::GetTileBlockSize() const { return m_nTileBlockSize; }
uint64_t CTVQMUKB::GetTileBlocks() const { return m_nTileBlocks; }
CError CTVQMUKB::SetChunkSize(uint32_t size) {
  m_nChunkSize = size;
  return TVQ_SUCCESS;
}
uint32_t CTVQMUKB::GetChunkSize() const { return m_nChunkSize; }

CError CTVQMUKB::SetVersion(float version) {
  if (!IsValidVersion(version)) return TVQ_ERR_UNSUPPORTED_VERSION;
  TVQ::CMutexLock lock(m_mutex);
  if (version == m_fVersion) return TVQ_SUCCESS;
  m_fVersion = version;
  // The levels follow the version's rule.
  return m_bHasFileInfo ? BuildLevels() : CError(TVQ_SUCCESS);
}

std::string CTVQMUKB::GetVersionString() const {
  char text[32];
  std::snprintf(text, sizeof text, "%2.2f", static_cast<double>(m_fVersion));
  return text;
}

bool CTVQMUKB::IsValidVersion(float version) const {
  return std::find(m_supportedVersions.begin(), m_supportedVersions.end(), version) != m_supportedVersions.end();
}

bool CTVQMUKB::FlushFileBuffers() { return m_pStream && m_pStream->FlushFileBuffers(); }

bool CTVQMUKB::GetInfoAtLevel(uint32_t level, uint32_t& width, uint32_t& height, uint64_t& blocksAcross,
                              uint64_t& blocksDown, uint64_t& firstBlock) const {
  if (level >= m_levels.size() || m_levels[level]->m_nLevel != level) return false;
  const CTVQMUKBLevel& l = *m_levels[level];
  width = l.m_nWidth;
  height = l.m_nHeight;
  blocksAcross = l.m_nBlocksAcross;
  blocksDown = l.m_nBlocksDown;
  firstBlock = l.m_nFirstBlock;
  return true;
}

const char* CTVQMUKB::GetMimeType(TileFormat format) {
  return format <= TILE_FORMAT_PNG8 ? sm_eFormatMimeTypes[format] : sm_eFormatMimeTypes[TILE_FORMAT_KRV];
}

TileFormat CTVQMUKB::FormatFromMimeType(const char* text, size_t maxLength) {
  const std::string t = TextFromField(text, maxLength);
  for (uint32_t f = TILE_FORMAT_RAW; f <= TILE_FORMAT_PNG; ++f)
    if (strcasecmp(t.c_str(), sm_eFormatMimeTypes[f]) == 0) return static_cast<TileFormat>(f);
  return TILE_FORMAT_KRV;
}

// ---------------------------------------------------------------- levels

CError CTVQMUKB::SetTileBlockSize(uint16_t size) {
  TVQ::CMutexLock lock(m_mutex);
  m_nTileBlockSize = size;
  return BuildLevels();
}

CError CTVQMUKB::BuildLevels() {
  m_levels.clear();
  m_nTileBlocks = 0;
  if (!m_bHasFileInfo) return TVQ_SUCCESS;
  const uint64_t S = m_nTileBlockSize, T = m_nTileSize;
  if (S == 0 || T == 0) return CError(TVQ_ERR_INVALID_PARAMETER, "tile and tile-block size must not be 0");
  const uint64_t W = m_fileInfo.nWidth, H = m_fileInfo.nHeight;
  const uint64_t smaller = std::min(W, H);
  uint32_t count = 0;
  if (m_fVersion >= kV13) {
    while (count < 64 && std::ldexp(static_cast<double>(smaller), -static_cast<int>(count)) > static_cast<double>(T))
      ++count;
  } else if (m_fVersion >= kV12) {
    while (count < 64 && (smaller >> count) > T) ++count;
  } else {
    while (count < 64 && (smaller >> count) > S) ++count;
    count = std::max<uint32_t>(count, 1);
  }
  uint64_t total = 0;
  for (uint32_t L = 0; L < count; ++L) {
    auto level = std::make_unique<CTVQMUKBLevel>();
    level->m_nLevel = static_cast<uint8_t>(L);
    level->m_pOwner = this;
    const uint64_t scale = uint64_t{1} << L;
    level->m_nWidth = static_cast<uint32_t>((W + scale - 1) >> L);
    level->m_nHeight = static_cast<uint32_t>((H + scale - 1) >> L);
    const uint64_t span = S << L;
    level->m_nBlocksAcross = (W + span - 1) / span;
    level->m_nBlocksDown = (H + span - 1) / span;
    uint64_t blocks = 0;
    if (!CheckedMul(level->m_nBlocksAcross, level->m_nBlocksDown, blocks) || !CheckedAdd(total, blocks, total)) {
      m_levels.clear();
      return CError(TVQ_ERR_INVALID_PARAMETER, "tile-block count does not fit 64 bits");
    }
    m_levels.push_back(std::move(level));
  }
  // Number the blocks from the coarsest level down.
  uint64_t first = 0;
  for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) {
    (*it)->m_nFirstBlock = first;
    first += (*it)->m_nBlocksAcross * (*it)->m_nBlocksDown;
  }
  m_nTileBlocks = total;
  return TVQ_SUCCESS;
}

void CTVQMUKB::ValidateCoords(uint32_t& level, uint64_t& x, uint64_t& y) {
  if (m_levels.empty()) {
    level = 0;
    return;
  }
  level = std::min<uint32_t>(level, static_cast<uint32_t>(m_levels.size() - 1));
  const CTVQMUKBLevel& l = *m_levels[level];
  if (l.m_nBlocksAcross) x = std::min(x, l.m_nBlocksAcross - 1);
  if (l.m_nBlocksDown) y = std::min(y, l.m_nBlocksDown - 1);
}

uint64_t CTVQMUKB::GetTileBlockFromCoords(uint32_t level, uint64_t x, uint64_t y) {
  ValidateCoords(level, x, y);
  if (m_levels.empty() || m_nTileBlocks == 0) return 0;
  const CTVQMUKBLevel& l = *m_levels[level];
  return std::min(l.m_nFirstBlock + y * l.m_nBlocksAcross + x, m_nTileBlocks - 1);
}

// ---------------------------------------------------------------- header

uint32_t CTVQMUKB::ChunkOverhead() const { return m_fVersion < kV11 ? kChunkOverheadV10 : kChunkOverhead; }

uint32_t CTVQMUKB::ComputeHeaderSize() const {
  uint64_t size = 122;
  if (m_fVersion < kV12) size -= 2;           // no tile-size field
  if (m_fVersion < kV11) size += kTextField;  // file-wide MIME text
  for (const auto& b : m_fileInfo.bands) size += 4 + b.description.size() + 1;
  if (m_fVersion >= kV13) size += 2 + m_fileInfo.projection.size() + 1;
  if (m_fVersion >= kV12) size += 16;
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

uint64_t CTVQMUKB::HeaderChunks() const {
  const uint64_t hs = m_nHeaderSize ? m_nHeaderSize : ComputeHeaderSize();
  return m_nChunkSize ? (hs + m_nChunkSize - 1) / m_nChunkSize : 0;
}

CError CTVQMUKB::WriteHeader() {
  TVQ::CMutexLock lock(m_mutex);
  if (!IsValidVersion(m_fVersion))
    return CError(TVQ_ERR_UNSUPPORTED_VERSION, "You are trying to write an unsupported MUKB version number.");
  if (!m_pStream || !m_pStream->IsWrite()) return TVQ_ERR_NOT_OPEN;
  const bool hasDigest = m_fVersion >= kV12;
  const bool longProjection = m_fVersion >= kV13;
  if (longProjection && m_fileInfo.projection.size() + 1 > 65534)
    return CError(TVQ_ERR_STRING_TOO_LONG,
                  "Projeciton string is too long: MUKB file format does allow for such long string.");
  // From 1.2 on a level exists only while the smaller side exceeds the
  // tile size: a smaller image would be a file without a single tile.
  if (m_fVersion >= kV12 && m_levels.empty()) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The image of %u x %u cells is too small for a version %s MUKB file: its smaller side must "
                  "exceed the tile size (%u).",
                  m_fileInfo.nWidth, m_fileInfo.nHeight, GetVersionString().c_str(), unsigned{m_nTileSize});
    return CError(TVQ_ERR_INVALID_PARAMETER, text);
  }
  if (m_fileInfo.bands.size() > UINT16_MAX) return CError(TVQ_ERR_INVALID_PARAMETER, "too many bands");
  for (const auto& b : m_fileInfo.bands)
    if (b.description.size() + 1 > UINT16_MAX) return CError(TVQ_ERR_STRING_TOO_LONG, "band description too long");
  const uint32_t headerSize = ComputeHeaderSize();
  if (headerSize > UINT16_MAX) return CError(TVQ_ERR_STRING_TOO_LONG, "header too long");
  if (m_nChunkSize == 0) return CError(TVQ_ERR_INVALID_PARAMETER, "chunk size 0");
  const uint64_t chunks = (headerSize + m_nChunkSize - 1) / m_nChunkSize;
  if (m_nWrittenHeaderChunks && chunks != m_nWrittenHeaderChunks)
    return CError(TVQ_ERR_INVALID_PARAMETER, "header size changed after tile blocks were written");

  TVQMD5Context md5;
  if (hasDigest && !MD5Init(&md5)) return TVQ_ERR_OUT_OF_MEMORY;
  HeaderEmitter e{m_pStream, hasDigest ? &md5 : nullptr};
  if (!m_pStream->Seek(0)) e.ok = false;
  e.U32(sm_ID);
  e.F32(m_fVersion);
  if (e.ok) e.ok = m_pStream->WriteUINT16(0);  // header size: filled in last, not digested here
  if (m_fVersion >= kV12) e.U16(m_nTileSize);
  e.U16(m_nTileBlockSize);
  e.U32(m_nChunkSize);
  e.U64(m_nOverflowChunks);
  if (m_fVersion < kV11) {  // file-wide MIME text, outside any digest
    char field[kTextField] = {};
    std::memcpy(field, m_mimeType.data(), std::min<size_t>(m_mimeType.size(), kTextField));
    e.ok = e.ok && m_pStream->Write(field, kTextField);
  }
  const TVQFileInfo& fi = m_fileInfo;
  e.U32(fi.nWidth);
  e.U32(fi.nHeight);
  e.U16(static_cast<uint16_t>(fi.bands.size()));
  e.U16(fi.nCompressionRate);
  e.U32(fi.eCellSizeUnits);
  e.F64(fi.dCellSizeX);
  e.F64(fi.dCellSizeY);
  e.F64(fi.dOriginX);
  e.F64(fi.dOriginY);
  e.Text16(fi.datum);
  e.Text16(fi.projection);
  e.F64(fi.dCWRotationDegrees);
  e.U32(fi.eColorSpace);
  e.U32(fi.eCellType);
  for (const auto& b : fi.bands) {
    const uint16_t L = static_cast<uint16_t>(b.description.size() + 1);
    e.U8(b.nBits);
    e.U8(b.bSigned ? 1 : 0);
    e.ok = e.ok && m_pStream->WriteUINT16(L);
    e.DigestU32(L);  // the digest takes the length as a 4-byte integer
    e.Bytes(b.description.c_str(), L);
  }
  if (longProjection) {
    const uint16_t P = static_cast<uint16_t>(fi.projection.size() + 1);
    e.ok = e.ok && m_pStream->WriteUINT16(P);
    e.DigestU32(P);
    e.Bytes(fi.projection.c_str(), P);
  }
  if (hasDigest) {
    const uint8_t hs[2] = {uint8_t(headerSize), uint8_t(headerSize >> 8)};
    MD5Update(&md5, hs, 2);
    uint8_t digest[16];
    MD5Final(digest, &md5);
    e.ok = e.ok && m_pStream->Write(digest, 16);
  }
  if (e.ok && m_pStream->Tell() != headerSize) return CError(TVQ_ERR_FILE_WRITE, "header length mismatch");
  if (e.ok)
    e.ok =
        m_pStream->Seek(8) && m_pStream->WriteUINT16(static_cast<uint16_t>(headerSize)) && m_pStream->Seek(headerSize);
  if (!e.ok) {
    CError err = m_pStream->GetLastError();
    return err.Success() ? CError(TVQ_ERR_FILE_WRITE) : err;
  }
  m_nHeaderSize = static_cast<uint16_t>(headerSize);
  return TVQ_SUCCESS;
}

CError CTVQMUKB::ReadHeader() {
  TVQ::CMutexLock lock(m_mutex);
  if (!m_pStream) return TVQ_ERR_NOT_OPEN;
  TVQFreeFileInfo(&m_fileInfo);
  m_bHasFileInfo = false;
  m_levels.clear();
  m_nTileBlocks = 0;
  CError invalid(TVQ_ERR_INVALID_FILE, "not a valid MUKB file");

  // The header is read from one chunk of the current chunk size; a file
  // shorter than that is read as far as it goes.
  if (m_nChunkSize == 0) m_nChunkSize = kDefaultChunkSize;
  TVQ::CMemoryIOStream* chunk = AllocChunkStream();
  if (!chunk) return TVQ_ERR_OUT_OF_MEMORY;
  struct Freer {
    CTVQMUKB* self;
    TVQ::CMemoryIOStream* s;
    ~Freer() { self->FreeChunkStream(s); }
  } freer{this, chunk};
  const uint64_t got = m_pStream->ReadAt(0, chunk->GetBuffer(), m_nChunkSize);
  chunk->SetLength(got);
  HeaderFields h;
  if (!ReadHeaderFields(*chunk, sm_ID, h)) return invalid;

  // Sizes that the rest of the reader divides by or allocates from.
  const uint32_t overhead = h.version < kV11 ? kChunkOverheadV10 : kChunkOverhead;
  if (h.blockSize == 0 || h.tileSize == 0 || h.chunkSize <= overhead) return invalid;

  m_fVersion = h.version;
  m_nHeaderSize = h.headerSize;
  m_nTileSize = h.tileSize;
  m_nTileBlockSize = h.blockSize;
  m_nChunkSize = h.chunkSize;
  m_nOverflowChunks = h.overflow;
  m_mimeType = h.mime;
  m_fileInfo = std::move(h.fi);
  m_bHasFileInfo = true;
  if (!BuildLevels().Success()) {
    m_bHasFileInfo = false;
    return invalid;
  }
  // Every slot the header promises must exist, except that the last one may
  // be cut short (a file truncated inside its last block: that block alone
  // fails when it is read). This bounds the block count, the overflow count
  // and the chunk size by the file's size.
  uint64_t slots = 0, bytes = 0;
  if (!CheckedAdd(HeaderChunks(), m_nTileBlocks, slots) || !CheckedAdd(slots, m_nOverflowChunks, slots) ||
      !CheckedMul(slots, m_nChunkSize, bytes) ||
      bytes - (slots > HeaderChunks() ? m_nChunkSize : 0) > m_pStream->Size()) {
    m_levels.clear();
    m_nTileBlocks = 0;
    m_bHasFileInfo = false;
    return invalid;
  }
  m_pStream->Seek(m_nHeaderSize);
  return TVQ_SUCCESS;
}

// ----------------------------------------------------------- tile blocks

CError CTVQMUKB::WriteTileBlock(uint64_t block, uint32_t width, uint32_t height, const void* data, uint32_t length,
                                TileFormat format) {
  TVQ::CMutexLock lock(m_mutex);
  if (!m_pStream || !m_bWrite) return TVQ_ERR_NOT_OPEN;
  if (block >= m_nTileBlocks) return CError(TVQ_ERR_INVALID_PARAMETER, "no such tile block");
  if (length == 0) return TVQ_SUCCESS;
  if (!data) return TVQ_ERR_INVALID_PARAMETER;
  const uint32_t overhead = ChunkOverhead();
  const uint32_t C = m_nChunkSize;
  if (C <= overhead) return CError(TVQ_ERR_INVALID_PARAMETER, "chunk size too small");
  if (m_fVersion < kV11) {
    // A 1.0 file names one tile type in its header for all of its blocks:
    // the first block written sets it, and a block of another type cannot
    // be described.
    const std::string mime = GetMimeType(format);
    if (!m_bWroteBlock) {
      m_mimeType = mime;
    } else if (strcasecmp(mime.c_str(), m_mimeType.c_str()) != 0) {
      return CError(TVQ_ERR_INVALID_PARAMETER, "A version 1.00 MUKB file holds tiles of one type: this file's are " +
                                                   m_mimeType + ", not " + mime + ".");
    }
  }
  m_bWroteBlock = true;
  if (!m_nWrittenHeaderChunks) {
    const uint32_t hs = ComputeHeaderSize();
    m_nWrittenHeaderChunks = (hs + C - 1) / C;
  }
  std::vector<uint8_t> buffer(C);
  TVQ::CMemoryIOStream out;
  out.Open(buffer.data(), C);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const char* mime = GetMimeType(format);
  char mimeField[kTextField] = {};
  std::copy_n(mime, std::min<size_t>(std::strlen(mime), kTextField), mimeField);
  uint64_t remaining = length, slot = block;
  uint8_t sequence = 0;
  while (remaining > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, C - overhead));
    uint64_t next = kEndOfChain;
    if (remaining > n) next = m_nTileBlocks + m_nOverflowChunks++;
    out.Seek(0);
    bool ok = out.WriteUINT64(block) && out.WriteUINT32(length) && out.WriteUINT32(width) && out.WriteUINT32(height);
    if (m_fVersion >= kV11) ok = ok && out.Write(mimeField, kTextField);
    ok = ok && out.WriteUINT8(sequence) && out.WriteUINT32(n) && out.WriteUINT64(next) &&
         out.Write(bytes + (length - remaining), n);
    const uint64_t body = out.Tell();
    uint8_t digest[16];
    TVQMD5Context md5;
    if (!ok || !MD5Init(&md5)) return TVQ_ERR_OUT_OF_MEMORY;
    MD5Update(&md5, buffer.data(), body);
    MD5Final(digest, &md5);
    out.Write(digest, 16);
    uint64_t offset = 0;
    if (!CheckedMul(m_nWrittenHeaderChunks + slot, C, offset) || offset > INT64_MAX)
      return CError(TVQ_ERR_FILE_SEEK, "chunk offset out of range");
    if (!m_pStream->Seek(static_cast<int64_t>(offset)) || !m_pStream->Write(buffer.data(), body + 16)) {
      CError err = m_pStream->GetLastError();
      return err.Success() ? CError(TVQ_ERR_FILE_WRITE) : err;
    }
    remaining -= n;
    ++sequence;
    slot = next;
  }
  return TVQ_SUCCESS;
}

TVQ::CMemoryIOStream* CTVQMUKB::AllocChunkStream() {
  const size_t align = 65536;
  const size_t size = (static_cast<size_t>(m_nChunkSize) + align - 1) / align * align;
  void* buffer = std::aligned_alloc(align, size);
  if (!buffer) return nullptr;
  auto* stream = new (std::nothrow) TVQ::CMemoryIOStream;
  if (!stream) {
    std::free(buffer);
    return nullptr;
  }
  stream->Open(buffer, m_nChunkSize, /*owns=*/true);  // freed with TVQFree (free) at Close
  return stream;
}

void CTVQMUKB::FreeChunkStream(TVQ::CMemoryIOStream* stream) {
  if (!stream) return;
  stream->Close();
  delete stream;
}

CError CTVQMUKB::ReadChunk(TVQ::CMemoryIOStream* stream, uint64_t slot) {
  if (!m_pStream) return TVQ_ERR_NOT_OPEN;
  uint64_t offset = 0;
  if (!CheckedMul(slot, m_nChunkSize, offset)) return TVQ_ERR_FILE_SEEK;
  stream->SetLength(m_nChunkSize);
  if (m_pStream->ReadAt(offset, stream->GetBuffer(), m_nChunkSize) != m_nChunkSize)
    return CError(TVQ_ERR_FILE_READ, "short read of a chunk");
  stream->Seek(0);
  return TVQ_SUCCESS;
}

CError CTVQMUKB::ReadTileBlock(uint64_t block, uint8_t*& data, uint32_t& length, uint32_t& width, uint32_t& height,
                               TileFormat& format, uint32_t capacity) {
  if (!m_pStream) return TVQ_ERR_NOT_OPEN;
  // What is wrong with a damaged block, in words a reader of the message
  // can act on.
  auto damaged = [](const char* what) { return CError(TVQ_ERR_INVALID_FILE, what); };
  if (block >= m_nTileBlocks) return CError(TVQ_ERR_INVALID_PARAMETER, "no such tile block");
  const uint32_t C = m_nChunkSize;
  const uint32_t overhead = ChunkOverhead();
  const uint64_t H = HeaderChunks();
  const uint64_t slots = m_nTileBlocks + m_nOverflowChunks;  // checked against the file at open
  TVQ::CMemoryIOStream* chunk = AllocChunkStream();
  if (!chunk) return TVQ_ERR_OUT_OF_MEMORY;
  uint8_t* const callerBuffer = data;
  uint8_t* out = callerBuffer;
  CError result = TVQ_SUCCESS;
  uint64_t slot = block, offset = 0, links = 0;
  uint32_t total = 0;
  uint8_t sequence = 0;
  std::unordered_set<uint64_t> visited;  // slots of this chain so far
  for (;;) {
    result = CheckChainSlot(slot, slots, H, C, m_pStream->Size(), visited);
    if (!result.Success()) break;
    ++links;
    result = ReadChunk(chunk, H + slot);
    if (!result.Success()) break;
    ChunkFields f;
    const bool ok = ReadChunkFields(*chunk, m_fVersion, m_mimeType, f);
    // A slot never written holds zero bytes only (block 0's number included).
    const uint8_t* raw = chunk->GetBuffer();
    const bool emptySlot = std::all_of(raw, raw + overhead, [](uint8_t b) { return b == 0; });
    if (!ok || f.block != block || emptySlot) {
      // A block that was never written leaves its slot empty.
      result = links == 1 ? damaged("it is missing (its slot holds no chunk of this block)")
                          : damaged("its chunk chain leads into another block");
      break;
    }
    if (f.sequence != sequence) {
      result = damaged("its chunks are out of order");
      break;
    }
    if (links == 1) {
      // The payload cannot be longer than the chain's slots can carry.
      if (static_cast<unsigned __int128>(f.length) > static_cast<unsigned __int128>(slots) * (C - overhead)) {
        result = damaged("its length is larger than the file");
        break;
      }
      total = f.length;
      length = f.length;
      width = f.width;
      height = f.height;
      format = f.format;
      if (!callerBuffer && total > 0) {
        out = static_cast<uint8_t*>(TVQMalloc(total));
        if (!out) {
          result = TVQ_ERR_OUT_OF_MEMORY;
          break;
        }
      } else if (callerBuffer && capacity < total) {
        result = CError(TVQ_ERR_INVALID_PARAMETER, "buffer too small for the tile block");
        break;
      }
    } else if (f.length != total || f.width != width || f.height != height) {
      result = damaged("its chunks disagree about its size");
      break;
    }
    const uint32_t n = f.payload;
    if (n > C - overhead || n > total - offset) {
      result = damaged("a chunk holds more than the block's length");
      break;
    }
    const uint64_t payloadAt = chunk->Tell();
    if (n) std::memcpy(out + offset, chunk->GetBuffer() + payloadAt, n);
    result = CheckChunkDigest(*chunk, payloadAt, n);
    if (!result.Success()) break;
    offset += n;
    if (offset == total) break;
    if (f.next == kEndOfChain || n == 0) {
      result = damaged("its chunk chain ends before its length is reached");
      break;
    }
    ++sequence;
    slot = f.next;
  }
  FreeChunkStream(chunk);
  if (!result.Success()) {
    if (out != callerBuffer) TVQFree(out);
    data = callerBuffer;
    return result;
  }
  data = out;
  return TVQ_SUCCESS;
}
