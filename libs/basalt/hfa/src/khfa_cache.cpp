// The block cache class: levels of index blocks over the 64-bit space,
// round-robin buffers, the control record and the static helpers.
#include "khfa_cache.h"
#include "ktxt_string.h"

#include "khfa_internal.h"
#include "kmsc.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace khfa_impl;

static_assert(std::endian::native == std::endian::little, "index blocks are kept in file form");

namespace {

using ktxt::TString;

const char *kFile = "khfa_cache.cpp";
constexpr uint32_t kDefaultBlockSize = 4096;
constexpr uint32_t kDefaultBuffers = 2;
// Index levels keep up to 4 MiB of index blocks (at least two blocks, at
// most 1024), a buffer added at each miss until then: random access over
// a large cache reads each index block once instead of once per block.
constexpr size_t kIndexBufferBytes = size_t{4} << 20;
constexpr size_t kIndexBuffersMost = 1024;
constexpr int32_t kRecordSize = 32;       // the 64-bit form of the control record
constexpr int32_t kOtherRecordSize = 16;  // the 32-bit form

_kmif_Dictionary_P gDictionary{nullptr, nullptr};
_kmif_Design_P gPtr64{nullptr, nullptr};
_kmif_Design_P gNode{nullptr, nullptr};

KMIF_DESIGN *NodeDesign(KerrException &frame) {
  if (gNode.design) return gNode.design;
  if (!gPtr64.design) {
    Kerr_ErrorReport *sub = nullptr;
    kmif_DesignCreateProtected(&gDictionary, &gPtr64, KTXT_T("Khfa_Ptr64"), &sub, KMIF_ULONG | KMIF_FIXED_ARRAY,
                               KTXT_T("doubleWords"), int32_t{2}, 0);
    kerr_DeleteErrorReportEx(&sub);
    if (!gPtr64.design) frame.Throw(1355, "Protected design create failed");
  }
  Kerr_ErrorReport *sub = nullptr;
  const KMIF_DESIGN *p = gPtr64.design;
  kmif_DesignCreateProtected(&gDictionary, &gNode, KTXT_T("Khfa_CacheNode"), &sub, KMIF_NESTED, KTXT_T("blocksize"), p,
                             KMIF_NESTED, KTXT_T("blockcount"), p, KMIF_NESTED, KTXT_T("bytecount"), p, KMIF_NESTED,
                             KTXT_T("rootptr"), p, 0);
  kerr_DeleteErrorReportEx(&sub);
  if (!gNode.design) frame.Throw(1371, "Protected design create failed");
  return gNode.design;
}

// Host form of the 64-bit control record.
struct Record {
  uint64_t blockSize, blockCount, byteCount, root;
};

// Splits a node path at its last unescaped ':' into the parent path (":"
// for a child of the root, empty for a name relative to the current entry)
// and the name.
void SplitPath(const Ktxt_TChar *path, TString &parent, TString &name, KerrException &frame) {
  if (!path || !*path) frame.Throw(900, "Invalid cache node path");
  TString p(path);
  while (p.size() > 1 && p.back() == ':' && (p.size() < 2 || p[p.size() - 2] != '\\')) p.pop_back();
  size_t cut = TString::npos;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      ++i;
      continue;
    }
    if (p[i] == ':') cut = i;
  }
  TString raw = cut == TString::npos ? p : p.substr(cut + 1);
  parent = cut == TString::npos ? TString() : cut == 0 ? TString(KTXT_T(":")) : p.substr(0, cut);
  name.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    name += raw[i];
  }
  if (name.empty()) frame.Throw(903, "Invalid cache node name");
}

// The node handle may be shared with the caller's (one handle per file and
// thread): the caller's current entry is put back after the node calls.
class KeepCurrent {
 public:
  explicit KeepCurrent(Khfa_File *file) : m_file(file), m_saved(khfa_EntryPositionGet(file, nullptr)) {}
  ~KeepCurrent() {
    if (!m_saved) return;
    Kerr_ErrorReport *sub = nullptr;
    khfa_EntryPositionSet(m_file, m_saved, &sub);
    kerr_DeleteErrorReportEx(&sub);
    khfa_EntryPositionFree(&m_saved, nullptr);
  }
  KeepCurrent(const KeepCurrent &) = delete;
  KeepCurrent &operator=(const KeepCurrent &) = delete;

