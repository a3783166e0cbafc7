// File and memory streams. A read-only file is mapped whole: tiles are read
// many times over, and a copy out of the page cache is the cheapest read.
// The mapping is made after fstat, and every copy is bounded by the size
// seen then.
#include "tvq/IOStream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tvq/Memory.h"
#include "tvq/View.h"

namespace TVQ {

namespace {

bool ToUtf8(const std::u16string& in, std::string& out) { return CString(in).ToUTF8(out); }

// Assembles the value lowest byte first, so the host's byte order does not matter: bytes 34 12
// give 0x1234. On a short read v keeps its old value, but the stream has already moved past the
// bytes it got.
template <typename T>
bool ReadLE(CIOStream& s, T& v) {
  uint8_t b[sizeof(T)];
  if (s.Read(b, sizeof(T)) != sizeof(T)) return false;
  std::make_unsigned_t<T> u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(b[i]) << (8 * i);
  v = static_cast<T>(u);
  return true;
}

// Counterpart of ReadLE: 0x1234 goes out as 34 12. The field is sent in one Write call, so a
// memory stream takes all of it or nothing.
template <typename T>
bool WriteLE(CIOStream& s, T v) {
  uint8_t b[sizeof(T)];
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
  return s.Write(b, sizeof(T));
}

}  // namespace

CIOStream::~CIOStream() = default;

bool CIOStream::ReadUINT8(uint8_t& v) { return Read(&v, 1) == 1; }
bool CIOStream::ReadUINT16(uint16_t& v) { return ReadLE(*this, v); }
bool CIOStream::ReadUINT32(uint32_t& v) { return ReadLE(*this, v); }
bool CIOStream::ReadUINT64(uint64_t& v) { return ReadLE(*this, v); }
bool CIOStream::ReadIEEE4(float& v) {
  uint32_t u;
  if (!ReadLE(*this, u)) return false;
  // Copies the bit pattern; a numeric cast would convert the integer's value instead.
  std::memcpy(&v, &u, 4);
  return true;
}
bool CIOStream::ReadIEEE8(double& v) {
  uint64_t u;
  if (!ReadLE(*this, u)) return false;
  std::memcpy(&v, &u, 8);
  return true;
}
bool CIOStream::WriteUINT8(uint8_t v) { return Write(&v, 1); }
bool CIOStream::WriteUINT16(uint16_t v) { return WriteLE(*this, v); }
bool CIOStream::WriteUINT32(uint32_t v) { return WriteLE(*this, v); }
bool CIOStream::WriteUINT64(uint64_t v) { return WriteLE(*this, v); }
bool CIOStream::WriteIEEE4(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return WriteLE(*this, u);
}
bool CIOStream::WriteIEEE8(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  return WriteLE(*this, u);
}

// ---------------------------------------------------------------- files

CFileIOStream::~CFileIOStream() {
  // A file still being created when the stream is destroyed is dropped, so it reaches its target
  // name only if Close ran before.
  if (!m_tempPath.empty()) Discard();
  else Close();
}

CError CFileIOStream::Open(const std::u16string& path, bool write) {
  return Open(path, write ? TVQ_OPEN_WRITE | TVQ_OPEN_CREATE : TVQ_OPEN_READ);
}

CError CFileIOStream::Open(const std::string& path, bool write) {
  return Open(path, write ? TVQ_OPEN_WRITE | TVQ_OPEN_CREATE : TVQ_OPEN_READ);
}

CError CFileIOStream::Open(const std::u16string& path, TVQOpenMode mode) {
  std::string utf8;
  if (!ToUtf8(path, utf8)) {
    SetLastError(CError(TVQ_ERR_INVALID_PARAMETER, "path is not valid UTF-16"));
    return GetLastError();
  }
  return Open(utf8, mode);
}

CError CFileIOStream::Open(const std::string& path, TVQOpenMode mode) {
  // Reopening closes the previous file first, which also renames a file still being created into
  // place.
  if (IsOpen()) Close();
  SetLastError(TVQ_SUCCESS);
  m_path = path;
  m_identity.clear();
  m_pos = 0;
  m_size = 0;
  const bool write = (mode & TVQ_OPEN_WRITE) != 0;
  if (write && (mode & TVQ_OPEN_CREATE)) {
    // The temporary sits beside the target because rename cannot cross file systems. mkostemp
    // overwrites the six X characters in place, so it needs a writable array, and sizeof(suffix)
    // includes the terminating zero.
    std::vector<char> tmpl(path.begin(), path.end());
    const char suffix[] = ".tmpXXXXXX";
    tmpl.insert(tmpl.end(), suffix, suffix + sizeof(suffix));
    m_fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (m_fd < 0) {
      SetLastError(CError(TVQ_ERR_FILE_CREATE, path + ": " + std::strerror(errno)));
      return GetLastError();
    }
    // mkostemp creates the file with mode 0600, which would otherwise carry over to the renamed
    // target.
    fchmod(m_fd, 0644);
    // A non-empty m_tempPath marks a file being created; Close, Discard and the destructor all
    // branch on it.
    m_tempPath = tmpl.data();
    m_write = true;
    return TVQ_SUCCESS;
  }
  m_fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (m_fd < 0) {
    SetLastError(CError(write ? TVQ_ERR_FILE_CREATE : TVQ_ERR_FILE_OPEN,
                        path + ": " + std::strerror(errno)));
    return GetLastError();
  }
  struct stat st {};
  // Only regular files pass, since the size taken below bounds the mapping and the copies.
  if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    SetLastError(CError(TVQ_ERR_FILE_OPEN, path + ": not a regular file"));
    return GetLastError();
  }
  m_size = static_cast<uint64_t>(st.st_size);
  m_write = write;
  m_identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
               std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
  // mmap rejects length 0, so an empty file stays unmapped. Files open for update are not mapped
  // either, as Write can grow them; ReadAt uses pread for both.
  if (!write && m_size > 0) {
    void* p = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (p != MAP_FAILED) m_map = static_cast<const uint8_t*>(p);  // else fall back to pread
  }
  return TVQ_SUCCESS;
}

