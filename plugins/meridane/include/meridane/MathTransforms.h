// The plug-in's math transforms: arrays of points moved between coordinate
// reference systems.
//
//   kprj::MathTransform           between two plug-in CRSs through the CRS
//                                 library's projection-and-elevation pair,
//                                 built once on first use and then shared by
//                                 every caller
//   kprj::GeocentricMathTransform a plug-in CRS to earth-centred X, Y, Z on
//                                 the CRS's datum, and back
//   kprj::GeodeticMathTransform   a plug-in CRS to latitude and longitude in
//                                 radians (and height in metres) on WGS 84,
//                                 and back
//   kprj::MatrixMathTransform     between CRSs of which at least one is a
//                                 derived local CRS, through earth-centred
//                                 coordinates, by the local CRS's rotation
//                                 and offset
//
// Point arrays hold consecutive points of 2 or 3 doubles (x, y and, for a
// three-dimensional transform, z) in the axis order and units of their CRS;
// a transform reads count points from source + sourceOffset and writes
// count points to destination + destinationOffset (offsets counted in
// doubles). Source and destination may be the same array. A negative count
// is refused with std::invalid_argument before anything is allocated.
// transform answers true when every point was transformed.
//
// Transforms are immutable after construction (the generic transform's pair
// is created once, under its mutex) and may be used from several threads.
#ifndef MERIDANE_MATHTRANSFORMS_H
#define MERIDANE_MATHTRANSFORMS_H

#include <meridane/CoordinateReferenceSystem.h>

#include <datumline/Operations.h>

#include <meridane_export.h>

#include <kprj/ProjectionElevInfoPair.h>
#include <kthr.h>

#include <atomic>

namespace kprj {

// A transform whose transform answers whether every point was transformed.
class ITolerantMathTransform {
 public:
  virtual ~ITolerantMathTransform() {}
  virtual bool transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                         int count) const = 0;
  virtual ITolerantMathTransform &operator=(const ITolerantMathTransform &) { return *this; }
};

// Between two plug-in CRSs. Source and target equal (the source's equal
// answers true) make a plain copy; otherwise the CRS library's pair is
// built on the first transform and kept. The source CRS's dimension (3
// with an elevation info, else 2) governs both point layouts.
class MathTransform : public ITolerantMathTransform, public virtual iso::referencing::operation::MathTransform {
 public:
  using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

  // std::runtime_error "Could not recognize CRS" when either CRS is
  // missing. inverse true: from target to source.
  MathTransform(const CRSPtr &source, const CRSPtr &target, bool inverse);
  ~MathTransform() override;
  MathTransform(const MathTransform &) = delete;

  // Return the object unchanged.
  MathTransform &operator=(const MathTransform &) { return *this; }
  MathTransform &operator=(const iso::referencing::operation::MathTransform &) override { return *this; }
  ITolerantMathTransform &operator=(const ITolerantMathTransform &) override { return *this; }

  // Not Implemented.
  boost::shared_ptr<iso::referencing::operation::Matrix> derivative(
      boost::shared_ptr<iso::spatialschema::root::Object> point) const override;
  int getSourceDimensions() const override;
  int getTargetDimensions() const override;
  // Same CRSs, the direction flipped.
  boost::shared_ptr<iso::referencing::operation::MathTransform> inverse() const override;
  // The codes of the names of source and target are equal texts.
  bool isIdentity() const override;
  // Not Implemented.
  std::u16string toWKT() const override;
  // Does nothing.
  void transformFloats(const float *source, int sourceOffset, float *destination, int destinationOffset,
                       int count) const override;
  bool transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                 int count) const override;
  // Not Implemented.
  boost::shared_ptr<iso::spatialschema::root::Object> transformPoint(
      boost::shared_ptr<iso::spatialschema::root::Object> point,
      boost::shared_ptr<iso::spatialschema::root::Object> destination) const override;

  // The pair once some transform has built it, else null.
  const OstraDatum::ProjectionElevInfoPair *pair() const { return m_published.load(std::memory_order_acquire); }

 private:
  OstraDatum::ProjectionElevInfoPair &Pair() const;

  bool m_inverse;
  CRSPtr m_source;
  CRSPtr m_target;
  // Owner of the pair, set once under the lock; readers go through
  // m_published (release on store, acquire on load).
  mutable boost::shared_ptr<OstraDatum::ProjectionElevInfoPair> m_pair;
  mutable std::atomic<OstraDatum::ProjectionElevInfoPair *> m_published{nullptr};
  mutable Kthr_Mutex m_pairLock = KTHR_MUTEX_NOT_CREATED;
  int m_dimension;
  bool m_identity = false;
};

// What the geocentric and geodetic transforms share: their plug-in CRS,
// the intermediate geographic CRS and the direction, and the calls they
// answer alike.
class GeographicStepMathTransform : public virtual iso::referencing::operation::MathTransform {
 public:
  using CRSPtr = boost::shared_ptr<kprj::CoordinateReferenceSystem>;

