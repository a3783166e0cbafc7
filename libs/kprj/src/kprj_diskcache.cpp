// The shared pieces of the readings kept in the user's cache folder (see
// kprj_diskcache.h).
#include "kprj_diskcache.h"

#include "kfio.h"
#include "kfio_fs.h"
#include "ktxt.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kprj_diskcache {

namespace {

// Supplies what an on-disk cache rests on: digests, the identity of the library build, and reading
// and writing files whole. SumOf streams a source through ReadBlocks into a Digester; OpenWhole
// hands a cache file to a FileBytes, mapped if possible and read otherwise; WriteWhole replaces
// one by a rename. A mapped FileBytes keeps its descriptor and the stat taken at opening, which
// Unchanged compares later. Process-wide atomics switch mapping on or off and count the files
// taken each way.
constexpr uint64_t P1 = 11400714785074694791ull, P2 = 14029467366897019727ull, P3 = 1609587929392839161ull;
constexpr uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
// memcpy because p may lie at any alignment. The word is in the machine's own byte order, so
// digests compare only between machines that share it.
uint64_t Word(const unsigned char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace

Digester::Digester() : m_lanes{P1 + P2, P2, 0, 0 - P1}, m_pending{} {}

// Takes 32 bytes, one word for each lane: bytes 0 to 7 go to lane 0, bytes 24 to 31 to lane 3.
void Digester::Stripe(const unsigned char *p) {
  for (size_t k = 0; k < 4; ++k) m_lanes[k] = Rotl(m_lanes[k] + Word(p + 8 * k) * P2, 31) * P1;
}

void Digester::Add(const void *data, size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  m_size += size;
  // Tops up a stripe left open by an earlier call. After 10 bytes, a call with 40 uses 22 to
  // complete the stripe and leaves 18 pending, just as one call with 50 would. If the stripe is
  // still open the method must return here, or the copy at the end would overwrite the pending
  // bytes.
  if (m_fill) {
    const size_t n = std::min(size, sizeof m_pending - m_fill);
    std::memcpy(m_pending + m_fill, p, n);
    m_fill += n;
    p += n;
    size -= n;
    if (m_fill < sizeof m_pending) return;
    Stripe(m_pending);
    m_fill = 0;
  }
  for (; size >= 32; p += 32, size -= 32) Stripe(p);
  std::memcpy(m_pending, p, size);
  m_fill = size;
}

// Works on a copy of the state, so more bytes can be added afterwards. The 0 to 31 pending bytes
// are mixed in one by one, after the total size.
uint64_t Digester::Result() const {
  uint64_t h = Rotl(m_lanes[0], 1) + Rotl(m_lanes[1], 7) + Rotl(m_lanes[2], 12) + Rotl(m_lanes[3], 18) + m_size;
  for (size_t i = 0; i < m_fill; ++i) h = Rotl(h ^ (m_pending[i] * P3), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

uint64_t Digest(const void *data, size_t size) {
  Digester d;
  d.Add(data, size);
  return d.Result();
}

uint64_t BuildIdentity() {
  // Worked out once per process, from the file that holds this function. Its device, inode, size
  // and modification time change when the library is replaced; the character width is part of the
  // identity too.
  static const uint64_t identity = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&BuildIdentity), &info) || !info.dli_fname) return uint64_t(0);
    struct stat st {};
    if (stat(info.dli_fname, &st) != 0) return uint64_t(0);
    const int64_t parts[] = {static_cast<int64_t>(st.st_dev),          static_cast<int64_t>(st.st_ino),
                             static_cast<int64_t>(st.st_size),         static_cast<int64_t>(st.st_mtim.tv_sec),
                             static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<int64_t>(sizeof(Ktxt_TChar))};
    const uint64_t d = Digest(parts, sizeof parts);
    // 0 is kept for an identity that cannot be told, so a digest that happens to be 0 becomes 1.
    return d ? d : uint64_t(1);
  }();
  return identity;
}

std::string Folder(const char *leaf) {
  const char *xdg = std::getenv("XDG_CACHE_HOME");
  // A relative or empty value is passed over, so the cache never depends on the current directory.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/lumisca/" + leaf;
  const char *home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/lumisca/" + leaf;
  return {};
}

