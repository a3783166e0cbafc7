/*
 * Computes dialog filters, tool states, read-out texts, print sizes, web-site lists and paths in
 * free functions that share no changing state. The filter builders walk the linked translator list
 * and emit bar-separated pairs of label and patterns; FilterExtension picks an extension out of
 * such a text, while SaveAsFilterIndex works on the Qt form. Mouse input goes through ToolMask
 * into ToolStateFor, whose result feeds ToolPrompt, ToolCursor and ToolChecked. ReadWebSites and
 * ParseWebSites keep entries as raw text, which WebSiteUrl checks afterwards. Input that cannot be
 * used gives an empty or neutral result.
 */
#include "logic.h"

#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>
#include <cmath>

#include "resource.h"

namespace lumisca {

namespace {
// Mode 3 passes here and in BuildSaveFilter as well, so such a translator is listed for both
// opening and saving. The null checks keep entries without a name or extensions away from the
// string code below.
bool Readable(const TranslatorInfo* t) { return t->format_name && t->extensions && (t->mode == 1 || t->mode == 3); }
}  // namespace

// The three texts grow side by side in one pass, because each translator adds to the combined
// first entry as well as getting an entry of its own. allList is left without its closing bracket
// until the return.
QString BuildFileOpenFilter(const TranslatorInfo* list) {
  QString allList = "All supported file types (*.kvh; *.alg";
  QString allPattern = "*.kvh; *.alg";
  const QString datasetEntry = "|Ostra Mapvale Raster Dataset (*.kvh)|*.kvh";
  const QString algorithmEntry = "|Ostra Mapvale Algorithm (*.alg)|*.alg";
  const QString allFiles = "All Files (*.*)|*.*";
  // datasetEntry and algorithmEntry begin with a bar and end without one, so this bar closes the
  // algorithm entry. With no readable translator it still separates that entry from "All Files".
  QString listText = "|";
  for (const TranslatorInfo* t = list; t; t = t->next) {
    if (!Readable(t)) continue;
    QString pattern = QString::fromUtf8(t->extensions);
    // An extension list ".abc|.abd" becomes ".abc; .abd" here and "*.abc; *.abd" after the next
    // step. A list already parted by semicolons keeps them and only gains the stars.
    pattern.replace("|", "; ");
    pattern.replace(".", "*.");
    listText += QString::fromUtf8(t->format_name) + " (" + pattern + ")" + "|" + pattern + "|";
    allList += ";" + pattern;
    allPattern += ";" + pattern;
  }
  return allList + ")|" + allPattern + datasetEntry + algorithmEntry + listText + allFiles + "|";
}

QString BuildBrowseFilter(const TranslatorInfo* list) {
  QString main = "Ostra Mapvale Algorithms (*.alg)|*.alg|UDF and Ostra Mapvale Images (*.kvh)|*.kvh|";
  QString allImages = "All Image Files (*.alg; *.kvh";
  QString patterns = "*.alg;*.kvh;";
  const QString tail = "All Files (*.*)|*.*|";
  for (const TranslatorInfo* t = list; t; t = t->next) {
    if (!Readable(t)) continue;
    QStringList exts = QString::fromUtf8(t->extensions).split(';');
    // Reversing puts the last listed extension first: ".abc;.abd" gives the label and pattern
    // "*.abd;*.abc". The combined entry below follows the same order.
    std::reverse(exts.begin(), exts.end());
    QStringList pats;
    for (const QString& e : exts) pats << "*" + e;
    const QString joined = pats.join(';');
    main += QString::fromUtf8(t->format_name) + " (" + joined + ")|" + joined + "|";
    for (const QString& e : exts) {
      allImages += ";*" + e;
      patterns += ";*" + e;
    }
  }
  allImages += " )|";
  patterns += "|";
  // tail already ends in a bar, so the filter closes with two, the usual end mark of an MFC filter
  // string.
  return allImages + patterns + main + tail + "|";
}

QString BuildSaveFilter(const TranslatorInfo* list) {
  QString main = "Ostra Mapvale Raster Dataset (*.kvh)|*.kvh|";
  for (const TranslatorInfo* t = list; t; t = t->next) {
    // Same null checks as Readable(), but for modes 2 and 3, the ones offered for writing.
    if (!t->format_name || !t->extensions || (t->mode != 2 && t->mode != 3)) continue;
    const QString name = QString::fromUtf8(t->format_name);
    // Formats whose writers are not offered for saving from the viewer.
    if (name == "National Imagery Transmission Format" || name == "Mapvale Compressed Wavelet" || name == "JPEG 2000")
      continue;
    QStringList exts = QString::fromUtf8(t->extensions).split(';');
    std::reverse(exts.begin(), exts.end());
    QStringList pats;
    for (const QString& e : exts) pats << "*" + e;
    const QString joined = pats.join(';');
    main += name + " (" + joined + ")|" + joined + "|";
  }
  return main + "|";
}

QString ExtensionOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  const qsizetype dot = path.lastIndexOf('.');
  // With no dot at all, dot is -1 and slash is at least -1, so the first test covers that case
  // together with a dot in a folder name: "a.b/c" has its dot at 1 and its slash at 3 and gives an
  // empty result.
  if (dot <= slash || dot == path.size() - 1) return {};
  return path.mid(dot);
}

