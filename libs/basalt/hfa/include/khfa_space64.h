// The 64-bit space of a container file: khfa::File reads and writes raw and
// converted records at 64-bit positions and hands out and takes back byte
// ranges from a second free list whose nodes carry 64-bit positions.
//
// The list is singly linked in ascending position order; each free block
// begins with a 16-byte node {next position, block size}, both as two
// little-endian 32-bit words, low word first. Its head is the object
// ":FreeList64" of type "Khfa_Ptr64" under the root entry; the designs
// "Khfa_Ptr64", "Khfa_Size64" and "Khfa_FreeListNode64" enter the file's
// dictionary the first time the list is set up.
//
// Growth of this space moves the end of the file past 2^31 - 1, after which
// the 32-bit allocator cannot grow the file any more; so an allocation that
// comes near that line first tops up the 32-bit free list to the reserve
// given by the preference "filepref" / "reserved_hfa_managed_space" (bytes,
// 25 MiB by default).
//
// Every member raises its failure as a KerrException.
#ifndef BASALT_KHFA_SPACE64_H
#define BASALT_KHFA_SPACE64_H

#include "KerrException.h"
#include "khfa.h"

#include <cstdint>
#include <iosfwd>

BASALT_NS_BEGIN

// Owner of one open container handle; the destructor closes it (a report
// of the close is dropped).
class BASALT_API KhfaFile {
 public:
  explicit KhfaFile(Khfa_File *file = nullptr) : m_file(file) {}
  virtual ~KhfaFile();
  KhfaFile(const KhfaFile &) = delete;
  KhfaFile &operator=(const KhfaFile &) = delete;
  Khfa_File *get() const { return m_file; }
  // Closes the held handle (if any) and holds file instead.
  void reset(Khfa_File *file = nullptr);

 private:
  Khfa_File *m_file;
};

// Holder of one design, destroyed with the holder; an empty holder means
// raw bytes where a member allows it.
class BASALT_API KmifDesignT {
 public:
  explicit KmifDesignT(KMIF_DESIGN *design = nullptr) : m_design(design) {}
  virtual ~KmifDesignT();
  KmifDesignT(const KmifDesignT &) = delete;
  KmifDesignT &operator=(const KmifDesignT &) = delete;
  KMIF_DESIGN *get() const { return m_design; }
  void reset(KMIF_DESIGN *design = nullptr);

 private:
  KMIF_DESIGN *m_design;
};

namespace khfa {

class BASALT_API File {
 public:
  // Opens a handle of the same file by name ("r" when file is read-only,
  // else "r+") and reads the reserve preference.
  explicit File(Khfa_File *file);
  ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // The low 32 bits of the end of the file.
  void Size(uint32_t &out) const;
  // Raw bytes at a 64-bit position. A read consumes at least 16 bytes of
  // the file; position -1 reads at the current position.
  void MIFDataWrite(const int64_t &position, const uint32_t &length, const void *bytes);
  void MIFDataRead(const int64_t &position, const uint32_t &length, void *bytes);
  // One record converted by the design (length is not used).
  void HostDataWrite(int64_t &position, KmifDesignT &design, uint32_t &length, const void *host);
  void HostDataRead(const int64_t &position, const KmifDesignT &design, const uint32_t &length, void *host);
  // First fit of at least size bytes (at least 16) whose start is a
  // multiple of alignment (0 counts as 1), else growth at the end.
  void AcquireSpace(const uint32_t &size, int64_t &position);
  void AcquireSpace(const uint32_t &size, const uint32_t &alignment, int64_t &position);
  // Gives a range back, merging with touching free blocks; fewer than 16
  // bytes are not recorded; a range overlapping free space is refused.
  void ReleaseSpace(const uint32_t &size, const int64_t &position);
  // The bytes of all free blocks (capped at 2^32 - 1).
  void SizeOfSpace(uint32_t &out) const;
  // One line per free block.
  void ShowSpace(std::ostream &out) const;

  // The owned handle (for the block cache and tests).
  Khfa_File *Handle() const { return m_file.get(); }

 private:
  KhfaFile m_file;
};

}  // namespace khfa

BASALT_NS_END

#endif
