/*
 * Keeps the program's fixed texts in one table keyed by the IDS_ ids, with LoadString as the only
 * way in. Callers such as CoordinateText and DistanceText append the result to numbers they have
 * formatted themselves. Texts holding "%d" are returned with the mark still in place, and the
 * caller fills it in, as DuplicateTitle does.
 */
#include "resource.h"

#include <map>

namespace lumisca {

// Each call returns a separate QString, so a caller may edit the result without changing what the
// next call gets.
QString LoadString(unsigned id) {
  // Built on the first call and kept until the program ends. The map holds pointers to string
  // literals, which live as long as the program. Ids must be unique: of two entries with the same
  // id only one would be kept, without an error.
  static const std::map<unsigned, const char*> table = {
      {IDS_NO_PDF_READER,
       "Adobe Reader must be installed to view the online help.\n"
       "A PDF reader can be downloaded from your distribution's package archive."},
      {IDS_OLE_INIT_FAILED, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
      {IDS_HOME_PAGE_URL, "https://www.ostra.example/"},
      {IDS_PRODUCTS_PAGE_URL, "https://www.ostra.example/products/"},
      {IDS_PROMPT_HAND, "Drag mouse to move image, SHIFT = Zoom tool, CTRL = ZoomBox tool"},
      {IDS_PROMPT_ZOOM_IN, "Drag mouse up or down to zoom, click to zoom 200%, SHIFT = Hand tool"},
      {IDS_PROMPT_ZOOMBOX, "Drag mouse to define a zoom box around your region of interest"},
      {IDS_PROMPT_MEASURE, "Drag mouse to show distance between two points in status bar"},
      {IDS_UNIT_METRES, "m"},
      {IDS_COORDS_CELLS, "(Cells)"},
      {IDS_COORDS_EN, "(E/N)"},
      {IDS_COORDS_LATLONG, "(Lat/Long)"},
      {IDS_UNIT_CELLS, "cells"},
      {IDS_UNIT_METRES_EN, "m"},
      {IDS_PRINT_LOW_DISK,
       "You do not seem to have enough disk space to generate a print of this size. \n"
       "You should free some disk space and try printing again or choose a smaller print size.\n\n"
       "Do you wish to proceed anyway (not recommended)?"},
      {IDS_TOOLBAR_TITLE, "Lumisca Viewer Toolbar"},
      {IDS_UNIT_FEET, "ft"},
      {IDS_UNIT_INCHES, "inches"},
      {IDS_UNIT_MILES, "mi"},
      {IDS_PRINT_LOW_MEMORY,
       "You do not appear to have sufficient memory (physical RAM + virtual RAM on disk) to complete a "
       "print of this size. \n\nYou can choose to proceed anyway (but your image may not print) or change "
       "to a smaller print size. \n\nDo you wish to proceed?"},
      {IDS_PROMPT_ZOOM_OUT, "Drag mouse up or down to zoom, click to zoom 50%, SHIFT = Hand tool"},
      {IDS_READY, "Ready"},
      {IDS_OPEN_FILE, "Open File"},
      {IDS_UNKNOWN_FILE_TYPE, "Unable to load this image. File type unknown."},
      {IDS_PROPERTIES, "Properties"},
      {IDS_CSPACE_RAW, "RAW"},
      {IDS_CSPACE_EN, "UTM (Eastings/Northings)"},
      {IDS_CSPACE_LL, "Latitude/Longitude"},
      {IDS_CSPACE_NONE, "None"},
      {IDS_VECTOR_LAYERS,
       "Your algorithm has vector layers (or dynamic links) in it.\nLumisca Viewer does not currently "
       "support display of vector\nor dynamic link layers.\nYour raster data will still display "
       "normally.\nTo view algorithms with vector layers, you will need to use Mapvale."},
      {IDS_COPY_OF, "Copy of"},
      {IDS_COPY_N_OF, "Copy (%d) of"},
      {IDS_DISPLAY_TOO_SHALLOW, "Sorry, Lumisca Viewer cannot run on displays with a depth of less than 8 bits."},
      {IDS_TOO_MANY_VIEWS,
       "The maximum number (%d) of view windows have been reached.\n Unable to create another view window."},
  };
  // The table is const, so operator[] is not available; find also avoids adding an entry for an
  // unknown id. The 0 that ToolPrompt returns for a state without a prompt has no entry and so
  // gives an empty text.
  auto it = table.find(id);
  return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace lumisca
