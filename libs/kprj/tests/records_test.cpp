// Projection records: counted text and doubles, coordinates, sizes, points,
// projection descriptions, spheroids and datums, with their failure
// reports.
#include "kprj/kprj_records.h"
#include "kprj_test_support.h"

#include "kmsc.h"
#include "kstr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using namespace kprj_test;

namespace {

// Keepers, so that a failed ASSERT does not leak.
struct CharStrKeeper {
  // Count 0 with null data is the empty record. The destructor runs on it too when a case never
  // fills the record, as some rows of EqualityRules do.
  Kprj_CharStr cs{0, nullptr};
  ~CharStrKeeper() { kprj_CharStrFree(&cs); }
};
struct DblArrayKeeper {
  Kprj_DblArray a{0, nullptr};
  DblArrayKeeper() = default;
  explicit DblArrayKeeper(const std::vector<double> &values) { Set(values); }
  // May be called again on a filled record: the create call brings the buffer to the new count and
  // zeroes it, then the values are written over the zeros. The result of the create is not looked
  // at, so call this while allocations can succeed. An empty vector gives count 0 and null data,
  // and the loop does not run.
  void Set(const std::vector<double> &values) {
    kprj_DblArrayCreate(static_cast<int32_t>(values.size()), &a, nullptr);
    for (size_t i = 0; i < values.size(); ++i) a.data[i] = values[i];
  }
  // Null data gives an empty vector, so an emptied record compares equal to {} without its pointer
  // being read.
  std::vector<double> Values() const {
    return a.data ? std::vector<double>(a.data, a.data + a.count) : std::vector<double>();
  }
  ~DblArrayKeeper() { kprj_DblArrayFree(&a); }
};
struct ProKeeper {
  Kprj_ProParameters *p = nullptr;
  // The free call takes the address of the pointer and sets it to null, and on null it does
  // nothing. A case may therefore free the record itself before the keeper goes out of scope.
  ~ProKeeper() { kprj_ProParametersFree(&p); }
};
struct SpheroidKeeper {
  Kprj_Spheroid *s = nullptr;
  ~SpheroidKeeper() { kprj_SpheroidFree(&s); }
};
struct DatumKeeper {
  Kprj_Datum *d = nullptr;
  ~DatumKeeper() { kprj_DatumFree(&d); }
};

// Null data gets a visible marker, so that a record without data can be told from one that holds
// the empty text, which reads as "".
std::string Text(const Kprj_CharStr &cs) { return cs.data ? Narrow(cs.data) : std::string("<null>"); }

// Turns the heap failure switch off at the end of a case.
struct HeapFailGuard {
  // The switch is set by a plain call and outlives the case that set it. Resetting it in a
  // destructor also covers the early return of a failed ASSERT, so later cases do not meet a
  // failing allocation.
  ~HeapFailGuard() { kmsc_HeapFailAfter(-1); }
};

}  // namespace

// ---- Counted text ----

