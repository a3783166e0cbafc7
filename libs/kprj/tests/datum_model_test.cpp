// The datum data model: identity equality, spheroids, the datum base's
// name rule and the two lists (ownership, clones, index ranges).
#include "datum_test_support.h"
#include "kprj/Datum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using datum_test::FakeDatum;
using kprj_test::T;
using OstraDatum::DatumList;
using OstraDatum::DatumPtrList;
using OstraDatum::SpatialReferenceInfo;
using OstraDatum::Spheroid;

// A null text becomes "<null>", because building a std::string from a null pointer is undefined.
// It also keeps a cleared field apart from an empty text in the comparisons.
std::string S(const Ktxt_TChar *s) { return s ? basalt_test::Narrow(s) : std::string("<null>"); }

// A null text means the field is left unset. A code of -1 equals the default code, so such a row
// describes an object without a code.
struct Identity {
  const char *name, *alias, *abbreviation, *remarks;
  int32_t code;
};

// Null texts skip their setter, so null and "" stay different inputs. Each T(...) temporary dies
// at the end of its statement, so the setters must have copied the text by then.
SpatialReferenceInfo Make(const Identity &id) {
  SpatialReferenceInfo info;
  if (id.name) info.setName(T(id.name).c_str());
  if (id.alias) info.setAlias(T(id.alias).c_str());
  if (id.abbreviation) info.setAbbreviation(T(id.abbreviation).c_str());
  if (id.remarks) info.setRemarks(T(id.remarks).c_str());
  info.setFactoryCode(id.code);
  return info;
}

struct IdentityCase {
  const char *label;
  Identity a, b;
  bool equal;
};

// Apart from "all null" and "name case", each unequal row differs in a single field, so a failure
// points at that field. "code only" sets 7 against -1 to show that a missing code is no wildcard,
// and "null name" sets null against "" to show that they are not equal.
const IdentityCase kIdentityCases[] = {
    {"all null", {nullptr, nullptr, nullptr, nullptr, -1}, {nullptr, nullptr, nullptr, nullptr, -1}, true},
    {"name case", {"WGS 84", "w", "W84", "r", 4326}, {"wgs 84", "W", "w84", "R", 4326}, true},
    {"factory codes", {"WGS 84", nullptr, nullptr, nullptr, 4326}, {"WGS 84", nullptr, nullptr, nullptr, 4327}, false},
    {"code only", {nullptr, nullptr, nullptr, nullptr, 7}, {nullptr, nullptr, nullptr, nullptr, -1}, false},
    {"null name", {nullptr, nullptr, nullptr, nullptr, -1}, {"", nullptr, nullptr, nullptr, -1}, false},
    {"alias null", {"A", "x", nullptr, nullptr, -1}, {"A", nullptr, nullptr, nullptr, -1}, false},
    {"abbreviation", {"A", nullptr, "ab", nullptr, -1}, {"A", nullptr, "ac", nullptr, -1}, false},
    {"remarks", {"A", nullptr, nullptr, "one", -1}, {"A", nullptr, nullptr, "two", -1}, false},
    {"remarks case", {"A", nullptr, nullptr, "One", -1}, {"A", nullptr, nullptr, "oNE", -1}, true},
};

