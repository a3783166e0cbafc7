// Objects exchanged between this host, Datumline and a second shared object
// (tests/peer, loaded at run time): kind casts in both directions, catches of
// exceptions thrown in another object, and the type information that the
// generated version scripts must leave exported.
#define FAKES_NAMESPACE host
#include "fakes.h"

#include "CodeList.h"

#include <basictypesimpl/Collections.h>
#include <datumline/AuthorityCode.h>
#include <datumline/DerivedCRSImpl.h>
#include <datumline/Matrix.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

namespace ir = iso::referencing;
using ObjectPtr = boost::shared_ptr<ir::IdentifiedObject>;

// Bits of PeerKinds, in its order.
enum Kind : unsigned {
  // The values double as positions: each bit must match the place of its test in HostKinds, and in
  // the peer's PeerKinds, so a new kind goes at the end of all three.
  kCRS = 1u << 0,
  kSingle = 1u << 1,
  kGeneralDerived = 1u << 2,
  kDerived = 1u << 3,
  kProjected = 1u << 4,
  kGeodetic = 1u << 5,
  kGeographic = 1u << 6,
  kDerivedImpl = 1u << 7,
  kReference = 1u << 8,
  kCS = 1u << 9,
  kCartesian = 1u << 10,
  kCartesianImpl = 1u << 11,
  kAxis = 1u << 12,
  kAxisImpl = 1u << 13,
};

// The same kind tests as the peer's, made here.
unsigned HostKinds(const ObjectPtr &o) {
  unsigned bits = 0;
  int bit = 0;
  // The position advances on a failed test as well, so a kind the object lacks still uses up its
  // bit. A geographic CRS passes calls 0, 1, 5, 6 and 8, which gives 1 + 2 + 32 + 64 + 256 = 355,
  // the value of kGeographicKinds.
  auto test = [&](bool yes) { bits |= (yes ? 1u : 0u) << bit++; };
  // An empty pointer casts to an empty pointer, so a null object ends with no bits set instead of
  // failing.
  test(boost::dynamic_pointer_cast<ir::crs::CoordinateReferenceSystem>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::SingleCRS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::GeneralDerivedCRS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::DerivedCRS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::ProjectedCRS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::GeodeticCRS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::crs::GeographicCRS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<datumline::DerivedCRSImpl>(o) != nullptr);
  // ReferenceSystem is a root of its own beside IdentifiedObject, so this is a sideways cast that
  // needs the full type information of the object's class.
  test(boost::dynamic_pointer_cast<iso::metadata::referencing::ReferenceSystem>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::cs::CoordinateSystem>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::cs::CartesianCS>(o) != nullptr);
  test(boost::dynamic_pointer_cast<datumline::CartesianCSImpl>(o) != nullptr);
  test(boost::dynamic_pointer_cast<ir::cs::CoordinateSystemAxis>(o) != nullptr);
  test(boost::dynamic_pointer_cast<datumline::CoordinateSystemAxisImpl>(o) != nullptr);
  return bits;
}

const unsigned kGeographicKinds = kCRS | kSingle | kGeodetic | kGeographic | kReference;
const unsigned kProjectedKinds = kCRS | kSingle | kGeneralDerived | kProjected | kReference;
// Both directions build this kind with Datumline's own class, hence kDerivedImpl. The projected
// kind has no such bit because it comes from a fake.
const unsigned kDerivedKinds = kCRS | kSingle | kGeneralDerived | kDerived | kDerivedImpl | kReference;

// The peer, loaded once per process and kept loaded: objects it made may
// outlive any one test.
class Peer {
 public:
  static Peer &Get() {
    // The constructor runs once, on first use, and a failed load is remembered and not tried
    // again. Nothing closes the handle, so the code behind objects the peer made stays mapped.
    static Peer peer;
    return peer;
  }
  void *handle() const { return m_handle; }
  template <class F>
  F *Entry(const char *name) const {
    // The cast checks nothing: F has to spell the exact signature of the peer's function, and the
    // name is looked up as written, without C++ mangling.
    return reinterpret_cast<F *>(dlsym(m_handle, name));
  }

