// The registries: name order by code unit, first filed wins, the empty and
// missing answers, and the sets and the creator registry of the finder.
#define FAKES_NAMESPACE host
#include "datumline_test_support.h"

#include "referencing_fakes.h"
#include "stub_factories.h"

#include <basictypesimpl/Collections.h>
#include <datumline/FactoryManager.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <gtest/gtest.h>
#include <boost/weak_ptr.hpp>

#include <memory>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace crs = iso::referencing::crs;
using FactoryPtr = boost::shared_ptr<crs::CRSFactory>;

// A concrete factory for filing in registries. The stub supplies the other operations, and each
// getVendor call returns a new citation.
class NamedCRSFactory : public crs::stubs::StubCRSFactory {
 public:
  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override {
    return boost::shared_ptr<iso::metadata::citation::Citation>(new host::FakeCitation(u"x", true));
  }
};

// Every call makes a separate object, so comparing pointers tells which factory a registry gave
// back.
FactoryPtr NewFactory() { return FactoryPtr(new NamedCRSFactory); }

using datumline_test::ErrorOf;

TEST(FactoryManager, ANewRegistryIsEmptyAndSaysSo) {
  datumline::CRSFactoryManager registry;
  EXPECT_EQ(registry.getCount(), 0);
  // Emptiness is reported before the position or the name is looked at: 0 gives no range error
  // here, and an unknown name gives no "Not found".
  EXPECT_EQ(ErrorOf([&] { registry.getNameAt(0); }), "List is empty");
  EXPECT_EQ(ErrorOf([&] { registry.getFactoryAt(0); }), "List is empty");
  EXPECT_EQ(ErrorOf([&] { registry.getFactory(u"KPRJ"); }), "List is empty");
}

TEST(FactoryManager, NamesSortByCodeUnitAndTheFirstFiledStays) {
  datumline::CRSFactoryManager registry;
  const FactoryPtr kprj = NewFactory(), longer = NewFactory(), lower = NewFactory(), upper = NewFactory();
  // Filed out of order on purpose: KPRJ goes in last and must still come out at position 0.
  EXPECT_TRUE(registry.addFactory(u"alpha", lower));
  EXPECT_TRUE(registry.addFactory(u"KPRJ2", longer));
  EXPECT_TRUE(registry.addFactory(u"Zeta", upper));
  EXPECT_TRUE(registry.addFactory(u"KPRJ", kprj));
  // A taken name returns false, and the loop below checks that KPRJ still leads to the factory
  // filed first.
  EXPECT_FALSE(registry.addFactory(u"KPRJ", NewFactory()));
  ASSERT_EQ(registry.getCount(), 4);
  // The code units are K = 0x4B, Z = 0x5A and a = 0x61, so capitals come before small letters.
  // KPRJ is a prefix of KPRJ2, and the shorter name goes first.
  const std::vector<std::u16string> names = {u"KPRJ", u"KPRJ2", u"Zeta", u"alpha"};
  const std::vector<FactoryPtr> factories = {kprj, longer, upper, lower};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(registry.getNameAt(i), names[i]);
    EXPECT_EQ(registry.getFactoryAt(i), factories[i]);
    EXPECT_EQ(registry.getFactory(names[i]), factories[i]);
  }
  // Positions of 0 or less are the first; past the end is refused.
  EXPECT_EQ(registry.getFactoryAt(-1), kprj);
  EXPECT_EQ(registry.getNameAt(-5), u"KPRJ");
  // Four entries fill positions 0 to 3, so 4 is the first one refused.
  EXPECT_THROW(registry.getFactoryAt(4), std::out_of_range);
  EXPECT_THROW(registry.getNameAt(100), std::out_of_range);
  // Exact, case-sensitive lookup.
  EXPECT_EQ(ErrorOf([&] { registry.getFactory(u"kprj"); }), "Not found");
  // The trailing space counts: names are not trimmed before the lookup.
  EXPECT_EQ(ErrorOf([&] { registry.getFactory(u"KPRJ "); }), "Not found");
}

