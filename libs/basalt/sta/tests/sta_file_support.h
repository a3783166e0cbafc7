// A container file made by a test with top-level layer nodes, and the
// descriptor tables made under ":layer" (closed at the end).
#pragma once

#include "kdsc_table.h"

#include "../../hfa/tests/hfa_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sta_file {

class FileTest : public ::testing::Test {
 protected:
  // The top-level nodes the file starts with.
  virtual std::vector<std::string> Layers() const { return {"layer"}; }

  void SetUp() override {
    hfa_test::Report r;
    m_file = hfa_test::NewOpenFile(m_folder, "t.img", r);
    ASSERT_NE(m_file, nullptr) << r.Joined();
    for (const std::string &layer : Layers()) {
      ASSERT_NE(khfa_EntrySeek(m_file, KHFA_SEEK_ROOT, nullptr, nullptr), nullptr);
      ASSERT_TRUE(hfa_test::WriteEntry(m_file, 4, layer, "Eimg_Layer"));
    }
  }
  void TearDown() override {
    for (auto *t : m_tables) kdsc_TableClose(t, nullptr);
    hfa_test::Report r;
    if (m_file) {
      EXPECT_EQ(khfa_FileClose(m_file, &r), 0) << r.Joined();
      // The independent checker finds nothing wrong with what was written.
      EXPECT_EQ(hfa_test::CheckFile(m_folder, "t.img"), "");
    }
  }
  // A new table of rows rows under ":layer".
  Kdsc_DescriptorTable *Table(const std::string &name, int rows) {
    hfa_test::Report r;
    Kdsc_DescriptorTable *t =
        kdsc_TableCreate(m_file, hfa_test::T(":layer").c_str(), hfa_test::T(name).c_str(), 4, rows, nullptr, &r);
    EXPECT_NE(t, nullptr) << r.Joined();
    if (t) m_tables.push_back(t);
    return t;
  }

  hfa_test::Folder m_folder;
  Khfa_File *m_file = nullptr;
  std::vector<Kdsc_DescriptorTable *> m_tables;
};

}  // namespace sta_file
