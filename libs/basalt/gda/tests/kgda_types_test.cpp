// The pixel-type layer: the enumerations keep their stored values and the
// base-data record keeps its field order with pointer-sized address fields,
// since hosts and stored forms rely on both.
#include "kgda_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace {

TEST(KgdaTypes, PixelTypesKeepTheirValues) {
  struct Case {
    Kgda_PixelType type;
    int value;
  };
  constexpr Case kCases[] = {
      {KGDA_TYPE_U1, 0},   {KGDA_TYPE_U2, 1},   {KGDA_TYPE_U4, 2},    {KGDA_TYPE_U8, 3},      {KGDA_TYPE_S8, 4},
      {KGDA_TYPE_U16, 5},  {KGDA_TYPE_S16, 6},  {KGDA_TYPE_U32, 7},   {KGDA_TYPE_S32, 8},     {KGDA_TYPE_F32, 9},
      {KGDA_TYPE_F64, 10}, {KGDA_TYPE_C64, 11}, {KGDA_TYPE_C128, 12}, {KGDA_TYPE_STRING, 13},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(static_cast<int>(c.type), c.value);
  }
  EXPECT_EQ(KGDA_NUM_PIXEL_TYPES, 14);
}

// A caller may pass any int, -1 included; range checks refuse it as a
// defined value rather than as an out-of-range enumeration.
TEST(KgdaTypes, EnumerationsHoldAnyInt) {
  EXPECT_TRUE((std::is_same_v<std::underlying_type_t<Kgda_PixelType>, int>));
  EXPECT_TRUE((std::is_same_v<std::underlying_type_t<Kgda_ObjectType>, int>));
  const Kgda_PixelType negative = static_cast<Kgda_PixelType>(-1);
  EXPECT_GE(static_cast<unsigned>(negative), static_cast<unsigned>(KGDA_NUM_PIXEL_TYPES));
}

TEST(KgdaTypes, ObjectTypesKeepTheirValues) {
  EXPECT_EQ(KGDA_SCALAR_OBJECT, 0);
  EXPECT_EQ(KGDA_TABLE_OBJECT, 1);
  EXPECT_EQ(KGDA_MATRIX_OBJECT, 2);
  EXPECT_EQ(KGDA_RASTER_OBJECT, 3);
}

TEST(KgdaTypes, BaseDataFieldsInOrderWithPointerSizedAddresses) {
  const std::size_t offsets[] = {
      offsetof(Kgda_BaseData, numrows),    offsetof(Kgda_BaseData, numcolumns),  offsetof(Kgda_BaseData, datatype),
      offsetof(Kgda_BaseData, objecttype), offsetof(Kgda_BaseData, data),        offsetof(Kgda_BaseData, dataStart),
      offsetof(Kgda_BaseData, pitch),      offsetof(Kgda_BaseData, derivedFlag), offsetof(Kgda_BaseData, numelements),
      offsetof(Kgda_BaseData, numbytes),   offsetof(Kgda_BaseData, binFunction),
  };
  for (std::size_t i = 1; i < std::size(offsets); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(offsets[i - 1], offsets[i]);
  }
  EXPECT_EQ(sizeof(Kgda_BaseData{}.numrows), 4u);
  EXPECT_EQ(sizeof(Kgda_BaseData{}.pitch), 4u);
  EXPECT_EQ(sizeof(Kgda_BaseData{}.numbytes), 4u);
  EXPECT_EQ(sizeof(Kgda_BaseData{}.data), sizeof(void *));
  EXPECT_EQ(sizeof(Kgda_BaseData{}.binFunction), sizeof(void *));  // NOLINT(bugprone-sizeof-expression)
  // The bin function is the record's last word.
  EXPECT_EQ(offsetof(Kgda_BaseData, binFunction) + sizeof(void *), sizeof(Kgda_BaseData));
}

}  // namespace