 private:
  Khfa_File *m_file;
  Khfa_EntryPosition *m_saved;
};

}  // namespace

BASALT_NS_BEGIN

namespace khfa {

class Cache::CacheImpl {
 public:
  struct Buffer {
    int64_t block = -1;
    int64_t position = 0;
    bool dirty = false;
    std::vector<unsigned char> data;
  };

  // A data level: opens its handles.
  CacheImpl(Khfa_File *file, bool writable) : m_writable(writable) {
    KerrException frame(kFile, "Cache::CacheImpl::CacheImpl");
    if (!file) frame.Throw(126, "Invalid HFA file pointer");
    if (!file->fileHandle || !file->dictionary || !file->fileName) frame.Throw(126, "Not an HFA File!");
    Khfa_File *own = khfa_FileOpen(file->fileName, writable ? KTXT_T("r+") : KTXT_T("r"), file->init, frame);
    frame.Check(126);
    if (!own) frame.Throw(126, "khfa_FileOpen failed");
    m_node.reset(own);
    m_space = std::make_shared<File>(own);
  }
  // An index level over the same handles.
  CacheImpl(const CacheImpl &data, int64_t blockCount, int64_t root)
      : m_space(data.m_space),
        m_root(root),
        m_blockCount(blockCount),
        m_blockSize(data.m_blockSize),
        m_writable(data.m_writable),
        m_isIndex(true) {
    m_bufferLimit = std::clamp<size_t>(kIndexBufferBytes / m_blockSize, kDefaultBuffers, kIndexBuffersMost);
    Setup(0);
  }
  ~CacheImpl() {
    if (!m_ready) return;
    try {
      if (m_writable) {
        WriteBack(true);
        if (!m_name.empty() && TopRoot()) WriteRecord();
      }
    } catch (KerrException &e) {
      e.Log();
    } catch (...) {
    }
  }

  Khfa_File *Node() const { return m_node.get(); }
  int64_t TopRoot() const { return m_index ? m_index->TopRoot() : m_root; }
  uint32_t PerIndex() const { return m_blockSize / 8; }

  // Opening constructor.
  void Open(const Ktxt_TChar *path, bool createMissing, KmifDesignT &design) {
    KerrException frame(kFile, "Cache::CacheImpl::CacheImpl");
    m_blockSize = kDefaultBlockSize;
    CopyDesign(design, frame);
    SplitPath(path, m_parent, m_name, frame);
    const Khfa_Entry *e = khfa_EntryPeek(Node(), KHFA_SEEK_PATH, path, frame);
    frame.Check(198);
    uint32_t buffers = kDefaultBuffers;
    if (e) {
      if (Node()->readOnly) m_writable = false;
      ReadRecord(e->dataSize, frame);
    } else {
      if (!createMissing || !m_writable)
        frame.Throw(133, "Cache does not exist and can't be created - cache is read-only");
      WriteRecord();
    }
    Setup(buffers);
  }

  // Creating constructor.
  void Create(const Ktxt_TChar *path, uint32_t blockSize, uint32_t buffers, int64_t blockCount, KmifDesignT &design) {
    KerrException frame(kFile, "Cache::CacheImpl::CacheImpl");
    if (Node()->readOnly) frame.Throw(187, "Can't create a cache in a read-only file");
    if (blockSize < 16) frame.Throw(187, "Block size below 16 bytes");
    if (blockCount < 0) frame.Throw(187, "Negative block count");
    CopyDesign(design, frame);
    SplitPath(path, m_parent, m_name, frame);
    m_blockSize = blockSize;
    m_blockCount = blockCount;
    const Khfa_Entry *e = khfa_EntryPeek(Node(), KHFA_SEEK_PATH, path, frame);
    frame.Check(198);
    if (e) frame.Throw(208, "Cache already exists in file");
    WriteRecord();
    Setup(buffers ? buffers : 1);
  }

