// The viewer's rules that need no window: filters, the tool state table,
// status-bar texts, print layout, the web-site list, titles and paths.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include "mapvale/records.h"

class QIODevice;

namespace lumisca {

// ---- Open filters ----

// The File Open filter: every readable extension first, then the dataset
// and algorithm entries, one entry per readable translator, "All Files".
QString BuildFileOpenFilter(const TranslatorInfo* list);
// The filter of the browse step (opening): all images, the algorithm and
// dataset entries, one entry per readable translator, "All Files".
QString BuildBrowseFilter(const TranslatorInfo* list);

// ---- Save As ----

// The Save As filter: the engine's own dataset entry, then one entry per
// writable translator (NITF, the wavelet format and JPEG 2000 are never
// offered), extensions in reverse order.
QString BuildSaveFilter(const TranslatorInfo* list);
// The extension of a path with its dot; empty when the file name has none
// (a name ending in '.' has none).
QString ExtensionOf(const QString& path);
// The extension a save filter gives a name typed without one: the entry at
// the 1-based filter index (0 = the first), its first pattern's dot and
// three letters. Empty when the filter holds no "(*." at all.
QString FilterExtension(const QString& filter, int filterIndex);
// "File Size: ..." for an estimate in bytes (0 = "Unknown").
QString SizeEstimateText(quint64 bytes);
// One greyscale output value from blue, green and red.
inline int GreyValue(int blue, int green, int red) { return (150 * green + 77 * red + 29 * blue) / 256; }
// "%D:%H:%M:%S" of a span in seconds: days, then hours, minutes and seconds
// on two digits.
QString TimeSpanText(qint64 seconds);

// ---- Mouse tools ----

enum Tool { kToolHand = 0, kToolZoom = 1, kToolZoomBox = 2, kToolMeasure = 3 };
// Tool states: the tool in use as the modifier keys and buttons make it.
enum ToolState {
  kStateHand = 0,        // the hand tool, no button held
  kStateZoom = 1,        // the zoom tool (or the hand with Shift), no button held
  kStateZoomBox = 2,     // the zoom-box tool (or the hand with Control), no button held
  kStateMeasure = 3,     // the measure tool, no button held
  kStateZoomOut = 4,     // the zoom tool with Control, no button held
  kStatePanning = 5,     // a hand drag
  kStateZooming = 6,     // a zoom drag (a click zooms in)
  kStateZoomingOut = 7,  // a zoom drag with Control (a click zooms out)
  kStateBoxing = 8,      // drawing a zoom box
  kStateMeasuring = 9,   // drawing a measure line
  kStateMenu = 10,       // the right button alone: the context menu, no tool
};
// Whether a state has no button held (the idle states of the four tools).
inline bool ToolIdle(int state) { return state >= kStateHand && state <= kStateZoomOut; }
// Units of a distance read-out (CRoamManager::DistanceInMeters).
enum DistanceUnit { kUnitMetres = 1, kUnitFeet = 2, kUnitInches = 3, kUnitMiles = 4 };
// mask = right x 8 + left x 4 + Control x 2 + Shift.
int ToolMask(bool right, bool left, bool control, bool shift);
// The state for a tool and mask; -1 for a tool outside 0..3.
int ToolStateFor(int tool, int mask);
// Status-bar prompt string id of a state (0 for kStateMenu).
unsigned ToolPrompt(int state);
// Cursor resource id of a state (0 for kStateMenu: unchanged).
unsigned ToolCursor(int state);
// Whether the menu item of a tool command is checked in a state.
bool ToolChecked(unsigned command, int state);

// ---- Status-bar read-outs ----

QString CoordinateText(double x, double y, int kind);
QString DistanceText(double value, int kind, int unit);

// ---- Printing ----

struct PrintLayout {
  int x = 0, y = 0, width = 0, height = 0;
  int renderWidth = 0, renderHeight = 0;
};
// Fits a view of w x h onto a page, keeping its aspect and centring it.
PrintLayout ComputePrintLayout(double w, double h, int pageWidth, int pageHeight);
enum class PrintQuestion { None, Disk, Memory };
// Which question printing a page of need bytes asks, with free disk bytes
// (negative when unknown) and available memory bytes.
PrintQuestion PrintResourceQuestion(double needBytes, double freeDiskBytes, double availableBytes);

// ---- Web sites ----

struct WebSites {
  QStringList names;
  QStringList urls;
};
// Reads "name|url" lines; lines without '|' are skipped; each field is at
// most 259 characters of its line, the line end kept.
WebSites ParseWebSites(QIODevice& in);
// <mapvale>/config/websites.txt; empty when mapvale is empty or the file is
// missing.
WebSites ReadWebSites(const QString& mapvaleDir);
// The address of a web-site entry, trimmed; only http and https addresses
// are accepted (an invalid URL otherwise).
QUrl WebSiteUrl(const QString& entry);

// ---- Titles and paths ----

// "Copy of X" for the first copy, "Copy (n) of X" afterwards.
QString DuplicateTitle(const QString& title, int copyNumber);
// The last component of a stream URL, at most 255 characters.
QString UrlTitle(const QString& url);
// Longest stream URL the program opens.
constexpr int kMaxUrlLength = 259;
// A stream URL as typed: without a leading double quote, cut at its last
// double quote.
QString CleanStreamPath(const QString& path);

struct InstallPaths {
  bool found = false;  // the program path has two separators
  QString base, help, engine;
};
// The install base is the program path up to its second-last '/': the
// program lives in <base>/bin.
InstallPaths InstallPathsOf(const QString& programPath);

// The per-user cache folder of stream images: $XDG_CACHE_HOME (or
// ~/.cache)/Lumisca<major>.<minor>, created with mode 0700. Empty when it
// cannot be made private.
QString StreamCacheFolder(int major, int minor);

// The folder of a chosen file (without the separator).
QString FolderOf(const QString& path);

// The folder a Save As dialog starts in: the folder of the previous Save As
// of this run, else the folder of the source file (when it is a local folder
// that exists), else the home folder.
QString SaveAsStartFolder(const QString& previousSaveAs, const QString& sourcePath);

// The 1-based entry of a save filter (Qt form "Name (*.a *.b)") to select:
// the entry the previous Save As chose (previous > 0), else the first whose
// patterns hold the source's extension (a format that can be written), else
// the GeoTIFF entry ("*.tif"), else the first.
int SaveAsFilterIndex(const QStringList& qtFilters, int previous, const QString& sourcePath);

// Whether a path names a device or other non-regular file that must not be
// opened as an image (/dev/..., FIFOs, sockets).
bool IsDevicePath(const QString& path);

}  // namespace lumisca
