// CRoamManager: one worker thread per bound view renders the algorithm into
// a QImage. The view's thread posts requests (a copy of the algorithm with
// the displayed extents and the window size); the worker always takes the
// newest request, so a burst of pans or zooms renders once. A finished
// picture remembers the extents it shows, so that while a newer one is on
// its way, or during a pan or zoom drag, the old picture is painted moved
// and scaled to where it belongs. During a drag every move repaints the
// window at once, and each poll asks for a picture of the extents dragged
// to, which the window shows when it arrives.
#include "mapvale/CRoamManager.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>

#include "engine.h"

namespace {

std::mutex g_managers_mutex;
std::set<CRoamManager *> *g_managers = new std::set<CRoamManager *>;

}  // namespace

struct CRoamManager::Impl {
  QPaintDevice *window = nullptr;
  CAlgorithm *alg = nullptr;
  int width = 0, height = 0;
  std::uint64_t seen_change = ~0ull;  // algorithm change count last requested

  // Displayed extents (the algorithm's, or moved by a drag in progress).
  DSCoord view_tl{0, 0}, view_br{0, 0};
  bool panning = false, zooming = false;
  QPoint drag_start;
  DSCoord drag_tl{0, 0}, drag_br{0, 0};
  DSCoord drag_req_tl{0, 0}, drag_req_br{0, 0};  // extents last asked for during the drag

  // Shared with the worker, under mutex.
  std::mutex mutex;
  std::condition_variable cv;
  std::thread worker;
  bool stop = false;
  mvl::AlgorithmPtr request;  // newest request
  int req_w = 0, req_h = 0;
  std::uint64_t req_id = 0, done_id = 0;
  bool busy = false;
  QImage picture;
  DSCoord pic_tl{0, 0}, pic_br{0, 0};
  bool fresh = false;  // a picture arrived since the last poll
  int error_code = 0;
  std::string error_text;
  std::vector<std::string> warnings;  // of renders since the last poll

  void Run() {
    mvl::RenderCache *cache = mvl::NewRenderCache();
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      cv.wait(lock, [&] { return stop || request; });
      if (stop) break;
      mvl::AlgorithmPtr alg = std::move(request);
      int w = req_w, h = req_h;
      std::uint64_t id = req_id;
      busy = true;
      lock.unlock();
      QImage img;
      KVH_clear_error();
      int r = mvl::RenderAlgorithm(*alg, w, h, 0u, &img, cache);
      std::string text = r == MVL_OK ? std::string() : std::string(KVH_error_text());
      std::vector<std::string> found = mvl::TakeThreadWarnings();
      DSCoord tl = alg->topleft, br = alg->botright;
      alg.reset();
      lock.lock();
      busy = false;
      done_id = id;
      for (std::string &warning : found) warnings.push_back(std::move(warning));
      if (r == MVL_OK) {
        picture = img;
        pic_tl = tl;
        pic_br = br;
        fresh = true;
      } else {
        // The old picture no longer shows what the view asked for: drop
        // it, so that the view is cleared instead of showing it at another
        // place or scale than the read-outs assume.
        error_code = r;
        error_text = text;
        picture = QImage();
        pic_tl = tl;
        pic_br = br;
        fresh = true;
      }
    }
    request.reset();
    lock.unlock();
    mvl::FreeRenderCache(cache);
  }

  void Start() {
    if (worker.joinable()) return;
    stop = false;
    worker = std::thread([this] { Run(); });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    cv.notify_all();
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> lock(mutex);
    request.reset();
    busy = false;
  }

  // Fits the algorithm's extents to the window: the centre stays, the ground
  // size of a pixel becomes the larger of the two axes' (square pixels).
  void FitAlgorithm() {
    if (!alg || width <= 0 || height <= 0) return;
    std::lock_guard<std::recursive_mutex> lock(alg->m_Lock);
    if (!alg->m_pAlg) return;
    Algorithm *a = alg->m_pAlg;
    mvl_rethink_alg(a, width, height, a->res_x, a->res_y);
    view_tl = a->topleft;
    view_br = a->botright;
  }

  // Keeps the scale and centre when the window changes size.
  void Rescale(int w, int h) {
    if (!alg || w <= 0 || h <= 0 || width <= 0 || height <= 0) return;
    std::lock_guard<std::recursive_mutex> lock(alg->m_Lock);
    if (!alg->m_pAlg) return;
    Algorithm *a = alg->m_pAlg;
    double pw = (a->botright.x - a->topleft.x) / width,
           ph = (a->botright.y - a->topleft.y) / height;
    double cx = (a->topleft.x + a->botright.x) / 2, cy = (a->topleft.y + a->botright.y) / 2;
    a->topleft = {cx - pw * w / 2, cy - ph * h / 2};
    a->botright = {cx + pw * w / 2, cy + ph * h / 2};
    a->view_width = w;
    a->view_height = h;
  }

  void Request() {
    if (!alg || width <= 0 || height <= 0) return;
    mvl::AlgorithmPtr copy;
    {
      std::lock_guard<std::recursive_mutex> lock(alg->m_Lock);
      if (!alg->m_pAlg) return;
      copy.reset(cp_algorithm(alg->m_pAlg));
      seen_change = alg->GetChangeCount();
      view_tl = copy->topleft;
      view_br = copy->botright;
    }
    Post(std::move(copy));
  }

  // Asks for a picture of the extents a running drag shows, when they moved
  // since the last such request; the algorithm keeps its extents until the
  // drag ends.
  void RequestDragView() {
    if (!alg || width <= 0 || height <= 0) return;
    if (SameExtents(view_tl, drag_req_tl) && SameExtents(view_br, drag_req_br)) return;
    mvl::AlgorithmPtr copy;
    {
      std::lock_guard<std::recursive_mutex> lock(alg->m_Lock);
      if (!alg->m_pAlg) return;
      copy.reset(cp_algorithm(alg->m_pAlg));
    }
    copy->topleft = view_tl;
    copy->botright = view_br;
    drag_req_tl = view_tl;
    drag_req_br = view_br;
    Post(std::move(copy));
  }

  static bool SameExtents(const DSCoord &a, const DSCoord &b) { return a.x == b.x && a.y == b.y; }

  // Hands a request to the worker; it replaces one not yet taken.
  void Post(mvl::AlgorithmPtr copy) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      request = std::move(copy);
      req_w = width;
      req_h = height;
      ++req_id;
    }
    cv.notify_all();
  }

  bool OutOfDate() const { return alg && alg->GetChangeCount() != seen_change; }

  // Starts a pan or zoom drag at the pixel: the extents shown now are the
  // ones the drag moves from.
  void StartDrag(const QPoint &point) {
    drag_start = point;
    drag_tl = drag_req_tl = view_tl;
    drag_br = drag_req_br = view_br;
  }

  // Shows the drag's extents while a pan or zoom drag runs.
  void SetViewDuringDrag(const DSCoord &tl, const DSCoord &br) {
    view_tl = tl;
    view_br = br;
  }

  DSCoord PixelToWorld(const QPoint &p, const DSCoord &tl, const DSCoord &br) const {
    return {tl.x + (p.x() + 0.5) * (br.x - tl.x) / width,
            tl.y + (p.y() + 0.5) * (br.y - tl.y) / height};
  }
};

