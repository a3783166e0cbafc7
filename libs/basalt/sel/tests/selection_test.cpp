// Row selections: the bit list, its queries and edits, and the selection
// file with crafted and failing files.
#include "kfio_seam.h"
#include "ksel.h"
#include "ktxt_string.h"
#include "test_support.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using basalt_test::TempFolder;
using ktxt::TString;

struct Destroy {
  void operator()(Ksel_Selection *s) const { ksel_SelectionDestroy(s); }
};
using Selection = std::unique_ptr<Ksel_Selection, Destroy>;

Selection Make(int32_t rows, std::initializer_list<int32_t> selected = {}) {
  Selection s(ksel_SelectionCreate(rows));
  for (int32_t r : selected) ksel_SelectionSet(s.get(), r);
  return s;
}

std::vector<int32_t> Rows(const Ksel_Selection *s) {
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < s->rowCount; ++r)
    if (ksel_SelectionIsSet(s, r)) rows.push_back(r);
  return rows;
}

TString T(const std::string &s) { return TString(s.begin(), s.end()); }

TEST(SelectionTest, ByteCountsAtCreation) {
  struct Case {
    int32_t rows, bytes;
  } cases[] = {{0, 1}, {1, 1}, {7, 1}, {8, 2}, {9, 2}, {16, 3}, {1000, 126}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rows);
    Selection s = Make(c.rows);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rowCount, c.rows);
    EXPECT_EQ(s->byteCount, c.bytes);
    EXPECT_EQ(kdlm_CountList(s->bytes, nullptr), c.bytes);
    EXPECT_EQ(ksel_SelectionCount(s.get()), 0);
  }
  EXPECT_EQ(ksel_SelectionCreate(-1), nullptr);
}

