// CAlgorithm: the document side of the engine. Every member takes m_Lock;
// renders work on a copy of the record so that the lock is never held while
// datasets are read.
#include "mapvale/CAlgorithm.h"

#include <cmath>
#include <cstring>

#include <QtGui/QPainter>

#include "engine.h"

// Holds one algorithm record and gives the rest of the program locked access to it. Load, Create
// and Copy all hand a finished record to TakeAlgorithm, which owns it from then on; queries and
// setters then act on that record, or report an error or a neutral value when there is none. Edits
// to extents, smoothing or contrast raise m_ChangeCount, which CRoamManager compares to decide
// when to draw again. Drawing goes through RenderImage, which the two device methods paint from.
CAlgorithm::CAlgorithm() = default;

// A CRoamManager bound to this object keeps a plain pointer to it, so it must be unbound with
// StopRoaming, or no longer polled or redrawn, before this runs.
CAlgorithm::~CAlgorithm() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  kf_algorithm(m_pAlg);
  m_pAlg = nullptr;
}

// Takes ownership of alg, which may be null to unload. The extents it arrives with are remembered
// as the original ones, so later zooms and pans leave those untouched.
void CAlgorithm::TakeAlgorithm(Algorithm *alg) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // Handing back the record already held must not free it, since the pointer is stored again just
  // below.
  if (alg != m_pAlg) kf_algorithm(m_pAlg);
  m_pAlg = alg;
  m_bHasOriginalExtents = alg != nullptr;
  if (alg) {
    m_OriginalTopLeft = alg->topleft;
    m_OriginalBottomRight = alg->botright;
  }
  ++m_ChangeCount;
}

int CAlgorithm::Load(const char *path) {
  Algorithm *alg = nullptr;
  int r = kg_algorithm(&alg, path);
  // On failure the record held so far stays in place, with its change count unmoved.
  if (r != MVL_OK) return r;
  TakeAlgorithm(alg);
  return MVL_OK;
}

int CAlgorithm::Create(const char *path, double stretch, double clip) {
  Algorithm *alg = nullptr;
  int r = MVL_create_algorithm(&alg, path, stretch, clip);
  if (r != MVL_OK) return r;
  TakeAlgorithm(alg);
  return MVL_OK;
}

// Sorts a path by cheap tests first: 0 for .alg, 1 for .kvh, 4 for a URL or a dataset some
// translator takes, -1 for anything else. A path for which MVL_get_ext finds no extension gives -1
// without any translator being asked.
int CAlgorithm::GetExtensionOfFile(const char *path) const {
  if (!path || !*path) return -1;
  if (MVL_path_is_url(path)) return 4;
  const char *ext = MVL_get_ext(path);
  if (!ext) return -1;
  if (KVH_strcasecmp(ext, ".alg") == 0) return 0;
  if (KVH_strcasecmp(ext, ".kvh") == 0) return 1;
  for (TranslatorInfo *t = mvl_raster_get_translator_list(); t; t = t->next) {
    if (!(t->mode & 1) || !t->extensions) continue;
    // Walks the semicolon-separated list. With ".tif;.tiff" and a file ending in .tiff, the first
    // pass compares ".tif" (end 4), the second starts at 5, finds no further semicolon, compares
    // ".tiff" and returns 4.
    std::string list = t->extensions;
    size_t start = 0;
    while (true) {
      size_t end = list.find(';', start);
      std::string e =
          list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (KVH_strcasecmp(e.c_str(), ext) == 0) return 4;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Translators read more than their records list (GDAL's JPEG 2000, ESRI
  // BIL and BMP readers, say): a file one of them recognises is a dataset.
  return mvl::RecognisedByTranslator(path) ? 4 : -1;
}

void CAlgorithm::SetViewMode(int mode) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pAlg) m_pAlg->view_mode = mode;
}

int CAlgorithm::SetExtents(const DSCoord &tl, const DSCoord &br) {
  // Only equal edges count as empty. A bottom right smaller than the top left is accepted, as with
  // northings that fall down the page, so code using the extents must work with signed widths and
  // heights.
  if (!(std::isfinite(tl.x) && std::isfinite(tl.y) && std::isfinite(br.x) && std::isfinite(br.y)) ||
      tl.x == br.x || tl.y == br.y)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Empty extents");
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No algorithm loaded");
  m_pAlg->topleft = tl;
  m_pAlg->botright = br;
  ++m_ChangeCount;
  return MVL_OK;
}

int CAlgorithm::GetSmoothing() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pAlg ? m_pAlg->smoothing : 0;
}