  // whole: the caller overwrites every byte of a raw block, so its stored
  // bytes need not be read first.
  void GetBlock(int64_t k, bool write, void *&data, bool whole = false) {
    if (k < 0 || k >= m_blockCount) Fail("Cache::CacheImpl::GetBlock", 258, "Block number out of range");
    if (Buffer *held = Held(k)) {
      if (write) held->dirty = true;
      data = held->data.data();
      return;
    }
    size_t victim = 0;
    if (m_buffers.size() < m_bufferLimit) {
      victim = m_buffers.size();
      m_buffers.emplace_back();
    } else {
      victim = m_buffers.size() == 1 ? 0 : m_nextVictim;
      m_nextVictim = (victim + 1) % m_buffers.size();
    }
    Buffer &b = m_buffers[victim];
    if (b.dirty && b.position && m_writable) WriteBlock(b);
    Forget(b);
    b.dirty = false;
    const int64_t position = PositionOf(k, false);
    const Khfa_File *f = m_space->Handle();
    if (position < 20 || position + static_cast<int64_t>(m_blockSize) > f->endOfFile)
      Fail("Cache::CacheImpl::GetBlock", 258, "Cache block position lies outside the file");
    b.position = position;
    if (b.data.empty()) b.data.assign(m_bufferBytes, 0);
    if (m_design.get()) {
      const uint32_t unused = 0;
      m_space->HostDataRead(position, m_design, unused, b.data.data());
    } else if (!whole) {
      ReadBytes(position, m_blockSize, b.data.data());
    }
    b.block = k;
    b.dirty = write;
    if (m_isIndex) m_slots[k] = victim;
    data = b.data.data();
  }

  void Extend() {
    Grow();
    int64_t position = 0;
    m_space->AcquireSpace(m_blockSize, position);
    if (m_isIndex) {
      // An index block starts with no entries.
      std::vector<unsigned char> zeros(m_blockSize, 0);
      m_space->MIFDataWrite(position, m_blockSize, zeros.data());
    }
    SetPositionOf(m_blockCount, position);
    ++m_blockCount;
  }

  // Appends the raw blocks of bytes (whole blocks, count of them) as new
  // blocks. Their space is taken without an end mark, and blocks that land
  // one after another in the file are written in one go. The bytes in
  // hand, blocks already added keep their content when a later step fails.
  void AppendWhole(const unsigned char *bytes, uint64_t count) {
    constexpr uint64_t kRunBytes = uint64_t{1} << 26;
    int64_t runStart = 0;
    uint64_t runBlocks = 0;
    const unsigned char *runBytes = bytes;
    auto flush = [&] {
      if (runBlocks) m_space->MIFDataWrite(runStart, static_cast<uint32_t>(runBlocks * m_blockSize), runBytes);
      runBlocks = 0;
    };
    try {
      for (uint64_t k = 0; k < count; ++k) {
        if ((runBlocks + 1) * m_blockSize > kRunBytes) flush();
        Grow();
        int64_t position = 0;
        AcquireSpace64(m_space->Handle(), m_blockSize, 1, position, false);
        SetPositionOf(m_blockCount, position);
        ++m_blockCount;
        if (runBlocks && position != runStart + static_cast<int64_t>(runBlocks * m_blockSize)) flush();
        if (!runBlocks) {
          runStart = position;
          runBytes = bytes + k * m_blockSize;
        }
        ++runBlocks;
      }
      flush();
    } catch (...) {
      try {
        flush();
      } catch (...) {
      }
      throw;
    }
  }