  // Empty pointer.
  boost::shared_ptr<iso::referencing::operation::Matrix> derivative(
      boost::shared_ptr<iso::spatialschema::root::Object> point) const override;
  // 0.
  int getSourceDimensions() const override;
  int getTargetDimensions() const override;
  // false.
  bool isIdentity() const override;
  // Empty text.
  std::u16string toWKT() const override;
  // Does nothing.
  void transformFloats(const float *source, int sourceOffset, float *destination, int destinationOffset,
                       int count) const override;
  // Empty pointer.
  boost::shared_ptr<iso::spatialschema::root::Object> transformPoint(
      boost::shared_ptr<iso::spatialschema::root::Object> point,
      boost::shared_ptr<iso::spatialschema::root::Object> destination) const override;

 protected:
  GeographicStepMathTransform(const CRSPtr &source, bool inverse) : m_source(source), m_inverse(inverse) {}

  CRSPtr m_source;
  CRSPtr m_geographic;
  bool m_inverse;
};

// A plug-in CRS to earth-centred X, Y, Z in metres on the CRS's datum
// (forward) and back (inverse). The source's dimension governs both arrays:
// a two-dimensional source exchanges X and Y only.
class GeocentricMathTransform : public GeographicStepMathTransform {
 public:
  // Builds the intermediate geographic CRS (radians on the source's
  // spheroid and datum, heights in metres above that datum).
  // std::runtime_error "Could not recognize CRS" without a source or when
  // its projection has no native parameters; CRS-library failures as
  // KerrException.
  GeocentricMathTransform(const CRSPtr &source, bool inverse);
  ~GeocentricMathTransform() override;

  GeocentricMathTransform &operator=(const iso::referencing::operation::MathTransform &) override { return *this; }

  // Same source, the direction flipped.
  boost::shared_ptr<iso::referencing::operation::MathTransform> inverse() const override;
  // std::runtime_error "Could not recognize CRS" when the datum catalogue
  // does not know the source's datum.
  bool transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                 int count) const override;

  // The source's dimension: 3 with an elevation info, else 2.
  int dimension() const;
};

// A plug-in CRS to latitude and longitude in radians on WGS 84 with heights
// in metres above the WGS 84 datum (forward) and back (inverse). The
// source's dimension governs both arrays.
class GeodeticMathTransform : public GeographicStepMathTransform {
 public:
  // std::runtime_error "Could not recognize CRS" without a source;
  // CRS-library failures as KerrException.
  GeodeticMathTransform(const CRSPtr &source, bool inverse);
  ~GeodeticMathTransform() override;

  GeodeticMathTransform &operator=(const iso::referencing::operation::MathTransform &) override { return *this; }

  boost::shared_ptr<iso::referencing::operation::MathTransform> inverse() const override;
  bool transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                 int count) const override;
};

// Between a derived local CRS and another CRS (derived local or plug-in
// CRS) through earth-centred coordinates: a local point v becomes Rᵀ·v + T
// on the way in and a geocentric point g becomes R·(g − T) on the way out.
// Points are three doubles on both sides. A derived local CRS needs a 3 × 3
// rotation and a 3 × 1 offset, both datumline::Matrix; a plug-in CRS at
// either side must be three-dimensional. Refusals: std::runtime_error
// "Points cannot be transformed" (matrices, two-dimensional CRS) and
// "Could not recognize CRS" (a CRS of neither kind).
class MERIDANE_API MatrixMathTransform : public virtual iso::referencing::operation::MathTransform {
 public:
  using CRSPtr = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;

  // Stores both as given; nothing is checked until a transform.
  MatrixMathTransform(const CRSPtr &source, const CRSPtr &target);
  ~MatrixMathTransform() override;

  MatrixMathTransform &operator=(const iso::referencing::operation::MathTransform &) override { return *this; }

  // Not Implemented.
  boost::shared_ptr<iso::referencing::operation::Matrix> derivative(
      boost::shared_ptr<iso::spatialschema::root::Object> point) const override;
  // 3 for a derived local CRS, else by the plug-in CRS's elevation info;
  // "Could not recognize CRS" for a CRS of neither kind.
  int getSourceDimensions() const override;
  int getTargetDimensions() const override;
  // Source and target swapped.
  boost::shared_ptr<iso::referencing::operation::MathTransform> inverse() const override;
  // Not Implemented.
  bool isIdentity() const override;
  std::u16string toWKT() const override;
  void transformFloats(const float *source, int sourceOffset, float *destination, int destinationOffset,
                       int count) const override;
  bool transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                 int count) const override;
  boost::shared_ptr<iso::spatialschema::root::Object> transformPoint(
      boost::shared_ptr<iso::spatialschema::root::Object> point,
      boost::shared_ptr<iso::spatialschema::root::Object> destination) const override;

 private:
  CRSPtr m_source;
  CRSPtr m_target;
};

}  // namespace kprj

#endif
