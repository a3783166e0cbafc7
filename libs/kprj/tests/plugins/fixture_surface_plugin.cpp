// A shift-surface plug-in for the tests, built in several forms:
// FIXTURE_WIDE selects UTF-16 text (else UTF-8 from the toolkit heap),
// FIXTURE_DATUM_NAMES adds the two optional datum-name entries and
// FIXTURE_MEMORY_FREE the required InstanceMemoryFree.
//
// Surfaces, by name: "dim1", "dim2", "dim3" give components
// (k + 1) * 100 + 10 * x + y for k = 0 .. dimension - 1; "holes" and
// "holes-short" (dimension 2) give NaN at points with y < 0, the first
// returning n, the second n - 1. Any other name makes no surface.
#include "kprj/kprj_shiftsurface_plugin.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

#if !FIXTURE_WIDE
// The toolkit heap of the process that loads the plug-in.
extern "C" void *kmsc_HeapMalloc(size_t count);
#endif

namespace {

#if FIXTURE_WIDE
using Char = KprjPlugWChar;
#else
using Char = char;
#endif

struct Surface {
  int dimension;
  bool holes;
  bool shortCount;
};

std::atomic<int> g_live{0};
std::atomic<int> g_created{0};

void *Allocate(size_t bytes) {
#if FIXTURE_WIDE
  return std::calloc(1, bytes);
#else
  return kmsc_HeapMalloc(bytes);
#endif
}

// UTF-8 text (ASCII or two-byte sequences) in the plug-in's width.
Char *Text(const char *utf8) {
  std::basic_string<Char> s;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p; ++p) {
#if FIXTURE_WIDE
    if (*p >= 0xc0 && p[1]) {
      s.push_back(static_cast<Char>(((p[0] & 0x1f) << 6) | (p[1] & 0x3f)));
      ++p;
      continue;
    }
#endif
    s.push_back(static_cast<Char>(*p));
  }
  auto *copy = static_cast<Char *>(Allocate((s.size() + 1) * sizeof(Char)));
  if (!copy) return nullptr;
  std::memcpy(copy, s.data(), s.size() * sizeof(Char));
  copy[s.size()] = 0;
  return copy;
}

std::string Ascii(const Char *name) {
  std::string s;
  for (; name && *name; ++name) s.push_back(static_cast<char>(*name));
  return s;
}

const char *const kTitles[] = {"dim1", "dim2", "dim3", "holes", "holes-short", "Z\xc3\xbcrich Ost"};

}  // namespace

EXPORT KprjPlugLong InstanceSupportsUnicode() { return FIXTURE_WIDE; }

EXPORT KprjPlugLong InstanceIsThreadsafe() { return 1; }

#if FIXTURE_MEMORY_FREE
EXPORT KprjPlugLong InstanceMemoryFree(void *block) {
#if FIXTURE_WIDE
  std::free(block);
  return 1;
#else
  (void)block;  // 8-bit blocks are the toolkit's; the library frees them
  return 0;
#endif
}
#endif

EXPORT KprjPlugLong InstanceTitleListGet(KprjPlugULong *count, Char ***titles) {
  const size_t n = sizeof kTitles / sizeof kTitles[0];
  auto **list = static_cast<Char **>(Allocate(n * sizeof(Char *)));
  if (!list) return 0;
  for (size_t i = 0; i < n; ++i) list[i] = Text(kTitles[i]);
  *count = static_cast<KprjPlugULong>(n);
  *titles = list;
  return 1;
}

EXPORT KprjPlugLong ShiftSurfaceCreate(const Char *name, void **surface) {
  const std::string n = Ascii(name);
  Surface s{};
  if (n == "dim1" || n == "dim2" || n == "dim3") s = {n[3] - '0', false, false};
  else if (n == "holes") s = {2, true, false};
  else if (n == "holes-short") s = {2, true, true};
  else {
    *surface = nullptr;
    return 0;
  }
  *surface = new Surface(s);
  ++g_live;
  ++g_created;
  return 1;
}

EXPORT KprjPlugLong ShiftSurfaceDestroy(void *surface) {
  if (!surface) return 0;
  delete static_cast<Surface *>(surface);
  --g_live;
  return 1;
}

EXPORT KprjPlugLong ShiftSurfaceExtentGet(void *, double *a, double *b, double *c, double *d) {
  *a = -180;
  *b = 90;
  *c = 180;
  *d = -90;
  return 1;
}

#if FIXTURE_DATUM_NAMES
EXPORT KprjPlugLong ShiftSurfaceFromDatumNameGet(void *, Char **name) {
  *name = Text("\xc3\x85lborg 1934");
  return 1;
}

EXPORT KprjPlugLong ShiftSurfaceToDatumNameGet(void *, Char **name) {
  *name = Text("WGS 84");
  return 1;
}
#endif

EXPORT KprjPlugLong ShiftSurfaceDimensionGet(void *surface, KprjPlugLong *dimension) {
  *dimension = static_cast<Surface *>(surface)->dimension;
  return 1;
}

EXPORT KprjPlugLong ShiftSurfaceShiftValuesGet(void *surface, KprjPlugLong n, double *x, double *y, double *values) {
  const Surface &s = *static_cast<Surface *>(surface);
  for (KprjPlugLong i = 0; i < n; ++i) {
    for (int k = 0; k < s.dimension; ++k) {
      values[i * s.dimension + k] = s.holes && y[i] < 0 ? NAN : (k + 1) * 100 + 10 * x[i] + y[i];
    }
  }
  return s.shortCount ? n - 1 : n;
}

// For the tests: surfaces alive and surfaces ever made in this library.
EXPORT int FixtureLiveSurfaces() { return g_live.load(); }
EXPORT int FixtureCreatedSurfaces() { return g_created.load(); }
