// Shared services of the engine: memory and text helpers, the per-thread
// error record, mutex cells, byte order, file helpers and paths.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <QtCore/QStringDecoder>

#include "engine.h"
#include "mapvale/mapvale.h"

namespace {

// One record per thread, so an error set on one thread is never seen by another.
struct ErrorRecord {
  int code = 0;
  std::string text;
};

ErrorRecord &ThreadError() {
  thread_local ErrorRecord record;
  return record;
}

// Stores the error and hands the code back, which lets callers write "return
// KVH_setup_error(...)". The new text is built completely before it replaces the old one, so an
// argument may point into the current error text. A null format stores an empty text.
int SetErrorV(int code, const char *format, va_list args) {
  ErrorRecord &rec = ThreadError();
  rec.code = code;
  rec.text = format ? mvl::FormatV(format, args) : std::string();
  return code;
}

// Guards g_base_path. It is not recursive, so code holding it must not call PE_set_base_path or
// MVL_get_mapvale_dir.
std::mutex g_base_mutex;
std::string g_base_path;

}  // namespace

namespace mvl {

// Hands out the calling thread's own list, so no lock is needed. Source::ReadWindow remembers its
// size as a mark and later filters only the entries added after it.
std::vector<std::string> &ThreadWarnings() {
  thread_local std::vector<std::string> pending;
  return pending;
}

std::vector<std::string> TakeThreadWarnings() {
  std::vector<std::string> taken;
  taken.swap(ThreadWarnings());
  return taken;
}

// Formats into the stack buffer first and goes to the heap only when the text doesn't fit: 511
// characters fit, 512 need the second pass. A formatting failure gives an empty string.
std::string FormatV(const char *format, va_list args) {
  va_list copy;
  // vsnprintf uses up the va_list it is given, so each pass works on its own copy and args stays
  // fit for the second one.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // One byte more than the text, since vsnprintf also writes a terminator; the resize below drops
  // it again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, args);
  std::vsnprintf(out.data(), out.size(), format, copy);
  va_end(copy);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

// An err of 0 is reported as EIO, so a failure without an errno never reads as "Success".
std::string SystemReason(int err) {
  char buf[256];
  // GNU strerror_r: the text may be in buf or a static string.
  const char *text = strerror_r(err ? err : EIO, buf, sizeof buf);
  return text ? text : "Input/output error";
}

// Returns 0, or the errno of the first step that failed. Later steps still run after a failure, so
// the file is always closed, and their errors don't replace the first one. An existing file is
// truncated on opening, so a failed write doesn't leave the old contents.
int WriteSmallFile(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return errno ? errno : EIO;
  int err = 0;
  auto check = [&err](bool ok) {
    if (!ok && !err) err = errno ? errno : EIO;
  };
  check(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  check(std::fflush(f) == 0);
  // fsync takes only what has reached the descriptor, so the stdio buffer must be flushed first.
  check(::fsync(fileno(f)) == 0);
  check(std::fclose(f) == 0);
  return err;
}

int FileError(int code, const std::string &file, int err) {
  return KVH_setup_error(code, "%s: %s", file.c_str(), SystemReason(err).c_str());
}

// to_chars gives the shortest text that reads back as the same double and ignores the locale, so
// the decimal sign is always a point. It writes no terminator; r.ptr marks the end.
std::string NumberText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Accepts a number only when the whole text is used up: "12" passes, "12m" and "12 " don't. *out
// is left unchanged on failure.
bool ParseNumberText(std::string_view text, double *out) {
  // from_chars does not take a leading plus, so one is removed here; a second one is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also reads "inf" and "nan", which the isfinite test turns down.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Looks up which loaded object contains the address of malloc_or_die, a function of this library,
// and takes the folder from that object's path.
std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&malloc_or_die), &info) == 0 || !info.dli_fname)
    return std::string();
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  return path.substr(0, slash);
}

bool EndsWithNoCase(const std::string &text, const char *suffix) {
  size_t n = std::strlen(suffix);
  // The length test comes first, so the pointer can't land before the start of a text shorter than
  // the suffix. "MAP.KVH" against ".kvh" compares from offset 3.
  return text.size() >= n && KVH_strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Swaps the extension for .dat: "a/b.tif" gives "a/b.dat", and a name without one just gains it.
std::string DatFileBeside(const char *path) {
  EngineText stripped(MVL_strip_ext(path));
  return std::string(stripped ? stripped.get() : "") + ".dat";
}

}  // namespace mvl

