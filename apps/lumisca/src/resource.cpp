#include "resource.h"

#include <map>

namespace lumisca {

QString LoadString(unsigned id) {
  static const std::map<unsigned, const char*> table = {
      {130, "Adobe Reader must be installed to view the online help.\n"
            "A PDF reader can be downloaded from your distribution's package archive."},
      {180, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
      {181, "https://www.ostra.example/"},
      {242, "https://www.ostra.example/products/"},
      {32775, "Drag mouse to move image, SHIFT = Zoom tool, CTRL = ZoomBox tool"},
      {32776, "Drag mouse up or down to zoom, click to zoom 200%, SHIFT = Hand tool"},
      {32778, "Drag mouse to define a zoom box around your region of interest"},
      {32786, "Drag mouse to show distance between two points in status bar"},
      {32790, "m"},
      {32791, "(Cells)"},
      {32792, "(E/N)"},
      {32793, "(Lat/Long)"},
      {32798, "cells"},
      {32799, "m"},
      {32800, "You do not seem to have enough disk space to generate a print of this size. \n"
              "You should free some disk space and try printing again or choose a smaller print size.\n\n"
              "Do you wish to proceed anyway (not recommended)?"},
      {32802, "Lumisca Viewer Toolbar"},
      {32809, "ft"},
      {32811, "inches"},
      {32812, "mi"},
      {32823, "You do not appear to have sufficient memory (physical RAM + virtual RAM on disk) to complete a "
              "print of this size. \n\nYou can choose to proceed anyway (but your image may not print) or change "
              "to a smaller print size. \n\nDo you wish to proceed?"},
      {32824, "Drag mouse up or down to zoom, click to zoom 50%, SHIFT = Hand tool"},
      {57345, "Ready"},
      {57347, "Open File"},
      {61446, "Unable to load this image. File type unknown."},
      {61447, "Properties"},
      {61448, "RAW"},
      {61449, "UTM (Eastings/Northings)"},
      {61450, "Latitude/Longitude"},
      {61451, "None"},
      {61452, "Your algorithm has vector layers (or dynamic links) in it.\nLumisca Viewer does not currently "
              "support display of vector\nor dynamic link layers.\nYour raster data will still display "
              "normally.\nTo view algorithms with vector layers, you will need to use Mapvale."},
      {61453, "Copy of"},
      {61454, "Copy (%d) of"},
      {61455, "Sorry, Lumisca Viewer cannot run on displays with a depth of less than 8 bits."},
      {61459, "The maximum number (%d) of view windows have been reached.\n Unable to create another view window."},
  };
  auto it = table.find(id);
  return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace lumisca