  uint32_t Read(void *bytes, uint32_t count) {
    if (m_position >= m_byteCount) return 0;
    uint64_t left = std::min<uint64_t>(count, static_cast<uint64_t>(m_byteCount - m_position));
    auto *out = static_cast<unsigned char *>(bytes);
    uint32_t done = 0;
    while (left) {
      const uint64_t p = static_cast<uint64_t>(m_position);
      const uint64_t offset = p % m_blockSize;
      if (offset == 0 && left >= m_blockSize) {
        // Whole raw blocks lying one after another in the file are read
        // straight into the caller's bytes, in one go.
        const uint32_t run = ReadRun(static_cast<int64_t>(p / m_blockSize), left / m_blockSize, out + done);
        if (run) {
          const uint64_t bytesRead = static_cast<uint64_t>(run) * m_blockSize;
          done += static_cast<uint32_t>(bytesRead);
          left -= bytesRead;
          m_position += static_cast<int64_t>(bytesRead);
          continue;
        }
      }
      const uint64_t n = std::min<uint64_t>(m_blockSize - offset, left);
      void *data = nullptr;
      try {
        GetBlock(static_cast<int64_t>(p / m_blockSize), false, data);
      } catch (KerrException &e) {
        e.Log();
        break;
      }
      std::memcpy(out + done, static_cast<unsigned char *>(data) + offset, n);
      done += static_cast<uint32_t>(n);
      left -= n;
      m_position += static_cast<int64_t>(n);
    }
    return done;
  }

  uint32_t Write(const void *bytes, uint32_t count) {
    KerrException frame(kFile, "khfa::Cache::Write");
    if (!m_writable) frame.Throw(1, "The cache is read-only");
    const auto *in = static_cast<const unsigned char *>(bytes);
    uint32_t done = 0;
    while (done < count) {
      const uint64_t p = static_cast<uint64_t>(m_position);
      const int64_t block = static_cast<int64_t>(p / m_blockSize);
      const uint64_t offset = p % m_blockSize;
      const uint64_t n = std::min<uint64_t>(m_blockSize - offset, count - done);
      const bool whole = !m_design.get() && n == m_blockSize;
      if (whole && block == m_blockCount) {
        // New blocks written whole go straight to the file.
        const uint64_t blocks = (count - done) / m_blockSize;
        AppendWhole(in + done, blocks);
        const uint64_t bytesWritten = blocks * m_blockSize;
        done += static_cast<uint32_t>(bytesWritten);
        m_position += static_cast<int64_t>(bytesWritten);
        continue;
      }
      while (block >= m_blockCount) Extend();
      void *data = nullptr;
      GetBlock(block, true, data, whole);
      std::memcpy(static_cast<unsigned char *>(data) + offset, in + done, n);
      done += static_cast<uint32_t>(n);
      m_position += static_cast<int64_t>(n);
    }
    if (m_position >= m_byteCount) m_byteCount = m_position + 1;
    return done;
  }

  void Seek(int64_t offset, int whence) {
    KerrException frame(kFile, "khfa::Cache::Seek");
    int64_t to = 0;
    if (whence == 0) to = offset;
    else if (whence == 1) to = m_position + offset;
    else if (whence == 2) to = m_byteCount + offset - 1;
    if (to < 0) frame.Throw(1, "Seek before the start of the cache");
    const int64_t block = to / m_blockSize;
    if (block >= m_blockCount && !m_writable) frame.Throw(2, "Seek past the end of a read-only cache");
    while (block >= m_blockCount) Extend();
    void *data = nullptr;
    GetBlock(block, false, data);
    m_position = to;
  }

  // Writes the index and the dirty blocks of every level; clear drops the
  // dirty marks.
  void WriteBack(bool clear) {
    if (!m_writable) return;
    if (!m_index && m_root) {
      m_space->MIFDataWrite(m_root, m_blockSize, RootBytes().data());
    }
    for (Buffer &b : m_buffers) {
      if (!b.dirty || !b.position) continue;
      WriteBlock(b);
      if (clear) b.dirty = false;
    }
    if (m_index) m_index->WriteBack(clear);
  }

  // Every block of every level (root included), without marking anything.
  void Blocks(std::vector<int64_t> &out) {
    for (int64_t k = 0; k < m_blockCount; ++k) out.push_back(PositionOf(k, true));
    if (m_index) m_index->Blocks(out);
    else if (m_root) out.push_back(m_root);
  }
  // Nothing is written any more (the blocks are being given back).
  void Disarm() {
    m_ready = false;
    if (m_index) m_index->Disarm();
  }

