// The view base class of the imaging SDK stand-in. A view opens an image,
// takes a view (band list, window in image cells, output size) and delivers
// the view's lines band-interleaved-by-line. Derived classes supply the
// format: they override the Open overloads, Close, GetFileInfo and the
// ...Internal operations; the public calls validate and forward.
#ifndef TVQ_VIEW_H
#define TVQ_VIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include "tvq/Error.h"
#include "tvq/FileInfo.h"
#include "tvq/IOStream.h"
#include "tvqkrv_export.h"

namespace TVQ {

// Wide (UTF-16) text of the SDK.
class TVQKRV_API CString : public std::u16string {
 public:
  using std::u16string::u16string;
  CString() = default;
  CString(const std::u16string& s) : std::u16string(s) {}
  // Conversions at the 8-bit boundary (8-bit text is UTF-8 on this
  // platform). Invalid input gives an empty result and false from the
  // checked form.
  static bool FromUTF8(const std::string& utf8, CString& out);
  static CString FromUTF8(const std::string& utf8);
  bool ToUTF8(std::string& out) const;
  std::string ToUTF8() const;
};

namespace SDK {
class TVQKRV_API CFileClient {
 public:
  virtual ~CFileClient();
};
}  // namespace SDK

class TVQKRV_API CView : public SDK::CFileClient {
 public:
  CView() = default;
  ~CView() override;
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  // The base opens nothing by itself: it has no codec for the wavelet and
  // JPEG 2000 images it would decode, so these return TVQ_ERR_UNSUPPORTED.
  virtual CError Open(const CString& name, bool flag = false, bool write = false);
  virtual CError Open(const char* path, bool flag = false, bool write = false);
  virtual CError Close(bool flag = false);
  // The open image's record, or null when none is open.
  virtual const TVQFileInfo* GetFileInfo() const { return nullptr; }

  // Validates the view against the open image (open, at least one band, band
  // numbers below the band count, 0 ≤ first ≤ last < image size on both
  // axes, output size at least 1×1), then calls SetViewInternal.
  CError SetView(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn, uint32_t firstRow,
                 uint32_t lastColumn, uint32_t lastRow, uint32_t outWidth, uint32_t outHeight,
                 double worldTLX = 0.0, double worldTLY = 0.0, double worldBRX = 0.0,
                 double worldBRY = 0.0, bool flag = false);
  // Delivers the next line of the view into one buffer per band
  // (outWidth cells of cellType each). TVQ_ERR_END_OF_VIEW after the last.
  CError ReadLineBIL(uint32_t cellType, uint32_t nBands, void** buffers);
  // Writer side: hands the record of the image to be written.
  CError SetFileInfo(const TVQFileInfo& info);

  virtual uint32_t& NextLine() { return m_nextLine; }
  virtual void NextLine(uint32_t line) { m_nextLine = line; }

  bool IsOpen() const { return m_open; }
  uint32_t GetViewBandCount() const { return static_cast<uint32_t>(m_viewBands.size()); }
  const std::vector<uint32_t>& GetViewBands() const { return m_viewBands; }
  uint32_t GetViewFirstColumn() const { return m_firstColumn; }
  uint32_t GetViewFirstRow() const { return m_firstRow; }
  uint32_t GetViewLastColumn() const { return m_lastColumn; }
  uint32_t GetViewLastRow() const { return m_lastRow; }
  uint32_t GetViewWidth() const { return m_outWidth; }
  uint32_t GetViewHeight() const { return m_outHeight; }

  // Opens a view of a whole image held in a stream. Without the wavelet and
  // JPEG 2000 codecs this build returns TVQ_ERR_UNSUPPORTED.
  CError OpenStream(CIOStream* stream);

  // The standard text of an error code.
  static std::string FormatErrorText(TVQError code);
  // Splits "protocol://host/path" into its parts (path keeps its leading
  // '/'). False when the text has no "://" or no host.
  static bool BreakdownURL(const std::string& url, std::string& protocol, std::string& host,
                           std::string& path);
  // The geodetic data folder (process-wide).
  static void SetGDTPath(const std::string& path);
  static std::string GetGDTPath();
  // EPSG code of a projection and datum pair of this SDK's names
  // ("GEODETIC" or "NUTMzz"/"SUTMzz" over "WGS84", "WGS72", "NAD27",
  // "NAD83"); TVQ_ERR_NO_EPSG_CODE when there is none.
  static CError GetEPSGCode(const std::string& projection, const std::string& datum, int32_t& code);

 protected:
  virtual CError SetViewInternal(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn,
                                 uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow,
                                 uint32_t outWidth, uint32_t outHeight, double worldTLX,
                                 double worldTLY, double worldBRX, double worldBRY, bool flag);
  virtual CError ReadLineBILInternal(uint32_t cellType, uint32_t nBands, void** buffers);
  virtual CError SetFileInfoInternal(const TVQFileInfo& info);

  void SetOpen(bool open) { m_open = open; }
  // Keeps the view settings (called by SetViewInternal implementations).
  void StoreViewSettings(uint32_t nBands, const uint32_t* bandList, uint32_t firstColumn,
                         uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow,
                         uint32_t outWidth, uint32_t outHeight, double worldTLX, double worldTLY,
                         double worldBRX, double worldBRY);
  void ClearViewSettings();

 private:
  bool m_open = false;
  std::vector<uint32_t> m_viewBands;
  uint32_t m_firstColumn = 0, m_firstRow = 0, m_lastColumn = 0, m_lastRow = 0;
  uint32_t m_outWidth = 0, m_outHeight = 0;
  double m_world[4] = {0, 0, 0, 0};
  uint32_t m_nextLine = 0;
};

}  // namespace TVQ

#endif
