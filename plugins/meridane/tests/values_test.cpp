// Booleans and reals, identifiers, citations and international strings.
#include <basictypesimpl/TruthImpl.h>
#include <meridane/Identifier.h>

#include <gtest/gtest.h>

#include <type_traits>

using basictypesimpl::BooleanImpl;
using basictypesimpl::RealImpl;
using iso::metadata::implementation::CitationImpl;
namespace truth = iso::basictypes::primitive::truth;
namespace numerics = iso::basictypes::primitive::numerics;

// Checks small value classes through the interfaces they implement. The static assertions fix the
// inheritance at compile time, and the tests then build objects from known inputs and compare the
// answers. Several tests hold two results of the same getter at once, because the getters must
// hand out a separate object on each call. The citation cases also pin down what happens with a
// missing key and with assignment through the interface.
static_assert(std::is_base_of_v<truth::Truth, BooleanImpl> && std::is_base_of_v<truth::DiscreteTruth, BooleanImpl> &&
              std::is_base_of_v<truth::Boolean, BooleanImpl>);
static_assert(std::is_base_of_v<numerics::Number, RealImpl> && std::is_base_of_v<numerics::Real, RealImpl>);
static_assert(std::is_base_of_v<iso::util::InternationalString, iso::util::implementation::InternationalString>);
static_assert(std::is_base_of_v<iso::metadata::citation::Citation, CitationImpl>);
static_assert(std::is_base_of_v<iso::metadata::referencing::Identifier, kprj::Identifier>);

TEST(BooleanImpl, AnswersItsValueAsBooleanByteAndReal) {
  struct Case {
    bool value;
    char byte;
    double real;
  } cases[] = {{true, 1, 1.0}, {false, 0, 0.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    const boost::shared_ptr<truth::Boolean> b(new BooleanImpl(c.value));
    EXPECT_EQ(b->booleanValue(), c.value);
    EXPECT_EQ(b->charValue(), c.byte);
    const boost::shared_ptr<numerics::Real> first = b->getTruthValue();
    const boost::shared_ptr<numerics::Real> second = b->getTruthValue();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());  // a new real on every call
    EXPECT_EQ(first->doubleValue(), c.real);
    // Through the base interfaces the object is the same.
    const boost::shared_ptr<truth::Truth> t = b;
    EXPECT_EQ(t->getTruthValue()->doubleValue(), c.real);
  }
}

TEST(RealImpl, FloatIsNearestFloatDoubleIsExact) {
  for (double v : {0.1, -2.5, 1e300, 0.0}) {
    SCOPED_TRACE(v);
    const boost::shared_ptr<numerics::Real> r(new RealImpl(v));
    EXPECT_EQ(r->doubleValue(), v);
    EXPECT_EQ(r->floatValue(), static_cast<float>(v));
  }
  // The double 0.1 and its nearest float differ once widened again, which shows that floatValue
  // really narrows and does not hand back the stored double.
  EXPECT_NE(static_cast<double>(RealImpl(0.1).floatValue()), 0.1);
}

TEST(CitationImpl, TitleIsTheAuthorityEntryOnly) {
  struct Case {
    const char *name;
    std::map<std::u16string, std::u16string> properties;
    std::u16string title;
  } cases[] = {
      {"authority", {{u"Authority", u"KPRJ"}}, u"KPRJ"},
      {"no authority", {{u"Title", u"KPRJ"}}, u""},
      {"empty map", {}, u""},
      {"further keys ignored", {{u"A", u"x"}, {u"Authority", u"EPSG"}, {u"Zeta", u"y"}}, u"EPSG"},
      {"case matters", {{u"authority", u"KPRJ"}}, u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CitationImpl citation(c.properties);
    const auto first = citation.getTitle();
    const auto second = citation.getTitle();
    // A missing "Authority" entry must still give a title object, with empty text instead of a
    // null pointer. The assertion stops the case before the dereferences below.
    ASSERT_TRUE(first && second);
    // Both pointers are alive here, so different addresses prove two separate objects.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->toString(), c.title);
    EXPECT_EQ(first->toString(std::locale::classic()), c.title);
  }
}

TEST(CitationImpl, AssignmentCopiesTheTitle) {
  using Map = std::map<std::u16string, std::u16string>;
  CitationImpl target(Map{{u"Authority", u"A"}});
  const CitationImpl source(Map{{u"Authority", u"B"}});
  target = source;
  EXPECT_EQ(target.getTitle()->toString(), u"B");
  // Assignment through the interface copies nothing.
  iso::metadata::citation::Citation &asInterface = target;
  const CitationImpl third(Map{{u"Authority", u"C"}});
  // With the interface type on both sides, the base assignment is chosen. It does not reach the
  // title held by the derived class, so the target keeps "B" and never shows "C".
  asInterface = static_cast<const iso::metadata::citation::Citation &>(third);
  EXPECT_EQ(target.getTitle()->toString(), u"B");
}

TEST(InternationalString, BothFormsAnswerTheText) {
  // The last character lies outside the 16-bit range and takes a surrogate pair, so this text has
  // 6 characters but 7 code units.
  const std::u16string text = u"Caf\u00e9 \U0001F600";
  const iso::util::implementation::InternationalString s(text);
  EXPECT_EQ(s.toString(), text);
  EXPECT_EQ(s.toString(std::locale::classic()), text);
}

TEST(Identifier, HoldsTheCodeAndACitationOfTheCodeSpace) {
  struct Case {
    std::u16string code, space;
  } cases[] = {
      {u"VISTERA/Predefined/Datums/Vertical/NAVD 88", u"KPRJ"},
      {u"", u"KPRJ"},
      {u"x", u""},
  };
  for (const Case &c : cases) {
    const kprj::Identifier id(c.code, c.space);
    EXPECT_EQ(id.code, c.code);
    // The citation must exist even for an empty code space, where its title is simply empty.
    ASSERT_TRUE(id.authority);
    EXPECT_EQ(id.authority->getTitle()->toString(), c.space);
  }
  EXPECT_EQ(std::u16string(kprj::kCodeSpace), u"KPRJ");
}