  std::shared_ptr<File> Space() const { return m_space; }
  const TString &Parent() const { return m_parent; }
  const TString &Name() const { return m_name; }
  int64_t m_position = 0;
  int64_t m_byteCount = 0;
  int64_t BlockCountValue() const { return m_blockCount; }
  uint32_t BlockSizeValue() const { return m_blockSize; }
  bool Writable() const { return m_writable; }

 private:
  void CopyDesign(KmifDesignT &design, KerrException &frame) {
    if (!design.get()) return;
    m_design.reset(kmif_DesignCopy(design.get(), frame));
    frame.Check(126);
  }

  // Sizes the buffers and builds the index levels.
  void Setup(uint32_t buffers) {
    const uint32_t n = PerIndex();
    m_bufferBytes = m_blockSize;
    if (m_design.get()) m_bufferBytes = std::max<size_t>(m_bufferBytes, static_cast<size_t>(m_design.get()->hostSize));
    m_buffers.assign(buffers, Buffer{});
    if (!m_isIndex) m_bufferLimit = buffers;
    m_slots.clear();
    if (m_blockCount > static_cast<int64_t>(n)) {
      m_index = std::make_unique<CacheImpl>(*this, (m_blockCount - 1) / n + 1, m_root);
      m_capacity = static_cast<int64_t>(n) * m_index->m_blockCount;
    } else {
      m_capacity = n;
      m_rootIndex.assign(n, 0);
      if (m_root) {
        std::vector<unsigned char> raw(m_blockSize);
        ReadBytes(m_root, m_blockSize, raw.data());
        std::memcpy(m_rootIndex.data(), raw.data(), static_cast<size_t>(n) * 8);
      } else if (m_writable) {
        m_space->AcquireSpace(m_blockSize, m_root);
        m_space->MIFDataWrite(m_root, m_blockSize, RootBytes().data());
      }
    }
    m_ready = true;
  }

  // Makes room in the index for one more block: the index level grows, or
  // a level is put on top when the root is full.
  void Grow() {
    if (m_blockCount + 1 <= m_capacity) return;
    if (m_index) {
      m_index->Extend();
      m_capacity += PerIndex();
      return;
    }
    // A level on top: the old root block becomes index block 0 of a new
    // index cache, whose own root is a new block.
    WriteBack(false);
    auto up = std::make_unique<CacheImpl>(*this, 1, 0);
    up->m_rootIndex[0] = m_root;
    m_root = 0;
    m_rootIndex.clear();
    m_index = std::move(up);
    m_index->Extend();
    m_capacity = 2 * static_cast<int64_t>(PerIndex());
    WriteBack(false);
  }

  std::vector<unsigned char> RootBytes() const {
    std::vector<unsigned char> raw(m_blockSize, 0);
    std::memcpy(raw.data(), m_rootIndex.data(), m_rootIndex.size() * 8);
    return raw;
  }

  // Reads up to most whole blocks from block k on into out when they are
  // raw, not held in a buffer, inside the file and contiguous there; the
  // number read, 0 when the first one does not qualify (or on a failed
  // read, left to the block path to report).
  uint32_t ReadRun(int64_t k, uint64_t most, unsigned char *out) {
    if (m_design.get()) return 0;
    const uint64_t limit = std::min<uint64_t>(most, (uint64_t{1} << 20) / m_blockSize);
    const int64_t end = m_space->Handle()->endOfFile;
    int64_t first = 0;
    uint32_t count = 0;
    while (count < limit && k + count < m_blockCount) {
      const int64_t block = k + count;
      if (Held(block)) break;
      const int64_t position = PositionOf(block, false);
      if (position < 20 || position + static_cast<int64_t>(m_blockSize) > end) break;
      if (count == 0) first = position;
      else if (position != first + static_cast<int64_t>(count) * m_blockSize) break;
      ++count;
    }
    if (count == 0) return 0;
    try {
      ReadBytes(first, static_cast<uint64_t>(count) * m_blockSize, out);
    } catch (KerrException &) {
      return 0;
    }
    return count;
  }

