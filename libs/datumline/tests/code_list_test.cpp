// The axis-direction code list made at load: its elements, their keys and
// values byte for byte, one shared object each, and refused duplicates.
#include "CodeList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

using datumline::AxisDirectionAt;
using datumline::AxisDirectionCount;

// Key and value are kept apart because they can differ in where their spaces stand: the key
// "row_negative " goes with the value " row_negative".
struct Expected {
  const char *key;
  const char *value;
};
// The list as callers rely on it, stray spaces included.
const Expected kTable[] = {
    {"column_negative", "column_negative"},
    {"column_positive", "column_positive"},
    {"display_down", "display_down"},
    {"display_left", "display_left"},
    {"display_right", "display_right"},
    {"display_up", "display_up"},
    {"down", "down"},
    {"east", "east"},
    {"east_north_east", "east_north_east"},
    {"east_south_east", "east_south_east"},
    {"future", "future"},
    {"geocentric_x", "geocentric_x"},
    {"geocentric_y", "geocentric_y"},
    {"geocentric_z", "geocentric_z"},
    {"left", "left"},
    {"north", "north"},
    {"north_east", "north_east"},
    {" north_north_east", " north_north_east"},
    {" north_north_west", " north_north_west"},
    {" north_west", " north_west"},
    {"other ", "other "},
    {" past", " past"},
    {"row_negative ", " row_negative"},
    {"row_positive ", " row_positive"},
    {"south ", "south "},
    {" south_east", "south_east "},
    {" south_south_east", " south_south_east"},
    {"south_south_west ", "south_south_west "},
    {"south_west ", " south_west"},
    {"up ", " up"},
    {" west", " west"},
    {"west_north_west ", "west_north_west "},
    {"west_south_west ", " west_south_west"},
};
// Ties the table to the list at compile time. The loop below indexes the table up to
// AxisDirectionCount, so an element added to one side alone stops the build instead of reading
// past the end.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == AxisDirectionCount);

TEST(AxisDirections, EqualTheTableInOrder) {
  for (int i = 0; i < AxisDirectionCount; ++i) {
    // Failures are traced by one-based position, while AxisDirectionAt counts from zero.
    SCOPED_TRACE(i + 1);
    const auto direction = AxisDirectionAt(i);
    ASSERT_TRUE(direction);
    // The comparison is exact, so a space gained or lost at either end is an error.
    EXPECT_EQ(direction->getKey()->toString(), kTable[i].key);
    EXPECT_EQ(direction->getValue()->toString(), kTable[i].value);
    // One shared object per element; each key or value is a new string.
    EXPECT_EQ(AxisDirectionAt(i), direction);
    EXPECT_NE(direction->getKey(), direction->getKey());
  }
  // Positions from 0 to AxisDirectionCount - 1 are valid. Outside them the answer is an empty
  // pointer and no exception, so callers with a computed position have to test it.
  EXPECT_FALSE(AxisDirectionAt(-1));
  EXPECT_FALSE(AxisDirectionAt(AxisDirectionCount));
}

// The named constants are plain positions in the list. Inserting or reordering elements shifts
// them, and this table shows which constant then points at the wrong one.
TEST(AxisDirections, NamedPositionsPointAtTheirElements) {
  const struct {
    int position;
    const char *key;
  } named[] = {
      {datumline::AxisDirectionEast, "east"},
      {datumline::AxisDirectionNorth, "north"},
      {datumline::AxisDirectionDown, "down"},
      {datumline::AxisDirectionDisplayRight, "display_right"},
      {datumline::AxisDirectionDisplayDown, "display_down"},
      {datumline::AxisDirectionOther, "other "},
      {datumline::AxisDirectionUp, "up "},
      {datumline::AxisDirectionGeocentricX, "geocentric_x"},
      {datumline::AxisDirectionGeocentricY, "geocentric_y"},
      {datumline::AxisDirectionGeocentricZ, "geocentric_z"},
  };
  for (const auto &n : named) {
    SCOPED_TRACE(n.key);
    EXPECT_EQ(AxisDirectionAt(n.position)->getKey()->toString(), n.key);
  }
}

TEST(AxisDirections, DictionaryRecordsEveryKey) {
  const auto dictionary =
      boost::dynamic_pointer_cast<datumline::CodeListDictionaryImpl>(datumline::CodeListDictionaryInstance());
  // The lookups below need the map functions of the implementation class, so the test stops here
  // if the shared instance is of another type.
  ASSERT_TRUE(dictionary);
  for (const Expected &e : kTable) {
    SCOPED_TRACE(e.key);
    const auto it = dictionary->find(e.key);
    ASSERT_NE(it, dictionary->end());
    // The entry keeps the value's own spacing, separate from that of its key.
    EXPECT_EQ(it->second, e.value);
  }
  // Keys are exact: no trimmed form is recorded for the spaced ones.
  EXPECT_EQ(dictionary->count("up"), 0u);
  EXPECT_EQ(dictionary->count("south_east"), 0u);
}

TEST(AxisDirections, DuplicateKeysAreRefused) {
  const auto dictionary =
      boost::dynamic_pointer_cast<datumline::CodeListDictionaryImpl>(datumline::CodeListDictionaryInstance());
  ASSERT_TRUE(dictionary);
  // The size is taken before the attempts, so that a refused element can be shown to leave no
  // entry behind.
  const size_t before = dictionary->size();
  for (const char *key : {"east", "up ", " south_east"}) {
    SCOPED_TRACE(key);
    try {
      // Constructing an element is what records its key. The value differs from the recorded one
      // here, so the key alone decides what a duplicate is.
      datumline::AxisDirectionTypeCodeImpl again(key, "another value");
      // Reached when the constructor returns normally. It records a failure without throwing, so
      // the handler below cannot swallow it.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "Duplicate code list elements not allowed");
    }
  }
  EXPECT_EQ(dictionary->size(), before);
  // The refused attempt also left the first value in place; "another value" did not overwrite it.
  EXPECT_EQ(dictionary->at("east"), "east");

  // A key not yet recorded is accepted (a fresh one on every run).
  static std::atomic<int> serial{0};
  // The counter is static, so repeating the test in one process tries "test direction 0", then
  // "test direction 1", and does not meet its own earlier key. The extra entry leaves the other
  // tests alone, since they look up keys and do not compare the dictionary's size with the list's.
  const std::string key = "test direction " + std::to_string(serial++);
  const datumline::AxisDirectionTypeCodeImpl fresh(key, " value");
  EXPECT_EQ(fresh.getValue()->toString(), " value");
  EXPECT_EQ(dictionary->at(key), " value");
}

}  // namespace
