// Helpers of the container table format tests: the stored record of a
// column node.
#pragma once

#include "kdsc_hfa.h"

#include "../../hfa/tests/hfa_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace dsc_test {

// The record stored in the column node table:column of the file.
inline Kdsc_Column ColumnRecord(Khfa_File *file, const std::string &table, const std::string &column) {
  Kdsc_Column record{};
  hfa_test::Report r;
  EXPECT_NE(khfa_ObjectReadIfPresent(file, hfa_test::T(table).c_str(), hfa_test::T(column).c_str(),
                                     KHFA_SEEK_CHILD_NAME, &record, Kdsc_Column_Design(nullptr), &r),
            nullptr)
      << r.Joined();
  return record;
}

}  // namespace dsc_test