  ObjectPtr Make(const char *kind) const {
    ObjectPtr out;
    // The peer writes the new object through the out parameter, so it replaces the empty pointer
    // made here. Callers assert on the result before using it.
    Entry<void(const char *, ObjectPtr *)>("PeerMakeObject")(kind, &out);
    return out;
  }
  unsigned Kinds(const ObjectPtr &o) const { return Entry<unsigned(const ObjectPtr &)>("PeerKinds")(o); }
  void Throw(const char *what) const { Entry<void(const char *)>("PeerThrow")(what); }

 private:
  Peer() {
    const char *path = std::getenv("DATUMLINE_TEST_PEER");
    // RTLD_NOW turns an unresolved symbol into a load failure here instead of a crash at some
    // later call. RTLD_LOCAL keeps the peer's symbols from resolving references in objects loaded
    // afterwards.
    m_handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    // dlerror is asked only after a dlopen that was really tried. Without a path there is no error
    // to report, and it could return null, which a std::string must not be assigned from.
    if (!m_handle) m_error = path ? dlerror() : "DATUMLINE_TEST_PEER is not set";
  }
  void *m_handle = nullptr;

 public:
  std::string m_error;
};

class CrossObject : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test looks up a symbol
  // through a null handle.
  void SetUp() override { ASSERT_NE(Peer::Get().handle(), nullptr) << Peer::Get().m_error; }
  const Peer &peer() const { return Peer::Get(); }
};

TEST_F(CrossObject, PeerObjectsAnswerTheirKindsHere) {
  // The whole mask is compared, so a kind too many fails just like a missing one. For example,
  // "axis" must give exactly 4096 and "datumline_axis" 4096 + 8192 = 12288.
  const struct {
    const char *kind;
    unsigned expected;
  } cases[] = {
      {"geographic", kGeographicKinds},
      {"projected", kProjectedKinds},
      {"derived", kDerivedKinds},
      {"axis", kAxis},
      {"datumline_axis", kAxis | kAxisImpl},
      {"cartesian", kCS | kCartesian | kCartesianImpl},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    const ObjectPtr object = peer().Make(c.kind);
    ASSERT_TRUE(object);
    EXPECT_EQ(HostKinds(object), c.expected);
    EXPECT_EQ(peer().Kinds(object), c.expected);  // and the peer agrees
  }
}

TEST_F(CrossObject, HostObjectsAnswerTheirKindsInThePeer) {
  // This keeps the concrete type because m_base is a field of the fake and not part of the
  // interface.
  boost::shared_ptr<host::FakeProjectedCRS> projected(new host::FakeProjectedCRS);
  projected->m_base.reset(new host::FakeGeographicCRS);
  const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> geographic(new host::FakeGeographicCRS);
  const ObjectPtr derived(new datumline::DerivedCRSImpl(geographic, {}, {}));
  const ObjectPtr cartesian(new datumline::CartesianCSImpl({}, {}));
  const ObjectPtr axis(new datumline::CoordinateSystemAxisImpl({}, {}));
  // The peer compiles the same fakes in another namespace, so it can know this object only through
  // the shared interfaces.
  EXPECT_EQ(peer().Kinds(ObjectPtr(new host::FakeGeographicCRS)), kGeographicKinds);
  EXPECT_EQ(peer().Kinds(projected), kProjectedKinds);
  EXPECT_EQ(peer().Kinds(derived), kDerivedKinds);
  EXPECT_EQ(peer().Kinds(cartesian), kCS | kCartesian | kCartesianImpl);
  EXPECT_EQ(peer().Kinds(axis), kAxis | kAxisImpl);
  EXPECT_EQ(peer().Kinds(ObjectPtr(new host::FakeAxis)), kAxis);
  EXPECT_EQ(peer().Kinds(ObjectPtr()), 0u);
}

