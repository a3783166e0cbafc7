// Checks shared by the operator-table tests: an accessor's table is one
// constant object with one row shared by every object type, and its members
// are shared exactly as a member string says.
#pragma once

#include "kgda_nooperation.h"
#include "kgda_operator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

namespace table_test {

// The accessor answers the same table on every call and from another thread;
// every object type's row is the one row; every entry has a kernel and no
// reserved pointers.
inline void ExpectOneConstantTableWithOneSharedRow(const Kgda_KernelTable *(*accessor)(void)) {
  const Kgda_KernelTable *table = accessor();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, accessor());
  const Kgda_KernelTable *fromThread = nullptr;
  std::thread([&] { fromThread = accessor(); }).join();
  EXPECT_EQ(table, fromThread);
  ASSERT_NE(table->rows[0], nullptr);
  for (const Kgda_KernelEntry *row : table->rows) EXPECT_EQ(row, table->rows[0]);
  for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
    EXPECT_NE(table->rows[0][type].kernel, nullptr) << type;
    EXPECT_EQ(table->rows[0][type].reserved1, nullptr) << type;
    EXPECT_EQ(table->rows[0][type].reserved2, nullptr) << type;
  }
}

// Member addresses seen so far, across tables: member name ("Table/letter")
// by kernel address.
using Owners = std::map<Kgda_KernelFunction, std::string>;

// The members of a table by pixel type u1 ... string: entries with the same
// letter are one function, '-' is kgda_NoOperation, and every member has an
// address of its own, never one of another table (recorded in `owner`).
inline void ExpectMembersAsLettered(const std::string &name, const Kgda_KernelTable *table, const char *members,
                                    Owners &owner) {
  ASSERT_NE(table, nullptr);
  for (const Kgda_KernelEntry *row : table->rows) ASSERT_EQ(row, table->rows[0]);
  const Kgda_KernelEntry *row = table->rows[0];
  std::map<char, Kgda_KernelFunction> byLetter;
  for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
    SCOPED_TRACE("pixel type " + std::to_string(type));
    const char letter = members[type];
    const Kgda_KernelFunction kernel = row[type].kernel;
    EXPECT_EQ(row[type].reserved1, nullptr);
    EXPECT_EQ(row[type].reserved2, nullptr);
    if (letter == '-') {
      EXPECT_EQ(kernel, &kgda_NoOperation);
      continue;
    }
    EXPECT_NE(kernel, &kgda_NoOperation);
    auto [it, fresh] = byLetter.emplace(letter, kernel);
    EXPECT_EQ(it->second, kernel) << "should share member " << letter;
    if (fresh) {
      const std::string member = name + "/" + letter;
      auto [o, first] = owner.emplace(kernel, member);
      EXPECT_TRUE(first) << member << " has the address of " << o->second;
    }
  }
}

}  // namespace table_test