// The edge cases of the selection as one table: each starts from a fresh
// selection, applies its edits and checks the queries.
TEST(SelectionTest, EdgeList) {
  struct Case {
    const char *name;
    int32_t rows;
    std::vector<int32_t> selected;
    std::function<int32_t(Ksel_Selection *)> run;
    int32_t expected;
    std::vector<int32_t> after;  // the selected rows afterwards
    int32_t rowsAfter;
  };
  const Case cases[] = {
      {"next counts the start row", 10, {5}, [](Ksel_Selection *s) { return ksel_SelectionNext(s, 5); }, 5, {5}, 10},
      {"next finds a later row",
       20,
       {3, 17},
       [](Ksel_Selection *s) { return ksel_SelectionNext(s, 4); },
       17,
       {3, 17},
       20},
      {"next beyond the last is -1", 20, {3}, [](Ksel_Selection *s) { return ksel_SelectionNext(s, 4); }, -1, {3}, 20},
      {"previous counts the start row",
       10,
       {5},
       [](Ksel_Selection *s) { return ksel_SelectionPrevious(s, 5); },
       5,
       {5},
       10},
      {"previous finds an earlier byte",
       30,
       {2, 29},
       [](Ksel_Selection *s) { return ksel_SelectionPrevious(s, 28); },
       2,
       {2, 29},
       30},
      {"first and last",
       30,
       {9, 21},
       [](Ksel_Selection *s) { return ksel_SelectionFirst(s) * 100 + ksel_SelectionLast(s); },
       921,
       {9, 21},
       30},
      {"first of none", 30, {}, [](Ksel_Selection *s) { return ksel_SelectionFirst(s); }, -1, {}, 30},
      {"set all counts only the rows",
       10,
       {},
       [](Ksel_Selection *s) {
         ksel_SelectionSetAll(s);
         return ksel_SelectionCount(s);
       },
       10,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       10},
      {"set all: next of 9 is 9",
       10,
       {},
       [](Ksel_Selection *s) {
         ksel_SelectionSetAll(s);
         return ksel_SelectionNext(s, 9);
       },
       9,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       10},
      {"set all: next of 10 is -1",
       10,
       {},
       [](Ksel_Selection *s) {
         ksel_SelectionSetAll(s);
         return ksel_SelectionNext(s, 10);
       },
       -1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       10},
      {"set all: last is the last row",
       10,
       {},
       [](Ksel_Selection *s) {
         ksel_SelectionSetAll(s);
         return ksel_SelectionLast(s);
       },
       9,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       10},
      {"invert all",
       10,
       {1, 8},
       [](Ksel_Selection *s) {
         ksel_SelectionInvertAll(s);
         return ksel_SelectionCount(s);
       },
       8,
       {0, 2, 3, 4, 5, 6, 7, 9},
       10},
      {"clear all",
       10,
       {1, 8},
       [](Ksel_Selection *s) {
         ksel_SelectionClearAll(s);
         return ksel_SelectionCount(s);
       },
       0,
       {},
       10},
      {"invert and clear one row",
       10,
       {1},
       [](Ksel_Selection *s) {
         ksel_SelectionInvert(s, 2);
         ksel_SelectionClear(s, 1);
         ksel_SelectionSet(s, 10);  // outside: ignored
         ksel_SelectionSet(s, -1);
         return ksel_SelectionIsSet(s, 2);
       },
       1,
       {2},
       10},
      {"delete the last row", 10, {9}, [](Ksel_Selection *s) { return ksel_SelectionDeleteEntry(s, 9); }, 1, {}, 9},
      {"delete row 3 moves row 4 down",
       10,
       {4},
       [](Ksel_Selection *s) { return ksel_SelectionDeleteEntry(s, 3); },
       0,
       {3},
       9},
      {"delete a row beyond the count",
       10,
       {4},
       [](Ksel_Selection *s) { return ksel_SelectionDeleteEntry(s, 10); },
       0,
       {4},
       10},
      {"delete the selection",
       10,
       {1, 5, 7},
       [](Ksel_Selection *s) { return ksel_SelectionDeleteSelection(s); },
       3,
       {},
       7},
      {"append selected",
       8,
       {0},
       [](Ksel_Selection *s) {
         const int32_t v = ksel_SelectionAppend(s, 5);
         return v * 100 + s->byteCount;
       },
       502,
       {0, 8},
       9},
      {"append the 16th row adds a byte",
       15,
       {},
       [](Ksel_Selection *s) {
         ksel_SelectionAppend(s, 0);
         return s->byteCount;
       },
       3,
       {},
       16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Selection s = Make(c.rows);
    for (int32_t r : c.selected) ksel_SelectionSet(s.get(), r);
    EXPECT_EQ(c.run(s.get()), c.expected);
    EXPECT_EQ(Rows(s.get()), c.after);
    EXPECT_EQ(s->rowCount, c.rowsAfter);
  }
}

TEST(SelectionTest, AppendingToEightRowsAddsNoByte) {
  Selection s = Make(8);
  ASSERT_EQ(s->byteCount, 2);
  ksel_SelectionAppend(s.get(), 1);
  EXPECT_EQ(s->byteCount, 2);
  EXPECT_EQ(ksel_SelectionIsSet(s.get(), 8), 1);
}

TEST(SelectionTest, NullAndOutsideRowsAreNeutral) {
  EXPECT_EQ(ksel_SelectionIsSet(nullptr, 0), 0);
  EXPECT_EQ(ksel_SelectionCount(nullptr), 0);
  EXPECT_EQ(ksel_SelectionNext(nullptr, 0), -1);
  EXPECT_EQ(ksel_SelectionPrevious(nullptr, 0), -1);
  EXPECT_EQ(ksel_SelectionFirst(nullptr), -1);
  EXPECT_EQ(ksel_SelectionLast(nullptr), -1);
  EXPECT_EQ(ksel_SelectionAppend(nullptr, 7), 7);
  EXPECT_EQ(ksel_SelectionDeleteEntry(nullptr, 0), 0);
  EXPECT_EQ(ksel_SelectionDeleteSelection(nullptr), 0);
  ksel_SelectionSet(nullptr, 0);
  ksel_SelectionSetAll(nullptr);
  ksel_SelectionDestroy(nullptr);
  Selection s = Make(5, {4});
  EXPECT_EQ(ksel_SelectionNext(s.get(), -1), -1);
  EXPECT_EQ(ksel_SelectionNext(s.get(), 5), -1);
  EXPECT_EQ(ksel_SelectionPrevious(s.get(), 5), -1);
  EXPECT_EQ(ksel_SelectionIsSet(s.get(), 5), 0);
  Selection empty = Make(0);
  EXPECT_EQ(ksel_SelectionLast(empty.get()), -1);
}

TEST(SelectionTest, CopyReplacesTheDestination) {
  Selection source = Make(20, {0, 13, 19});
  ksel_SelectionSetAll(source.get());
  ksel_SelectionClear(source.get(), 13);
  Ksel_Selection *cell = ksel_SelectionCreate(3);
  ksel_SelectionCopy(source.get(), &cell);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->rowCount, 20);
  EXPECT_EQ(Rows(cell), Rows(source.get()));
  ksel_SelectionCopy(nullptr, &cell);
  EXPECT_EQ(cell, nullptr);
}

// ---- The selection file ----

std::string FileBytes(double count, const std::vector<uint16_t> &flags) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &count, 8);  // the test machines are little-endian
  for (uint16_t f : flags) {
    bytes += static_cast<char>(f & 0xFF);
    bytes += static_cast<char>(f >> 8);
  }
  return bytes;
}

