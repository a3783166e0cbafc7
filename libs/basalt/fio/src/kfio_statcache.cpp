// The file-information cache: a path's status read once and handed out by
// option number. Items are computed by three steps (attribute read, access
// test, writability test) the first time one of theirs is asked for, and
// never refreshed: the cache shows the file as it was then.
#include "kfio_fs_internal.h"

#include "LegacyHelperTemplate.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdarg>
#include <vector>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace {

constexpr int kOptions = 27;  // items 0..26; 0 unused
// Options without a name in kfio_fs.h: the second readable and writable
// items, and four items kept for old callers that always read 0.
constexpr int kReadableToo = 8;
constexpr int kWritableToo = 9;
constexpr int kZeroItems[] = {2, 3, 11, 12};

// value means something only while valid is true. An item that is not valid has either not been
// computed yet or could not be determined.
struct Item {
  int64_t value;
  bool valid;
};

// Options come from a variable argument list, so this test also keeps the index inside items: the
// highest accepted value, 26, is its last slot.
bool Supported(int option) {
  return option >= 1 && option <= 26 && option != 19 && option != 20 && option != 22 && option != 24 && option != 25;
}

enum class Width { Text, Bits16, Bits32, Bits64 };

// Tells how many bytes kfio_StatCacheGet writes through the caller's pointer. The caller's
// variable must have exactly this width, because the compiler cannot check it.
Width WidthOf(int option) {
  switch (option) {
    case KFIO_SC_PATH: return Width::Text;
    case 2:  // 2, 3 and 12: zero items
    case 3:
    case KFIO_SC_MODE:
    case 12: return Width::Bits16;
    case KFIO_SC_ACCESS_TIME:
    case KFIO_SC_WRITE_TIME:
    case KFIO_SC_CREATION_TIME:
    case KFIO_SC_SIZE64: return Width::Bits64;
    default: return Width::Bits32;
  }
}

}  // namespace

// path is owned by the cache and freed with it. tooLarge records that the 32-bit size was capped,
// and accessTested keeps the access test from running twice.
struct Kfio_StatCache {
  T *path;
  Item items[kOptions];
  bool exists;
  bool tooLarge;
  bool attributesRead;
  bool accessTested;
};

