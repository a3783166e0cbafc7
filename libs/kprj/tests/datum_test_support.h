// A test double of OstraDatum::Datum: any datum type, a name, and a log of
// the operations called on it (name, the other datum, the count), each
// answering with a fixed shift so hand-overs can be told apart. Clones
// share the counter of live doubles, so list ownership can be checked.
#pragma once

#include "kprj/Datum.h"
#include "kprj_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace datum_test {

using OstraGeometry::Point3D;

// One log entry. The operation text is copied in, while other is a bare pointer that doesn't own
// its datum, so compare it by address and don't dereference it once that datum may be gone. It is
// null for operations that involve no second datum.
struct Call {
  std::string operation;
  const OstraDatum::Datum *other;
  int32_t count;
};

class FakeDatum : public OstraDatum::Datum {
 public:
  // Marks what the double writes: each output point is the input plus
  // (kMark, kMark, kMark).
  static constexpr double kMark = 1000.0;

  // The default argument is evaluated afresh for each construction, so doubles built without a
  // counter don't share one. A test that wants to watch lifetimes passes its own non-null pointer;
  // the constructor adds to whatever value it already holds.
  explicit FakeDatum(DatumType type = DATUM_SURFACE, const char *name = nullptr,
                     std::shared_ptr<int> alive = std::make_shared<int>(0))
      : m_type(type), m_alive(std::move(alive)) {
    if (name) m_srInfo.setName(kprj_test::T(name).c_str());
    ++*m_alive;
  }
  // The call log is left out of the initialiser list, so a copy starts with an empty one even if
  // the source has recorded calls. The increment balances the decrement in the destructor.
  FakeDatum(const FakeDatum &other) : Datum(other), m_type(other.m_type), m_alive(other.m_alive) { ++*m_alive; }
  // The count drops before the shared pointer member is released, so a test holding the same
  // pointer can still read it after the last double is gone.
  ~FakeDatum() override { --*m_alive; }

  // Equality rests on type, m_srInfo and base spheroid; the log and the live counter play no part,
  // so a used double still equals its fresh clone. A datum of the same type that is not a
  // FakeDatum fails the cast and compares unequal.
  bool operator==(const Datum &other) const override {
    if (this == &other) return true;
    if (other.GetDatumType() != m_type) return false;
    const auto *fake = dynamic_cast<const FakeDatum *>(&other);
    return fake && m_srInfo == fake->m_srInfo && m_baseSpheroid == fake->m_baseSpheroid;
  }
  Datum *Clone() const override { return new FakeDatum(*this); }
  DatumType GetDatumType() const override { return m_type; }

