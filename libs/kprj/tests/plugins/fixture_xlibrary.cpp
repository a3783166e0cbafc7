// A projection library for the tests, built against kPrjU (wide) or kPrj
// (8-bit) and in several forms: FIXTURE_HAS_QUIT exports
// kprj_XProjectionQuit; FIXTURE_IS_UNICODE 0 leaves out
// kprj_XProjectionIsUnicode, 1 makes it return 0 and 2 makes it return 1.
//
// It computes the equirectangular formulas of the native projection 17.
// A projection named "fail" is refused with two reports; a point with x
// 999 stops a conversion with one report. Texts of the reports carry an
// "é", so a bridge must convert them.
//
// Test hooks (C linkage): fixture_Observed() is the UTF-8 join of every
// text of the last parameters it was started with, fixture_Live() the
// number of projections started and not quit, fixture_Width() the width
// of its parameters in bytes per character.
#include "kprj/kprj_xprojection.h"

#include "kerr.h"
#include "ktxt.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Projection {
  double r, latTs, lon0, x0, y0;
};

std::atomic<int> g_live{0};
std::mutex g_mutex;
std::string g_observed;

std::string Utf8(const Ktxt_TChar *text, size_t length) {
  if (!text) return "(null)";
  return ktxt::narrow(std::basic_string<Ktxt_TChar>(text, length));
}
std::string Utf8(const Ktxt_TChar *text) {
  if (!text) return "(null)";
  size_t n = 0;
  while (text[n]) ++n;
  return Utf8(text, n);
}
std::string Utf8(const Kprj_CharStr &cs) {
  if (!cs.data) return "(null)";
  size_t n = 0;
  while (n < static_cast<size_t>(cs.count) && cs.data[n]) ++n;
  // The count must cover the text and its terminating zero.
  return Utf8(cs.data, n) + (static_cast<size_t>(cs.count) == n + 1 ? "" : "#count");
}

std::string Observe(const Kprj_ProParameters &p) {
  std::string s = Utf8(p.proExeName) + "|" + Utf8(p.proName);
  const Kprj_Spheroid *sph = p.proSpheroid;
  if (!sph) return s + "|no spheroid";
  s += "|" + Utf8(sph->sphereName);
  const Kprj_Datum *d = sph->datum;
  if (!d) return s + "|no datum";
  s += "|" + Utf8(d->datumname) + "|" + Utf8(d->gridname) + "|" + Utf8(d->extraText);
  s += d->gridFile ? "|file" : "|no file";
  if (const Kprj_ShiftSurface *ss = d->shiftSurface) {
    s += "|" + Utf8(ss->name);
    if (ss->kind == KPRJ_SURFACE_GRID)
      s += "|" + Utf8(ss->u.grid.resample) + "|" + Utf8(ss->u.grid.latGrid) + "|" + Utf8(ss->u.grid.lonGrid) + "|" +
           Utf8(ss->u.grid.heightGrid) + "|" + Utf8(ss->u.grid.gridBaseDatum);
  }
  return s;
}

double Adjust(double x) {
  constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;
  if (std::fabs(x) <= kPi) return x;
  return x - (x < 0 ? -1 : 1) * kTwoPi * std::floor((std::fabs(x) + kPi) / kTwoPi);
}

void Convert(bool forward, const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count,
             Kerr_ErrorReport **err) {
  const auto *p = reinterpret_cast<const Projection *>(handle);
  for (int32_t i = 0; i < count; ++i) {
    const double u = in[i].x, v = in[i].y;
    if (u == 999) {
      *err = kerr_CreateErrorReport(KTXT_T("fixtureConvert"), 42, 2, nullptr, KTXT_T("%s"),
                                    ktxt::twiden(std::string("point refused (\xc3\xa9)")).c_str());
      return;
    }
    if (std::isnan(u) || std::isnan(v)) {
      out[i].x = out[i].y = NAN;
    } else if (forward) {
      out[i].x = p->x0 + std::cos(p->latTs) * p->r * Adjust(u - p->lon0);
      out[i].y = p->y0 + p->r * v;
    } else {
      out[i].y = (v - p->y0) / p->r;
      out[i].x = Adjust(p->lon0 + (u - p->x0) / (p->r * std::cos(p->latTs)));
    }
  }
}

}  // namespace

EXPORT intptr_t kprj_XProjectionInit(const Kprj_ProParameters *parameters, Kerr_ErrorReport **err) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_observed = Observe(*parameters);
  }
  if (Utf8(parameters->proName) == "fail") {
    Kerr_ErrorReport *inner = kerr_CreateErrorReport(KTXT_T("fixtureCheck"), 7, 2, nullptr, KTXT_T("%s"),
                                                     ktxt::twiden(std::string("zone unknown")).c_str());
    *err = kerr_CreateErrorReport(KTXT_T("fixtureInit"), 31, 2, inner, KTXT_T("%s"),
                                  ktxt::twiden(std::string("the projection is refused (\xc3\xa9)")).c_str());
    return 0;
  }
  const Kprj_ProParameters &p = *parameters;
  auto *projection = new Projection{
      p.proSpheroid ? p.proSpheroid->radius : 1.0, p.proParams.count > 7 ? p.proParams.data[5] : 0.0,
      p.proParams.count > 7 ? p.proParams.data[4] : 0.0, p.proParams.count > 7 ? p.proParams.data[6] : 0.0,
      p.proParams.count > 7 ? p.proParams.data[7] : 0.0};
  ++g_live;
  return reinterpret_cast<intptr_t>(projection);
}

EXPORT void kprj_XProjectionToLL(const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count,
                                 Kerr_ErrorReport **err) {
  Convert(false, in, handle, out, count, err);
}

EXPORT void kprj_XProjectionFromLL(const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err) {
  Convert(true, in, handle, out, count, err);
}

#if FIXTURE_HAS_QUIT
EXPORT void kprj_XProjectionQuit(intptr_t handle, Kerr_ErrorReport **) {
  delete reinterpret_cast<Projection *>(handle);
  --g_live;
}
#endif

#if FIXTURE_IS_UNICODE
EXPORT int32_t kprj_XProjectionIsUnicode(void) { return FIXTURE_IS_UNICODE - 1; }
#endif

EXPORT const char *fixture_Observed(void) {
  static thread_local std::string copy;
  std::lock_guard<std::mutex> lock(g_mutex);
  copy = g_observed;
  return copy.c_str();
}

EXPORT int fixture_Live(void) { return g_live.load(); }

EXPORT int fixture_Width(void) { return static_cast<int>(sizeof(Ktxt_TChar)); }