CRoamManager::CRoamManager() : m_pImpl(std::make_unique<Impl>()) {
  std::lock_guard<std::mutex> lock(g_managers_mutex);
  g_managers->insert(this);
}

CRoamManager::~CRoamManager() {
  {
    std::lock_guard<std::mutex> lock(g_managers_mutex);
    g_managers->erase(this);
  }
  m_pImpl->Stop();
}

int CRoamManager::InitialiseRoam(QPaintDevice *window, CAlgorithm *algorithm) {
  if (!window || !algorithm) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(algorithm->m_Lock);
    if (!algorithm->m_pAlg) return 0;
  }
  Impl &d = *m_pImpl;
  d.Stop();
  d.window = window;
  d.alg = algorithm;
  d.width = std::max(1, window->width());
  d.height = std::max(1, window->height());
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.picture = QImage();
    d.fresh = false;
    d.error_code = 0;
  }
  d.FitAlgorithm();
  d.Start();
  d.Request();
  return 1;
}

void CRoamManager::RoamRedraw(QPainter *painter) {
  Impl &d = *m_pImpl;
  if (!d.alg) return;
  if (!d.panning && !d.zooming && d.OutOfDate()) d.Request();
  if (!painter) return;
  QImage pic;
  DSCoord tl, br;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    pic = d.picture;
    tl = d.pic_tl;
    br = d.pic_br;
  }
  painter->fillRect(QRect(0, 0, d.width, d.height), Qt::black);
  if (pic.isNull()) return;
  // Where the picture's extents lie in the displayed extents.
  double vw = d.view_br.x - d.view_tl.x, vh = d.view_br.y - d.view_tl.y;
  if (vw == 0 || vh == 0) return;
  QRectF target((tl.x - d.view_tl.x) / vw * d.width, (tl.y - d.view_tl.y) / vh * d.height,
                (br.x - tl.x) / vw * d.width, (br.y - tl.y) / vh * d.height);
  painter->drawImage(target, pic);
}

int CRoamManager::RoamPollWindow() {
  Impl &d = *m_pImpl;
  if (!d.alg) return -1;
  if (d.panning || d.zooming) d.RequestDragView();
  else if (d.OutOfDate()) d.Request();
  bool fresh = false, drawing;
  int code = 0;
  std::string text;
  std::vector<std::string> warnings;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    drawing = d.busy || d.request != nullptr;
    fresh = d.fresh;
    d.fresh = false;
    code = d.error_code;
    text = d.error_text;
    d.error_code = 0;
    warnings.swap(d.warnings);
  }
  if (code) ErrorCallback(code, text.c_str());
  if (!warnings.empty()) {
    std::string joined;
    for (const std::string &w : warnings) joined += (joined.empty() ? "" : "\n") + w;
    WarningCallback(joined.c_str());
  }
  if (fresh) RoamWindowUpdate();
  return drawing ? 1 : 0;
}

