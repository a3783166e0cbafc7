/*
 * Wraps the C allocator, keeps one process-wide table of numeric and text settings, and reads
 * total RAM and a monotonic clock. The string copies take their memory from TVQMalloc, so the
 * caller gives it back through TVQFree. Both setting kinds share one store behind one mutex, and
 * setting an id removes it from the other kind, so an id holds a number or a text but not both.
 */
#include "tvq/Memory.h"

#include <sys/sysinfo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

void* TVQMalloc(size_t size, bool zero) {
  if (size == 0) return nullptr;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

void TVQFree(void* p) { std::free(p); }

char* TVQStrDup(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* out = static_cast<char*>(TVQMalloc(n));
  if (out) std::memcpy(out, text, n);
  return out;
}

char16_t* TVQStrDupT(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  // Counts the terminator too, so u"ab" gives n = 3 and a copy of 6 bytes.
  ++n;
  auto* out = static_cast<char16_t*>(TVQMalloc(n * sizeof(char16_t)));
  if (out) std::memcpy(out, text, n * sizeof(char16_t));
  return out;
}

namespace {
struct ConfigStore {
  std::mutex mutex;
  std::map<int32_t, int64_t> numbers;
  std::map<int32_t, std::string> texts;
};
ConfigStore& Config() {
  static ConfigStore store;
  return store;
}
}  // namespace

void TVQSetConfig(int32_t id, int64_t value) {
  auto& c = Config();
  std::lock_guard lock(c.mutex);
  c.texts.erase(id);
  c.numbers[id] = value;
}

void TVQSetConfig(int32_t id, const char* text) {
  auto& c = Config();
  std::lock_guard lock(c.mutex);
  c.numbers.erase(id);
  c.texts[id] = text ? text : "";
}

bool TVQGetConfig(int32_t id, int64_t& value) {
  auto& c = Config();
  std::lock_guard lock(c.mutex);
  auto it = c.numbers.find(id);
  if (it == c.numbers.end()) return false;
  value = it->second;
  return true;
}

bool TVQGetConfig(int32_t id, std::string& text) {
  auto& c = Config();
  std::lock_guard lock(c.mutex);
  auto it = c.texts.find(id);
  if (it == c.texts.end()) return false;
  text = it->second;
  return true;
}

uint64_t TVQPhysicalMemorySize64() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return 0;
  // totalram counts blocks of mem_unit bytes, and the cast makes the product 64 bits wide even
  // where the field is 32.
  return static_cast<uint64_t>(si.totalram) * si.mem_unit;
}

uint64_t TVQGetTimeStampMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