TEST(FactoryManager, ARegistryKeepsItsFactoriesAliveUntilItEnds) {
  boost::weak_ptr<crs::CRSFactory> watch;
  {
    datumline::CRSFactoryManager registry;
    {
      // The inner block drops the only outside owner, so whatever keeps the factory alive after it
      // is the registry's own share.
      const FactoryPtr factory = NewFactory();
      watch = factory;
      registry.addFactory(u"KPRJ", factory);
    }
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(FactoryManager, ResultSetsCopyTheirElementsAndIteratorsSnapshotThem) {
  using Set = basictypesimpl::SetImpl<FactoryPtr>;
  boost::shared_ptr<Set> set(new Set);
  EXPECT_EQ(set->size()->intValue(), 0);
  EXPECT_FALSE(set->iterator()->hasNext());
  const FactoryPtr a = NewFactory(), b = NewFactory();
  set->elements() = {a, b};
  auto it = set->iterator();
  // elements() gives the live vector, and growing it may move its storage. The iterator isn't
  // affected because it walks its own copy.
  set->elements().push_back(NewFactory());  // after the snapshot
  ASSERT_TRUE(it->hasNext());
  EXPECT_EQ(it->next(), a);
  ASSERT_TRUE(it->hasNext());
  EXPECT_EQ(it->next(), b);
  // The iterator ends after two elements although the set now holds three. A caller needs a new
  // iterator to see the addition.
  EXPECT_FALSE(it->hasNext());
  EXPECT_EQ(ErrorOf([&] { it->remove(); }), "Not Implemented");
  EXPECT_EQ(set->size()->intValue(), 3);
}

// The creator registry of the finder's first base: Register, Unregister,
// CreateObject and "Unknown plugin" for an id without a creator.
class Plain : public ostra::plugin::IPlugin {
 public:
  std::u16string GetName() const override { return u"plain"; }
  std::u16string GetDescription() const override { return u""; }
  std::u16string GetProvider() const override { return u""; }
  std::u16string GetVersion() const override { return u""; }
};

TEST(FinderCreatorRegistry, RegistersCreatesAndRefusesUnknownIds) {
  using Base =
      datumline::details::Factory<ostra::plugin::IPlugin, std::u16string, boost::function0<ostra::plugin::IPlugin *>,
                                  datumline::details::ReferencingFactoryFinderErrorPolicy>;
  Base registry;
  EXPECT_EQ(ErrorOf([&] { registry.CreateObject(u"Plain"); }), "Unknown plugin");
  // The creator returns a raw pointer that the registry doesn't keep, so whoever calls
  // CreateObject owns the result, hence the unique_ptr below.
  EXPECT_TRUE(registry.Register(u"Plain", [] { return new Plain; }));
  EXPECT_FALSE(registry.Register(u"Plain", [] { return new Plain; }));
  std::unique_ptr<ostra::plugin::IPlugin> made(registry.CreateObject(u"Plain"));
  ASSERT_TRUE(made);
  // The id u"Plain" is only the key in the registry, while u"plain" is what the object reports
  // about itself. The two need not agree.
  EXPECT_EQ(made->GetName(), u"plain");
  EXPECT_TRUE(registry.Unregister(u"Plain"));
  // The first call removed the entry, so a second finds nothing and returns false without
  // throwing. Only CreateObject throws for an unknown id.
  EXPECT_FALSE(registry.Unregister(u"Plain"));
  EXPECT_EQ(ErrorOf([&] { registry.CreateObject(u"Plain"); }), "Unknown plugin");
  // The finder's own handler can be called without an instance and gives the same message as the
  // registry above.
  EXPECT_EQ(ErrorOf([] { datumline::ReferencingFactoryFinder::OnUnknownType(u"x"); }), "Unknown plugin");
}

}  // namespace