uint64_t CFileIOStream::Read(void* buffer, uint64_t size) {
  const uint64_t n = ReadAt(m_pos, buffer, size);
  m_pos += n;
  return n;
}

uint64_t CFileIOStream::ReadAt(uint64_t offset, void* buffer, uint64_t size) {
  if (!IsOpen()) return 0;
  if (m_map) {
    // With m_size 100, offset 90 and size 20 copy 10 bytes. The offset test must come first,
    // because m_size - offset would wrap around past the end.
    const uint64_t n = offset >= m_size ? 0 : std::min(size, m_size - offset);
    std::memcpy(buffer, m_map + offset, n);
    return n;
  }
  uint64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // pread may deliver less than asked, so the loop runs until the request is filled, the file ends
  // or an error occurs; interrupted calls are retried. It takes an explicit offset and leaves
  // m_pos alone.
  while (done < size) {
    const ssize_t r = pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<uint64_t>(r);
  }
  return done;
}

bool CFileIOStream::Write(const void* buffer, uint64_t size) {
  if (!IsOpen() || !m_write) {
    SetLastError(IsOpen() ? TVQ_ERR_FILE_WRITE : TVQ_ERR_NOT_OPEN);
    return false;
  }
  uint64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < size) {
    const ssize_t r = pwrite(m_fd, in + done, size - done, static_cast<off_t>(m_pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      SetLastError(CError(TVQ_ERR_FILE_WRITE, m_path + ": " + std::strerror(errno)));
      // Bytes written before the failure stay counted, so position and size match what reached the
      // file.
      m_pos += done;
      m_size = std::max(m_size, m_pos);
      return false;
    }
    done += static_cast<uint64_t>(r);
  }
  m_pos += done;
  m_size = std::max(m_size, m_pos);
  return true;
}

bool CFileIOStream::Seek(int64_t offset, Origin origin) {
  if (!IsOpen()) {
    SetLastError(TVQ_ERR_NOT_OPEN);
    return false;
  }
  int64_t base = origin == SEEK_FROM_START     ? 0
                 : origin == SEEK_FROM_CURRENT ? static_cast<int64_t>(m_pos)
                                               : static_cast<int64_t>(m_size);
  int64_t target;
  // A writable file may be positioned past its end, and a Write there extends it. A read-only one
  // stops at m_size inclusive: in a file of 100 bytes, 100 is accepted and 101 fails.
  if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
      (!m_write && static_cast<uint64_t>(target) > m_size)) {
    SetLastError(TVQ_ERR_FILE_SEEK);
    return false;
  }
  m_pos = static_cast<uint64_t>(target);
  return true;
}

bool CFileIOStream::FlushFileBuffers() {
  if (!IsOpen()) return false;
  return !m_write || fsync(m_fd) == 0;
}

