// The pieces that the readings kept in the user's cache folder share: the
// folder, a digest of bytes, the identity of the library build that writes
// a file, and taking and writing a whole cache file.
#pragma once

#include "kprj_build.h"
#include "ktxt.h"

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace kprj_diskcache {

// A 64-bit digest of bytes, four words at a time.
uint64_t Digest(const void *data, size_t size);

// Digest of bytes that come in pieces: the same value as Digest of them
// all at once, however they are cut.
class Digester {
 public:
  Digester();
  void Add(const void *data, size_t size);
  uint64_t Result() const;

 private:
  void Stripe(const unsigned char *p);
  uint64_t m_lanes[4];
  uint64_t m_size = 0;
  unsigned char m_pending[32];  // the bytes of a stripe not yet whole
  size_t m_fill = 0;
};

// The library build this code is part of: its file's identity, or 0 when
// it cannot be told (then nothing is kept on disk).
uint64_t BuildIdentity();

// The folder of one kind of cache file: $XDG_CACHE_HOME (an absolute path),
// else ~/.cache, each with "lumisca/" and the leaf; empty when there is
// neither.
std::string Folder(const char *leaf);

// Reads the file a block at a time, handing each block to take (false from
// take stops the reading); false when the file cannot be opened or read,
// or take stopped it.
bool ReadBlocks(const Ktxt_TChar *path, const std::function<bool(const char *, size_t)> &take);
// What keys a source file without keeping its bytes: its size, the Digest
// of its bytes and whether it includes other files ('@').
struct SourceSum {
  uint64_t size = 0, digest = 0;
  bool includes = false;
};
// Reads the file block by block through a buffer of the stack; false when
// it cannot be opened or read.
bool SumOf(const Ktxt_TChar *path, SourceSum &sum);

// A cache file's bytes: the file mapped read-only (private), or, where it
// cannot be mapped, read into memory of the process's own. Words, for the
// arrays' alignment.
//
// Cache files are only ever replaced by renaming a new file over them, so
// the mapped file itself never changes under a reader that keeps it. A
// program that wrote into it or cut it short in place would change what
// the mapping shows after the checks, or make a touch of a page past the
// new end fault. Unchanged tells that before bytes kept for later are used
// again; the moment between that and the use stays open. That is accepted:
// the files lie in a folder of the user's own, made for the user only, and
// whoever can write into them in place can as well write into the
// process's memory.
class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;

  const unsigned char *data() const { return m_data; }
  size_t size() const { return m_size; }
  bool Mapped() const { return m_mapped; }
  // Whether the file is still the one taken, as it was: not written into,
  // cut or grown in place since (a read copy always is).
  bool Unchanged() const;
  // Gives the mapping's pages back to the file's cache (they are read again
  // from it when next touched), so they stay in the process's resident set
  // only while they are used. Nothing for a read copy.
  void Release() const;

 private:
  friend bool OpenWhole(const std::string &file, size_t smallest, uint64_t largest, FileBytes &bytes);
  const unsigned char *m_data = nullptr;
  size_t m_size = 0;
  bool m_mapped = false;
  int m_fd = -1;  // the mapped file, to tell whether it changed
  struct stat m_taken {};
  std::unique_ptr<uint64_t[]> m_words;  // a read copy
};

// Takes the regular file whole when its size lies in [smallest, largest];
// false when it cannot be opened, mapped or read, or is of another size.
bool OpenWhole(const std::string &file, size_t smallest, uint64_t largest, FileBytes &bytes);

// Writes bytes as the file: into a new file of its folder (made when
// missing, each folder for the user only), renamed over the old one when
// complete, so a reader sees either the whole old file or the whole new
// one. Nothing is left when any step fails; false then.
bool WriteWhole(const std::string &file, const std::string &bytes);

// What a process did with one kind of cache file: the sources parsed that
// a cache file could have served, the readings taken from cache files and
// the cache files written.
struct Counts {
  std::atomic<int64_t> parses{0}, loads{0}, writes{0};
  void Get(int64_t *p, int64_t *l, int64_t *w) const {
    if (p) *p = parses.load();
    if (l) *l = loads.load();
    if (w) *w = writes.load();
  }
};

// Makes a cache file's digests fit its bytes as they are: the body digest
// (of the bytes after the header) and the header's own (of its bytes before
// its last field, headerDigest).
template <typename Header>
void Seal(void *bytes, size_t size, uint64_t Header::*body) {
  if (!bytes || size < sizeof(Header)) return;
  auto *b = static_cast<unsigned char *>(bytes);
  Header h;
  std::memcpy(&h, b, sizeof h);
  h.*body = Digest(b + sizeof h, size - sizeof h);
  h.headerDigest = Digest(&h, offsetof(Header, headerDigest));
  std::memcpy(b, &h, sizeof h);
}

}  // namespace kprj_diskcache

// The cache files this process took whole by mapping them and by reading
// them, and whether it may map them (1, the default) or must read them (0;
// -1 leaves it as it is). Exported for the tests; not a public entry.
extern "C" KPRJ_API void kprj_CacheFilesTaken(int mapping, int64_t *mapped, int64_t *read);