  bool ConvertPointFromGeogToGeoc(const Point3D &in, Point3D &out) const override {
    return One("GeogToGeoc", nullptr, in, out);
  }
  bool ConvertPointFromGeocToGeog(const Point3D &in, Point3D &out) const override {
    return One("GeocToGeog", nullptr, in, out);
  }
  // Batch operations log a plural name, so a batch of one point differs from a single call even
  // though both have count 1.
  int32_t ConvertPointsFromGeogToGeoc(int32_t n, const Point3D *in, Point3D *out, bool *f) const override {
    return Many("GeogToGeocs", nullptr, n, in, out, f);
  }
  int32_t ConvertPointsFromGeocToGeog(int32_t n, const Point3D *in, Point3D *out, bool *f) const override {
    return Many("GeocToGeogs", nullptr, n, in, out, f);
  }
  bool GetGeogShiftFromWGS84(const Point3D &p, Point3D &s) const override { return One("GeogShift", nullptr, p, s); }
  bool GetGeocShiftFromWGS84(const Point3D &p, Point3D &s) const override { return One("GeocShift", nullptr, p, s); }
  int32_t GetGeogShiftsFromWGS84(int32_t n, const Point3D *p, Point3D *s, bool *f) const override {
    return Many("GeogShifts", nullptr, n, p, s, f);
  }
  int32_t GetGeocShiftsFromWGS84(int32_t n, const Point3D *p, Point3D *s, bool *f) const override {
    return Many("GeocShifts", nullptr, n, p, s, f);
  }
  // Only Z matters here: a point with Z 5 gives height 1005.
  bool GetWGS84EllipsoidHeight(const Point3D &p, double &h) const override {
    Log("Height", nullptr, 1);
    h = p.get_Z() + kMark;
    return true;
  }
  int32_t GetWGS84EllipsoidHeights(int32_t n, const Point3D *p, double *h, bool *f) const override {
    Log("Heights", nullptr, n);
    // The comma joins both assignments into one loop body, so each height gets its flag.
    for (int32_t i = 0; i < n; ++i) h[i] = p[i].get_Z() + kMark, f[i] = true;
    return n;
  }
  bool TransformGeogPointToDatum(const Datum &d, const Point3D &in, Point3D &out) const override {
    return One("TransformGeogPointToDatum", &d, in, out);
  }
  bool TransformGeocPointToDatum(const Datum &d, const Point3D &in, Point3D &out) const override {
    return One("TransformGeocPointToDatum", &d, in, out);
  }
  int32_t TransformGeogPointsToDatum(const Datum &d, int32_t n, const Point3D *in, Point3D *out,
                                     bool *f) const override {
    return Many("TransformGeogPointsToDatum", &d, n, in, out, f);
  }
  int32_t TransformGeocPointsToDatum(const Datum &d, int32_t n, const Point3D *in, Point3D *out,
                                     bool *f) const override {
    return Many("TransformGeocPointsToDatum", &d, n, in, out, f);
  }
  // The From calls add kMark just as the To calls do, so they don't undo them: (1, 2, 3) sent
  // through both ends as (2001, 2002, 2003). Direction shows only in the log.
  bool TransformGeogPointFromDatum(const Datum &d, const Point3D &in, Point3D &out) const override {
    return One("TransformGeogPointFromDatum", &d, in, out);
  }
  bool TransformGeocPointFromDatum(const Datum &d, const Point3D &in, Point3D &out) const override {
    return One("TransformGeocPointFromDatum", &d, in, out);
  }
  int32_t TransformGeogPointsFromDatum(const Datum &d, int32_t n, const Point3D *in, Point3D *out,
                                       bool *f) const override {
    return Many("TransformGeogPointsFromDatum", &d, n, in, out, f);
  }
  int32_t TransformGeocPointsFromDatum(const Datum &d, int32_t n, const Point3D *in, Point3D *out,
                                       bool *f) const override {
    return Many("TransformGeocPointsFromDatum", &d, n, in, out, f);
  }

  // The reference follows later calls, but an append can reallocate the vector, so don't keep
  // references to single entries across operations.
  const std::vector<Call> &calls() const { return m_calls; }
  // Exposes the protected helpers to the tests.
  using Datum::HasSameNameAs;
  using Datum::IsSameDatumAs;

 private:
  void Log(const char *operation, const Datum *other, int32_t count) const {
    m_calls.push_back({operation, other, count});
  }
  bool One(const char *operation, const Datum *other, const Point3D &in, Point3D &out) const {
    Log(operation, other, 1);
    out = Point3D(in.get_X() + kMark, in.get_Y() + kMark, in.get_Z() + kMark);
    return true;
  }
  // With n at zero or below, the call is still logged and n is returned, but no array is touched.
  // Otherwise out and f must both hold n entries.
  int32_t Many(const char *operation, const Datum *other, int32_t n, const Point3D *in, Point3D *out, bool *f) const {
    Log(operation, other, n);
    for (int32_t i = 0; i < n; ++i) {
      out[i] = Point3D(in[i].get_X() + kMark, in[i].get_Y() + kMark, in[i].get_Z() + kMark);
      f[i] = true;
    }
    return n;
  }

  DatumType m_type;
  std::shared_ptr<int> m_alive;
  // Mutable because the logged operations are const.
  mutable std::vector<Call> m_calls;
};

}  // namespace datum_test