TEST(CharStr, CreateTrimsLineEndsAndBlanksOnly) {
  struct Case {
    const char *name;
    const char *text;  // null: a null text
    // The count includes the terminator: "Hello World" has 11 characters and is stored with count
    // 12. Empty text still has count 1, while a null text gives count 0 and no data.
    int32_t count;
    const char *stored;
  } cases[] = {
      {"eleven chars then blanks and line end", "Hello World  \r\n", 12, "Hello World"},
      {"three blanks", "   ", 1, ""},
      {"empty text", "", 1, ""},
      {"null text", nullptr, 0, "<null>"},
      {"trailing tab stays", "tab\t", 5, "tab\t"},
      {"inner blanks stay", " a b ", 5, " a b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CharStrKeeper k;
    // The record is filled first, so that each row replaces existing text. Otherwise the null row
    // would pass on a record that was empty from the start.
    kprj_CharStrCreate(KTXT_T("previous text"), &k.cs, nullptr);
    ReportHolder err;
    // The converted text is kept in a local because the pointer from c_str() must stay valid
    // during the create call below.
    const KprjString text = c.text ? T(c.text) : KprjString();
    kprj_CharStrCreate(c.text ? text.c_str() : nullptr, &k.cs, &err);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(k.cs.count, c.count);
    EXPECT_EQ(Text(k.cs), c.stored);
  }
}

TEST(CharStr, CreateReusesABufferOfTheSameCount) {
  CharStrKeeper k;
  kprj_CharStrCreate(KTXT_T("abc"), &k.cs, nullptr);
  const Ktxt_TChar *buffer = k.cs.data;
  // The count compared is the one after trimming: "xyz  " becomes three characters and a
  // terminator, 4 in all, as for "abc". The buffer stays in place and its text changes, so a
  // pointer taken earlier now reads the new text.
  kprj_CharStrCreate(KTXT_T("xyz  "), &k.cs, nullptr);
  EXPECT_EQ(k.cs.data, buffer);
  EXPECT_EQ(Text(k.cs), "xyz");
}

TEST(CharStr, CreateFailuresLeaveTheirReports) {
  HeapFailGuard guard;
  CharStrKeeper k;
  ReportHolder err;
  // The argument is the number of allocations that still succeed. A create makes two, first a
  // working copy and then the text of the record, so 0 hits the first and 1 the second.
  kmsc_HeapFailAfter(0);
  kprj_CharStrCreate(KTXT_T("abc"), &k.cs, &err);
  EXPECT_EQ(err.Root(), "kprj_CharStrCreate 1 Error allocating localstr");
  kmsc_HeapFailAfter(1);
  kprj_CharStrCreate(KTXT_T("abc"), &k.cs, &err);
  EXPECT_EQ(err.Root(), "kprj_CharStrCreate 2 Error allocating charStr->data");
  // A create that fails leaves the empty record, with count and data in agreement, so the keeper
  // can still free it.
  EXPECT_EQ(k.cs.count, 0);
  EXPECT_EQ(k.cs.data, nullptr);
}

TEST(CharStr, EqualityRules) {
  struct Case {
    const char *name;
    const char *a;  // null: record with count 0 and no data
    const char *b;
    int32_t equal;
  } cases[] = {
      {"empty record and empty text", nullptr, "", 1}, {"empty text and empty record", "", nullptr, 1},
      {"two empty records", nullptr, nullptr, 1},      {"same text", "NAD27", "NAD27", 1},
      {"letter case differs", "NAD27", "nad27", 0},    {"different lengths", "NAD27", "NAD2", 0},
      {"empty record and text", nullptr, "x", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CharStrKeeper a, b;
    // A null entry leaves the record at count 0, while "" creates one with count 1 for its
    // terminator. The first two rows compare these two forms, which are equal although their
    // counts differ.
    if (c.a) kprj_CharStrCreate(T(c.a).c_str(), &a.cs, nullptr);
    if (c.b) kprj_CharStrCreate(T(c.b).c_str(), &b.cs, nullptr);
    ReportHolder err;
    EXPECT_EQ(kprj_CharStrsEqual(&a.cs, &b.cs, &err), c.equal);
    EXPECT_FALSE(err);
  }
}

TEST(CharStr, CopyAndToString) {
  CharStrKeeper source, destination;
  kprj_CharStrCreate(KTXT_T("WGS 84"), &source.cs, nullptr);
  ReportHolder err;
  kprj_CharStrCopy(&source.cs, &destination.cs, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(Text(destination.cs), "WGS 84");

  KprjText copy(kprj_CharStrToString(&source.cs));
  ASSERT_TRUE(copy);
  EXPECT_EQ(Narrow(copy.GetData()), "WGS 84");
  // Cut at count characters even without a terminator inside them.
  Kprj_CharStr cut{3, source.cs.data};
  // The cut record borrows the buffer of source and has no keeper, so the buffer is freed once, by
  // source. Its count of 3 leaves no room for a terminator: the character after "WGS" is a blank.
  KprjText three(kprj_CharStrToString(&cut));
  EXPECT_EQ(Narrow(three.GetData()), "WGS");
  // A copy too stops at count characters: a record read from a file need
  // not end its text with a zero.
  kprj_CharStrCopy(&cut, &destination.cs, &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(Text(destination.cs), "WGS");
  // The copy adds its own terminator, so three characters taken from a record of count 3 give a
  // record of count 4.
  EXPECT_EQ(destination.cs.count, 4);
  Kprj_CharStr empty{0, nullptr};
  // An empty record and a null one both give a null text. The function has no report parameter, so
  // callers must test the result.
  EXPECT_EQ(kprj_CharStrToString(&empty), nullptr);
  EXPECT_EQ(kprj_CharStrToString(nullptr), nullptr);

  kprj_CharStrCopy(nullptr, &destination.cs, &err);
  EXPECT_EQ(err.Root(), "kprj_CharStrCopy 1 Invalid input Kprj_CharStrPtr");
  kprj_CharStrCopy(&source.cs, nullptr, &err);
  EXPECT_EQ(err.Root(), "kprj_CharStrCopy 2 Invalid output Kprj_CharStrPtr");
  HeapFailGuard guard;
  kmsc_HeapFailAfter(0);
  kprj_CharStrCopy(&source.cs, &destination.cs, &err);
  // Report lines run from the outermost function to the cause. Lines().front() is thus the
  // function that was called, and Root() the innermost failure.
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_CharStrCopy 3 Error returned from kprj_CharStrCreate",
                                                   "kprj_CharStrCreate 1 Error allocating localstr"}));
}

// ---- Counted doubles ----

TEST(DblArray, EqualityWithZeroPaddedTails) {
  struct Case {
    const char *name;
    std::vector<double> a, b;
    // Entries that one array has beyond the other are compared with zero, under the same kind of
    // tolerance as the common ones. The rows put the limit between 5e-10, which passes, and 2e-9,
    // which does not.
    int32_t equal;
  } cases[] = {
      {"tail of zeros and a tiny value", {1, 2}, {1, 2, 0, 1e-10}, 1},
      {"tail value above tolerance", {1, 2}, {1, 2, 1e-8}, 0},
      {"common value off by 2e-9", {1}, {1 + 2e-9}, 0},
      {"common value off by 5e-10", {1}, {1 + 5e-10}, 1},
      {"two empty arrays", {}, {}, 1},
      {"empty and zeros", {}, {0, 0}, 1},
      {"shorter first", {1, 2, 3}, {1, 2}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DblArrayKeeper a(c.a), b(c.b);
    EXPECT_EQ(kprj_DblArraysEqual(&a.a, &b.a, nullptr), c.equal);
    // The longer array may be either argument, so both orders must give the same answer.
    EXPECT_EQ(kprj_DblArraysEqual(&b.a, &a.a, nullptr), c.equal);
  }
}

TEST(DblArray, CopyHonoursTheExactFlag) {
  struct Case {
    const char *name;
    std::vector<double> source, destination;
    // With 1 the destination ends with the count of the source. With 0 it grows when too short but
    // is not cut, and entries past the source keep their values: three values copied over five
    // leave the last two, 7 and 8, as they were. An empty source with flag 0 therefore changes
    // nothing.
    int32_t exact;
    std::vector<double> expected;
  } cases[] = {
      {"longer destination, flag 0 keeps its tail", {1, 2, 3}, {9, 9, 9, 7, 8}, 0, {1, 2, 3, 7, 8}},
      {"longer destination, flag 1 is cut", {1, 2, 3}, {9, 9, 9, 7, 8}, 1, {1, 2, 3}},
      {"shorter destination grows", {1, 2, 3}, {9}, 0, {1, 2, 3}},
      {"empty source, flag 1", {}, {4, 5}, 1, {}},
      {"empty source, flag 0", {}, {4, 5}, 0, {4, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DblArrayKeeper source(c.source), destination(c.destination);
    ReportHolder err;
    kprj_DblArrayCopy(&source.a, &destination.a, c.exact, &err);
    EXPECT_FALSE(err) << err.Joined();
    EXPECT_EQ(destination.Values(), c.expected);
  }
}

TEST(DblArray, CreateAndItsFailures) {
  DblArrayKeeper k({1, 2, 3});
  const double *buffer = k.a.data;
  ReportHolder err;
  kprj_DblArrayCreate(3, &k.a, &err);
  EXPECT_EQ(k.a.data, buffer) << "same count reuses the buffer";
  // A reused buffer is cleared too: 1, 2, 3 become zeros. Callers can rely on zeros after a
  // create, but must not expect old values to survive one.
  EXPECT_EQ(k.Values(), (std::vector<double>{0, 0, 0}));

  k.Set({4, 5});
  // A negative count is refused before the record is touched, so the two values set above are
  // still there.
  kprj_DblArrayCreate(-1, &k.a, &err);
  EXPECT_EQ(err.Root(), "kprj_DblArrayCreate 2 Count is less than 0");
  EXPECT_EQ(k.Values(), (std::vector<double>{4, 5}));

  // Zero is a valid count, and it empties the record instead of reporting a failure.
  kprj_DblArrayCreate(0, &k.a, &err);
  EXPECT_EQ(k.a.count, 0);
  EXPECT_EQ(k.a.data, nullptr);

  HeapFailGuard guard;
  kmsc_HeapFailAfter(0);
  kprj_DblArrayCreate(4, &k.a, &err);
  EXPECT_EQ(err.Root(), "kprj_DblArrayCreate 1 Error allocating dblArray->data");
  EXPECT_EQ(k.a.count, 0);

  // The keeper is filled right after a failed create, with no reset of the switch. The case counts
  // on the switch failing a single allocation and letting the later ones through, which is also
  // why it is set again before the next failure.
  DblArrayKeeper source({1, 2});
  kprj_DblArrayCopy(nullptr, &k.a, 0, &err);
  EXPECT_EQ(err.Root(), "kprj_DblArrayCopy 1 Invalid input Kprj_DblArrayPtr");
  kprj_DblArrayCopy(&source.a, nullptr, 0, &err);
  EXPECT_EQ(err.Root(), "kprj_DblArrayCopy 2 Invalid output Kprj_DblArrayPtr");
  kmsc_HeapFailAfter(0);
  // The destination is empty at this point, so the copy has to allocate for its two values. With a
  // buffer that was already large enough, the switch might not be reached.
  kprj_DblArrayCopy(&source.a, &k.a, 0, &err);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_DblArrayCopy 3 Error returned from kprj_DblArrayCreate",
                                                   "kprj_DblArrayCreate 1 Error allocating dblArray->data"}));
}

// ---- Coordinates, sizes, points ----

TEST(Coordinates, CompareCopyAndFailures) {
  // The two neighbours lie on either side of the tolerance: a difference of 1e-10 counts as equal,
  // one of 1e-8 does not.
  Kprj_Coordinate a{1, 2}, near{1 + 1e-10, 2}, far{1 + 1e-8, 2};
  ReportHolder err;
  EXPECT_EQ(kprj_CoordinatesEqual(&a, &near, &err), 1);
  EXPECT_EQ(kprj_CoordinatesEqual(&a, &far, &err), 0);
  // Two nulls are equal and leave no report. A single null is unequal and does report, so a result
  // of 0 may mean either a difference or a bad argument.
  EXPECT_EQ(kprj_CoordinatesEqual(nullptr, nullptr, &err), 1);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_CoordinatesEqual(&a, nullptr, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_CoordinatesEqual 1 One of the input coord's is NULL");

  // A null destination asks for a new record, which the caller then owns and must free.
  Kprj_Coordinate *copy = kprj_CoordinateCopy(&a, nullptr, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->x, 1);
  EXPECT_EQ(copy->y, 2);
  // On a null source the given destination comes back, so a caller that assigns the result to the
  // same pointer does not lose its record.
  EXPECT_EQ(kprj_CoordinateCopy(nullptr, copy, &err), copy);
  EXPECT_EQ(err.Root(), "kprj_CoordinateCopy 1 Invalid input Kprj_Coordinate");
  kprj_CoordinateFree(&copy);
  EXPECT_EQ(copy, nullptr);

  HeapFailGuard guard;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_CoordinateCopy(&a, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_CoordinateCopy 2 Error returned from kprj_Coordinate",
                                                   "kprj_CoordinateCreate 1 Error allocating Coordinate"}));
}

