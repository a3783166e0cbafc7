/*
 * CView is the base for image readers: its public calls check the open flag and the arguments,
 * then hand over to virtual Internal hooks that answer "unsupported" unless a format overrides
 * them. Static helpers split URLs, keep a shared path behind a mutex and look up EPSG codes. The
 * CString half converts between UTF-8 and UTF-16 with ICU, measuring the result in a first pass
 * and writing it in a second.
 */
#include "tvq/View.h"

#include <cctype>
#include <mutex>

namespace TVQ {

SDK::CFileClient::~CFileClient() = default;

CView::~CView() = default;

CError CView::Open(const CString&, bool, bool) { return TVQ_ERR_UNSUPPORTED; }
CError CView::Open(const char*, bool, bool) { return TVQ_ERR_UNSUPPORTED; }
CError CView::OpenStream(CIOStream*) { return TVQ_ERR_UNSUPPORTED; }

CError CView::Close(bool) {
  m_open = false;
  ClearViewSettings();
  return TVQ_SUCCESS;
}

CError CView::SetView(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn,
                      uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow, uint32_t outWidth,
                      uint32_t outHeight, double worldTLX, double worldTLY, double worldBRX,
                      double worldBRY, bool flag) {
  const TVQFileInfo* info = GetFileInfo();
  if (!m_open || !info) return TVQ_ERR_NOT_OPEN;
  if (nBands == 0 || !bandList || outWidth == 0 || outHeight == 0)
    return CError(TVQ_ERR_INVALID_PARAMETER, "empty band list or output size");
  // Band numbers count from 0, so an image with 3 bands accepts 0 to 2.
  for (uint32_t i = 0; i < nBands; ++i)
    if (bandList[i] >= info->bands.size())
      return CError(TVQ_ERR_INVALID_PARAMETER, "band number out of range");
  // The last column and row are inclusive: a width of 100 accepts 99 and refuses 100. Since first
  // may not exceed last, checking last against the size bounds both ends.
  if (firstColumn > lastColumn || firstRow > lastRow || lastColumn >= info->nWidth ||
      lastRow >= info->nHeight)
    return CError(TVQ_ERR_INVALID_PARAMETER, "view window outside the image");
  return SetViewInternal(nBands, bandList, firstColumn, firstRow, lastColumn, lastRow, outWidth,
                         outHeight, worldTLX, worldTLY, worldBRX, worldBRY, flag);
}

CError CView::ReadLineBIL(uint32_t cellType, uint32_t nBands, void** buffers) {
  if (!m_open) return TVQ_ERR_NOT_OPEN;
  if (!buffers || nBands == 0) return TVQ_ERR_INVALID_PARAMETER;
  return ReadLineBILInternal(cellType, nBands, buffers);
}

CError CView::SetFileInfo(const TVQFileInfo& info) { return SetFileInfoInternal(info); }

CError CView::SetViewInternal(uint32_t, const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t, double, double, double, double, bool) {
  return TVQ_ERR_UNSUPPORTED;
}

CError CView::ReadLineBILInternal(uint32_t, uint32_t, void**) { return TVQ_ERR_UNSUPPORTED; }

CError CView::SetFileInfoInternal(const TVQFileInfo&) { return TVQ_ERR_UNSUPPORTED; }

// Copies the band list, so the caller's array need not outlive the call. bandList must hold nBands
// readable entries, because nothing is checked here. The line counter goes back to 0, so a new
// view starts at its first line.
void CView::StoreViewSettings(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn,
                              uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow,
                              uint32_t outWidth, uint32_t outHeight, double worldTLX,
                              double worldTLY, double worldBRX, double worldBRY) {
  m_viewBands.assign(bandList, bandList + nBands);
  m_firstColumn = firstColumn;
  m_firstRow = firstRow;
  m_lastColumn = lastColumn;
  m_lastRow = lastRow;
  m_outWidth = outWidth;
  m_outHeight = outHeight;
  m_world[0] = worldTLX;
  m_world[1] = worldTLY;
  m_world[2] = worldBRX;
  m_world[3] = worldBRY;
  m_nextLine = 0;
}

void CView::ClearViewSettings() {
  m_viewBands.clear();
  m_firstColumn = m_firstRow = m_lastColumn = m_lastRow = 0;
  m_outWidth = m_outHeight = 0;
  m_nextLine = 0;
}

bool CView::BreakdownURL(const std::string& url, std::string& protocol, std::string& host,
                         std::string& path) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  const size_t hostStart = sep + 3;
  const size_t slash = url.find('/', hostStart);
  const std::string h =
      url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
  if (h.empty()) return false;
  protocol = url.substr(0, sep);
  host = h;
  path = slash == std::string::npos ? "/" : url.substr(slash);
  return true;
}

