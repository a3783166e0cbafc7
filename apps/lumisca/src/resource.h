// Command ids, resource ids and the program's string table.
#pragma once

#include <QString>

namespace lumisca {

// Commands of the program (the framework's own ids are in mfc/wnd.h).
enum : unsigned {
  ID_CANCEL_EDIT_SRVR = 32769,
  ID_TOOL_MEASURE = 32771,
  ID_TOOL_HAND = 32772,
  ID_TOOL_ZOOM = 32773,
  ID_ZOOM_ORIGINAL = 32774,
  ID_ZOOM_DATA = 32777,
  ID_VIEW_PROPERTIES = 32779,
  ID_TOOL_ZOOMBOX = 32787,
  ID_ZOOM_OUT = 32788,
  ID_ZOOM_IN = 32789,
  ID_HOME_PAGE = 32797,
  ID_VIEW_SMOOTHING = 32801,
  ID_WINDOW_DUPLICATE = 32810,
  ID_LICENSE = 32813,
  ID_REFRESH = 32817,
  ID_OPEN_URL = 32829,
  ID_ACKNOWLEDGEMENTS = 32834,
  ID_PRODUCTS_PAGE = 32835,
  ID_WEBSITE_FIRST = 35000,
  ID_WEBSITE_LAST = 35100,
  ID_FILE_UPDATE = 57610,
  ID_EDIT_COPY = 57634,
  // Status-bar indicators.
  ID_INDICATOR_COORD = 57654,
  ID_INDICATOR_DIST = 57608,
  ID_INDICATOR_BUSY = 61457,
};

// Document template ids.
enum : unsigned {
  IDR_ALGTYPE = 129,
  IDR_KRVTYPE = 192,
  IDR_KVHTYPE = 187,
  IDR_KRVPTYPE = 194,
  IDR_TIFTYPE = 234,
  IDR_HDRTYPE = 235,
  IDR_JPEGTYPE = 191,
  IDR_MUKBTYPE = 195,
  IDR_NTFTYPE = 243,
  IDR_JP2TYPE = 237,
  IDR_J2KTYPE = 236,
  IDR_JPFTYPE = 238,
  IDR_JPXTYPE = 239,
  IDR_J2CTYPE = 240,
  IDR_JPCTYPE = 241,
  IDR_DOQTYPE = 193,
};

// Texts of the string table, by id. Unknown ids give an empty text.
QString LoadString(unsigned id);

}  // namespace lumisca