extern "C" {

// Never returns null: the process aborts when memory runs out, so callers don't test the result.
// The block is zeroed, and a size of 0 still yields a block of one byte. Release it with
// safe_free.
void *malloc_or_die(size_t size) {
  void *p = std::calloc(1, size ? size : 1);
  if (!p) {
    std::fprintf(stderr, "mapvale: out of memory allocating %zu bytes\n", size);
    std::abort();
  }
  return p;
}

char *strsave(const char *text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char *copy = static_cast<char *>(malloc_or_die(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

void safe_free(void *pointer) { std::free(pointer); }

int KVH_strcasecmp(const char *a, const char *b) {
  // Two nulls are equal, and a null sorts before any text, including an empty one.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    // tolower needs a value in the unsigned char range; a plain char above 127 could be passed as
    // a negative number.
    int ca = std::tolower(static_cast<unsigned char>(*a));
    int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Compares at most n characters and stops early where both texts end, so with n as the length of a
// prefix it serves as a prefix test.
int KVH_strncasecmp(const char *a, const char *b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

int KVH_setup_error(int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = SetErrorV(code, format, args);
  va_end(args);
  return r;
}

int KVH_setup_system_error(int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int r = SetErrorV(code, format, args);
  va_end(args);
  return r;
}

// The pointer goes into this thread's record and holds only until the next error is set or cleared
// on the thread; copy the text to keep it longer.
const char *KVH_error_text(void) { return ThreadError().text.c_str(); }
int KVH_error_code(void) { return ThreadError().code; }
void KVH_clear_error(void) {
  ThreadError().code = 0;
  ThreadError().text.clear();
}

void KVH_setup_warning(const char *format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::string text = mvl::FormatV(format, args);
  va_end(args);
  std::vector<std::string> &pending = mvl::ThreadWarnings();
  // A text that is already pending is not added again, so a warning raised for every line of a
  // file appears once.
  if (std::find(pending.begin(), pending.end(), text) == pending.end())
    pending.push_back(std::move(text));
}

// Empties the calling thread's list and returns the texts joined by newlines, or null when there
// are none. The caller frees the result with safe_free.
char *KVH_take_warnings(void) {
  std::vector<std::string> pending = mvl::TakeThreadWarnings();
  if (pending.empty()) return nullptr;
  std::string text;
  for (const std::string &w : pending) {
    if (!text.empty()) text += '\n';
    text += w;
  }
  return strsave(text.c_str());
}

// Only builds the text, to be freed by the caller; the thread's error record stays as it is.
char *construct_errmsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = mvl::FormatV(format, args);
  va_end(args);
  return strsave(s.c_str());
}

}  // extern "C"

// A mutex cell is created on first use. Translators keep their cells in
// their static storage, which goes away when the engine unloads them, so the
// engine keeps a list of the cells it made: unloading a plug-in frees the
// cells whose slot lies inside that plug-in and clears the slots (a plug-in
// that stays mapped gets a fresh cell on its next use). Cells elsewhere live
// to process end, since their owners may lock them while the process exits.
struct mvl_mutex_cell {
  // Recursive, so a thread may begin the same cell again while holding it, as long as each begin
  // gets its own end.
  std::recursive_mutex mutex;
  MVL_MUTEX *slot = nullptr;
  int depth = 0;  // times held by the owning thread; guarded by mutex
};

namespace {
// The lock used when a null cell is passed. It is allocated and never deleted, so it still works
// while static objects are destroyed at exit.
std::recursive_mutex &EngineMutex() {
  static auto *m = new std::recursive_mutex;
  return *m;
}

// Cells made so far. Never destroyed: cells may be used during exit.
std::mutex &CellListMutex() {
  static auto *m = new std::mutex;
  return *m;
}
std::vector<mvl_mutex_cell *> &CellList() {
  static auto *cells = new std::vector<mvl_mutex_cell *>;
  return *cells;
}

// Returns the cell of a slot, making it on first use. Threads may race here: each can create a
// cell, but only one gets published in the slot, and the losers drop theirs.
mvl_mutex_cell *Cell(MVL_MUTEX *slot) {
  std::atomic_ref<MVL_MUTEX> ref(*slot);
  MVL_MUTEX current = ref.load(std::memory_order_acquire);
  if (current) return current;
  auto *created = new mvl_mutex_cell;
  created->slot = slot;
  // Listed before it is published, so that an unload never misses a cell
  // another thread already holds.
  {
    std::lock_guard<std::mutex> lock(CellListMutex());
    CellList().push_back(created);
  }
  // On failure the exchange loads the winner's cell into current, which is what gets returned
  // below.
  if (ref.compare_exchange_strong(current, created, std::memory_order_acq_rel)) return created;
  // Another thread won; current holds its cell.
  {
    std::lock_guard<std::mutex> lock(CellListMutex());
    auto &cells = CellList();
    // Taken off the list before it is deleted, so ReleaseMutexCellsOf can't come across a dangling
    // pointer.
    cells.erase(std::find(cells.begin(), cells.end(), created));
  }
  delete created;
  return current;
}
}  // namespace

namespace mvl {

// Returns the number of cells freed, or 0 when the module can't be resolved. The module must still
// be mapped, since its slots are written to here.
int ReleaseMutexCellsOf(void *module) {
  link_map *target = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &target) != 0 || !target) return 0;
  std::vector<mvl_mutex_cell *> freed;
  {
    std::lock_guard<std::mutex> lock(CellListMutex());
    auto &cells = CellList();
    for (auto it = cells.begin(); it != cells.end();) {
      mvl_mutex_cell *cell = *it;
      Dl_info info{};
      link_map *owner = nullptr;
      // dladdr1 finds the loaded object whose mapping contains the slot's address; comparing link
      // maps tells whether that is the module being released.
      const bool inside =
          dladdr1(cell->slot, &info, reinterpret_cast<void **>(&owner), RTLD_DL_LINKMAP) != 0 &&
          owner == target;
      // A cell still held (by this thread or another) is left alone: freeing
      // it would pull the lock from under its holder.
      bool idle = false;
      // try_lock on a recursive mutex also succeeds for a thread that already holds it, so depth
      // is needed to tell a free cell from one held by this very thread.
      if (inside && cell->mutex.try_lock()) {
        idle = cell->depth == 0;
        cell->mutex.unlock();
      }
      if (!idle) {
        ++it;
        continue;
      }
      std::atomic_ref<MVL_MUTEX>(*cell->slot).store(nullptr, std::memory_order_release);
      freed.push_back(cell);
      it = cells.erase(it);
    }
  }
  for (mvl_mutex_cell *cell : freed) delete cell;
  return static_cast<int>(freed.size());
}

}  // namespace mvl

extern "C" {

void mvl_mutex_begin(MVL_MUTEX *cell) {
  if (!cell) {
    EngineMutex().lock();
    return;
  }
  mvl_mutex_cell *c = Cell(cell);
  c->mutex.lock();
  // Changed only while the mutex is held: raised after locking here and lowered before unlocking
  // in mvl_mutex_end.
  ++c->depth;
}

void mvl_mutex_end(MVL_MUTEX *cell) {
  if (!cell) {
    EngineMutex().unlock();
    return;
  }
  mvl_mutex_cell *c = Cell(cell);
  --c->depth;
  c->mutex.unlock();
}

// Returns 0 on success and 1 on null or malformed input, with *out null on failure. On success the
// caller frees *out with safe_free.
int utf8_decode(const char *text, char16_t **out) {
  if (out) *out = nullptr;
  if (!text || !out) return 1;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString wide = decoder(QByteArrayView(text, static_cast<qsizetype>(std::strlen(text))));
  if (decoder.hasError()) return 1;
  // Counts UTF-16 units, not characters: one beyond U+FFFF takes two.
  size_t n = static_cast<size_t>(wide.size());
  auto *buf = static_cast<char16_t *>(malloc_or_die((n + 1) * sizeof(char16_t)));
  std::memcpy(buf, wide.utf16(), n * sizeof(char16_t));
  buf[n] = u'\0';
  *out = buf;
  return 0;
}

int32_t byteorder(void) {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? MVL_LSB_FIRST : MVL_MSB_FIRST;
}

// Reverses the bytes of each cell in place; count is in cells, not bytes. With a cell_size of 4,
// bytes 0 and 3 and bytes 1 and 2 change places. Single-byte cells need no work.
void swap_bytes(void *buffer, int32_t count, int32_t cell_size) {
  if (!buffer || count <= 0 || cell_size <= 1) return;
  auto *p = static_cast<unsigned char *>(buffer);
  for (int32_t i = 0; i < count; ++i, p += cell_size) {
    for (int32_t a = 0, b = cell_size - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
  }
}

int mvl_open(const char *path, int32_t flags, int32_t mode) {
  if (!path) return -1;
  int oflags = O_CLOEXEC;
  switch (flags & 3) {
    case 1: oflags |= O_WRONLY; break;
    case 2: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & 0x100) oflags |= O_CREAT;
  if (flags & 0x200) oflags |= O_TRUNC;
  if (flags & 0x400) oflags |= O_EXCL;
  // Callers pass the permission digits as written (644): read them as octal.
  mode_t perm = 0;
  // Takes the decimal digits from the right, three bits each: 644 gives 4, then 4 << 3 = 32, then
  // 6 << 6 = 384, together 420, which is octal 0644. Digits past the third are ignored.
  for (int m = mode, shift = 0; m > 0 && shift < 9; m /= 10, shift += 3)
    perm |= static_cast<mode_t>((m % 10) & 7) << shift;
  return ::open(path, oflags, perm);
}

int64_t KVH_filesize_in_bytes(const char *path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int MVL_path_is_url(const char *path) {
  if (!path) return 0;
  static const char *const kSchemes[] = {"krvp://", "krvps://"};
  for (const char *scheme : kSchemes)
    if (KVH_strncasecmp(path, scheme, std::strlen(scheme)) == 0) return 1;
  return 0;
}

// Joins with exactly one slash: "a/" and "/b" give "a/b". With an empty folder the name comes back
// without its leading slashes, as a relative path.
char *MVL_concat_filepath(const char *dir, const char *name) {
  std::string d = dir ? dir : "";
  std::string n = name ? name : "";
  while (!n.empty() && n.front() == '/') n.erase(0, 1);
  if (!d.empty() && d.back() != '/') d += '/';
  return strsave((d + n).c_str());
}

// Returns a pointer into path, at the dot itself, or null without an extension. Only the part
// after the last slash is searched, so "a.b/c" has none.
const char *MVL_get_ext(const char *path) {
  if (!path) return nullptr;
  const char *slash = std::strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  const char *dot = std::strrchr(base, '.');
  return dot;
}

char *MVL_strip_ext(const char *path) {
  if (!path) return nullptr;
  const char *ext = MVL_get_ext(path);
  if (!ext) return strsave(path);
  std::string s(path, static_cast<size_t>(ext - path));
  return strsave(s.c_str());
}

// A null or empty folder clears the setting, so MVL_get_mapvale_dir falls back to the environment.
void PE_set_base_path(const char *folder) {
  std::lock_guard<std::mutex> lock(g_base_mutex);
  g_base_path = folder ? folder : "";
}

// Tries the folder set by PE_set_base_path, then the MAPVALE variable, then the library's own
// folder. The result is a copy for the caller to free, or null when all three give nothing.
char *MVL_get_mapvale_dir(void) {
  {
    std::lock_guard<std::mutex> lock(g_base_mutex);
    if (!g_base_path.empty()) return strsave(g_base_path.c_str());
  }
  const char *env = std::getenv("MAPVALE");
  if (env && *env) return strsave(env);
  std::string lib = mvl::LibraryFolder();
  if (lib.empty()) return nullptr;
  return strsave(lib.c_str());
}

int MVL_check_BASE_PATH_in_registry(char *buffer, int32_t size) {
  char *dir = MVL_get_mapvale_dir();
  struct stat st {};
  bool ok = dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
  if (ok) {
    // Stores the folder that was found, so later lookups return it even if MAPVALE changes. The
    // buffer is written only on failure.
    PE_set_base_path(dir);
  } else if (buffer && size > 0) {
    std::snprintf(buffer, static_cast<size_t>(size),
                  "Cannot find the Mapvale base folder: set MAPVALE to the folder.");
  }
  safe_free(dir);
  return ok ? 1 : 0;
}

void mvl_no_alloc_console(void) {}

int PE_initialise(const char *application) {
  (void)application;
  KVH_clear_error();
  mvl::InitialiseProj();
  return 0;
}

int MVLroam_realize_palette(void) { return 0; }
void MVLroam_focus_change(void) {}
void MVLroam_display_settings_change(void) {}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. Negative values are mirrored first,
// because floor(-2.5 + 0.5) would give -2.
double mvl_anint(double value) {
  return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
}

char *wdate(int64_t time, char *buffer, int32_t size) {
  if (!buffer || size <= 0) return buffer;
  time_t t = static_cast<time_t>(time);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  // strftime returns 0 when the text doesn't fit and leaves the buffer undefined, so it is made
  // empty. A date with a four-digit year needs 20 bytes with the terminator.
  if (std::strftime(buffer, static_cast<size_t>(size), "%Y-%m-%d %H:%M:%S", &tmv) == 0)
    buffer[0] = '\0';
  return buffer;
}

}  // extern "C"
