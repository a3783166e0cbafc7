// The plain spline functions. Each runs its spline call inside an error
// frame named after this interface and the function; an exception that
// escapes the spline library is recorded on the frame with the function's
// fixed handler line and handed to the caller's slot (or, without a slot or
// for the deletes, left to the frame, whose end dispatches it). The handler
// lines are fixed numbers rather than __LINE__ because callers and logs
// identify the failing entry point by them.
#include "kirf.h"

#include "KerrException.h"

#include <spline/BiCubicSpline.h>
#include <spline/CubicSpline.h>

#include <cfenv>
#include <exception>
#include <stdexcept>

namespace {

constexpr const char *kSource = "CubicSplineInterface4C";

// Handler lines of the entry points.
enum : long {
  kLineBiCreate = 25,
  kLineBiDelete = 42,
  kLineBiCreateV = 66,
  kLineBiInterpPoint = 88,
  kLineBiInterpPoints = 110,
  kLineCreate = 133,
  kLineDelete = 152,
  kLineInterpPoint = 170,
  kLineInterpPoints = 191,
};

// Runs body inside the frame; on an escaped exception records it, hands
// the chain to *err when a slot is given and returns failed.
template <class R, class Body>
R Guarded(const char *function, long line, Kerr_ErrorReport **err, R failed, Body &&body) {
  KerrException frame(kSource, function);
  try {
    return body();
  } catch (...) {
    KerrBoundaryCatch(frame, line);
  }
  if (err) *err = frame.Release();
  return failed;
}

// A NULL handle is refused inside the frame, so it gets the same report as
// any other failure of the call instead of a call through a null object.
OstraSpline::CubicSpline *Cubic(void *spline) {
  if (!spline) throw std::invalid_argument("the spline handle is NULL");
  return static_cast<OstraSpline::CubicSpline *>(spline);
}
OstraSpline::BiCubicSpline *BiCubic(void *spline) {
  if (!spline) throw std::invalid_argument("the spline handle is NULL");
  return static_cast<OstraSpline::BiCubicSpline *>(spline);
}

}  // namespace

extern "C" {

void *kirf_CubicSplineCreate(int32_t n, double x0, double dx, int32_t boundary, double *y, Kerr_ErrorReport **err) {
  return Guarded("kirf_CubicSplineCreate", kLineCreate, err, static_cast<void *>(nullptr), [&] {
    OstraSpline::CubicSpline *s = new OstraSpline::CubicSplineConstInterval(n, x0, dx, y, boundary);
    return static_cast<void *>(s);
  });
}

int32_t kirf_CubicSplineInterpPoint(void *spline, double x, double *y, Kerr_ErrorReport **err) {
  return Guarded("kirf_CubicSplineInterpPoint", kLineInterpPoint, err, int32_t{0},
                 [&] { return static_cast<int32_t>(Cubic(spline)->InterpPoint(x, y)); });
}

int32_t kirf_CubicSplineInterpPoints(void *spline, int32_t n, double *x, double *y, Kerr_ErrorReport **err) {
  return Guarded("kirf_CubicSplineInterpPoints", kLineInterpPoints, err, int32_t{0},
                 [&] { return static_cast<int32_t>(Cubic(spline)->InterpPoints(n, x, y)); });
}

int32_t kirf_CubicSplineDelete(void *spline) {
  // The destructor is virtual: a spline of any derived class is released
  // whole.
  return Guarded("kirf_CubicSplineDelete", kLineDelete, nullptr, int32_t{0}, [&] {
    delete static_cast<OstraSpline::CubicSpline *>(spline);
    return int32_t{1};
  });
}

void *kirf_BiCubicSplineCreate(int32_t nx, int32_t ny, double x0, double y0, double cell, int32_t boundary, double *z,
                               Kerr_ErrorReport **err) {
  return Guarded("kirf_BiCubicSplineCreate", kLineBiCreate, err, static_cast<void *>(nullptr), [&] {
    OstraSpline::BiCubicSpline *s = new OstraSpline::BiCubicSplineConstInterval(nx, ny, z, cell, x0, y0, boundary);
    return static_cast<void *>(s);
  });
}

void *kirf_BiCubicSplineCreateV(int32_t nx, int32_t ny, double *x, double *y, int32_t boundary, double *z,
                                Kerr_ErrorReport **err) {
  return Guarded("kirf_BiCubicSplineCreateV", kLineBiCreateV, err, static_cast<void *>(nullptr), [&] {
    OstraSpline::BiCubicSpline *s = new OstraSpline::BiCubicSplineVariantInterval(nx, ny, x, y, z, boundary);
    return static_cast<void *>(s);
  });
}

int32_t kirf_BiCubicSplineInterpPoint(void *spline, double x, double y, double *z, Kerr_ErrorReport **err) {
  return Guarded("kirf_BiCubicSplineInterpPoint", kLineBiInterpPoint, err, int32_t{0},
                 [&] { return static_cast<int32_t>(BiCubic(spline)->InterpPoint(x, y, z)); });
}

int32_t kirf_BiCubicSplineInterpPoints(void *spline, int32_t n, double *x, double *y, double *z,
                                       Kerr_ErrorReport **err) {
  return Guarded("kirf_BiCubicSplineInterpPoints", kLineBiInterpPoints, err, int32_t{0},
                 [&] { return static_cast<int32_t>(BiCubic(spline)->InterpPoints(n, x, y, z)); });
}

int32_t kirf_BiCubicSplineDelete(void *spline) {
  return Guarded("kirf_BiCubicSplineDelete", kLineBiDelete, nullptr, int32_t{0}, [&] {
    delete static_cast<OstraSpline::BiCubicSpline *>(spline);
    return int32_t{1};
  });
}

}  // extern "C"