  // The buffer holding block k, or null.
  Buffer *Held(int64_t k) {
    if (m_isIndex) {
      const auto it = m_slots.find(k);
      return it == m_slots.end() ? nullptr : &m_buffers[it->second];
    }
    for (Buffer &b : m_buffers)
      if (b.block == k) return &b;
    return nullptr;
  }
  // The buffer no longer holds its block.
  void Forget(Buffer &b) {
    if (b.block >= 0 && m_isIndex) m_slots.erase(b.block);
    b.block = -1;
  }

  // Reads length bytes of whole blocks at position straight into bytes,
  // past the file handle's own buffer (which would read ahead and copy
  // once more).
  void ReadBytes(int64_t position, uint64_t length, void *bytes) {
    Khfa_File *f = m_space->Handle();
    Guard guard(f);
    if (!ReadThrough(f, position, bytes, length)) Fail("khfa:File::MIFDataRead", 1036, "kfio_fread failed");
  }

  static void Fail(const char *function, long line, const char *message) {
    KerrException frame(kFile, function);
    frame.Throw(line, message);
  }

  int64_t PositionOf(int64_t k, bool quiet) {
    const int64_t n = PerIndex();
    if (!m_index) return k < static_cast<int64_t>(m_rootIndex.size()) ? m_rootIndex[k] : 0;
    void *data = nullptr;
    m_index->GetBlock(k / n, !quiet && m_index->m_writable, data);
    int64_t position = 0;
    std::memcpy(&position, static_cast<unsigned char *>(data) + 8 * (k % n), 8);
    return position;
  }

  void SetPositionOf(int64_t k, int64_t position) {
    const int64_t n = PerIndex();
    if (!m_index) {
      m_rootIndex[k] = position;
      return;
    }
    void *data = nullptr;
    m_index->GetBlock(k / n, true, data);
    std::memcpy(static_cast<unsigned char *>(data) + 8 * (k % n), &position, 8);
  }

  void WriteBlock(Buffer &b) {
    if (m_design.get()) {
      uint32_t unused = 0;
      int64_t at = b.position;
      m_space->HostDataWrite(at, m_design, unused, b.data.data());
    } else {
      m_space->MIFDataWrite(b.position, m_blockSize, b.data.data());
    }
  }

  void ReadRecord(int32_t dataSize, KerrException &frame) {
    if (dataSize == kOtherRecordSize) frame.Throw(890, "The node holds a cache of the 32-bit form");
    if (dataSize != kRecordSize) frame.Throw(890, "Cache control record has the wrong size");
    KMIF_DESIGN *design = NodeDesign(frame);
    KeepCurrent keep(Node());
    Record r{};
    khfa_ObjectRead(Node(), m_parent.empty() ? nullptr : m_parent.c_str(), m_name.c_str(), KHFA_SEEK_CHILD_NAME, &r,
                    design, frame);
    frame.Check(890);
    const int64_t end = m_space->Handle()->endOfFile;
    const uint64_t size = r.blockSize & 0xFFFFFFFFu;
    // Every block, the root index block included, lies in the file: a block
    // larger than the file is a corrupt record, not a size to allocate.
    if (size < 16 || static_cast<int64_t>(size) > end || static_cast<int64_t>(r.blockCount) < 0 ||
        r.blockCount > static_cast<uint64_t>(end) / size || static_cast<int64_t>(r.byteCount) < 0 ||
        r.byteCount > r.blockCount * size + 1 || static_cast<int64_t>(r.root) < 0 ||
        (r.root && static_cast<int64_t>(r.root + size) > end) || (r.root == 0 && r.blockCount != 0))
      frame.Throw(890, "Corrupt cache control record");
    m_blockSize = static_cast<uint32_t>(size);
    m_blockCount = static_cast<int64_t>(r.blockCount);
    m_byteCount = static_cast<int64_t>(r.byteCount);
    m_root = static_cast<int64_t>(r.root);
  }