TEST(SpatialReferenceInfo, EqualityIgnoresCaseAndComparesCodesAndNulls) {
  for (const auto &c : kIdentityCases) {
    SCOPED_TRACE(c.label);
    const SpatialReferenceInfo a = Make(c.a), b = Make(c.b);
    EXPECT_EQ(a == b, c.equal);
    // The swapped order matters for rows such as "alias null", where the text stands on the left
    // only: here the null is the left operand.
    EXPECT_EQ(b == a, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    EXPECT_TRUE(a == a);
  }
}

TEST(SpatialReferenceInfo, DefaultCopyAssignAndSetters) {
  SpatialReferenceInfo empty;
  EXPECT_EQ(empty.getName(), nullptr);
  EXPECT_EQ(empty.getAlias(), nullptr);
  EXPECT_EQ(empty.getAbbreviation(), nullptr);
  EXPECT_EQ(empty.getRemarks(), nullptr);
  EXPECT_EQ(empty.getFactoryCode(), -1);

  SpatialReferenceInfo a = Make({"Name", "Alias", "Ab", "Remarks", 12});
  SpatialReferenceInfo copy(a);
  EXPECT_NE(copy.getName(), a.getName());  // a copy, not the same text
  EXPECT_EQ(S(copy.getName()), "Name");
  EXPECT_EQ(S(copy.getRemarks()), "Remarks");
  EXPECT_EQ(copy.getFactoryCode(), 12);

  // Clearing the source after the copy was made shows that the copy does not depend on it: its
  // name must still read "Name".
  a.setName(nullptr);  // null clears
  EXPECT_EQ(a.getName(), nullptr);
  EXPECT_EQ(S(copy.getName()), "Name");

  const KprjString text = T("Set");
  a.setAlias(text.c_str());
  EXPECT_NE(a.getAlias(), text.c_str());
  EXPECT_EQ(S(a.getAlias()), "Set");

  // The target holds "Name" while the source's name is null, so assignment has to carry the null
  // over and not just skip it.
  copy = a;
  EXPECT_EQ(copy.getName(), nullptr);
  EXPECT_EQ(S(copy.getAlias()), "Set");
  // This is a second name for the same object, so an assignment that released its old texts before
  // reading the source would lose "Set" here.
  SpatialReferenceInfo &self = copy;
  copy = self;  // assignment to itself keeps the texts
  EXPECT_EQ(S(copy.getAlias()), "Set");
  EXPECT_TRUE(copy == a);
}

TEST(Spheroid, DefaultIsWgs84WithItsFlatteningAndE2) {
  const Spheroid s;
  const double a = 6378137.0, b = 6356752.314245179;
  EXPECT_EQ(S(s.getSrInfo().getName()), "WGS 84");
  EXPECT_EQ(s.getSrInfo().getAlias(), nullptr);
  EXPECT_EQ(s.getSrInfo().getFactoryCode(), -1);
  EXPECT_EQ(s.getSemiMajorAxis(), a);
  EXPECT_EQ(s.getSemiMinorAxis(), b);
  // EXPECT_EQ on doubles is exact, so this expression and the one for E2 must round just as the
  // class does. An algebraically equal form such as 1 - b / a may differ in the last bit. Here (a
  // - b) is about 21384.6858, which divided by a gives about 0.00335281.
  EXPECT_EQ(s.GetFlattening(), (a - b) / a);
  EXPECT_EQ(s.GetE2(), (a * a - b * b) / (a * a));
  EXPECT_NEAR(1.0 / s.GetFlattening(), 298.257223563, 1e-8);
  EXPECT_NEAR(s.GetE2(), 0.00669437999014, 1e-14);
}

// Both axes lie between 2^22 and 2^23, where neighbouring doubles are 2^-30 apart, about 9.3e-10.
// The two ulp rows therefore fail to match only if equality uses no tolerance.
TEST(Spheroid, EqualityIsExactInTheAxesAndCaseBlindInTheName) {
  const Spheroid wgs;
  struct Case {
    const char *label;
    const char *name;
    double a, b;
    bool equal;
  };
  const double b = 6356752.314245179;
  const Case cases[] = {
      {"same", "WGS 84", 6378137.0, b, true},
      {"name case", "wgs 84", 6378137.0, b, true},
      {"other name", "WGS84", 6378137.0, b, false},
      {"a one ulp up", "WGS 84", std::nextafter(6378137.0, 7e6), b, false},
      {"b one ulp down", "WGS 84", 6378137.0, std::nextafter(b, 0.0), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const Spheroid other(Make({c.name, nullptr, nullptr, nullptr, -1}), c.a, c.b);
    EXPECT_EQ(wgs == other, c.equal);
    EXPECT_EQ(wgs != other, !c.equal);
  }
}

// The record is freed before any check runs, so the spheroid must hold its own copy of the name.
// The planted eSquared of 0.5 would show up in GetE2, which has to come from the axes instead:
// about 0.006768658.
TEST(Spheroid, FromRecordTakesNameAndAxesOnly) {
  Kprj_Spheroid *record = kprj_SpheroidCreate(nullptr);
  ASSERT_NE(record, nullptr);
  const KprjString name = T("Clarke 1866");
  kprj_CharStrCreate(name.c_str(), &record->sphereName, nullptr);
  record->a = 6378206.4;
  record->b = 6356583.8;
  record->eSquared = 0.5;  // not taken over
  record->radius = 1.0;
  const Spheroid s(*record);
  kprj_SpheroidFree(&record);
  EXPECT_EQ(S(s.getSrInfo().getName()), "Clarke 1866");
  EXPECT_EQ(s.getSrInfo().getAlias(), nullptr);
  EXPECT_EQ(s.getSrInfo().getFactoryCode(), -1);
  EXPECT_EQ(s.getSemiMajorAxis(), 6378206.4);
  EXPECT_EQ(s.getSemiMinorAxis(), 6356583.8);
  EXPECT_NEAR(s.GetE2(), 0.006768658, 1e-9);

  Spheroid assigned;
  assigned = s;
  EXPECT_TRUE(assigned == s);
  // Equal axes give (1 - 1) / 1 = 0 exactly. Changing the assigned object must also leave the
  // source's axis at 6378206.4.
  assigned.setSemiMajorAxis(1);
  assigned.setSemiMinorAxis(1);
  EXPECT_EQ(assigned.GetFlattening(), 0.0);
  EXPECT_TRUE(s.getSemiMajorAxis() == 6378206.4);
}

TEST(Datum, DefaultsAndAccessors) {
  const FakeDatum d(DATUM_ELLIPSOID);
  const OstraGeometry::BoundingBox empty;
  EXPECT_TRUE(d.getExtent() == empty);
  EXPECT_EQ(d.getSrInfo().getName(), nullptr);
  EXPECT_EQ(d.getSrInfo().getFactoryCode(), -1);
  EXPECT_TRUE(d.getBaseSpheroid() == Spheroid());

  FakeDatum e(DATUM_ELLIPSOID, "Named");
  e.setExtent(OstraGeometry::BoundingBox(-180, 90, 180, -90));
  // Extent and base spheroid are set to values unlike the defaults, so a copy that dropped either
  // would be noticed below.
  e.setBaseSpheroid(Spheroid(Make({"Sphere", nullptr, nullptr, nullptr, -1}), 6370997, 6370997));
  const FakeDatum copy(e);
  EXPECT_EQ(S(copy.getSrInfo().getName()), "Named");
  EXPECT_EQ(copy.getExtent().getXMin(), -180);
  EXPECT_EQ(copy.getExtent().getYMax(), 90);
  EXPECT_EQ(copy.getBaseSpheroid().getSemiMinorAxis(), 6370997);
  EXPECT_EQ(S(copy.getBaseSpheroid().getSrInfo().getName()), "Sphere");
}

// Unlike the == of the identity, this name rule respects case: "NAD27" and "nad27" do not match
// here. Null matches null, but not a text, whichever side it is on.
TEST(Datum, HasSameNameAsIsExactAndNullsMatch) {
  struct Case {
    const char *label;
    const char *a, *b;
    bool same;
  };
  const Case cases[] = {
      {"both unnamed", nullptr, nullptr, true},       {"named and unnamed", "NAD27", nullptr, false},
      {"unnamed and named", nullptr, "NAD27", false}, {"equal", "NAD27", "NAD27", true},
      {"case differs", "NAD27", "nad27", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const FakeDatum a(DATUM_ELLIPSOID, c.a), b(DATUM_ELLIPSOID, c.b);
    EXPECT_EQ(a.HasSameNameAs(b), c.same);
    EXPECT_TRUE(a.HasSameNameAs(a));
  }
}

// With no names to compare, the decision falls to full equality. Two default datums pass, and
// changing one base spheroid is enough to separate them although both are still unnamed.
TEST(Datum, UnnamedDatumsAreTheSameOnlyWhenEqual) {
  FakeDatum a(DATUM_ELLIPSOID), b(DATUM_ELLIPSOID);
  EXPECT_TRUE(a.IsSameDatumAs(b));
  b.setBaseSpheroid(Spheroid(Make({"Clarke 1866", nullptr, nullptr, nullptr, -1}), 6378206.4, 6356583.8));
  EXPECT_TRUE(a.HasSameNameAs(b));  // the name rule alone would call them one datum
  EXPECT_FALSE(a.IsSameDatumAs(b));
  // The types differ, which makes == false even for equal names, so a true result here can come
  // from the name alone.
  const FakeDatum named1(DATUM_ELLIPSOID, "X"), named2(DATUM_SURFACE, "X");
  EXPECT_TRUE(named1.IsSameDatumAs(named2));  // named datums keep the name rule
}

TEST(Datum, NotEqualIsTheNegationOfEqual) {
  const FakeDatum a(DATUM_ELLIPSOID, "A"), a2(DATUM_ELLIPSOID, "a"), b(DATUM_SURFACE, "A");
  // The pointers are to the base class, so the operators are called through Datum. The pairs cover
  // the same object, a name that differs in case, and a different type in both orders.
  const OstraDatum::Datum *pairs[][2] = {{&a, &a}, {&a, &a2}, {&a, &b}, {&b, &a}};
  for (const auto &p : pairs) EXPECT_EQ(*p[0] != *p[1], !(*p[0] == *p[1]));
  // The loop would accept any result of == as long as != is its opposite, so these two checks fix
  // the actual results: name case is ignored, the type is not.
  EXPECT_TRUE(a == a2);
  EXPECT_FALSE(a == b);
}

class DatumListTest : public ::testing::Test {
 protected:
  // Counts the live fakes that were given this counter, clones included. The framework builds a
  // new fixture for each test, so it starts at 0 every time.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  // The caller owns the returned object and has to hand it to a DatumList, or it leaks.
  FakeDatum *Fake(const char *name) { return new FakeDatum(DATUM_SURFACE, name, alive); }
  static std::string Name(const OstraDatum::Datum *d) { return d ? S(d->getSrInfo().getName()) : "<none>"; }
};

TEST_F(DatumListTest, OwnsClonesAndDeletes) {
  {
    DatumList list;
    FakeDatum *first = Fake("A");
    list.Add(first);  // taken over
    const FakeDatum second(DATUM_SURFACE, "B", alive);
    list.Add(second);  // cloned
    // Three are alive: first, the local second and its clone in the list.
    EXPECT_EQ(*alive, 3);
    ASSERT_EQ(list.get_Count(), 2);
    EXPECT_EQ(list.Item(0), first);
    EXPECT_NE(list.Item(1), &second);
    EXPECT_EQ(Name(list.Item(1)), "B");

    DatumList copy(list);
    // Copying the list cloned both of its items, 3 + 2 = 5.
    EXPECT_EQ(*alive, 5);
    EXPECT_NE(copy.Item(0), list.Item(0));
    EXPECT_EQ(Name(copy.Item(0)), "A");
    {
      DatumList assigned;
      // This brings the count to 6. The assignment must then delete "Z" and clone two items, 6 - 1
      // + 2 = 7; a leaked "Z" would leave 8.
      assigned.Add(Fake("Z"));
      assigned = copy;
      EXPECT_EQ(assigned.get_Count(), 2);
      EXPECT_EQ(Name(assigned.Item(0)), "A");
      EXPECT_EQ(*alive, 7);
    }
    EXPECT_EQ(*alive, 5);
    copy.DeleteAll();
    EXPECT_EQ(copy.get_Count(), 0);
    EXPECT_EQ(*alive, 3);
    EXPECT_EQ(Name(list.Item(0)), "A");  // the first list's datums are intact
    // Deletes first, so that pointer is dangling from here on. What remains is the local second
    // and its clone, which moves to index 0.
    list.Delete(0);
    EXPECT_EQ(*alive, 2);
    EXPECT_EQ(Name(list.Item(0)), "B");  // the gap closed
  }
  // The block has ended, so both lists and the local second are gone. Anything above 0 would be a
  // leaked item.
  EXPECT_EQ(*alive, 0);
}

TEST_F(DatumListTest, IndexesOutOfRangeAreNullAndIgnored) {
  DatumList list;
  list.Add(Fake("A"));
  list.Add(Fake("B"));
  DatumPtrList pointers;
  FakeDatum outside(DATUM_ELLIPSOID, "C", alive);
  pointers.Add(&outside);
  // The list holds two items, so 2 is the first index past the end. Delete must leave the count
  // alone for each of these.
  for (int index : {-1, 2, 1 << 30}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(list.Item(index), nullptr);
    list.Delete(index);
    EXPECT_EQ(list.get_Count(), 2);
  }
  // With one item held, 1 is already past the end.
  for (int index : {-1, 1}) {
    EXPECT_EQ(pointers.Item(index), nullptr);
    pointers.Delete(index);
    EXPECT_EQ(pointers.get_Count(), 1);
  }
  EXPECT_EQ(Name(list.Item(1)), "B");
  EXPECT_EQ(pointers.Item(0), &outside);
  DatumList empty;
  EXPECT_EQ(empty.Item(0), nullptr);
}

// Both datums live on the stack, so a list that deleted its items would corrupt the test and not
// just change the count.
TEST_F(DatumListTest, PointerListSharesAndNeverDeletes) {
  FakeDatum a(DATUM_SURFACE, "A", alive), b(DATUM_SURFACE, "B", alive);
  {
    DatumPtrList list;
    list.Add(&a);
    list.Add(&b);
    DatumPtrList copy(list);
    EXPECT_EQ(copy.Item(1), &b);
    DatumPtrList assigned;
    // The list already holds b, so a count of 2 after the assignment shows that the old content
    // was replaced, not appended to.
    assigned.Add(&b);
    assigned = list;
    EXPECT_EQ(assigned.get_Count(), 2);
    EXPECT_EQ(assigned.Item(0), &a);
    // Removes the pointer from this list alone: b moves to index 0, and the copy still has its two
    // entries.
    list.Delete(0);
    EXPECT_EQ(list.get_Count(), 1);
    EXPECT_EQ(list.Item(0), &b);
    EXPECT_EQ(copy.get_Count(), 2);
  }
  EXPECT_EQ(*alive, 2);  // nothing was deleted
}

}  // namespace