bool ReadBlocks(const Ktxt_TChar *path, const std::function<bool(const char *, size_t)> &take) {
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *fd = kfio_Open(path, KTXT_T("rb"), &r);
  kerr_DeleteErrorReportEx(&r);
  if (!fd) return false;
  char block[64 * 1024];
  bool ok = true;
  for (;;) {
    // An empty file ends the loop at once and counts as read, without a call of take.
    const int32_t n = kfio_ReadSeqX(fd, block, sizeof block, &r);
    if (r) {
      kerr_DeleteErrorReportEx(&r);
      ok = false;
      break;
    }
    if (n <= 0) break;
    if (!take(block, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  kfio_Close(fd, &r);
  kerr_DeleteErrorReportEx(&r);
  return ok;
}

bool SumOf(const Ktxt_TChar *path, SourceSum &sum) {
  Digester digest;
  // When the reading fails, sum still holds the size and digest of the part that was read; only
  // the return value tells.
  sum = {};
  const bool read = ReadBlocks(path, [&](const char *block, size_t n) {
    digest.Add(block, n);
    sum.size += n;
    sum.includes = sum.includes || std::memchr(block, '@', n) != nullptr;
    return true;
  });
  sum.digest = digest.Result();
  return read;
}

namespace {

std::atomic<bool> g_mapping{true};
std::atomic<int64_t> g_mapped{0}, g_read{0};

// now against taken. The change time catches a write in place whose
// writer put the modification time back; but a file replaced by a rename
// over it (how every cache file is replaced) changes its change time as it
// loses its last name, not its bytes, so an unlinked file is compared
// without it.
bool SameFile(const struct stat &now, const struct stat &taken) {
  auto same = [](const timespec &x, const timespec &y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
  return now.st_dev == taken.st_dev && now.st_ino == taken.st_ino && now.st_size == taken.st_size &&
         same(now.st_mtim, taken.st_mtim) && (now.st_nlink == 0 || same(now.st_ctim, taken.st_ctim));
}

}  // namespace

FileBytes::~FileBytes() {
  if (m_mapped) munmap(const_cast<unsigned char *>(m_data), m_size);
  if (m_fd >= 0) close(m_fd);
}

// Asks the descriptor kept since opening, not the path, so a new file renamed over the old one
// does not count as a change.
bool FileBytes::Unchanged() const {
  if (!m_mapped) return true;
  struct stat now {};
  return fstat(m_fd, &now) == 0 && SameFile(now, m_taken);
}

void FileBytes::Release() const {
  if (m_mapped) madvise(const_cast<unsigned char *>(m_data), m_size, MADV_DONTNEED);
}

// bytes should be a fresh object: anything it already maps would be overwritten here without being
// unmapped.
bool OpenWhole(const std::string &file, size_t smallest, uint64_t largest, FileBytes &bytes) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < smallest ||
      static_cast<uint64_t>(st.st_size) > largest) {
    close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // Every byte is checked at once: the pages are mapped in one step rather
  // than one fault at a time.
  void *map = g_mapping ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
  if (map != MAP_FAILED) {
    bytes.m_data = static_cast<const unsigned char *>(map);
    bytes.m_size = size;
    bytes.m_mapped = true;
    // The descriptor now belongs to bytes, whose destructor closes it. The stat was taken before
    // the mapping, so a change made in between shows up in Unchanged.
    bytes.m_fd = fd;
    bytes.m_taken = st;
    ++g_mapped;
    return true;
  }
  // Rounded up to whole words: 13 bytes take 2.
  bytes.m_words.reset(new (std::nothrow) uint64_t[(size + 7) / 8]);
  bool ok = bytes.m_words != nullptr;
  auto *into = reinterpret_cast<unsigned char *>(bytes.m_words.get());
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(done));
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else ok = false;  // shorter than it was
  }
  close(fd);
  if (!ok) return false;
  bytes.m_data = into;
  bytes.m_size = size;
  ++g_read;
  return true;
}

namespace {

// Makes the folder and those above it that are missing (each for the user
// only); false when it is not there afterwards.
bool MakeFolder(const std::string &folder) {
  // Starts at 1 to pass over the leading slash; "/a/b" makes "/a" and then "/a/b".
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes from a plain file of that name, so the result is checked to be a folder.
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool WriteWhole(const std::string &file, const std::string &bytes) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || !MakeFolder(file.substr(0, slash))) return false;
  // In the same folder as the target, so the rename stays within one file system; the random
  // ending keeps concurrent writers apart.
  std::string temporary = file + ".XXXXXX";
  // Readable by the user only, as the folder.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else ok = false;
  }
  // close comes first so that it runs even after a failed write, and its own failure stops the
  // rename too.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), file.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace kprj_diskcache

extern "C" void kprj_CacheFilesTaken(int mapping, int64_t *mapped, int64_t *read) {
  if (mapping >= 0) kprj_diskcache::g_mapping = mapping != 0;
  if (mapped) *mapped = kprj_diskcache::g_mapped.load();
  if (read) *read = kprj_diskcache::g_read.load();
}