  void WriteRecord() {
    KerrException frame(kFile, "khfa::Cache::CacheImpl::CacheNodeEntryWrite");
    Khfa_File *f = Node();
    KeepCurrent keep(f);
    const Ktxt_TChar *parent = m_parent.empty() ? nullptr : m_parent.c_str();
    if (parent) {
      const Khfa_Entry *p = khfa_EntryPeek(f, KHFA_SEEK_PATH, parent, frame);
      frame.Check(804);
      if (!p) frame.Throw(807, "Unable to create cache. Cache's parent node doesn't exist");
    }
    KMIF_DESIGN *design = kmif_DictionarySearchByName(f->dictionary, KTXT_T("Khfa_CacheNode"), frame);
    frame.Check(834);
    if (design && design->fileSize != kRecordSize)
      frame.Throw(834, "The file's Khfa_CacheNode design is the 32-bit form");
    // The record is the library's own struct: it goes through the
    // library's design, and a file that lays it out otherwise is refused.
    KMIF_DESIGN *mine = NodeDesign(frame);
    if (design && !SameRecordLayout(design, mine))
      frame.Throw(834, "The file's Khfa_CacheNode design is not the library's");
    if (!design) {
      kmif_DictionaryAddDesign(f->dictionary, mine, frame);
      frame.Check(850);
      khfa_FileFlush(f, frame);
      frame.Check(850);
    }
    design = mine;
    const Record r{m_blockSize, static_cast<uint64_t>(m_blockCount), static_cast<uint64_t>(m_byteCount),
                   static_cast<uint64_t>(TopRoot())};
    TString full = m_parent.empty() ? TString() : m_parent;
    if (!full.empty() && full != KTXT_T(":")) full += ':';
    // The name as a path component, its special characters escaped.
    for (Ktxt_TChar c : m_name) {
      if (c == ':' || c == '\\') full += '\\';
      full += c;
    }
    const Khfa_Entry *e = khfa_EntryPeek(f, KHFA_SEEK_PATH, full.c_str(), frame);
    frame.Check(812);
    if (e) {
      if (e->dataSize == kOtherRecordSize) frame.Throw(874, "The node holds a cache of the 32-bit form");
      khfa_ObjectWrite(f, full.c_str(), m_name.c_str(), KTXT_T("Khfa_CacheNode"), KHFA_WRITE_REWRITE, &r, design,
                       frame);
    } else {
      khfa_ObjectWrite(f, parent, m_name.c_str(), KTXT_T("Khfa_CacheNode"), KHFA_WRITE_LAST_CHILD, &r, design, frame);
    }
    frame.Check(874);
  }

  KhfaFile m_node;
  std::shared_ptr<File> m_space;
  TString m_parent, m_name;
  int64_t m_root = 0;
  int64_t m_blockCount = 0;
  uint32_t m_blockSize = kDefaultBlockSize;
  size_t m_nextVictim = 0;
  std::unique_ptr<CacheImpl> m_index;
  std::vector<int64_t> m_rootIndex;
  std::vector<Buffer> m_buffers;
  size_t m_bufferBytes = 0;
  size_t m_bufferLimit = 0;
  std::unordered_map<int64_t, size_t> m_slots;  // index levels: block -> buffer
  KmifDesignT m_design;
  int64_t m_capacity = 0;
  bool m_writable = false;
  bool m_isIndex = false;
  bool m_ready = false;

