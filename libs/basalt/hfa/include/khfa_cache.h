// The block cache class: a growable byte stream stored as fixed-size blocks
// of the 64-bit space (khfa_space64.h), found through a multi-level index of
// 64-bit block positions, with a few blocks held in memory.
//
// The control record lives in one node of the container, type
// "Khfa_CacheNode", 32 bytes: block size, block count, byte count and the
// root index block's position, each as two little-endian 32-bit words, low
// word first. A node whose record has 16 bytes holds the 32-bit cache form
// and is refused, and so is creating a cache in a file whose dictionary
// describes "Khfa_CacheNode" in the 32-bit form.
//
// An index block holds block size / 8 positions. A cache of at most that
// many blocks has one index block (the root); a larger one keeps its index
// in a cache of index blocks built by the same rule. Blocks are plain bytes
// or records converted by a design. The byte count is 0 when empty and
// becomes position + 1 after a write that ends at or beyond it.
//
// Every member raises its failure as a KerrException. The control record
// is written at creation and when the cache is destroyed.
#ifndef BASALT_KHFA_CACHE_H
#define BASALT_KHFA_CACHE_H

#include "khfa_space64.h"

BASALT_NS_BEGIN

namespace khfa {

enum CacheMode { CacheReadOnly = 0, CacheReadWrite = 1 };

class BASALT_API Cache {
 public:
  // Opens the cache at nodePath; a missing node is created (block size
  // 4096, 2 buffers) with mode CacheReadWrite and refused with
  // CacheReadOnly. A read-only file opens read-only.
  Cache(Khfa_File *file, const Ktxt_TChar *nodePath, const CacheMode &mode, KmifDesignT &design);
  // Creates a new cache (the node must not exist; the parent must).
  Cache(Khfa_File *file, const Ktxt_TChar *nodePath, const uint32_t &blockSize, const uint32_t &bufferCount,
        const int64_t &blockCount, KmifDesignT &design);
  // Writes back (when writable) and closes.
  virtual ~Cache();
  Cache(const Cache &) = delete;
  Cache &operator=(const Cache &) = delete;

  static Cache *Create(Khfa_File *file, const Ktxt_TChar *nodePath, KmifDesignT &design);
  static Cache *Create(Khfa_File *file, const Ktxt_TChar *nodePath, const uint32_t &blockSize,
                       const uint32_t &bufferCount, const int64_t &blockCount, KmifDesignT &design);
  static Cache *Open(const Ktxt_TChar *fileName, const Ktxt_TChar *nodePath, const CacheMode &mode,
                     KmifDesignT &design);
  // Returns every block of the cache (index blocks and root included) to
  // the 64-bit space and deletes its node.
  static void Delete(Khfa_File *file, const Ktxt_TChar *nodePath);

  // The buffer holding block k (k below the block count); mode
  // CacheReadWrite marks it to be written back.
  void GetBlock(const int64_t &k, const CacheMode &mode, void *&data);
  void GetBlock(const int64_t &k, void *&data);
  void GetBlockReadOnly(const int64_t &k, void *&data);
  // Bytes read (cut at the byte count) or written at the current position.
  uint32_t Read(void *bytes, const uint32_t &count);
  uint32_t Write(const void *bytes, uint32_t count);
  // whence 0 from the start, 1 from the current position, 2 from the end
  // (byte count - 1); any other value goes to 0.
  void Seek(const int64_t &offset, int whence);
  void Tell(int64_t &position);
  void Extend();
  void Flush();
  void GetRoot(uint64_t &root);
  void BlockCount(int64_t &count);
  void BlockSize(uint32_t &size);
  // Does nothing.
  void Shrink();

  class CacheImpl;

 private:
  CacheImpl *m_impl;
};

}  // namespace khfa

BASALT_NS_END

#endif
