// The generated projected-system concordance against the projection engine
// stand-in it was made from: every row's projected system, made by the
// engine's factory, has the row's geographic system, projection and unit;
// rows follow the engine's list; no row repeats a projected system.
#include "kprj/kprj_pcsconcordance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

extern "C" {
intptr_t pe_predefined_projcs(intptr_t count);
intptr_t pe_factory_projcs(intptr_t code);
intptr_t pe_projcs_geogcs(intptr_t projcs);
intptr_t pe_projcs_projection(intptr_t projcs);
intptr_t pe_projcs_unit(intptr_t projcs);
intptr_t pe_factory_code(intptr_t object);
void pe_projcs_del(intptr_t projcs);
void pe_table_del(intptr_t table);
}

TEST(GeneratedConcordance, RowsAreTheEnginesSystemsInItsOrder) {
  int32_t rowCount = 0;
  const Kprj_PCSConcordanceRow *rows = kprj_PCSConcordance(&rowCount);
  ASSERT_GT(rowCount, 1000);
  struct Entry {
    int32_t code;
    char name[80];
  };
  int32_t count = 0;
  const intptr_t table = pe_predefined_projcs(reinterpret_cast<intptr_t>(&count));
  ASSERT_NE(table, 0);
  std::map<int32_t, int32_t> position;
  const auto *entries = reinterpret_cast<const Entry *>(table);
  for (int32_t i = 0; i < count; ++i) position[entries[i].code] = i;
  pe_table_del(table);

  std::set<int32_t> seen;
  int32_t last = -1;
  for (int32_t i = 0; i < rowCount; ++i) {
    const Kprj_PCSConcordanceRow &r = rows[i];
    SCOPED_TRACE(r.projected);
    EXPECT_TRUE(seen.insert(r.projected).second) << "twice";
    ASSERT_TRUE(position.count(r.projected)) << "not a predefined system of the engine";
    EXPECT_GT(position[r.projected], last) << "out of the engine's order";
    last = position[r.projected];
    EXPECT_NE(r.projection, 0);
    const intptr_t system = pe_factory_projcs(r.projected);
    ASSERT_NE(system, 0);
    EXPECT_EQ(pe_factory_code(pe_projcs_geogcs(system)), r.geographic);
    EXPECT_EQ(pe_factory_code(pe_projcs_projection(system)), r.projection);
    EXPECT_EQ(pe_factory_code(pe_projcs_unit(system)), r.unit);
    pe_projcs_del(system);
  }
}
