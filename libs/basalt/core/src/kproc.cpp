/*
 * Sleeps, logs calls to unsupported functions and reports the process's address space use. The log
 * goes to a file in the user's state folder and falls back to stderr. Both memory figures come
 * from one walk over the kernel's map list, so they count mapped addresses, not resident memory.
 */
#include "kproc.h"

#include "kconv.h"
#include "kcore_hooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The user part of the x86-64 address space (47 bits).
constexpr uint64_t kAddressSpaceEnd = uint64_t(1) << 47;

// Sums mapped bytes below the end of the user address space.
uint64_t MappedBytes() {
  // If the list cannot be opened the sum is 0, and AvailableMemory() then reports the full 47-bit
  // range.
  FILE *maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return 0;
  uint64_t total = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line, "%llx-%llx", &start, &end) != 2) continue;
    // Skips mappings in the kernel half, such as the vsyscall page, which would distort the sum.
    if (start >= kAddressSpaceEnd) continue;
    if (end > kAddressSpaceEnd) end = kAddressSpaceEnd;
    if (end > start) total += end - start;
  }
  std::fclose(maps);
  return total;
}

std::string StateFolder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  std::string base;
  // A relative XDG_STATE_HOME is ignored in favour of HOME; with neither set, the empty result
  // means no log file.
  if (state && state[0] == '/') base = state;
  else if (const char *home = std::getenv("HOME")) base = std::string(home) + "/.local/state";
  else return {};
  return base + "/lumisca";
}

bool MakeFolders(const std::string &path) {
  // Creates each parent in turn: "/a/b" makes "/a", then "/a/b". The search starts at 1 to pass
  // over the root slash, and npos makes substr() take the whole path.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

extern "C" {

unsigned int kmsc_Sleep(unsigned int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return 0;
}

int kmsc_UnsupportedFunctionLog(const Ktxt_TChar *name) {
  const std::string function = basalt_impl::Convert<char>(name ? name : KTXT_T(""));
  const std::string line = "ERROR ** This function is not part of MSC library:\nfunc: " + function + ",\n";
  const std::string folder = StateFolder();
  int fd = -1;
  if (!folder.empty() && MakeFolders(folder))
    fd = open((folder + "/klib_calls.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    // A short write counts as failure, so the whole message then goes to stderr.
    if (written == static_cast<ssize_t>(line.size())) return 0;
  }
  // Saved first because the printing below may change errno before perror() reads it.
  const int error = errno;
  basalt_impl::HandlePrintf(basalt_impl::StderrHandle(), KTXT_T("%hs"), line.c_str());
  errno = error;
  std::perror("klib_calls.log not created!");
  return 0;
}

}  // extern "C"

BASALT_NS_BEGIN

uint64_t ProcessInfo::CurrentMemoryUsage() { return MappedBytes(); }

uint64_t ProcessInfo::AvailableMemory() {
  const uint64_t mapped = MappedBytes();
  return mapped < kAddressSpaceEnd ? kAddressSpaceEnd - mapped : 0;
}

BASALT_NS_END