// Entries are counted by their "(*." labels, not by bars. An index beyond the last entry stays on
// the last one found, and 0 acts like 1 because the loop does not run.
QString FilterExtension(const QString& filter, int filterIndex) {
  qsizetype at = filter.indexOf("(*.");
  if (at < 0) return {};
  // Each further entry restarts the search behind the previous '('.
  for (int i = 1; i < filterIndex; ++i) {
    const qsizetype next = filter.indexOf("(*.", at + 1);
    if (next < 0) break;
    at = next;
  }
  // Skips "(*" and takes four characters: "(*.kvh)" gives ".kvh", and a first pattern "*.tiff"
  // gives ".tif".
  return filter.mid(at + 2, 4);
}

QString SizeEstimateText(quint64 bytes) {
  if (bytes == 0) return "File Size: Unknown";
  const double v = static_cast<double>(bytes);
  // The limits are strict, so a value equal to a limit stays in the smaller unit: 1024 prints as
  // "1024.00 bytes" and 1536 as "1.50 Kb".
  if (bytes > (quint64(1) << 30)) return QString::asprintf("File Size: %.2f%s", v / double(1 << 30), " GB");
  if (bytes > (quint64(1) << 20)) return QString::asprintf("File Size: %.2f%s", v / double(1 << 20), " MB");
  if (bytes > 1024) return QString::asprintf("File Size: %.2f%s", v / 1024.0, " Kb");
  return QString::asprintf("File Size: %.2f%s", v, " bytes");
}

QString TimeSpanText(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  // Each division drops the smaller units and each remainder drops the larger ones. 93784 seconds
  // are 1 day, 2 hours, 3 minutes and 4 seconds, printed as "1:02:03:04".
  return QString::asprintf("%lld:%02lld:%02lld:%02lld", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                           seconds % 60);
}

int ToolMask(bool right, bool left, bool control, bool shift) {
  return (right ? 8 : 0) + (left ? 4 : 0) + (control ? 2 : 0) + (shift ? 1 : 0);
}

int ToolStateFor(int tool, int mask) {
  // Short names for the table: idle hand, zoom, box, measure and zoom out;
  // panning, zooming in and out, drawing a box or a line; the menu.
  constexpr int H = kStateHand, Z = kStateZoom, B = kStateZoomBox, M = kStateMeasure, O = kStateZoomOut;
  constexpr int P = kStatePanning, ZI = kStateZooming, ZO = kStateZoomingOut, BX = kStateBoxing, MS = kStateMeasuring,
                MN = kStateMenu;
  // Rows are the tools in enum order and columns the ToolMask value: 0-3 no button, 4-7 left, 8-11
  // right, 12-15 both. The hand with left button and Shift has mask 4 + 1 = 5, so row 0 gives ZI.
  // Changing the bit weights in ToolMask would silently reorder the columns.
  static const int table[4][16] = {
      {H, Z, B, M, P, ZI, BX, MS, MN, MN, MN, MN, ZI, P, ZI, MS},
      {Z, H, O, M, ZI, P, ZO, MS, MN, MN, MN, MN, P, ZI, P, MS},
      {B, B, B, M, BX, BX, BX, MS, MN, MN, MN, MN, BX, BX, BX, M},
      {M, M, M, M, MS, MS, MS, MS, MN, MN, MN, MN, MS, MS, MS, MS},
  };
  // The bounds check must come before the table access. Its -1 can be passed on to ToolPrompt and
  // ToolCursor, which return 0 for it, and ToolChecked finds no match.
  if (tool < 0 || tool > 3 || mask < 0 || mask > 15) return -1;
  return table[tool][mask];
}

