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

// String table ids (LoadString).
enum : unsigned {
  IDS_NO_PDF_READER = 130,
  IDS_OLE_INIT_FAILED = 180,
  IDS_HOME_PAGE_URL = 181,
  IDS_PRODUCTS_PAGE_URL = 242,
  // Status-bar prompts of the tools.
  IDS_PROMPT_HAND = 32775,
  IDS_PROMPT_ZOOM_IN = 32776,
  IDS_PROMPT_ZOOMBOX = 32778,
  IDS_PROMPT_MEASURE = 32786,
  IDS_PROMPT_ZOOM_OUT = 32824,
  // Coordinate and distance read-outs.
  IDS_UNIT_METRES = 32790,
  IDS_COORDS_CELLS = 32791,
  IDS_COORDS_EN = 32792,
  IDS_COORDS_LATLONG = 32793,
  IDS_UNIT_CELLS = 32798,
  IDS_UNIT_METRES_EN = 32799,
  IDS_UNIT_FEET = 32809,
  IDS_UNIT_INCHES = 32811,
  IDS_UNIT_MILES = 32812,
  // Printing questions.
  IDS_PRINT_LOW_DISK = 32800,
  IDS_PRINT_LOW_MEMORY = 32823,
  IDS_TOOLBAR_TITLE = 32802,
  IDS_READY = 57345,
  IDS_OPEN_FILE = 57347,
  IDS_UNKNOWN_FILE_TYPE = 61446,
  IDS_PROPERTIES = 61447,
  // Coordinate space kinds on the properties sheet.
  IDS_CSPACE_RAW = 61448,
  IDS_CSPACE_EN = 61449,
  IDS_CSPACE_LL = 61450,
  IDS_CSPACE_NONE = 61451,
  IDS_VECTOR_LAYERS = 61452,
  IDS_COPY_OF = 61453,
  IDS_COPY_N_OF = 61454,
  IDS_DISPLAY_TOO_SHALLOW = 61455,
  IDS_TOO_MANY_VIEWS = 61459,
};

// Cursor resource ids of the tool states.
enum : unsigned {
  IDC_HAND_OPEN = 133,
  IDC_HAND_CLOSED = 134,
  IDC_ZOOM_IN = 135,
  IDC_ZOOMBOX = 141,
  IDC_MEASURE = 143,
  IDC_ZOOM_OUT = 189,
};

// Texts of the string table, by id. Unknown ids give an empty text.
QString LoadString(unsigned id);

}  // namespace lumisca