namespace {

void Set(Kfio_StatCache *c, int option, int64_t value) { c->items[option] = Item{value, true}; }

// Fills the items that come from stat. If stat fails, only the three existence and kind flags are
// set; times and sizes stay invalid, so a request for them is reported as undeterminable.
void ReadAttributes(Kfio_StatCache *c) {
  c->attributesRead = true;
  std::string os = ToOs(c->path);
  // stat refuses a regular file written with a trailing slash, so one slash is removed. The length
  // test keeps the root "/" whole.
  if (os.size() > 1 && os.back() == '/') os.pop_back();
  struct stat st;
  const bool ok = ::stat(os.c_str(), &st) == 0;
  c->exists = ok;
  Set(c, KFIO_SC_EXISTS, ok);
  Set(c, KFIO_SC_IS_DIRECTORY, ok && S_ISDIR(st.st_mode));
  // Everything that exists and is not a directory counts as a file, including devices and pipes.
  Set(c, KFIO_SC_IS_FILE, ok && !S_ISDIR(st.st_mode));
  if (!ok) return;
  Set(c, KFIO_SC_ACCESS_TIME, static_cast<int64_t>(st.st_atime));
  Set(c, KFIO_SC_WRITE_TIME, static_cast<int64_t>(st.st_mtime));
  // st_ctime is the time of the last status change, not of creation. It serves only when statx
  // fails or its mask shows that the file system gave no birth time.
  int64_t created = static_cast<int64_t>(st.st_ctime);
  struct statx sx;
  if (::statx(AT_FDCWD, os.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    created = static_cast<int64_t>(sx.stx_btime.tv_sec);
  Set(c, KFIO_SC_CREATION_TIME, created);
  const int64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  Set(c, KFIO_SC_SIZE64, size);
  c->tooLarge = size > 0x7FFFFFFF;
  // The 32-bit item is capped: a file of 3000000000 bytes reads 2147483647 here, while the 64-bit
  // item keeps the true size.
  Set(c, KFIO_SC_SIZE, c->tooLarge ? 0x7FFFFFFF : size);
  // high counts whole 4 GiB units. Up to 200 of them a block is 512 bytes; beyond that it grows by
  // 1 MiB for each started 1024 units, which keeps the block count within 31 bits. For 1 TiB, high
  // is 256, the block 1048576 bytes and the count 1048576. The division rounds down, so 1000 bytes
  // give 1 block.
  const uint64_t high = static_cast<uint64_t>(size) >> 32;
  const int64_t blockSize = high < 201 ? 512 : static_cast<int64_t>((high + 1023) / 1024 * 1048576);
  const int64_t blocks = size / blockSize;
  if (blocks <= 0x7FFFFFFF) {
    Set(c, KFIO_SC_BLOCK_SIZE, blockSize);
    Set(c, KFIO_SC_BLOCKS, blocks);
  }
}

// Needs exists and the directory flag, so ReadAttributes must have run before. For a missing path
// the mode stays invalid and the creatable item is left to TestWritability.
void TestAccess(Kfio_StatCache *c) {
  c->accessTested = true;
  if (!c->exists) {
    for (int o : {KFIO_SC_READABLE, KFIO_SC_WRITABLE, kReadableToo, kWritableToo}) Set(c, o, 0);
    return;
  }
  const bool readable = kfio_Access(c->path, KFIO_ACCESS_READ, nullptr) == 0;
  const bool writable = kfio_Access(c->path, KFIO_ACCESS_WRITE, nullptr) == 0;
  Set(c, KFIO_SC_READABLE, readable);
  Set(c, kReadableToo, readable);
  Set(c, KFIO_SC_WRITABLE, writable);
  Set(c, kWritableToo, writable);
  Set(c, KFIO_SC_CREATABLE, writable);
  // The mode is put together from the access results and the directory flag, not taken from stat.
  // A readable and writable directory gets 0x140 | 0x80 | 0x4000 = 0x41C0.
  int64_t mode = readable ? 0x140 : 0;
  if (writable) mode |= 0x80;
  const Item &directory = c->items[KFIO_SC_IS_DIRECTORY];
  if (directory.valid && directory.value) mode |= 0x4000;
  Set(c, KFIO_SC_MODE, mode);
}

bool DirectoryWritable(const TString &dir) { return kfio_Access(dir.c_str(), KFIO_ACCESS_WRITE, nullptr) == 0; }

// KFIO_SC_CREATABLE of a missing path: can it be created?
void TestWritability(Kfio_StatCache *c) {
  // Climbs from the parent directory to the nearest one that exists and answers with its
  // writability. For "/a/b/c.txt" where only "/a" exists, "/a/b" is missing, so "/a" decides.
  const TString path(c->path);
  std::vector<T> buffer(path.size() + 3);
  kfio_FileNameParse(path.c_str(), nullptr, KFIO_NAME_DIRECTORY, buffer.data(), 0);
  // A bare file name has no directory part and would be created in the current directory.
  TString dir = buffer[0] ? TString(buffer.data()) : TString(KTXT_T("./"));
  for (;;) {
    const int kind = Kind(dir);
    if (kind == KFIO_PATH_DIRECTORY) {
      Set(c, KFIO_SC_CREATABLE, DirectoryWritable(dir));
      return;
    }
    // A file standing where a directory is needed rules out creation, so the answer is 0.
    if (kind == KFIO_PATH_FILE) break;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    // With no slash left there is no parent to try. This also ends the loop for the root, which
    // the trimming above turns into an empty string.
    if (slash == TString::npos) break;
    dir = slash == 0 ? TString(KTXT_T("/")) : dir.substr(0, slash);
  }
  Set(c, KFIO_SC_CREATABLE, 0);
}

// Runs the step that owns the item. The item may still be invalid afterwards, so the caller has to
// look at valid again.
void Compute(Kfio_StatCache *c, int option) {
  switch (option) {
    case KFIO_SC_MODE:
    case KFIO_SC_READABLE:
    case KFIO_SC_WRITABLE:
    case kReadableToo:
    case kWritableToo:
      if (!c->accessTested) TestAccess(c);
      break;
    case KFIO_SC_CREATABLE:
      if (c->exists) {
        if (!c->accessTested) TestAccess(c);
      } else {
        TestWritability(c);
      }
      break;
    default: ReadAttributes(c);
  }
}

}  // namespace

extern "C" {

void kfio_StatCacheAllocate(Kfio_StatCacheHolder *holder, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_StatCacheAllocate");
  if (!holder) {
    Give(err, Report(fn, 1, nullptr, KTXT_T("Invalid Reference!  Could not allocate a file info cache object")));
    return;
  }
  // A cache already in the holder is released first, so a new holder must start with a null
  // pointer.
  kfio_StatCacheFree(holder);
  // No field is set here, yet the valid and accessTested flags are read before anything clears
  // them. The cache therefore counts on the heap block arriving zeroed.
  holder->cache = static_cast<Kfio_StatCache *>(kmsc_HeapMalloc(sizeof(Kfio_StatCache)));
  if (!holder->cache)
    Give(err, Report(fn, 2, nullptr, KTXT_T("Out of memory. Could not allocate space for file stats")));
}

void kfio_StatCacheCreate(const T *path, Kfio_StatCacheHolder *holder, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_StatCacheCreate");
  if (!path || !holder) {
    Give(err, Report(fn, 1, nullptr, KTXT_T("Null parameter passed to kfio_StatCacheCreate.")));
    return;
  }
  Kerr_ErrorReport *r = nullptr;
  kfio_StatCacheAllocate(holder, &r);
  if (r || !holder->cache) {
    Give(err, Report(fn, 2, r, KTXT_T("Insufficient memory for a StatCache object")));
    return;
  }
  Kfio_StatCache *c = holder->cache;
  c->path = Dup(Expand(path));
  for (int o : kZeroItems) Set(c, o, 0);
  // This must come first: it sets exists, which picks the next step, and the directory flag that
  // TestAccess puts into the mode.
  ReadAttributes(c);
  if (c->exists) TestAccess(c);
  else TestWritability(c);
}

// Takes pairs of an int option and an output pointer, ended by option 0. A null pointer skips the
// write but still has the item computed. An undeterminable item is written as 0 and reported after
// the loop, so the remaining pairs are still served.
void kfio_StatCacheGet(Kfio_StatCache *cache, Kerr_ErrorReport **err, ...) {
  Clear(err);
  const T *fn = KTXT_T("kfio_StatCacheGet");
  if (!cache) return;
  LegacyHelperTemplate<Kerr_ErrorReport> kept;  // the last option that could not be determined
  bool askedExistence = false;
  va_list args;
  va_start(args, err);
  for (;;) {
    const int option = va_arg(args, int);
    if (option == 0) break;
    void *out = va_arg(args, void *);
    if (!Supported(option)) {
      kept.Free();
      // An unknown option ends the loop, and its report replaces any kept one. Outputs already
      // written stay, later ones are not touched.
      Give(err, Report(fn, 2, nullptr, KTXT_T("Unknown option %d to kfio_StatCacheGet"), option));
      break;
    }
    if (option == KFIO_SC_EXISTS) askedExistence = true;
    if (option == KFIO_SC_PATH) {
      // The caller receives a copy of its own and has to free it.
      if (out) *static_cast<T **>(out) = cache->path ? kstr_Duplicate(cache->path) : nullptr;
      continue;
    }
    if (!cache->items[option].valid) Compute(cache, option);
    const Item &item = cache->items[option];
    if (!item.valid) {
      kept = Report(fn, 1, nullptr, KTXT_T("Option %d can not be determined for this file."), option);
    } else if (option == KFIO_SC_SIZE && cache->tooLarge) {
      kerr_MessageLog(-1, KTXT_T("File is larger than 2G.  "));
      kerr_MessageLog(-1, KTXT_T("Size will be reported as 2G."));
    }
    const int64_t value = item.valid ? item.value : 0;
    if (!out) continue;
    switch (WidthOf(option)) {
      case Width::Bits16: *static_cast<uint16_t *>(out) = static_cast<uint16_t>(value); break;
      case Width::Bits32: *static_cast<int32_t *>(out) = static_cast<int32_t>(value); break;
      default: *static_cast<int64_t *>(out) = value;
    }
  }
  va_end(args);
  // A missing file is no error for a caller who also asked for existence, since that output
  // already tells it. A report on an unknown option is not overwritten either.
  if (!kept || (askedExistence && !cache->exists) || (err && *err)) return;
  Give(err, Report(fn, 3, kept.Release(), KTXT_T("Could not get requested file information")));
}

// Takes pairs of an int option and a pointer to a 64-bit value, ended by option 0, and returns 0
// on success or 1 at the first failure. Only the write time can be set; a null cache gives 1
// without a report.
int kfio_StatCacheSet(Kfio_StatCache *cache, Kerr_ErrorReport **err, ...) {
  Clear(err);
  const T *fn = KTXT_T("kfio_StatCacheSet");
  if (!cache) return 1;
  int result = 0;
  va_list args;
  va_start(args, err);
  for (;;) {
    const int option = va_arg(args, int);
    if (option == 0) break;
    const auto *value = va_arg(args, const int64_t *);
    if (option != KFIO_SC_WRITE_TIME) {
      Give(err, Report(fn, 1, nullptr, KTXT_T("Unsupported option %d"), option));
      result = 1;
      break;
    }
    // The write time is valid only after a successful stat, so this also turns away a path that
    // did not exist.
    if (!value || !cache->items[KFIO_SC_WRITE_TIME].valid) {
      Give(err, Report(fn, 2, nullptr, KTXT_T("Option %d is invalid!"), option));
      result = 1;
      break;
    }
    Set(cache, KFIO_SC_WRITE_TIME, *value);
    const Item &accessed = cache->items[KFIO_SC_ACCESS_TIME];
    // utimensat sets both times at once, so the cached access time is passed along to keep it.
    // Both are whole seconds; a fraction in the file's times is lost.
    const int64_t accessTime = accessed.valid ? accessed.value : *value;
    const timespec times[2] = {{static_cast<time_t>(accessTime), 0}, {static_cast<time_t>(*value), 0}};
    if (::utimensat(AT_FDCWD, OsTrimmed(cache->path).c_str(), times, 0) != 0) {
      Give(err, Report(fn, 3, nullptr, KTXT_T("utime failed: %s"), kstr_ErrnoString()));
      result = 1;
      break;
    }
  }
  va_end(args);
  return result;
}

void kfio_StatCacheFree(Kfio_StatCacheHolder *holder) {
  if (!holder || !holder->cache) return;
  kmsc_HeapFree(holder->cache->path);
  kmsc_HeapFree(holder->cache);
  // Clearing the pointer makes a second call do nothing and lets the holder be used again.
  holder->cache = nullptr;
}

}  // extern "C"
