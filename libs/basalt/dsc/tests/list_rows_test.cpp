// The listing of a container file prints the first rows of each
// descriptor-table column under the column's entry.
#include "kdsc_table.h"
#include "khfa_copy.h"

#include "../../hfa/tests/hfa_test_support.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using basalt_test::LogRecorder;
using hfa_test::Report;
using hfa_test::T;
using TChar = Ktxt_TChar;

// Checks the text that listing a container file gives for descriptor-table rows, by writing real
// tables and comparing captured log lines. Each test starts from a new file with one node,
// "layer". WithTable creates a table there, hands it to a callback that adds columns through
// Column, and closes it; RowLines then lists the file and keeps just the row and dot lines. The
// file handle and the last full log text are shared through the fixture.
class ListRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    m_file = hfa_test::NewOpenFile(m_folder, "t.img", r);
    ASSERT_NE(m_file, nullptr) << r.Joined();
    // The node is written as a child of the current entry, so the root must be current first;
    // otherwise the path ":layer" would not lead to it.
    ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr), nullptr);
    ASSERT_TRUE(hfa_test::WriteEntry(m_file, KHFA_WRITE_LAST_CHILD, "layer", "Node"));
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and the file may then be null.
    if (m_file) {
      EXPECT_EQ(khfa_FileClose(m_file, nullptr), 0);
    }
  }

  // A table of `rows` rows under ":layer", closed again.
  void WithTable(const char *name, int rows, const std::function<void(Kdsc_DescriptorTable *)> &fill) {
    Report r;
    Kdsc_DescriptorTable *t = kdsc_TableCreate(m_file, T(":layer").c_str(), T(name).c_str(), 4, rows, nullptr, &r);
    ASSERT_NE(t, nullptr) << r.Joined();
    // A failed ASSERT inside Column returns from Column alone, so the callback goes on and the
    // table is still closed.
    fill(t);
    kdsc_TableClose(t, &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  void Column(Kdsc_DescriptorTable *t, const char *name, int type, int chars, int rows, void *buffer) {
    Report r;
    Kdsc_DescriptorColumn *c = kdsc_ColumnCreate(t, T(name).c_str(), type, chars, &r);
    ASSERT_NE(c, nullptr) << r.Joined();
    kdsc_ColumnWriteOld(c, 0, rows, buffer, &r);
    EXPECT_FALSE(r) << r.Joined();
    kdsc_ColumnClose(c, nullptr);
  }
  // The listing's row lines ("name[i] = ..." and ".") in order.
  std::vector<std::string> RowLines(int nameOnly = 1) {
    // The recorder must exist before the listing runs, or its lines would not be captured.
    LogRecorder log;
    Report r;
    khfa_ListFile(m_file, nameOnly, &r);
    EXPECT_FALSE(r) << r.Joined();
    std::vector<std::string> rows;
    // Leading blanks stay in the kept lines, so the tests can check indentation too; entry lines
    // such as "after (last modified" match neither form and drop out.
    static const std::regex row(R"(^ *(\w+\[\d+\] = .*|\.)$)");
    for (const auto &line : log.Lines())
      if (std::regex_match(line, row)) rows.push_back(line);
    m_all = log.Joined();
    return rows;
  }

  hfa_test::Folder m_folder;
  Khfa_File *m_file = nullptr;
  std::string m_all;
};

TEST_F(ListRowsTest, LongColumnListsItsFirst512RowsThenThreeDots) {
  std::vector<int32_t> values(600);
  for (int i = 0; i < 600; ++i) values[size_t(i)] = 3 * i - 7;
  WithTable("tbl", 600,
            [&](Kdsc_DescriptorTable *t) { Column(t, "vals", KDSC_COLUMN_INTEGER, 0, 600, values.data()); });
  // An entry after the table: the listing goes on past the column.
  ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_PATH, T(":layer").c_str(), nullptr), nullptr);
  ASSERT_TRUE(hfa_test::WriteEntry(m_file, KHFA_WRITE_LAST_CHILD, "after", "Node"));

  const std::vector<std::string> rows = RowLines();
  // 512 value rows plus 3 dot lines make 515.
  ASSERT_EQ(rows.size(), 515u) << m_all;
  // The column sits at depth 3: rows after 8 blanks, the dots after 12.
  for (int i = 0; i < 512; ++i)
    EXPECT_EQ(rows[size_t(i)], "        vals[" + std::to_string(i) + "] = " + std::to_string(3 * i - 7));
  for (int k = 512; k < 515; ++k) EXPECT_EQ(rows[size_t(k)], "            .");
  // If no dots line is found, rfind gives npos, the largest value, and the comparison with the
  // later entry fails as well.
  const size_t dots = m_all.rfind("            .\n");
  const size_t after = m_all.find("after (last modified");
  ASSERT_NE(after, std::string::npos) << m_all;
  EXPECT_LT(dots, after);
  // Listing again gives the same text: the current entry was put back.
  EXPECT_EQ(RowLines(), rows);
}

TEST_F(ListRowsTest, EachColumnTypeHasItsLineForm) {
  const int rows = 2;
  WithTable("tbl", rows, [&](Kdsc_DescriptorTable *t) {
    int32_t ints[rows] = {5, -2};
    double reals[rows] = {1.5, -0.25};
    std::complex<double> parts[rows] = {{2, -3}, {0.5, 4}};
    // Zeroed rows of 4 units each: "xyz" takes three and leaves the last as its terminator.
    TChar texts[rows][4] = {};
    const std::basic_string<TChar> a = T("ab"), b = T("xyz");
    std::copy(a.begin(), a.end(), texts[0]);
    std::copy(b.begin(), b.end(), texts[1]);
    Column(t, "i", KDSC_COLUMN_INTEGER, 0, rows, ints);
    Column(t, "r", KDSC_COLUMN_REAL, 0, rows, reals);
    Column(t, "c", KDSC_COLUMN_COMPLEX, 0, rows, parts);
    Column(t, "s", KDSC_COLUMN_STRING, 4, rows, texts);
  });
  const std::vector<std::string> want = {
      "        i[0] = 5",
      "        i[1] = -2",
      "        r[0] = 1.500000",
      "        r[1] = -0.250000",
      "        c[0] = (2.000000,-3.000000)",
      "        c[1] = (0.500000,4.000000)",
      "        s[0] = \"ab\"",
      "        s[1] = \"xyz\"",
  };
  EXPECT_EQ(RowLines(0), want) << m_all;
}

}  // namespace