TEST_F(CrossObject, DerivedCRSOverAPeerBaseReturnsThatBase) {
  const auto derived = boost::dynamic_pointer_cast<ir::crs::DerivedCRS>(peer().Make("derived"));
  ASSERT_TRUE(derived);
  const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> base = derived->getBaseCRS();
  ASSERT_TRUE(base);
  // getBaseCRS returns the CRS interface while HostKinds starts from IdentifiedObject, so the
  // pointer is first cast across to that root.
  EXPECT_EQ(HostKinds(boost::dynamic_pointer_cast<ir::IdentifiedObject>(base)), kGeographicKinds);
  EXPECT_EQ(derived->getBaseCRS(), base);
  // getName of the peer's CRS: one override answers both roots.
  const auto asReference = boost::dynamic_pointer_cast<iso::metadata::referencing::ReferenceSystem>(base);
  const auto asIdentified = boost::dynamic_pointer_cast<ir::IdentifiedObject>(base);
  ASSERT_TRUE(asReference && asIdentified);
  EXPECT_TRUE(asReference->getName());
  // The fake creates its identifier once per object, so equal pointers show that both roots reach
  // the same override on the same object.
  EXPECT_EQ(asReference->getName(), asIdentified->getName());
  // Assignment through an interface changes nothing across objects either.
  const boost::shared_ptr<ir::crs::CoordinateReferenceSystem> other(new host::FakeGeographicCRS);
  // The reference's static type selects the interface's assignment operator, not the one of the
  // fake class behind it.
  ir::crs::CoordinateReferenceSystem &left = *base;
  EXPECT_EQ(&(left = *other), &left);
  EXPECT_EQ(asIdentified->toWKT(), u"FAKE");
  EXPECT_EQ(derived->getBaseCRS(), base);
}

TEST_F(CrossObject, CartesianSystemsKeepOnlyDatumlineAxes) {
  // Made in the peer from a Datumline axis and a peer axis.
  const auto peerCS = boost::dynamic_pointer_cast<ir::cs::CoordinateSystem>(peer().Make("cartesian"));
  ASSERT_TRUE(peerCS);
  // The dimension stays 2 although one axis is refused: the refused axis leaves an empty slot at
  // its own index, and nothing moves up.
  EXPECT_EQ(peerCS->getDimension(), 2);
  ASSERT_TRUE(peerCS->getAxis(0));
  EXPECT_EQ(peerCS->getAxis(0)->getDirection(), datumline::AxisDirectionAt(datumline::AxisDirectionNorth));
  EXPECT_FALSE(peerCS->getAxis(1));
  // Made here from a Datumline axis the peer made and a peer axis.
  const auto datumlineAxis = boost::dynamic_pointer_cast<ir::cs::CoordinateSystemAxis>(peer().Make("datumline_axis"));
  const auto peerAxis = boost::dynamic_pointer_cast<ir::cs::CoordinateSystemAxis>(peer().Make("axis"));
  ASSERT_TRUE(datumlineAxis && peerAxis);
  EXPECT_EQ(datumlineAxis->getDirection(), datumline::AxisDirectionAt(datumline::AxisDirectionEast));
  const datumline::CartesianCSImpl here(datumlineAxis, peerAxis);
  // This is the very pointer that was passed in: an axis allocated in the peer still passes as
  // Datumline's own class here.
  EXPECT_EQ(here.getAxis(0), datumlineAxis);
  EXPECT_FALSE(here.getAxis(1));
  // Made in the peer from axes made here.
  int dimension = 0;
  const auto kept =
      peer()
          .Entry<int(const boost::shared_ptr<ir::cs::CoordinateSystemAxis> &,
                     const boost::shared_ptr<ir::cs::CoordinateSystemAxis> &, int *)>("PeerCartesianAxesKept");
  // The pointer has the interface type because the peer's function takes a reference to exactly
  // that shared_ptr type.
  const boost::shared_ptr<ir::cs::CoordinateSystemAxis> ownAxis(
      new datumline::CoordinateSystemAxisImpl(datumline::AxisDirectionAt(datumline::AxisDirectionUp), {}));
  // One of the two axes is Datumline's, so the count is 1 while the dimension written through the
  // pointer is again 2.
  EXPECT_EQ(kept(ownAxis, boost::shared_ptr<ir::cs::CoordinateSystemAxis>(new host::FakeAxis), &dimension), 1);
  EXPECT_EQ(dimension, 2);
}

