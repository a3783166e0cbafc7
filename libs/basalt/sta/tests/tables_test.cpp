// Colour, contrast and class-name tables read and written as columns of a
// descriptor table in a container file made by the test.
#include "ksta_tables.h"

#include "sta_file_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using basalt_test::Narrow;
using hfa_test::Report;
using hfa_test::T;

namespace {

// Gives the table tests a shared way to put bare real columns into a descriptor table and to fill
// and inspect double data. The tests write through the ksta functions, read back from the same
// table and compare exactly, so the order of column creation, write and read within a test
// matters.
class StaTables : public sta_file::FileTest {
 protected:
  // Returns void because the fatal ASSERT macros need it. A failure here leaves only this helper,
  // and the calling test carries on.
  void AddRealColumn(Kdsc_DescriptorTable *t, const char *name) {
    Report r;
    Kdsc_DescriptorColumn *c = kdsc_ColumnCreate(t, T(name).c_str(), KDSC_COLUMN_REAL, 0, &r);
    ASSERT_NE(c, nullptr) << r.Joined();
    kdsc_ColumnClose(c, nullptr);
  }
  // Reads the data as doubles with no type or range check, so the index must stay below numrows.
  static double At(Kgda_BaseData *d, int i) { return reinterpret_cast<double *>(d->data)[i]; }
  // Row i holds base + i, so a shifted or swapped row shows up as a wrong value. The caller
  // deletes the result.
  static Kgda_BaseData *Ramp(int n, double base) {
    Kgda_BaseData *d = ksta_ColorTableCreate(n, nullptr);
    for (int i = 0; i < n; ++i) reinterpret_cast<double *>(d->data)[i] = base + i;
    return d;
  }
};

TEST_F(StaTables, OpacityFallsBackToAnOverlayColumn) {
  Kdsc_DescriptorTable *t = Table("overlay", 4);
  ASSERT_NE(t, nullptr);
  AddRealColumn(t, "Overlay");
  Kgda_BaseData *values = Ramp(4, 0.25);
  Report r;
  // Component 3 is opacity. The count of -1 covers the whole table, here 4 rows. The Overlay
  // column has to exist before this call, since the write picks its target from the columns
  // present.
  ksta_ColorTableWrite(t, values, 3, 0, -1, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("Opacity"), nullptr), KMSC_FALSE);
  // The read takes the same fallback, so the values 0.25 to 3.25 come back although no Opacity
  // column exists.
  Kgda_BaseData *back = ksta_ColorTableRead(t, nullptr, 3, 0, 4, &r);
  ASSERT_NE(back, nullptr) << r.Joined();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(At(back, i), 0.25 + i);
  // Without either column, writing makes "Opacity".
  Kdsc_DescriptorTable *plain = Table("plain", 4);
  ksta_ColorTableWrite(plain, values, 3, 0, 4, &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(kdsc_ColumnExist(plain, KTXT_T("Opacity"), nullptr), KMSC_TRUE);
  ksta_ColorTableDelete(back, nullptr);
  ksta_ColorTableDelete(values, nullptr);
}

TEST_F(StaTables, StackComponentsCountToTheLastColumnAndFailuresMayBeDropped) {
  Kdsc_DescriptorTable *t = Table("gaps", 3);
  ASSERT_NE(t, nullptr);
  AddRealColumn(t, "Red");
  AddRealColumn(t, "Blue");
  Report r;
  // Blue is component 2, so the stack is taken to have three layers, 0 to 2. The gap at 1, Green,
  // then makes the read fail, which is why the message names color table 1.
  EXPECT_EQ(ksta_ColorTableStackReadCanFail(t, nullptr, 0, -1, &r), nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.get()->number, 124578);
  EXPECT_TRUE(r.Has("ksta_ColorTableStackReadCanFail 124578 Error reading color table 1 from the image."))
      << r.Joined();
  // The same gap gives null here too, but this variant leaves the report empty, so callers must
  // test the pointer.
  EXPECT_EQ(ksta_ColorTableStackRead(t, nullptr, 0, -1, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();

  AddRealColumn(t, "Green");
  // Overlay counts as the fourth component, which raises the layer count from 3 to 4.
  AddRealColumn(t, "Overlay");
  Kgda_BaseDataStack *stack = ksta_ColorTableStackRead(t, nullptr, 0, -1, &r);
  ASSERT_NE(stack, nullptr) << r.Joined();
  EXPECT_EQ(stack->numlayers, 4);
  ksta_ColorTableStackDelete(stack, nullptr);
}

TEST_F(StaTables, ReadingPastTheLastRowZeroesTheRest) {
  Kdsc_DescriptorTable *t = Table("rows", 256);
  ASSERT_NE(t, nullptr);
  Kgda_BaseData *values = Ramp(256, 1000.0);
  Report r;
  ksta_ColorTableWrite(t, values, 0, 0, 256, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Rows 200 to 255 exist, which gives 56 values from 1200 to 1255. The remaining 244 of the 300
  // requested rows are zero, and numrows is still 300.
  Kgda_BaseData *back = ksta_ColorTableRead(t, nullptr, 0, 200, 300, &r);
  ASSERT_NE(back, nullptr) << r.Joined();
  ASSERT_EQ(back->numrows, 300);
  for (int i = 0; i < 56; ++i) ASSERT_EQ(At(back, i), 1200.0 + i);
  for (int i = 56; i < 300; ++i) ASSERT_EQ(At(back, i), 0.0);
  Kgda_BaseData *small = ksta_ColorTableCreate(10, nullptr);
  // A table supplied by the caller is not enlarged: 20 bins do not fit in 10, so the read returns
  // null.
  EXPECT_EQ(ksta_ColorTableRead(t, small, 0, 0, 20, &r), nullptr);
  EXPECT_TRUE(
      r.Has("ksta_ColorTableReadIfPresent 5491 Color table structure can store only 10 bins, but 20 bins "
            "were requested to be read"))
      << r.Joined();
  // A missing column is no error for this function, while ksta_ColorTableRead below reports the
  // same absence.
  EXPECT_EQ(ksta_ColorTableReadIfPresent(t, nullptr, 1, 0, 4, &r), nullptr);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(ksta_ColorTableRead(t, nullptr, 1, 0, 4, &r), nullptr);
  EXPECT_TRUE(r.Has("ksta_ColorTableRead 5442 Column Green does not exist")) << r.Joined();
  ksta_ColorTableWrite(t, values, 0, -1, 3, &r);
  EXPECT_TRUE(r.Has("ksta_ColorTableWrite 1 Invalid starting bin for color table:  -1")) << r.Joined();
  // A count of 0 is refused, unlike the -1 that stands for the whole table.
  ksta_ColorTableWrite(t, values, 0, 0, 0, &r);
  EXPECT_TRUE(r.Has("ksta_ColorTableWrite 2 Negative number of bins requested from color table:  0")) << r.Joined();
  for (auto *d : {values, back, small}) ksta_ColorTableDelete(d, nullptr);
}

TEST_F(StaTables, ContrastTablesCopyAndRoundTrip) {
  Kgda_BaseData *source = ksta_ContrastTableCreate(256, nullptr);
  // Most of these fractions have no exact binary form, so the exact comparisons below would fail
  // if a step narrowed the values to float.
  for (int i = 0; i < 256; ++i) reinterpret_cast<double *>(source->data)[i] = i / 255.0;
  Report r;
  Kgda_BaseData *copy = ksta_ContrastTableCopy(source, nullptr, &r);
  ASSERT_NE(copy, nullptr) << r.Joined();
  ASSERT_EQ(copy->numrows, 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(At(copy, i), i / 255.0);
  EXPECT_EQ(At(source, 255), 1.0);
  Kdsc_DescriptorTable *t = Table("contrast", 256);
  ASSERT_NE(t, nullptr);
  // Must come before the write below, which creates the column and would make this read succeed.
  EXPECT_EQ(ksta_ContrastTableRead(t, nullptr, 0, -1, &r), nullptr);
  EXPECT_TRUE(r.Has("ksta_ContrastTableRead 5 Could not open contrast table column ")) << r.Joined();
  ksta_ContrastTableWrite(t, copy, 0, -1, &r);
  ASSERT_FALSE(r) << r.Joined();
  Kgda_BaseData *back = ksta_ContrastTableRead(t, nullptr, 0, -1, &r);
  ASSERT_NE(back, nullptr) << r.Joined();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(At(back, i), i / 255.0);
  for (auto *d : {source, copy, back}) ksta_ContrastTableDelete(d, nullptr);
}

TEST_F(StaTables, ClassNamesWithEmptyEntriesRoundTrip) {
  Kdsc_DescriptorTable *t = Table("names", 4);
  ASSERT_NE(t, nullptr);
  Report r;
  Ksta_ClassNames *names = ksta_ClassNamesCreate(4, &r);
  ASSERT_NE(names, nullptr) << r.Joined();
  // Entries 1 and 3 stay unset and have to come back as null, not as empty strings.
  names->strings[0] = kstr_Duplicate(T("Water").c_str());
  names->strings[2] = kstr_Duplicate(T("For\u00eat").c_str());
  ksta_ClassNamesWrite(t, names, 0, 4, &r);
  ASSERT_FALSE(r) << r.Joined();
  // The structure's own size is the limit: 5 names are asked of one that holds 4.
  ksta_ClassNamesWrite(t, names, 0, 5, &r);
  EXPECT_TRUE(r.Has("ksta_ClassNamesWrite 9 Class names structure holds only 4 names, but 5 were requested"))
      << r.Joined();
  Ksta_ClassNames *back = ksta_ClassNamesRead(t, nullptr, 0, -1, &r);
  ASSERT_NE(back, nullptr) << r.Joined();
  ASSERT_EQ(back->count, 4);
  EXPECT_EQ(Narrow(back->strings[0]), "Water");
  EXPECT_EQ(back->strings[1], nullptr);
  EXPECT_EQ(Narrow(back->strings[2]), "For\u00eat");
  EXPECT_EQ(back->strings[3], nullptr);
  // A real column of that name is refused.
  Kdsc_DescriptorTable *wrong = Table("wrong", 2);
  AddRealColumn(wrong, "Class_Names");
  // Two names are within the structure's 4 and the table's 2 rows, so only the column type can
  // cause the refusal.
  ksta_ClassNamesWrite(wrong, names, 0, 2, &r);
  EXPECT_TRUE(r.Has("ksta_ClassNamesWrite 6144 Class column, 'Class_Names', has the wrong data type!")) << r.Joined();
  EXPECT_EQ(ksta_ClassNamesRead(wrong, nullptr, 0, 2, &r), nullptr);
  ksta_ClassNamesDelete(names, nullptr);
  ksta_ClassNamesDelete(back, nullptr);
}

}  // namespace