unsigned ToolPrompt(int state) {
  // Indexed by ToolState, so the order must follow that enum. States 5 to 9 repeat the prompts of
  // their idle counterparts, which keeps the text unchanged when a drag begins.
  static const unsigned prompts[] = {IDS_PROMPT_HAND,
                                     IDS_PROMPT_ZOOM_IN,
                                     IDS_PROMPT_ZOOMBOX,
                                     IDS_PROMPT_MEASURE,
                                     IDS_PROMPT_ZOOM_OUT,
                                     IDS_PROMPT_HAND,
                                     IDS_PROMPT_ZOOM_IN,
                                     IDS_PROMPT_ZOOM_OUT,
                                     IDS_PROMPT_ZOOMBOX,
                                     IDS_PROMPT_MEASURE,
                                     0};
  return state >= kStateHand && state <= kStateMenu ? prompts[state] : 0;
}

unsigned ToolCursor(int state) {
  // Also in ToolState order. Only the hand changes its cursor for a drag, from open to closed.
  static const unsigned cursors[] = {IDC_HAND_OPEN,
                                     IDC_ZOOM_IN,
                                     IDC_ZOOMBOX,
                                     IDC_MEASURE,
                                     IDC_ZOOM_OUT,
                                     IDC_HAND_CLOSED,
                                     IDC_ZOOM_IN,
                                     IDC_ZOOM_OUT,
                                     IDC_ZOOMBOX,
                                     IDC_MEASURE,
                                     0};
  return state >= kStateHand && state <= kStateMenu ? cursors[state] : 0;
}

// The check follows the state rather than the chosen tool: holding Shift with the hand tool gives
// kStateZoom, so the zoom item is checked meanwhile. kStateMenu checks none of the four.
bool ToolChecked(unsigned command, int state) {
  switch (command) {
    case ID_TOOL_HAND: return state == kStateHand || state == kStatePanning;
    case ID_TOOL_ZOOM:
      return state == kStateZoom || state == kStateZoomOut || state == kStateZooming || state == kStateZoomingOut;
    case ID_TOOL_ZOOMBOX: return state == kStateZoomBox || state == kStateBoxing;
    case ID_TOOL_MEASURE: return state == kStateMeasure || state == kStateMeasuring;
    default: return false;
  }
}

QString CoordinateText(double x, double y, int kind) {
  auto pair = [](double a, double b) { return QString::asprintf("%.2f : %.2f ", a, b); };
  switch (kind) {
    case MVL_COORD_RAW: return pair(x, y) + LoadString(IDS_COORDS_CELLS);
    case MVL_COORD_EN: return pair(x, y) + LoadString(IDS_COORDS_EN);
    // x holds the longitude, so the pair is swapped to match the "(Lat/Long)" label: x = 20, y =
    // -30 prints "-30.00 : 20.00 (Lat/Long)".
    case MVL_COORD_LL: return pair(y, x) + LoadString(IDS_COORDS_LATLONG);
    default: return pair(x, y);
  }
}

// No unit conversion happens here: value must already be in the given unit. An unknown unit prints
// the bare number.
QString DistanceText(double value, int kind, int unit) {
  QString suffix;
  switch (unit) {
    case kUnitMetres:
      if (kind == MVL_COORD_RAW) {
        suffix = LoadString(IDS_UNIT_CELLS);
      } else if (kind == MVL_COORD_EN || kind == MVL_COORD_LL) {
        suffix = LoadString(kind == MVL_COORD_EN ? IDS_UNIT_METRES_EN : IDS_UNIT_METRES);
        // Only map distances move to kilometres: 1500 becomes "1.50 km", while 1500 raw cells stay
        // "1500.00 cells".
        if (value >= 1000.0) {
          value /= 1000.0;
          suffix = "k" + suffix;
        }
      }
      break;
    case kUnitFeet: suffix = LoadString(IDS_UNIT_FEET); break;
    case kUnitInches: suffix = LoadString(IDS_UNIT_INCHES); break;
    case kUnitMiles: suffix = LoadString(IDS_UNIT_MILES); break;
    default: break;
  }
  return QString::asprintf("%.2f ", value) + suffix;
}