  friend class Cache;
};

Cache::Cache(Khfa_File *file, const Ktxt_TChar *nodePath, const CacheMode &mode, KmifDesignT &design)
    : m_impl(nullptr) {
  const bool writable = file && !file->readOnly && mode != CacheReadOnly;
  auto impl = std::make_unique<CacheImpl>(file, writable);
  impl->Open(nodePath, true, design);
  m_impl = impl.release();
}

Cache::Cache(Khfa_File *file, const Ktxt_TChar *nodePath, const uint32_t &blockSize, const uint32_t &bufferCount,
             const int64_t &blockCount, KmifDesignT &design)
    : m_impl(nullptr) {
  if (file && file->readOnly) {
    KerrException frame(kFile, "Cache::CacheImpl::CacheImpl");
    frame.Throw(187, "Can't create a cache in a read-only file");
  }
  auto impl = std::make_unique<CacheImpl>(file, true);
  impl->Create(nodePath, blockSize, bufferCount, blockCount, design);
  m_impl = impl.release();
}

Cache::~Cache() { delete m_impl; }

Cache *Cache::Create(Khfa_File *file, const Ktxt_TChar *nodePath, KmifDesignT &design) {
  const CacheMode mode = CacheReadWrite;
  return new Cache(file, nodePath, mode, design);
}

Cache *Cache::Create(Khfa_File *file, const Ktxt_TChar *nodePath, const uint32_t &blockSize,
                     const uint32_t &bufferCount, const int64_t &blockCount, KmifDesignT &design) {
  return new Cache(file, nodePath, blockSize, bufferCount, blockCount, design);
}

Cache *Cache::Open(const Ktxt_TChar *fileName, const Ktxt_TChar *nodePath, const CacheMode &mode, KmifDesignT &design) {
  KerrException frame(kFile, "khfa::Cache::Open");
  KhfaFile file(khfa_FileOpen(fileName, mode != CacheReadOnly ? KTXT_T("r+") : KTXT_T("r"), nullptr, frame));
  frame.Check(1);
  if (!file.get()) frame.Throw(1, "khfa_FileOpen failed");
  return new Cache(file.get(), nodePath, mode, design);
}

void Cache::Delete(Khfa_File *file, const Ktxt_TChar *nodePath) {
  KerrException frame(kFile, "khfa::Cache::Delete");
  const CacheMode mode = CacheReadWrite;
  KmifDesignT none;
  auto cache = std::make_unique<Cache>(file, nodePath, mode, none);
  CacheImpl *impl = cache->m_impl;
  const TString parent = impl->Parent(), name = impl->Name();
  impl->WriteBack(true);
  std::vector<int64_t> blocks;
  impl->Blocks(blocks);
  impl->Disarm();
  std::shared_ptr<File> space = impl->Space();
  const uint32_t size = impl->BlockSizeValue();
  for (int64_t at : blocks)
    if (at) space->ReleaseSpace(size, at);
  Khfa_File *node = impl->Node();
  khfa_ObjectDelete(node, parent.empty() ? nullptr : parent.c_str(), name.c_str(), KHFA_SEEK_NAME, frame);
  frame.Check(1151);
  khfa_FileFlush(node, frame);
  frame.Check(1151);
}

void Cache::GetBlock(const int64_t &k, const CacheMode &mode, void *&data) {
  m_impl->GetBlock(k, mode != CacheReadOnly, data);
}
void Cache::GetBlock(const int64_t &k, void *&data) { m_impl->GetBlock(k, m_impl->Writable(), data); }
void Cache::GetBlockReadOnly(const int64_t &k, void *&data) { m_impl->GetBlock(k, false, data); }
uint32_t Cache::Read(void *bytes, const uint32_t &count) { return m_impl->Read(bytes, count); }
uint32_t Cache::Write(const void *bytes, uint32_t count) { return m_impl->Write(bytes, count); }
void Cache::Seek(const int64_t &offset, int whence) { m_impl->Seek(offset, whence); }
void Cache::Tell(int64_t &position) { position = m_impl->m_position; }
void Cache::Extend() {
  if (!m_impl->Writable()) {
    KerrException frame(kFile, "khfa::Cache::Extend");
    frame.Throw(1, "The cache is read-only");
  }
  m_impl->Extend();
}
void Cache::Flush() { m_impl->WriteBack(true); }
void Cache::GetRoot(uint64_t &root) { root = static_cast<uint64_t>(m_impl->TopRoot()); }
void Cache::BlockCount(int64_t &count) { count = m_impl->BlockCountValue(); }
void Cache::BlockSize(uint32_t &size) { size = m_impl->BlockSizeValue(); }

}  // namespace khfa

BASALT_NS_END