void CAlgorithm::SetSmoothing(int smoothing) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg) return;
  // Any nonzero value is stored as 1. The count rises even if the setting stays the same, which
  // costs a bound view one more render.
  m_pAlg->smoothing = smoothing != 0;
  ++m_ChangeCount;
}

int CAlgorithm::GetContrast() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pAlg ? m_pAlg->contrast : 0;
}

void CAlgorithm::SetContrast(int contrast) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg) return;
  m_pAlg->contrast = contrast != 0;
  ++m_ChangeCount;
}

bool CAlgorithm::HasVectorLayers() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (Surface *s = m_pAlg ? m_pAlg->surfaces : nullptr; s; s = s->next)
    for (Layer *l = s->layers; l; l = l->next)
      if (l->kind == MVL_LAYER_VECTOR) return true;
  return false;
}

bool CAlgorithm::HasOriginalExtents() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pAlg && m_bHasOriginalExtents;
}

int CAlgorithm::GetAllDatasetsExtents(DSCoord *tl, DSCoord *br) const {
  if (!tl || !br) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "null argument");
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg || !mvl::AlgorithmDataExtents(*m_pAlg, tl, br))
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "The algorithm has no datasets");
  return MVL_OK;
}

// Scales the extents about the point at fractions fx, fy of the view, which keeps its place on
// screen. Above 100 percent zooms in: x from 0 to 100 at 200 percent and fx 0.5 gives px 50 and nw
// 50, so the new range is 25 to 75.
int CAlgorithm::Zoom(double percent, double fx, double fy) {
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!(percent > 0) || !std::isfinite(percent))
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Bad zoom percentage");
  // One negative fraction is enough to move both to the centre.
  if (fx < 0 || fy < 0) fx = fy = 0.5;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No algorithm loaded");
  // These refer to the record itself, so the size and fixed point have to be worked out before tl
  // is overwritten.
  DSCoord &tl = m_pAlg->topleft, &br = m_pAlg->botright;
  double w = br.x - tl.x, h = br.y - tl.y;
  double px = tl.x + fx * w, py = tl.y + fy * h;
  double nw = w * 100.0 / percent, nh = h * 100.0 / percent;
  tl = {px - fx * nw, py - fy * nh};
  br = {tl.x + nw, tl.y + nh};
  ++m_ChangeCount;
  return MVL_OK;
}

// Interpolates between the corners without clamping: with x from 100 to 300, fx 0.25 gives 150 and
// fx 1.5 gives 400, outside the view.
int CAlgorithm::GetCoordOfPoint(double fx, double fy, DSCoord *out) const {
  if (!out) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "null argument");
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No algorithm loaded");
  const DSCoord &tl = m_pAlg->topleft, &br = m_pAlg->botright;
  out->x = tl.x + fx * (br.x - tl.x);
  out->y = tl.y + fy * (br.y - tl.y);
  return MVL_OK;
}

int CAlgorithm::GetCoordSysType() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pAlg ? m_pAlg->cspace.coord_type : 0;
}

int CAlgorithm::GetCoordSpace(CoordSpace *out) const {
  if (!out) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "null argument");
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pAlg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No algorithm loaded");
  return cp_coordspace_noalloc(out, &m_pAlg->cspace);
}