PrintLayout ComputePrintLayout(double w, double h, int pageWidth, int pageHeight) {
  PrintLayout l;
  if (w <= 0 || h <= 0 || pageWidth <= 0 || pageHeight <= 0) return l;
  // A view flatter than the page fills its width, otherwise its height. A 400 x 200 view on a 2000
  // x 3000 page has 0.5 < 1.5, so it prints 2000 x 1000 at y = 1000 and renders at 300 x 150.
  // Equal shapes take the second branch and fill the page.
  if (h / w < double(pageHeight) / double(pageWidth)) {
    l.width = pageWidth;
    l.height = static_cast<int>(h * pageWidth / w);
    l.x = 0;
    l.y = (pageHeight - l.height) / 2;
    l.renderWidth = 300;
    l.renderHeight = static_cast<int>(std::lround(300.0 * h / w));
  } else {
    l.height = pageHeight;
    l.width = static_cast<int>(w * pageHeight / h);
    l.y = 0;
    l.x = (pageWidth - l.width) / 2;
    l.renderHeight = 300;
    l.renderWidth = static_cast<int>(std::lround(300.0 * w / h));
  }
  return l;
}

// The disk question comes first, so a print short of both asks about the disk. Unknown disk space,
// passed as a negative number, suppresses both questions.
PrintQuestion PrintResourceQuestion(double need, double freeDisk, double available) {
  if (freeDisk >= 0 && freeDisk <= need) return PrintQuestion::Disk;
  // Asks when twice the need exceeds 90% of what would remain. For need 100 and available 300, 200
  // > 180 asks; with 400 available, 200 > 270 is false.
  if (freeDisk >= 0 && 2.0 * need > 0.9 * (available - need)) return PrintQuestion::Memory;
  return PrintQuestion::None;
}

WebSites ParseWebSites(QIODevice& in) {
  WebSites out;
  while (!in.atEnd()) {
    const QByteArray raw = in.readLine(260);  // up to 259 characters, line end kept
    // Ends the loop if a read gives nothing although atEnd() is still false, as after a read
    // error.
    if (raw.isEmpty()) break;
    const QString line = QString::fromUtf8(raw);
    // Only the first bar splits, so further bars stay in the address. The rest of an overlong line
    // arrives as the next read and is skipped unless it holds a bar itself. Both lists grow
    // together, so one index fits both.
    const qsizetype bar = line.indexOf('|');
    if (bar < 0) continue;
    out.names << line.left(bar);
    out.urls << line.mid(bar + 1);
  }
  return out;
}

WebSites ReadWebSites(const QString& mapvaleDir) {
  if (mapvaleDir.isEmpty()) return {};
  const QString path = mapvaleDir + "/config/websites.txt";
  if (path.size() > 260) return {};
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return ParseWebSites(f);
}

QUrl WebSiteUrl(const QString& entry) {
  // Trimming also removes the line end that ParseWebSites leaves on the address.
  QUrl url(entry.trimmed(), QUrl::TolerantMode);
  // A host is required, which turns away plain text and file addresses with an empty host before
  // the scheme is looked at.
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return {};
  return url;
}

QString DuplicateTitle(const QString& title, int copyNumber) {
  if (copyNumber <= 1) return LoadString(IDS_COPY_OF) + " " + title;
  // LoadString returns a new string, so the replacement leaves the table entry alone.
  return LoadString(IDS_COPY_N_OF).replace("%d", QString::number(copyNumber)) + " " + title;
}