TEST(SelectionFileTest, RoundTrip) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  for (int32_t rows : {0, 1, 9, 1500}) {
    SCOPED_TRACE(rows);
    Selection s = Make(rows);
    for (int32_t r = 0; r < rows; r += 3) ksel_SelectionSet(s.get(), r);
    const std::string path = folder.path() + "/sel" + std::to_string(rows) + ".sel";
    ASSERT_EQ(ksel_SelectionWrite(T(path).c_str(), s.get()), 1);
    const std::string bytes = folder.Read("sel" + std::to_string(rows) + ".sel");
    ASSERT_EQ(bytes.size(), 8u + 2u * static_cast<size_t>(rows));
    EXPECT_EQ(bytes, FileBytes(rows, [&] {
                std::vector<uint16_t> f;
                f.reserve(static_cast<size_t>(rows));
                for (int32_t r = 0; r < rows; ++r) f.push_back(r % 3 == 0 ? 1 : 0);
                return f;
              }()));
    Selection back(ksel_SelectionRead(T(path).c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rowCount, rows);
    EXPECT_EQ(Rows(back.get()), Rows(s.get()));
  }
  // Nothing but the file is left in the folder.
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(folder.path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 4u);
}

TEST(SelectionFileTest, CraftedFilesReadSafely) {
  TempFolder folder;
  const double nan = std::nan("");
  struct Case {
    const char *name;
    std::string bytes;
    int32_t rows;  // -1: no selection
    std::vector<int32_t> selected;
  } cases[] = {
      {"NaN count", FileBytes(nan, {1}), -1, {}},
      {"negative count", FileBytes(-3, {1, 1, 1}), -1, {}},
      {"fractional count", FileBytes(2.5, {1, 1, 1}), -1, {}},
      {"count above 2^31 - 1", FileBytes(2147483648.0, {1}), -1, {}},
      {"huge count", FileBytes(1e300, {1}), -1, {}},
      {"infinite count", FileBytes(INFINITY, {1}), -1, {}},
      {"short head", std::string("\0\0\0", 3), -1, {}},
      {"empty file", std::string(), -1, {}},
      {"short file leaves rows clear", FileBytes(6, {1, 0, 1}), 6, {0, 2}},
      {"half a flag at the end", FileBytes(3, {1, 1}) + std::string("\x01", 1), 3, {0, 1}},
      {"flags other than 1 clear", FileBytes(4, {1, 2, 0x100, 0xFFFF}), 4, {0}},
      {"extra bytes ignored", FileBytes(2, {0, 1, 1, 1}), 2, {1}},
      {"zero rows", FileBytes(0, {}), 0, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("crafted.sel", c.bytes);
    Selection s(ksel_SelectionRead(T(path).c_str()));
    if (c.rows < 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rowCount, c.rows);
    EXPECT_EQ(Rows(s.get()), c.selected);
  }
  EXPECT_EQ(ksel_SelectionRead(T(folder.path() + "/missing.sel").c_str()), nullptr);
  EXPECT_EQ(ksel_SelectionRead(nullptr), nullptr);
}

// Every write of the file layer fails: the write reports 0 and the file
// that was there stays as it was, with no temporary file left beside it.
class FailingWrites {
 public:
  FailingWrites() {
    kfio_SystemCallsGet(&m_saved);
    Kfio_SystemCalls calls = m_saved;
    calls.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    calls.sleepMilliseconds = [](int) {};
    kfio_SystemCallsSet(&calls);
  }
  ~FailingWrites() { kfio_SystemCallsSet(&m_saved); }

 private:
  Kfio_SystemCalls m_saved;
};

TEST(SelectionFileTest, FailedWriteKeepsTheOldFile) {
  TempFolder folder;
  const std::string old = FileBytes(2, {1, 0});
  const std::string path = folder.Write("kept.sel", old);
  Selection s = Make(5000, {1, 2, 3});
  basalt_test::LogRecorder log;
  {
    FailingWrites failing;
    EXPECT_EQ(ksel_SelectionWrite(T(path).c_str(), s.get()), 0);
  }
  EXPECT_EQ(folder.Read("kept.sel"), old);
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(folder.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_NE(log.Joined().find("ksel_SelectionWrite"), std::string::npos) << log.Joined();
  // Unwritable places and missing arguments fail the same way.
  EXPECT_EQ(ksel_SelectionWrite(T(folder.path() + "/no/such/folder/x.sel").c_str(), s.get()), 0);
  EXPECT_EQ(ksel_SelectionWrite(T(path).c_str(), nullptr), 0);
  EXPECT_EQ(folder.Read("kept.sel"), old);
}

}  // namespace
