// Small fixtures of the engine's tests: a scratch folder, .kvh datasets made
// from a value function, image comparison, and access to the test
// translator's call log.
#ifndef MAPVALE_TESTS_FIXTURES_H
#define MAPVALE_TESTS_FIXTURES_H

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtGui/QImage>

#include "lumisca_test.h"
#include "mapvale/mapvale.h"

namespace mvtest {

// A fresh folder under the test's build folder, removed at the end.
class ScratchDir : public lumisca_test::TempFolder {
 public:
  ScratchDir() : lumisca_test::TempFolder("scratch", TEST_BINARY_DIR) {}
  const std::string &Path() const { return path(); }
};

inline void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Writes an 8-bit .kvh dataset whose cell (c, l) of band b is value(c, l, b),
// with extra header lines appended; returns the header's path.
inline std::string WriteKvh(const ScratchDir &dir, const std::string &name, int cells, int lines,
                            int bands, const std::function<int(int, int, int)> &value,
                            const std::string &extra = std::string()) {
  std::string hdr = dir.File(name + ".kvh");
  std::ostringstream h;
  h << "MVKVH 1\nDataFile: " << name << ".dat\nLines: " << lines << "\nCells: " << cells
    << "\nBands: " << bands << "\nCellType: UINT8\n"
    << extra;
  WriteText(hdr, h.str());
  std::string data;
  for (int l = 0; l < lines; ++l)
    for (int b = 0; b < bands; ++b)
      for (int c = 0; c < cells; ++c) data += static_cast<char>(value(c, l, b) & 0xff);
  WriteText(dir.File(name + ".dat"), data);
  return hdr;
}

// Reports the first differing pixel and the count of differences.
inline ::testing::AssertionResult SameImage(const QImage &a, const QImage &b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes differ: " << a.width() << "x" << a.height()
                                         << " vs " << b.width() << "x" << b.height();
  QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int diffs = 0;
  std::ostringstream first;
  for (int j = 0; j < x.height(); ++j)
    for (int i = 0; i < x.width(); ++i)
      if (x.pixel(i, j) != y.pixel(i, j)) {
        if (diffs++ == 0)
          first << "first at (" << i << "," << j << "): " << std::hex << x.pixel(i, j) << " vs "
                << y.pixel(i, j);
      }
  if (diffs == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diffs << " pixels differ, " << first.str();
}

// The test translator's log of entry-point calls, one per line.
inline std::vector<std::string> TranslatorLog(bool clear = false) {
  static void *handle = dlopen(TEST_TRANSLATOR_PATH, RTLD_NOW | RTLD_LOCAL);
  std::vector<std::string> lines;
  if (!handle) return lines;
  auto log = reinterpret_cast<const char *(*)()>(dlsym(handle, "MvtCallLog"));
  auto reset = reinterpret_cast<void (*)()>(dlsym(handle, "MvtClearLog"));
  std::istringstream in(log ? log() : "");
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  if (clear && reset) reset();
  return lines;
}

// Clears the log once the translator list is loaded, so that what a test
// looks at next holds only its own calls, whatever test ran before it.
inline void ClearTranslatorLog() {
  mvl_raster_get_translator_list();
  TranslatorLog(true);
}

// Waits until a poll function reports idle (0); false after five seconds.
template <typename Poll>
bool WaitIdle(Poll poll) {
  for (int i = 0; i < 500; ++i) {
    if (poll() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace mvtest

#endif  // MAPVALE_TESTS_FIXTURES_H
