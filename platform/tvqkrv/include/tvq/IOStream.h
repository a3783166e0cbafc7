// Typed byte streams of the imaging SDK stand-in: over a file (read-only
// opens map the file, writable opens use positioned writes) or over memory.
//
// Scalars are stored little-endian: the typed calls advance by the field's
// width and fail (false) when the stream cannot supply or take all of it.
#ifndef TVQ_IOSTREAM_H
#define TVQ_IOSTREAM_H

#include <cstdint>
#include <string>

#include "tvq/Error.h"
#include "tvqkrv_export.h"

// Mode flags of CFileIOStream::Open. READ alone opens an existing file
// read-only; WRITE alone opens an existing file for update; WRITE|CREATE
// creates (or replaces) the file.
enum TVQOpenMode : uint32_t {
  TVQ_OPEN_READ = 1,
  TVQ_OPEN_WRITE = 2,
  TVQ_OPEN_CREATE = 4,
};
inline TVQOpenMode operator|(TVQOpenMode a, TVQOpenMode b) {
  return static_cast<TVQOpenMode>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

namespace TVQ {

class TVQKRV_API CIOStream {
 public:
  enum Origin { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

  CIOStream() = default;
  CIOStream(const CIOStream&) = delete;
  CIOStream& operator=(const CIOStream&) = delete;
  virtual ~CIOStream();

  // Raw transfer. Read returns the number of bytes copied (short at the end
  // of the data); Write returns false unless every byte was taken.
  virtual uint64_t Read(void* buffer, uint64_t size) = 0;
  virtual bool Write(const void* buffer, uint64_t size) = 0;
  virtual bool Seek(int64_t offset, Origin origin = SEEK_FROM_START) = 0;
  // Reads at an absolute offset without moving the position; the file and
  // memory streams allow this from several threads at once.
  virtual uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t size) = 0;
  virtual uint64_t Tell() const = 0;
  // Total size of the data in bytes.
  virtual uint64_t Size() const = 0;
  virtual CError Close() = 0;
  virtual bool FlushFileBuffers() { return true; }
  virtual bool IsOpen() const = 0;
  virtual bool IsWrite() const = 0;
  CError GetLastError() const { return m_lastError; }

  bool ReadUINT8(uint8_t& v);
  bool ReadUINT16(uint16_t& v);
  bool ReadUINT32(uint32_t& v);
  bool ReadUINT64(uint64_t& v);
  bool ReadIEEE4(float& v);
  bool ReadIEEE8(double& v);
  bool WriteUINT8(uint8_t v);
  bool WriteUINT16(uint16_t v);
  bool WriteUINT32(uint32_t v);
  bool WriteUINT64(uint64_t v);
  bool WriteIEEE4(float v);
  bool WriteIEEE8(double v);

 protected:
  void SetLastError(CError e) { m_lastError = std::move(e); }

 private:
  CError m_lastError;
};

// A file stream. A file opened with WRITE|CREATE is written to a temporary
// file beside the target and renamed into place by Close, so a reader never
// sees a half-written file under the target name; Discard drops it instead.
class TVQKRV_API CFileIOStream : public CIOStream {
 public:
  CFileIOStream() = default;
  ~CFileIOStream() override;

  // Path in UTF-16 (converted to UTF-8 for the system) or UTF-8.
  // write false: read-only; write true: create or replace.
  CError Open(const std::u16string& path, bool write);
  CError Open(const std::string& path, bool write);
  CError Open(const std::u16string& path, TVQOpenMode mode);
  CError Open(const std::string& path, TVQOpenMode mode);

  uint64_t Read(void* buffer, uint64_t size) override;
  uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t size) override;
  bool Write(const void* buffer, uint64_t size) override;
  bool Seek(int64_t offset, Origin origin = SEEK_FROM_START) override;
  uint64_t Tell() const override { return m_pos; }
  uint64_t Size() const override { return m_size; }
  CError Close() override;
  bool FlushFileBuffers() override;
  bool IsOpen() const override { return m_fd >= 0; }
  bool IsWrite() const override { return m_write; }
  // Closes a file being created without renaming it into place and removes
  // the temporary; an existing target is left as it was.
  void Discard();
  // The target path (UTF-8) and, for a file opened on an existing file, a
  // text naming that file's identity (device, inode, size, modification
  // time): two opens give the same text only for the same, unchanged file.
  const std::string& GetPath() const { return m_path; }
  const std::string& GetIdentity() const { return m_identity; }

 private:
  int m_fd = -1;
  bool m_write = false;
  uint64_t m_pos = 0;
  uint64_t m_size = 0;
  const uint8_t* m_map = nullptr;  // whole-file view of a read-only open
  std::string m_path;              // target path (UTF-8)
  std::string m_tempPath;          // temporary being written, empty otherwise
  std::string m_identity;
};

// A stream over a memory block: the caller's (borrowed) or one it hands over
// (owned, released with TVQFree at Close). Writes stay inside the block.
class TVQKRV_API CMemoryIOStream : public CIOStream {
 public:
  CMemoryIOStream() = default;
  ~CMemoryIOStream() override;

  // writable false makes Write fail. owns true: the block came from TVQMalloc
  // and the stream frees it.
  CError Open(void* buffer, uint64_t size, bool owns = false, bool writable = true);

  uint64_t Read(void* buffer, uint64_t size) override;
  uint64_t ReadAt(uint64_t offset, void* buffer, uint64_t size) override;
  bool Write(const void* buffer, uint64_t size) override;
  bool Seek(int64_t offset, Origin origin = SEEK_FROM_START) override;
  uint64_t Tell() const override { return m_pos; }
  uint64_t Size() const override { return m_size; }
  CError Close() override;
  bool IsOpen() const override { return m_buffer != nullptr; }
  bool IsWrite() const override { return m_writable; }

  uint8_t* GetBuffer() const { return m_buffer; }
  // Makes the stream see only the first size bytes of its block (size is
  // clamped to the block); the position goes back to 0.
  void SetLength(uint64_t size);

 private:
  uint8_t* m_buffer = nullptr;
  uint64_t m_capacity = 0;
  uint64_t m_size = 0;
  uint64_t m_pos = 0;
  bool m_owns = false;
  bool m_writable = false;
};

}  // namespace TVQ

#endif