namespace {
std::mutex g_gdtMutex;
std::string g_gdtPath;
}  // namespace

void CView::SetGDTPath(const std::string& path) {
  std::lock_guard lock(g_gdtMutex);
  g_gdtPath = path;
}

std::string CView::GetGDTPath() {
  // The string is copied out under the lock, so a later SetGDTPath can't change what the caller
  // holds.
  std::lock_guard lock(g_gdtMutex);
  return g_gdtPath;
}

// Finds the datum's row, then takes its geographic code for "GEODETIC" or adds the two-digit zone
// to a UTM base: "NUTM33" on "WGS84" gives 32600 + 33 = 32633. Names match exactly, including
// case, and code stays untouched on failure.
CError CView::GetEPSGCode(const std::string& projection, const std::string& datum, int32_t& code) {
  struct DatumCodes {
    const char* datum;
    int32_t geographic;  // EPSG code of the geographic system
    int32_t utmNorth;    // base of UTM north codes (+ zone), 0 when none
    int32_t utmSouth;    // base of UTM south codes (+ zone), 0 when none
    int32_t maxZone;
  };
  static const DatumCodes kDatums[] = {
      {"WGS84", 4326, 32600, 32700, 60},
      {"WGS72", 4322, 32200, 32300, 60},
      {"NAD83", 4269, 26900, 0, 23},
      {"NAD27", 4267, 26700, 0, 22},
  };
  for (const auto& d : kDatums) {
    if (datum != d.datum) continue;
    if (projection == "GEODETIC") {
      code = d.geographic;
      return TVQ_SUCCESS;
    }
    if (projection.size() == 6 &&
        (projection.compare(0, 4, "NUTM") == 0 || projection.compare(0, 4, "SUTM") == 0) &&
        std::isdigit(static_cast<unsigned char>(projection[4])) &&
        std::isdigit(static_cast<unsigned char>(projection[5]))) {
      const int zone = (projection[4] - '0') * 10 + (projection[5] - '0');
      const int32_t base = projection[0] == 'N' ? d.utmNorth : d.utmSouth;
      // A base of 0 means the datum has no codes for that hemisphere. The zone limit keeps the sum
      // inside the datum's own range, so "NUTM24" on "NAD83" is refused instead of giving 26924.
      if (base != 0 && zone >= 1 && zone <= d.maxZone) {
        code = base + zone;
        return TVQ_SUCCESS;
      }
    }
    // Each datum has one row, so no later row could match.
    break;
  }
  return CError(TVQ_ERR_NO_EPSG_CODE, projection + " / " + datum);
}

}  // namespace TVQ

#include <unicode/ustring.h>

namespace TVQ {

bool CString::FromUTF8(const std::string& utf8, CString& out) {
  out.clear();
  if (utf8.empty()) return true;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(nullptr, 0, &len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  // With no buffer, ICU only reports the length needed and sets the overflow status, which is the
  // expected outcome here. Other failures, such as malformed UTF-8, end the call with out empty.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::u16string buf(static_cast<size_t>(len), u'\0');
  // ICU calls do nothing when status already holds a failure, so the overflow from the measuring
  // pass has to be cleared.
  status = U_ZERO_ERROR;
  u_strFromUTF8(buf.data(), len, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  // The buffer has no room for a terminator, which ICU reports as a warning; U_FAILURE doesn't
  // count warnings.
  if (U_FAILURE(status)) return false;
  out = CString(buf);
  return true;
}

CString CString::FromUTF8(const std::string& utf8) {
  CString out;
  // The result is dropped, so malformed text and empty text both come back as an empty string.
  FromUTF8(utf8, out);
  return out;
}

bool CString::ToUTF8(std::string& out) const {
  out.clear();
  if (empty()) return true;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  // Lengths differ between the encodings: U+00E9 is one UTF-16 unit but two bytes. An unpaired
  // surrogate has no UTF-8 form and fails.
  u_strToUTF8(nullptr, 0, &len, data(), static_cast<int32_t>(size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.assign(static_cast<size_t>(len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len, nullptr, data(), static_cast<int32_t>(size()), &status);
  if (U_FAILURE(status)) {
    // out already holds len zero bytes at this point and must not reach the caller looking like a
    // result.
    out.clear();
    return false;
  }
  return true;
}

std::string CString::ToUTF8() const {
  std::string out;
  ToUTF8(out);
  return out;
}

}  // namespace TVQ