TEST(Sizes, CompareCopyAndFailures) {
  Kprj_Size a{3, 4}, other{3, 4.5};
  ReportHolder err;
  EXPECT_EQ(kprj_SizesEqual(&a, &a, &err), 1);
  EXPECT_EQ(kprj_SizesEqual(&a, &other, &err), 0);
  // The same null rule as for coordinates: one missing record gives 0 together with a report.
  EXPECT_EQ(kprj_SizesEqual(nullptr, &a, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_SizesEqual 1 One of the input size's is NULL");
  Kprj_Size *copy = kprj_SizeCopy(&a, nullptr, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(kprj_SizesEqual(copy, &a, &err), 1);
  kprj_SizeCopy(nullptr, copy, &err);
  EXPECT_EQ(err.Root(), "kprj_SizeCopy 1 Invalid input Kprj_Size");
  kprj_SizeFree(&copy);
  HeapFailGuard guard;
  // Set just before the call, so that the first allocation made by the copy is the one that fails.
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_SizeCopy(&a, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_SizeCopy 2 Error returned from kprj_Size",
                                                   "kprj_SizeCreate 1 Error allocating Size"}));
}

TEST(Points, CopyConvertAndFailures) {
  const Kprj_Point source[2] = {{180, 90}, {-90, 45}};
  ReportHolder err;
  Kprj_Point *copy = kprj_PointsCopy(source, nullptr, 2, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[1].x, -90);
  // Input and output are the same array, so the conversion must work in place. From here on copy
  // holds radians: 180 degrees became pi, and the 45 of the second point pi/4.
  kprj_PointsConvertByUnitName(copy, KTXT_T("degrees"), copy, KTXT_T("radians"), 2, &err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_NEAR(copy[0].x, M_PI, 1e-15);
  EXPECT_NEAR(copy[1].y, M_PI / 4, 1e-15);

  kprj_PointsConvertByUnitName(copy, KTXT_T("no such unit"), copy, KTXT_T("radians"), 2, &err);
  EXPECT_EQ(err.Lines().front(), "kprj_PointsConvertByUnitName 1 Error returned from kcvt_UnitSetByName for inUnit");
  // The input unit is looked up before the output unit, so its name has to be valid here for the
  // second lookup to be reached.
  kprj_PointsConvertByUnitName(copy, KTXT_T("radians"), copy, KTXT_T("no such unit"), 2, &err);
  EXPECT_EQ(err.Lines().front(), "kprj_PointsConvertByUnitName 2 Error returned from kcvt_UnitSetByName for outUnit");
  // Units of different kinds: the x value of the first point fails.
  kprj_PointsConvertByUnitName(copy, KTXT_T("radians"), copy, KTXT_T("meters"), 2, &err);
  EXPECT_EQ(err.Lines().front(),
            "kprj_PointsConvertByUnitName 3 Error returned from kcvt_UnitsConvert for the x value");

  // The null source is reported and the given array is returned, so copy still points to the array
  // that is freed below.
  EXPECT_EQ(kprj_PointsCopy(nullptr, copy, 2, &err), copy);
  EXPECT_EQ(err.Root(), "kprj_PointsCopy 1 Invalid input Kprj_Point");
  kprj_PointsFree(&copy);
  EXPECT_EQ(copy, nullptr);

  HeapFailGuard guard;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_PointsCopy(source, nullptr, 2, &err), nullptr);
  EXPECT_EQ(err.Lines(), (std::vector<std::string>{"kprj_PointsCopy 2 Error return from kprj_PointsCreate",
                                                   "kprj_PointsCreate 1 Error allocating Points"}));
}

TEST(Parameters, CreateZeroFilledAndFree) {
  ReportHolder err;
  void *block = kprj_ParametersCreate(64, &err);
  ASSERT_NE(block, nullptr);
  // The bytes are read through a second pointer, because the free call needs the address of a void
  // pointer in order to set it to null.
  const auto *bytes = static_cast<const unsigned char *>(block);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
  kprj_ParametersFree(&block);
  EXPECT_EQ(block, nullptr);
  HeapFailGuard guard;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_ParametersCreate(64, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_ParametersCreate 1 Error allocating Parameters");
}

// ---- Spheroids ----

namespace {

// Builds a spheroid that the caller owns, normally by putting it into a SpheroidKeeper. The create
// call also makes the datum, which is filled here without a check, so the heap switch must be off.
Kprj_Spheroid *MakeSpheroid(double a, double b, const char *datum) {
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  kprj_CharStrCreate(KTXT_T("Clarke 1866"), &s->sphereName, nullptr);
  s->a = a;
  s->b = b;
  // Derived from the axes, so that the three values agree. Equal axes, as in a call with 1 and 1,
  // give 0.
  s->eSquared = (a * a - b * b) / (a * a);
  s->radius = 6370997.0;
  kprj_CharStrCreate(T(datum).c_str(), &s->datum->datumname, nullptr);
  // The comparison is exact: "UNDEFINED" gets the parametric type although the library reads the
  // name without regard to case. The row "undefined in another case" depends on this, since its
  // two sides also differ in type.
  s->datum->type = std::string(datum) == "Undefined" ? KPRJ_DATUM_NONE : KPRJ_DATUM_PARAMETRIC;
  return s;
}

}  // namespace

TEST(Spheroids, EqualityTolerancesAndTheUndefinedFlag) {
  struct Case {
    const char *name;
    // Added to the first axis of the second spheroid. This shifts eSquared as well, but 2e-5 on an
    // axis of about 6.4e6 moves it by only some 6e-12, far below its own tolerance, so the axis
    // decides the result.
    double da;
    const char *datumA, *datumB;
    // Replaces the type that MakeSpheroid chose for the second datum. The last row shows that
    // types take no part in the comparison: parametric and grid are equal under the same name.
    int32_t typeB;
    int32_t equal, equal2;  // kprj_SpheroidsEqual, kprj_SpheroidsEqual2 with flag 0
  } cases[] = {
      {"axes 2e-6 apart", 2e-6, "NAD27", "NAD27", KPRJ_DATUM_PARAMETRIC, 1, 1},
      {"axes 2e-5 apart", 2e-5, "NAD27", "NAD27", KPRJ_DATUM_PARAMETRIC, 0, 0},
      {"undefined against NAD27", 0, "Undefined", "NAD27", KPRJ_DATUM_PARAMETRIC, 1, 0},
      {"undefined in another case", 0, "UNDEFINED", "undefined", KPRJ_DATUM_NONE, 1, 1},
      {"different datum names", 0, "NAD27", "NAD83", KPRJ_DATUM_PARAMETRIC, 0, 0},
      {"same name, different types", 0, "NAD27", "NAD27", KPRJ_DATUM_GRID, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SpheroidKeeper a, b;
    a.s = MakeSpheroid(6378206.4, 6356583.8, c.datumA);
    b.s = MakeSpheroid(6378206.4 + c.da, 6356583.8, c.datumB);
    b.s->datum->type = c.typeB;
    ReportHolder err;
    EXPECT_EQ(kprj_SpheroidsEqual(a.s, b.s, &err), c.equal);
    // With flag 0 an undefined datum matches just another undefined one, whereas
    // kprj_SpheroidsEqual lets it match a named datum such as NAD27.
    EXPECT_EQ(kprj_SpheroidsEqual2(a.s, b.s, 0, &err), c.equal2);
    EXPECT_FALSE(err);
  }
}

TEST(Spheroids, DatumParametersAndEccentricityTakePart) {
  SpheroidKeeper a, b;
  a.s = MakeSpheroid(6378137, 6356752.3142, "Sample");
  b.s = MakeSpheroid(6378137, 6356752.3142, "Sample");
  // Both arrays start as seven zeros, so the spheroids differ in nothing but the one value changed
  // next.
  kprj_DblArrayCreate(7, &a.s->datum->params, nullptr);
  kprj_DblArrayCreate(7, &b.s->datum->params, nullptr);
  b.s->datum->params.data[6] = 1e-6;
  EXPECT_EQ(kprj_SpheroidsEqual(a.s, b.s, nullptr), 0);
  b.s->datum->params.data[6] = 0;
  EXPECT_EQ(kprj_SpheroidsEqual(a.s, b.s, nullptr), 1);
  // The parameters are equal again and the axes untouched, so this difference shows that eSquared
  // is compared for itself and not derived from the axes.
  b.s->eSquared += 2e-9;
  EXPECT_EQ(kprj_SpheroidsEqual(a.s, b.s, nullptr), 0);
}

TEST(Spheroids, CopyIntoNewAndExistingRecords) {
  SpheroidKeeper source, destination;
  source.s = MakeSpheroid(6378206.4, 6356583.8, "NAD27");
  kprj_DblArrayCreate(7, &source.s->datum->params, nullptr);
  source.s->datum->params.data[0] = -8;
  source.s->datum->extraText = kstr_Duplicate(KTXT_T("not copied"));
  ReportHolder err;
  destination.s = kprj_SpheroidCopy(source.s, nullptr, &err);
  ASSERT_NE(destination.s, nullptr) << err.Joined();
  EXPECT_EQ(Text(destination.s->sphereName), "Clarke 1866");
  EXPECT_EQ(destination.s->a, source.s->a);
  EXPECT_EQ(destination.s->radius, source.s->radius);
  EXPECT_EQ(Text(destination.s->datum->datumname), "NAD27");
  EXPECT_EQ(destination.s->datum->params.count, 7);
  EXPECT_EQ(destination.s->datum->params.data[0], -8);
  // A spheroid copy leaves out the extra text of the datum, while kprj_DatumDuplicate carries it
  // over. Code that needs the text must use the latter.
  EXPECT_EQ(destination.s->datum->extraText, nullptr);
  EXPECT_EQ(kprj_SpheroidsEqual2(source.s, destination.s, 0, nullptr), 1);

  // A surface datum copied over an existing parametric one.
  source.s->datum->type = KPRJ_DATUM_SURFACE;
  source.s->datum->shiftSurface = kprj_ShiftSurfaceDuplicate(nullptr, nullptr);
  // This local just serves as a pattern. The datum is freed together with its spheroid, so it is
  // given a duplicate from the heap and not the address of the local.
  Kprj_ShiftSurface surface{};
  surface.kind = KPRJ_SURFACE_CONSTANT;
  surface.u.constant.heightShift = 3;
  source.s->datum->shiftSurface = kprj_ShiftSurfaceDuplicate(&surface, nullptr);
  EXPECT_EQ(kprj_SpheroidCopy(source.s, destination.s, &err), destination.s);
  ASSERT_NE(destination.s->datum->shiftSurface, nullptr);
  // The copy owns a surface of its own, so each keeper can free its spheroid without touching the
  // other.
  EXPECT_NE(destination.s->datum->shiftSurface, source.s->datum->shiftSurface);
  EXPECT_EQ(destination.s->datum->shiftSurface->u.constant.heightShift, 3);

  EXPECT_EQ(kprj_SpheroidCopy(nullptr, destination.s, &err), destination.s);
  EXPECT_EQ(err.Root(), "kprj_SpheroidCopy 1 Invalid input Kprj_Spheroid");
}

TEST(Spheroids, CopyFailuresFreeOnlyWhatTheyMade) {
  SpheroidKeeper source;
  source.s = MakeSpheroid(1, 1, "NAD27");
  HeapFailGuard guard;
  ReportHolder err;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_SpheroidCopy(source.s, nullptr, &err), nullptr);
  EXPECT_EQ(err.Lines().front(), "kprj_SpheroidCopy 2 Error returned from kprj_SpheroidCreate");
  // The root names the allocation that failed, below the line of the copy. No record was given, so
  // the result is null and nothing is left to free.
  EXPECT_EQ(err.Root(), "kprj_SpheroidCreate 1 Error allocating Spheroid");

  SpheroidKeeper given;
  given.s = kprj_SpheroidCreate(nullptr);
  kmsc_HeapFailAfter(0);
  // The first allocation now belongs to the copy of the sphere name. The given record is returned
  // and not freed, so its keeper still owns it.
  EXPECT_EQ(kprj_SpheroidCopy(source.s, given.s, &err), given.s);
  EXPECT_EQ(err.Lines().front(), "kprj_SpheroidCopy 3 Error returned from kprj_CharStrCopy");

  // A grid datum whose file cannot be found copies: the file is opened by
  // the shift that needs it.
  source.s->datum->type = KPRJ_DATUM_GRID;
  kprj_CharStrCreate(KTXT_T("no-such-grid.las"), &source.s->datum->gridname, nullptr);
  SpheroidKeeper copied;
  copied.s = kprj_SpheroidCopy(source.s, nullptr, &err);
  ASSERT_NE(copied.s, nullptr) << err.Joined();
  // The holder shows the report of the latest call: it had lines from the failure above and is
  // empty after this success.
  EXPECT_EQ(err.Joined(), "");
  EXPECT_EQ(copied.s->datum->type, KPRJ_DATUM_GRID);
  EXPECT_EQ(copied.s->datum->gridFile, nullptr);
}

// ---- Projection descriptions ----

TEST(ProParameters, CreateCopyAndFree) {
  ProKeeper source, copy;
  ReportHolder err;
  source.p = kprj_ProParametersCreate(&err);
  // A new description comes complete with its spheroid and datum, so callers can fill the nested
  // records without creating them.
  ASSERT_NE(source.p, nullptr);
  ASSERT_NE(source.p->proSpheroid, nullptr);
  ASSERT_NE(source.p->proSpheroid->datum, nullptr);
  EXPECT_EQ(Text(source.p->proSpheroid->datum->datumname), "Undefined");
  EXPECT_EQ(source.p->proSpheroid->datum->type, KPRJ_DATUM_NONE);

  source.p->proType = KPRJ_INTERNAL;
  source.p->proNumber = 1;
  source.p->proZone = 33;
  kprj_CharStrCreate(KTXT_T("UTM"), &source.p->proName, nullptr);
  kprj_DblArrayCreate(15, &source.p->proParams, nullptr);
  source.p->proParams.data[2] = 0.9996;
  source.p->proSpheroid->a = 6378137;

  copy.p = kprj_ProParametersCopy(source.p, nullptr, &err);
  ASSERT_NE(copy.p, nullptr) << err.Joined();
  EXPECT_EQ(copy.p->proNumber, 1);
  EXPECT_EQ(copy.p->proZone, 33);
  EXPECT_EQ(Text(copy.p->proName), "UTM");
  EXPECT_EQ(copy.p->proParams.count, 15);
  EXPECT_EQ(copy.p->proParams.data[2], 0.9996);
  // The spheroid is copied, not shared, and each description frees its own.
  EXPECT_NE(copy.p->proSpheroid, source.p->proSpheroid);
  EXPECT_EQ(copy.p->proSpheroid->a, 6378137);

  // The exact flag: a longer parameter array of the destination is cut.
  kprj_DblArrayCreate(20, &copy.p->proParams, nullptr);
  EXPECT_EQ(kprj_ProParametersCopy(source.p, copy.p, &err), copy.p);
  EXPECT_EQ(copy.p->proParams.count, 15);

  EXPECT_EQ(kprj_ProParametersCopy(nullptr, copy.p, &err), copy.p);
  EXPECT_EQ(err.Root(), "kprj_ProParametersCopy 1 Invalid input ProProjection structure");

  kprj_ProParametersFree(&copy.p);
  EXPECT_EQ(copy.p, nullptr);
  kprj_ProParametersFree(&copy.p);  // NULL does nothing
}

TEST(ProParameters, FailureReports) {
  HeapFailGuard guard;
  ReportHolder err;
  struct Case {
    const char *name;
    // The number of allocations that succeed first: the record is number 0, its spheroid 1 and the
    // datum of the spheroid 2. The last two give the same lines, since kprj_SpheroidCreate reports
    // a failed datum as a failed spheroid.
    int32_t after;
    std::vector<std::string> lines;
  } cases[] = {
      {"record", 0, {"kprj_ProParametersCreate 1 Error allocating ProParameters"}},
      {"spheroid",
       1,
       {"kprj_ProParametersCreate 2 Error returned from kprj_SpheroidCreate",
        "kprj_SpheroidCreate 1 Error allocating Spheroid"}},
      {"datum of the spheroid",
       2,
       {"kprj_ProParametersCreate 2 Error returned from kprj_SpheroidCreate",
        "kprj_SpheroidCreate 1 Error allocating Spheroid"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kmsc_HeapFailAfter(c.after);
    EXPECT_EQ(kprj_ProParametersCreate(&err), nullptr);
    EXPECT_EQ(err.Lines(), c.lines);
  }
  kmsc_HeapFailAfter(-1);

  ProKeeper source;
  source.p = kprj_ProParametersCreate(nullptr);
  kprj_CharStrCreate(KTXT_T("exe"), &source.p->proExeName, nullptr);
  kprj_CharStrCreate(KTXT_T("name"), &source.p->proName, nullptr);
  kprj_DblArrayCreate(3, &source.p->proParams, nullptr);
  struct CopyCase {
    const char *name;
    bool given;
    // Counted from the start of the copy into a given record. The exe name takes allocations 0 and
    // 1, the name 2 and 3, and the parameters 4, so 5 is the first one of the spheroid. Another
    // allocation in an earlier step shifts the later numbers.
    int32_t after;
    std::string first;
  } copyCases[] = {
      {"new record", false, 0, "kprj_ProParametersCopy 2 Error returned from kprj_ProParametersCreate"},
      {"exe name", true, 0, "kprj_ProParametersCopy 3 Error returned from kprj_CharStrCopy for proExeName"},
      {"name", true, 2, "kprj_ProParametersCopy 4 Error returned from kprj_CharStrCopy for proName"},
      {"parameters", true, 4, "kprj_ProParametersCopy 5 Error returned from kprj_DblArrayCopy"},
      {"spheroid", true, 5, "kprj_ProParametersCopy 6 Error returned from kprj_SpheroidCopy"},
  };
  for (const CopyCase &c : copyCases) {
    SCOPED_TRACE(c.name);
    // A fresh destination for each row has no buffers that could be reused, which keeps the
    // allocation numbers above valid.
    ProKeeper destination;
    if (c.given) destination.p = kprj_ProParametersCreate(nullptr);
    // The spheroid copy fails on its name: give the source one.
    kprj_CharStrCreate(KTXT_T("sphere"), &source.p->proSpheroid->sphereName, nullptr);
    // Set after the preparation, so that just the allocations of the copy are counted.
    kmsc_HeapFailAfter(c.after);
    Kprj_ProParameters *result = kprj_ProParametersCopy(source.p, destination.p, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(result, destination.p) << "a given record is returned, a new one freed";
    ASSERT_FALSE(err.Lines().empty());
    EXPECT_EQ(err.Lines().front(), c.first);
  }
}

TEST(ProParameters, PrintWithAndWithoutSpheroid) {
  basalt_test::LogRecorder log;
  ProKeeper p;
  p.p = kprj_ProParametersCreate(nullptr);
  p.p->proType = KPRJ_EXTERNAL;
  kprj_CharStrCreate(KTXT_T("myproj"), &p.p->proExeName, nullptr);
  kprj_CharStrCreate(KTXT_T("Mine"), &p.p->proName, nullptr);
  p.p->proZone = 7;
  kprj_DblArrayCreate(2, &p.p->proParams, nullptr);
  p.p->proParams.data[1] = 1.5;
  kprj_CharStrCreate(KTXT_T("Sphere"), &p.p->proSpheroid->sphereName, nullptr);
  p.p->proSpheroid->a = 2;
  kprj_ProParametersPrint(p.p);
  const std::string text = log.Joined();
  for (const char *line :
       {"External projection", "Projection executable name = myproj", "Projection name = Mine", "Zone number = 7",
        "Projection parameters", "0 = 0.000000", "1 = 1.500000", "Spheroid name = Sphere",
        "Semi-major axis of spheroid = 2.000000", "Semi-minor axis of spheroid = 0.000000",
        "Eccentricity-squared of spheroid = 0.000000", "Radius of sphere = 0.000000"}) {
    // Looks for each text anywhere in the log, so neither the order of the lines nor what
    // surrounds them is checked.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Without this the lines of the first print would still be there, and the search that must not
  // find "Spheroid name" would find it.
  log.Clear();
  // Sets the pointer to null, and the print then leaves out the spheroid part. The keeper later
  // frees the description without its spheroid.
  kprj_SpheroidFree(&p.p->proSpheroid);
  // Neither the internal nor the external type. The print reports it and still goes on to the
  // zone.
  p.p->proType = 5;
  kprj_ProParametersPrint(p.p);
  EXPECT_NE(log.Joined().find("What??  Invalid proType."), std::string::npos);
  EXPECT_NE(log.Joined().find("Zone number = 7"), std::string::npos);
  EXPECT_EQ(log.Joined().find("Spheroid name"), std::string::npos);
}

// ---- Datums ----

namespace {

// Builds the surface from literals and a local, which it merely borrows, and returns a duplicate
// with its own copies. The caller hands that to a datum, which then owns it.
Kprj_ShiftSurface *GridSurface() {
  Kprj_ShiftSurface s{};
  s.kind = KPRJ_SURFACE_GRID;
  s.name = const_cast<Ktxt_TChar *>(KTXT_T("base"));
  // Gone when the function returns, so the duplicate has to copy the value and not the pointer.
  double noData = -1;
  s.u.grid.noData = &noData;
  s.u.grid.latGrid = const_cast<Ktxt_TChar *>(KTXT_T("lat.bin"));
  s.u.grid.lonGrid = const_cast<Ktxt_TChar *>(KTXT_T("lon.bin"));
  return kprj_ShiftSurfaceDuplicate(&s, nullptr);
}

}  // namespace

TEST(Datums, CreateInitAndDuplicateEachType) {
  struct Case {
    const char *name;
    int32_t type;
  } cases[] = {
      {"parametric", KPRJ_DATUM_PARAMETRIC},
      {"regression", KPRJ_DATUM_REGRESSION},
      {"none", KPRJ_DATUM_NONE},
      {"surface", KPRJ_DATUM_SURFACE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DatumKeeper source, copy;
    ReportHolder err;
    source.d = kprj_DatumCreate(&err);
    ASSERT_NE(source.d, nullptr);
    EXPECT_EQ(Text(source.d->datumname), "Undefined");
    EXPECT_EQ(source.d->type, KPRJ_DATUM_NONE);
    // The type decides which parts a duplicate takes along, so it must match the part filled in
    // below.
    source.d->type = c.type;
    kprj_CharStrCreate(KTXT_T("Sample"), &source.d->datumname, nullptr);
    source.d->extraText = kstr_Duplicate(KTXT_T("extra"));
    if (c.type == KPRJ_DATUM_PARAMETRIC) {
      kprj_DblArrayCreate(7, &source.d->params, nullptr);
      // The values 0.5 to 6.5 all differ and none is zero, so a value that was left out or put in
      // the wrong place shows up against a zeroed buffer.
      for (int i = 0; i < 7; ++i) source.d->params.data[i] = i + 0.5;
    }
    if (c.type == KPRJ_DATUM_SURFACE) source.d->shiftSurface = GridSurface();

    copy.d = kprj_DatumDuplicate(source.d, &err);
    ASSERT_NE(copy.d, nullptr) << err.Joined();
    EXPECT_EQ(copy.d->type, c.type);
    EXPECT_EQ(Text(copy.d->datumname), "Sample");
    EXPECT_EQ(Narrow(copy.d->extraText), "extra");
    EXPECT_NE(copy.d->extraText, source.d->extraText);
    EXPECT_EQ(kprj_DblArraysEqual(&copy.d->params, &source.d->params, nullptr), 1);
    // Equality treats missing entries as zeros, so seven zeros would equal an empty array.
    // Comparing the counts rules that out.
    EXPECT_EQ(copy.d->params.count, source.d->params.count);
    if (c.type == KPRJ_DATUM_SURFACE) {
      ASSERT_NE(copy.d->shiftSurface, nullptr);
      EXPECT_NE(copy.d->shiftSurface, source.d->shiftSurface);
      EXPECT_EQ(Narrow(copy.d->shiftSurface->u.grid.lonGrid), "lon.bin");
      EXPECT_EQ(*copy.d->shiftSurface->u.grid.noData, -1);
    } else {
      EXPECT_EQ(copy.d->shiftSurface, nullptr);
    }

    // Emptying gives back everything and leaves an "Undefined" datum.
    kprj_DatumInit(&copy.d);
    EXPECT_EQ(Text(copy.d->datumname), "Undefined");
    EXPECT_EQ(copy.d->type, KPRJ_DATUM_NONE);
    EXPECT_EQ(copy.d->params.count, 0);
    EXPECT_EQ(copy.d->shiftSurface, nullptr);
    EXPECT_EQ(copy.d->extraText, nullptr);
  }
  EXPECT_EQ(kprj_DatumDuplicate(nullptr, nullptr), nullptr);
  Kprj_Datum *fresh = nullptr;
  // Given a null pointer, the call makes a new datum instead of emptying one.
  kprj_DatumInit(&fresh);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Text(fresh->datumname), "Undefined");
  kprj_DatumFree(&fresh);
  EXPECT_EQ(fresh, nullptr);
  kprj_DatumFree(&fresh);
}

TEST(Datums, DuplicateAndCreateFailureReports) {
  HeapFailGuard guard;
  ReportHolder err;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kprj_DatumCreate(&err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_DatumCreate 1 Error allocating Kprj_Datum");
  kmsc_HeapFailAfter(0);
  Kprj_Datum *none = nullptr;
  kprj_DatumInit(&none);
  EXPECT_EQ(none, nullptr) << "the caller's pointer stays null when nothing can be allocated";

  DatumKeeper source;
  source.d = kprj_DatumCreate(nullptr);
  kprj_CharStrCreate(KTXT_T("Sample"), &source.d->datumname, nullptr);
  source.d->type = KPRJ_DATUM_PARAMETRIC;
  kprj_DblArrayCreate(7, &source.d->params, nullptr);
  // Allocations of a duplicate: the record, the "Undefined" copy and text,
  // the copy of emptying it, then the name's copy and text, then by type.
  struct Case {
    const char *name;
    int32_t type;
    // The record is allocation 0, and "Undefined" takes 1 and 2. Emptying writes the same text
    // again and reuses its buffer, so it needs just the working copy, 3. "Sample" has another
    // count and takes 4 and 5, which leaves 6 for the first allocation that depends on the type.
    int32_t after;
    std::string first;
  } cases[] = {
      {"record", KPRJ_DATUM_PARAMETRIC, 0, "kprj_DatumDuplicate 18756 Not enough memory"},
      {"name", KPRJ_DATUM_PARAMETRIC, 4, "kprj_DatumDuplicate 18763 Error from kprj_CharStrCopy"},
      {"parameters", KPRJ_DATUM_PARAMETRIC, 6, "kprj_DatumDuplicate 18773 Error from kprj_DblArrayCreate"},
      {"grid name", KPRJ_DATUM_GRID, 6, "kprj_DatumDuplicate 18781 Error from kprj_CharStrCopy"},
      {"surface", KPRJ_DATUM_SURFACE, 6, "kprj_DatumDuplicate 18790 Error from kprj_ShiftSurfaceDuplicate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The source keeps the parts filled for earlier rows. They do not shift the numbers, because a
    // duplicate copies the part that belongs to its type: the parameters are still there in the
    // grid row, yet allocation 6 is the grid name.
    source.d->type = c.type;
    if (c.type == KPRJ_DATUM_GRID) kprj_CharStrCreate(KTXT_T("missing-grid.las"), &source.d->gridname, nullptr);
    if (c.type == KPRJ_DATUM_SURFACE && !source.d->shiftSurface) source.d->shiftSurface = GridSurface();
    kmsc_HeapFailAfter(c.after);
    // A duplicate that fails halfway returns null and not a partly filled datum, so there is
    // nothing for the caller to free.
    EXPECT_EQ(kprj_DatumDuplicate(source.d, &err), nullptr);
    kmsc_HeapFailAfter(-1);
    ASSERT_FALSE(err.Lines().empty());
    EXPECT_EQ(err.Lines().front(), c.first);
  }
}