TEST_F(CrossObject, ValuesAndCollectionsFromThePeer) {
  boost::shared_ptr<javax::units::Unit> unit;
  peer().Entry<void(const char16_t *, boost::shared_ptr<javax::units::Unit> *)>("PeerMakeUnit")(u"feet", &unit);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->getSymbol(), u"feet");
  const boost::shared_ptr<javax::units::Unit> here(new host::FakeUnit(u"feet"));
  EXPECT_TRUE(unit->equals(here));  // the peer casts a host unit from Object

  boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> set;
  // Using decltype ties the signature in the cast to the variable, so the two can't drift apart.
  peer().Entry<void(decltype(set) *)>("PeerMakeSet")(&set);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->size()->intValue(), 2);
  const auto it = set->iterator();
  // The same text comes twice because the set doesn't remove duplicates: it has size 2 with two
  // equal elements.
  EXPECT_EQ(it->next(), u"KPRJ");
  EXPECT_EQ(it->next(), u"KPRJ");
  EXPECT_FALSE(it->hasNext());
  // SetImpl is a template, so this cast also needs the instantiation used in the peer to match the
  // one used here.
  EXPECT_TRUE(boost::dynamic_pointer_cast<basictypesimpl::SetImpl<std::u16string>>(set));

  boost::shared_ptr<ir::operation::Matrix> matrix;
  peer().Entry<void(decltype(matrix) *)>("PeerMakeMatrix")(&matrix);
  const auto dense = boost::dynamic_pointer_cast<datumline::Matrix>(matrix);
  ASSERT_TRUE(dense);
  EXPECT_EQ(dense->elements(), (std::vector<double>{1.5, -2.5, 4.0}));
  // Elements are stored row by row. With three of them, row 1, column 0 is index 1 only when there
  // is one column, so this also fixes the shape as 3 by 1.
  EXPECT_EQ(matrix->clone()->getElement(1, 0), -2.5);
}

TEST_F(CrossObject, ExceptionsThrownInThePeerAreCaughtHere) {
  try {
    peer().Throw("code");
    ADD_FAILURE() << "no exception";
  } catch (const datumline::AuthorityCode &code) {
    EXPECT_EQ(code, std::u16string(u"VISTERA/a\\/b"));
    // The text is VISTERA/a\/b once the C++ escapes are read. The first slash ends the authority,
    // the escaped one belongs to the code, and baseSelf drops its backslash to give a/b.
    EXPECT_EQ(code.baseSelf(), u"a/b");
  }
  try {
    peer().Throw("code");
  } catch (const std::u16string &text) {  // caught through its base too
    EXPECT_EQ(text, u"VISTERA/a\\/b");
  }
  // The message is null for "range" because that case checks only the type.
  const struct {
    const char *what;
    const char *message;
    bool range;
  } cases[] = {
      {"unsupported", "Not Implemented", false},
      {"duplicate", "Duplicate code list elements not allowed", false},
      {"range", nullptr, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      peer().Throw(c.what);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range &) {
      EXPECT_TRUE(c.range);
    } catch (const std::runtime_error &e) {
      EXPECT_FALSE(c.range);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(CrossObject, InterfaceTypeInformationStaysExported) {
  // What the generated version script must leave global: the interfaces'
  // type information and virtual tables in the plug-in-like peer, and
  // Datumline's classes in the library.
  const char *peerSymbols[] = {
      "_ZTIN3iso11referencing3crs13GeographicCRSE",
      "_ZTIN3iso11referencing3crs12ProjectedCRSE",
      "_ZTIN3iso11referencing16IdentifiedObjectE",
      "_ZTIN3iso11referencing2cs20CoordinateSystemAxisE",
  };
  // The names follow the Itanium C++ ABI: _ZTI marks type information, _ZTV a virtual table, and a
  // number gives the length of the name after it, as in 13GeographicCRS. Renaming a class or
  // moving it to another namespace changes its string here.
  for (const char *symbol : peerSymbols) {
    SCOPED_TRACE(symbol);
    EXPECT_NE(dlsym(peer().handle(), symbol), nullptr);
  }
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so the check
  // concerns the copy the tests run against and never brings in a second one.
  void *library = dlopen("libDatumline.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const char *librarySymbols[] = {
      "_ZTIN9datumline14DerivedCRSImplE",
      "_ZTIN9datumline15CartesianCSImplE",
      "_ZTIN9datumline24CoordinateSystemAxisImplE",
      "_ZTIN9datumline13AuthorityCodeE",
      "_ZTIN9datumline6MatrixE",
      "_ZTIN3iso11referencing3crs10DerivedCRSE",
      "_ZTVN9datumline14DerivedCRSImplE",
  };
  for (const char *symbol : librarySymbols) {
    SCOPED_TRACE(symbol);
    EXPECT_NE(dlsym(library, symbol), nullptr);
  }
  // The successful dlopen above added a reference even though it loaded nothing, and this gives it
  // back. The loop uses EXPECT, so a missing symbol doesn't skip this line.
  dlclose(library);
}

}  // namespace