void CRoamManager::ResizeRoamWindow() {
  Impl &d = *m_pImpl;
  if (!d.window) return;
  ResizeRoamWindow(d.window->width(), d.window->height());
}

void CRoamManager::ResizeRoamWindow(int width, int height) {
  Impl &d = *m_pImpl;
  if (!d.alg || width <= 0 || height <= 0) return;
  if (width == d.width && height == d.height) return;
  d.Rescale(width, height);
  d.width = width;
  d.height = height;
  d.Request();
}

int CRoamManager::SetRoamExtents(const DSCoord &tl, const DSCoord &br) {
  Impl &d = *m_pImpl;
  if (!d.alg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "The roam manager is not bound");
  int r = d.alg->SetExtents(tl, br);
  if (r != MVL_OK) return r;
  d.FitAlgorithm();
  d.Request();
  return MVL_OK;
}

void CRoamManager::BeginRoam(const QPoint &point) {
  Impl &d = *m_pImpl;
  if (!d.alg || d.zooming) return;
  d.panning = true;
  d.StartDrag(point);
}

void CRoamManager::DoRoam(const QPoint &point) {
  Impl &d = *m_pImpl;
  if (!d.panning) return;
  QPoint off = point - d.drag_start;
  double pw = (d.drag_br.x - d.drag_tl.x) / d.width, ph = (d.drag_br.y - d.drag_tl.y) / d.height;
  d.SetViewDuringDrag({d.drag_tl.x - off.x() * pw, d.drag_tl.y - off.y() * ph},
                      {d.drag_br.x - off.x() * pw, d.drag_br.y - off.y() * ph});
  RoamWindowUpdate();
}

void CRoamManager::EndRoam(const QPoint &point) {
  Impl &d = *m_pImpl;
  if (!d.panning) return;
  DoRoam(point);
  d.panning = false;
  if (d.view_tl.x != d.drag_tl.x || d.view_tl.y != d.drag_tl.y) {
    d.alg->SetExtents(d.view_tl, d.view_br);
    d.Request();
  }
}

void CRoamManager::BeginZoom(const QPoint &point) {
  Impl &d = *m_pImpl;
  if (!d.alg || d.panning) return;
  d.zooming = true;
  d.StartDrag(point);
}

void CRoamManager::DoZoom(const QPoint &point) {
  Impl &d = *m_pImpl;
  if (!d.zooming) return;
  double factor = std::pow(2.0, static_cast<double>(d.drag_start.y() - point.y()) / d.height);
  DSCoord p = d.PixelToWorld(d.drag_start, d.drag_tl, d.drag_br);
  d.SetViewDuringDrag({p.x - (p.x - d.drag_tl.x) / factor, p.y - (p.y - d.drag_tl.y) / factor},
                      {p.x + (d.drag_br.x - p.x) / factor, p.y + (d.drag_br.y - p.y) / factor});
  RoamWindowUpdate();
}

void CRoamManager::EndZoom(const QPoint &point) {
  Impl &d = *m_pImpl;
  if (!d.zooming) return;
  DoZoom(point);
  d.zooming = false;
  if (point.y() != d.drag_start.y()) {
    d.alg->SetExtents(d.view_tl, d.view_br);
    d.Request();
  }
}

void CRoamManager::GetUpdatedAlgorithm() {
  Impl &d = *m_pImpl;
  if (!d.alg) return;
  d.Request();
}

void CRoamManager::StopRoaming() {
  Impl &d = *m_pImpl;
  d.Stop();
  d.window = nullptr;
  d.alg = nullptr;
  d.panning = d.zooming = false;
  std::lock_guard<std::mutex> lock(d.mutex);
  d.picture = QImage();
  d.fresh = false;
}

void CRoamManager::ErrorCallback(int code, const char *message) {
  std::fprintf(stderr, "mapvale: drawing failed (%d): %s\n", code, message ? message : "");
}

void CRoamManager::WarningCallback(const char *message) {
  std::fprintf(stderr, "mapvale: %s\n", message ? message : "");
}

void CRoamManager::RoamWindowUpdate() {}

QPaintDevice *CRoamManager::GetRoamWindow() const { return m_pImpl->window; }
CAlgorithm *CRoamManager::GetRoamAlgorithm() const { return m_pImpl->alg; }
bool CRoamManager::IsRoamInProgress() const { return m_pImpl->panning; }
bool CRoamManager::IsZoomInProgress() const { return m_pImpl->zooming; }

QImage CRoamManager::GetRoamImage() const {
  std::lock_guard<std::mutex> lock(m_pImpl->mutex);
  return m_pImpl->picture;
}

namespace mvl {

void StopAllRoaming() {
  std::lock_guard<std::mutex> lock(g_managers_mutex);
  for (CRoamManager *m : *g_managers) m->StopRoaming();
}

}  // namespace mvl

extern "C" void MVLroam_shutdown(void) {
  mvl::StopAllRoaming();
  mvl::ClearSources();
  mvl::UnloadPlugins();
}