// Returns 0.0 both when no distance can be worked out and when the points coincide, so callers
// can't tell these apart. The coordinate space is copied under the lock and the calculation runs
// after its release.
double CAlgorithm::DistanceInMeters(const DSCoord &a, const DSCoord &b, int *unit) const {
  if (unit) *unit = 1;
  CoordSpace cs{};
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pAlg) return 0.0;
    cp_coordspace_noalloc(&cs, &m_pAlg->cspace);
  }
  double d = 0.0;
  if (!mvl::DistanceInSpace(cs, a, b, &d)) d = 0.0;
  mvl::FreeCoordSpaceFields(&cs);
  return d;
}

// Returns a null image on failure, leaving the reason in the engine's error state.
QImage CAlgorithm::RenderImage(int width, int height) const {
  mvl::AlgorithmPtr copy;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pAlg) {
      KVH_setup_error(MVL_E_BAD_ARGUMENT, "No algorithm loaded");
      return QImage();
    }
    copy.reset(cp_algorithm(m_pAlg));
  }
  QImage img;
  // Fits the extents to the requested size on the copy only, so rendering at another shape doesn't
  // alter the stored view or its change count.
  int r = mvl_rethink_alg(copy.get(), width, height, copy->res_x, copy->res_y);
  if (r == MVL_OK) r = mvl::RenderAlgorithm(*copy, width, height, 0u, &img, nullptr);
  return r == MVL_OK ? img : QImage();
}

int CAlgorithm::RenderToDevice(QPainter *dc, int left, int top, int width, int height, int, int,
                               const QColor *background, int) {
  if (!dc) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No device to render to");
  QImage img = RenderImage(width, height);
  // RenderImage passes back no code, so it is read from the error state; a null image with no
  // error recorded is reported as lack of memory.
  if (img.isNull()) return KVH_error_code() ? KVH_error_code() : MVL_E_NO_MEMORY;
  if (background) dc->fillRect(QRect(left, top, width, height), *background);
  dc->drawImage(QPoint(left, top), img);
  return MVL_OK;
}

int CAlgorithm::StretchToDevice(QPainter *dc, int render_width, int render_height, int x, int y,
                                int width, int height, int, int, const QColor *background, int) {
  if (!dc) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "No device to render to");
  QImage img = RenderImage(render_width, render_height);
  if (img.isNull()) return KVH_error_code() ? KVH_error_code() : MVL_E_NO_MEMORY;
  if (background) dc->fillRect(QRect(x, y, width, height), *background);
  // The render size and the target rectangle are independent, and Qt scales between them: 400 by
  // 300 drawn into 800 by 600 doubles each pixel. Differing proportions distort the picture.
  dc->drawImage(QRect(x, y, width, height), img);
  return MVL_OK;
}

// Returns 1 when a copy was made and 0 when there was nothing to do, unlike the neighbouring
// methods that return MVL_OK or an error code.
int CAlgorithm::Copy(CAlgorithm *target) const {
  if (!target || target == this) return 0;
  Algorithm *copy = nullptr;
  DSCoord otl, obr;
  bool has;
  {
    // The source lock is released before the target's is taken, so two objects copying into each
    // other at once can't deadlock.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pAlg) return 0;
    copy = cp_algorithm(m_pAlg);
    otl = m_OriginalTopLeft;
    obr = m_OriginalBottomRight;
    has = m_bHasOriginalExtents;
  }
  std::lock_guard<std::recursive_mutex> lock(target->m_Lock);
  target->TakeAlgorithm(copy);
  // Must follow TakeAlgorithm, which has just set the originals from the copy's current extents;
  // the source may have been zoomed since loading.
  target->m_OriginalTopLeft = otl;
  target->m_OriginalBottomRight = obr;
  target->m_bHasOriginalExtents = has;
  return 1;
}

std::uint64_t CAlgorithm::GetChangeCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_ChangeCount;
}