CError CFileIOStream::Close() {
  if (!IsOpen()) return TVQ_SUCCESS;
  CError result = TVQ_SUCCESS;
  if (m_map) munmap(const_cast<uint8_t*>(m_map), m_size);
  m_map = nullptr;
  if (!m_tempPath.empty()) {
    // The data is forced to disk before the rename, so the target name is not given to content
    // that failed to be stored.
    if (fsync(m_fd) != 0) result = CError(TVQ_ERR_FILE_WRITE, m_path + ": " + std::strerror(errno));
  }
  // An earlier fsync error is kept, as it came first.
  if (::close(m_fd) != 0 && result.Success())
    result = CError(m_write ? TVQ_ERR_FILE_WRITE : TVQ_ERR_FILE_READ,
                    m_path + ": " + std::strerror(errno));
  m_fd = -1;
  if (!m_tempPath.empty()) {
    // rename replaces an existing target in one step. After a failure here or earlier the
    // temporary is removed and the old target stays as it was.
    if (result.Success() && ::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
      result = CError(TVQ_ERR_FILE_WRITE, m_path + ": " + std::strerror(errno));
    if (!result.Success()) ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
  m_write = false;
  m_pos = m_size = 0;
  if (!result.Success()) SetLastError(result);
  return result;
}

void CFileIOStream::Discard() {
  if (m_tempPath.empty()) {
    Close();
    return;
  }
  // No munmap is needed, because Open returns before the mapping step for a file being created.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
  m_write = false;
  m_pos = m_size = 0;
}

// --------------------------------------------------------------- memory

CMemoryIOStream::~CMemoryIOStream() { Close(); }

CError CMemoryIOStream::Open(void* buffer, uint64_t size, bool owns, bool writable) {
  Close();
  // Null is refused because a non-null m_buffer is what marks the stream as open. The previous
  // block has already been let go by then.
  if (!buffer) return SetLastError(TVQ_ERR_INVALID_PARAMETER), GetLastError();
  m_buffer = static_cast<uint8_t*>(buffer);
  m_capacity = m_size = size;
  m_pos = 0;
  m_owns = owns;
  m_writable = writable;
  SetLastError(TVQ_SUCCESS);
  return TVQ_SUCCESS;
}

uint64_t CMemoryIOStream::Read(void* buffer, uint64_t size) {
  const uint64_t n = ReadAt(m_pos, buffer, size);
  m_pos += n;
  return n;
}

uint64_t CMemoryIOStream::ReadAt(uint64_t offset, void* buffer, uint64_t size) {
  if (!m_buffer) return 0;
  const uint64_t n = offset >= m_size ? 0 : std::min(size, m_size - offset);
  std::memcpy(buffer, m_buffer + offset, n);
  return n;
}

bool CMemoryIOStream::Write(const void* buffer, uint64_t size) {
  // All or nothing, unlike the file stream, which can stop midway. The limit is m_capacity, so a
  // write after SetLength may pass m_size and raise it. Subtracting instead of adding avoids
  // overflow in m_pos + size.
  if (!m_buffer || !m_writable || m_pos > m_capacity || size > m_capacity - m_pos) {
    SetLastError(m_buffer ? TVQ_ERR_FILE_WRITE : TVQ_ERR_NOT_OPEN);
    return false;
  }
  std::memcpy(m_buffer + m_pos, buffer, size);
  m_pos += size;
  m_size = std::max(m_size, m_pos);
  return true;
}

bool CMemoryIOStream::Seek(int64_t offset, Origin origin) {
  if (!m_buffer) {
    SetLastError(TVQ_ERR_NOT_OPEN);
    return false;
  }
  int64_t base = origin == SEEK_FROM_START     ? 0
                 : origin == SEEK_FROM_CURRENT ? static_cast<int64_t>(m_pos)
                                               : static_cast<int64_t>(m_size);
  int64_t target;
  // Bounded by the block, not by m_size: with capacity 100 and length 40, position 70 is accepted.
  // A read there returns 0 bytes, and a write raises m_size to include the gap.
  if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
      static_cast<uint64_t>(target) > m_capacity) {
    SetLastError(TVQ_ERR_FILE_SEEK);
    return false;
  }
  m_pos = static_cast<uint64_t>(target);
  return true;
}

CError CMemoryIOStream::Close() {
  // A borrowed block stays with the caller. Clearing the pointer and flag afterwards lets Close
  // run again, as it does from the destructor.
  if (m_owns) TVQFree(m_buffer);
  m_buffer = nullptr;
  m_capacity = m_size = m_pos = 0;
  m_owns = m_writable = false;
  return TVQ_SUCCESS;
}

void CMemoryIOStream::SetLength(uint64_t size) {
  // m_capacity is unchanged, so a later call can widen the view again, up to the whole block.
  m_size = std::min(size, m_capacity);
  m_pos = 0;
}

}  // namespace TVQ