// Trailing slashes go first, since the part after the last slash would otherwise be empty. Without
// a slash the index is -1, and mid(0) keeps the whole text.
QString UrlTitle(const QString& url) {
  QString s = url;
  while (s.endsWith('/')) s.chop(1);
  const qsizetype slash = s.lastIndexOf('/');
  return s.mid(slash + 1).left(255);
}

QString CleanStreamPath(const QString& path) {
  QString s = path;
  // The opening quote must go first. If it were the only quote, the search below would find it at
  // position 0 and cut the text to nothing.
  if (s.startsWith('"')) s.remove(0, 1);
  const qsizetype q = s.lastIndexOf('"');
  if (q >= 0) s.truncate(q);
  return s;
}

InstallPaths InstallPathsOf(const QString& programPath) {
  InstallPaths p;
  const qsizetype last = programPath.lastIndexOf('/');
  // The guard matters for "/prog": a start position of -1 means the end of the string to
  // lastIndexOf, which would find the same slash again. "/opt/m/bin/prog" gives the base "/opt/m".
  const qsizetype second = last > 0 ? programPath.lastIndexOf('/', last - 1) : -1;
  if (last < 0 || second < 0) return p;
  p.found = true;
  p.base = programPath.left(second);
  p.help = p.base + "/bin";
  p.engine = p.base + "/lib";
  return p;
}

QString StreamCacheFolder(int major, int minor) {
  QString root = qEnvironmentVariable("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, so the folder does not depend on the working directory.
  if (root.isEmpty() || !QDir::isAbsolutePath(root)) root = QDir::homePath() + "/.cache";
  QString dir = root + QString("/Lumisca%1.%2").arg(major).arg(minor);
  if (!QDir().mkpath(dir)) return {};
  const QByteArray native = QFile::encodeName(dir);
  struct stat st {};
  // mkpath also succeeds for a folder that already exists, so its kind and owner are checked.
  // lstat looks at a symbolic link itself, which then fails the directory test; this has to
  // precede chmod, which would follow the link.
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) return {};
  return dir;
}

QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  // A file directly under the root gives "/", since left(0) would be empty; a bare file name gives
  // an empty folder.
  return slash <= 0 ? (slash == 0 ? QString("/") : QString()) : path.left(slash);
}

QString SaveAsStartFolder(const QString& previousSaveAs, const QString& sourcePath) {
  if (!previousSaveAs.isEmpty() && QFileInfo(previousSaveAs).isDir()) return previousSaveAs;
  QString source = FolderOf(sourcePath);
  if (!source.isEmpty() && QFileInfo(source).isDir()) return source;
  return QDir::homePath();
}

int SaveAsFilterIndex(const QStringList& qtFilters, int previous, const QString& sourcePath) {
  // A remembered index is used only while it fits the present list.
  if (previous > 0 && previous <= qtFilters.size()) return previous;
  auto holding = [&](const QString& ext) {
    if (ext.isEmpty()) return 0;
    const QString pattern = "*" + ext;
    for (int i = 0; i < qtFilters.size(); ++i) {
      const QString& f = qtFilters[i];
      // Searching from the end finds the pattern brackets even when the format name has brackets
      // too.
      const qsizetype open = f.lastIndexOf('('), close = f.lastIndexOf(')');
      if (open < 0 || close < open) continue;
      for (const QString& p : f.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts))
        if (p.compare(pattern, Qt::CaseInsensitive) == 0) return i + 1;
    }
    return 0;
  };
  // holding() returns 0 for no match, so each step falls through to the next. With "A (*.kvh)" and
  // "B (*.tif *.tiff)", a source "x.TIFF" selects 2, and so does "x.abc" through the ".tif" step.
  if (int i = holding(ExtensionOf(sourcePath))) return i;
  if (int i = holding(".tif")) return i;
  return qtFilters.isEmpty() ? 0 : 1;
}

bool IsDevicePath(const QString& path) {
  // The prefixes count even for names that do not exist, as they are tested before stat.
  if (path.startsWith("/dev/") || path.startsWith("/proc/") || path.startsWith("/sys/")) return true;
  struct stat st {};
  // stat follows links, so a link is judged by its target. A path that cannot be examined is not
  // reported as a device; an existing folder is, being no regular file.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return !S_ISREG(st.st_mode);
}

}  // namespace lumisca
