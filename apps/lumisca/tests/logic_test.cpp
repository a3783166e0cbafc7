/*
 * Checks the viewer's rules that need no window: file filters, tool states, status texts, print
 * layout, web site lists, titles and the starting choices for saving. Most tests call a function
 * with fixed input and compare the exact result, so a change of spacing or punctuation in a text
 * counts as a failure. Cases that differ only in values sit in tables, where SCOPED_TRACE names
 * the failing row. The filter tests share a small helper that turns rows of name, extensions and
 * mode into the linked list those functions walk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include "logic.h"
#include "qt_print.h"
#include "resource.h"

using namespace lumisca;

namespace {

// Owns the records and links them through next, in row order. The links point into the vector, so
// a copy of this object would still be chained to the original's records. The casts only fit the
// string literals to the record's field types; writing through those pointers would be undefined
// behaviour.
struct Translators {
  std::vector<TranslatorInfo> records;
  explicit Translators(std::initializer_list<std::tuple<const char*, const char*, int>> rows) {
    // Sized once before linking, because growing the vector later could move the records and leave
    // the next pointers dangling.
    records.resize(rows.size());
    size_t i = 0;
    for (auto [name, ext, mode] : rows) {
      records[i] = TranslatorInfo{};
      records[i].format_name = const_cast<char*>(name);
      records[i].extensions = const_cast<char*>(ext);
      records[i].mode = mode;
      if (i > 0) records[i - 1].next = &records[i];
      ++i;
    }
  }
  const TranslatorInfo* head() const { return records.empty() ? nullptr : &records[0]; }
};

TEST(OpenFilter, ListsReadableTranslatorsOnly) {
  // Modes 1 and 3 are listed and mode 2 is not. The record with a null name is skipped although
  // its mode is 1. Extensions separated by a bar come out joined by "; ", while a semicolon is
  // kept as it is.
  Translators t{{"GeoTIFF", ".tiff;.tif", 3}, {"Writer", ".wrt", 2}, {"Krv", ".krv|.jp2", 1}, {nullptr, ".x", 1}};
  EXPECT_EQ(BuildFileOpenFilter(t.head()),
            "All supported file types (*.kvh; *.alg;*.tiff;*.tif;*.krv; *.jp2)|*.kvh; *.alg;*.tiff;*.tif;*.krv; "
            "*.jp2|Ostra Mapvale Raster Dataset (*.kvh)|*.kvh|Ostra Mapvale Algorithm (*.alg)|*.alg|GeoTIFF "
            "(*.tiff;*.tif)|*.tiff;*.tif|Krv (*.krv; *.jp2)|*.krv; *.jp2|All Files (*.*)|*.*|");
  // With no translators the two built-in formats and the entry for all files remain.
  EXPECT_EQ(BuildFileOpenFilter(nullptr),
            "All supported file types (*.kvh; *.alg)|*.kvh; *.alg|Ostra Mapvale Raster Dataset (*.kvh)|*.kvh|Ostra "
            "Mapvale Algorithm (*.alg)|*.alg|All Files (*.*)|*.*|");
}

TEST(OpenFilter, BrowseFilterTakesExtensionsInReverse) {
  // The pair ".tiff;.tif" comes out as "*.tif;*.tiff", both in the combined entry and in the
  // format's own. The mode 2 record is left out here too.
  Translators t{{"GeoTIFF", ".tiff;.tif", 1}, {"Writer", ".wrt", 2}};
  EXPECT_EQ(BuildBrowseFilter(t.head()),
            "All Image Files (*.alg; *.kvh;*.tif;*.tiff )|*.alg;*.kvh;;*.tif;*.tiff|Ostra Mapvale Algorithms "
            "(*.alg)|*.alg|UDF and Ostra Mapvale Images (*.kvh)|*.kvh|GeoTIFF (*.tif;*.tiff)|*.tif;*.tiff|All Files "
            "(*.*)|*.*||");
}

TEST(ToolStates, TableAndHandShortcuts) {
  // The four flags stand in the order ToolMask takes them. Control and shift swap the tool for
  // another one while they are held, and the left button turns the resulting state into its
  // dragging form. In the "box both drag" row the right button is down as well, and the state
  // stays kStateMeasure instead of kStateMeasuring.
  struct Case {
    const char* name;
    int tool;
    bool right, left, control, shift;
    int state;
  } cases[] = {
      {"hand idle", kToolHand, false, false, false, false, kStateHand},
      {"hand shift is zoom", kToolHand, false, false, false, true, kStateZoom},
      {"hand control is zoom box", kToolHand, false, false, true, false, kStateZoomBox},
      {"hand both is measure", kToolHand, false, false, true, true, kStateMeasure},
      {"hand drag pans", kToolHand, false, true, false, false, kStatePanning},
      {"hand shift drag zooms", kToolHand, false, true, false, true, kStateZooming},
      {"hand control drag boxes", kToolHand, false, true, true, false, kStateBoxing},
      {"zoom control is zoom out", kToolZoom, false, false, true, false, kStateZoomOut},
      {"zoom control drag", kToolZoom, false, true, true, false, kStateZoomingOut},
      {"zoom shift drag pans", kToolZoom, false, true, false, true, kStatePanning},
      {"box both drag", kToolZoomBox, true, true, true, true, kStateMeasure},
      {"measure drag", kToolMeasure, false, true, false, false, kStateMeasuring},
      {"right button", kToolZoomBox, true, false, false, false, kStateMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolStateFor(c.tool, ToolMask(c.right, c.left, c.control, c.shift)), c.state);
  }
  // A tool number outside the table gives -1 rather than a state.
  EXPECT_EQ(ToolStateFor(4, 0), -1);
  EXPECT_EQ(ToolPrompt(kStateZoom), IDS_PROMPT_ZOOM_IN);
  EXPECT_EQ(LoadString(ToolPrompt(kStateZoomingOut)),
            "Drag mouse up or down to zoom, click to zoom 50%, SHIFT = Hand tool");
  EXPECT_EQ(ToolPrompt(kStateMenu), 0u);
  EXPECT_EQ(ToolCursor(kStatePanning), IDC_HAND_CLOSED);
  // The check mark follows the current state, not the chosen tool: Zoom stays checked while
  // zooming out, and Hand is unchecked once shift has turned its drag into zooming.
  EXPECT_TRUE(ToolChecked(ID_TOOL_ZOOM, kStateZoomingOut));
  EXPECT_FALSE(ToolChecked(ID_TOOL_HAND, kStateZooming));
}

TEST(StatusTexts, CoordinatesAndDistances) {
  // Kind 3 prints the second argument first, as latitude comes before longitude; kinds 1 and 2
  // keep the order of the arguments. An unknown kind loses its label but keeps the trailing space.
  EXPECT_EQ(CoordinateText(151.2, -33.9, 3), "-33.90 : 151.20 (Lat/Long)");
  EXPECT_EQ(CoordinateText(500010.0, 6249990.0, 2), "500010.00 : 6249990.00 (E/N)");
  EXPECT_EQ(CoordinateText(1.5, 2.25, 1), "1.50 : 2.25 (Cells)");
  EXPECT_EQ(CoordinateText(1, 2, 7), "1.00 : 2.00 ");
  // Metres change to kilometres from a thousand up, so 1234.5 becomes 1.23 km, while 999.994 is
  // still below and rounds to 999.99. Kind 1 counts cells whatever the unit, so 5000 is not
  // scaled. An unknown unit or kind leaves the number with a bare space.
  struct Case {
    double value;
    int kind, unit;
    const char* text;
  } cases[] = {
      {1234.5, 2, 1, "1.23 km"},     {999.994, 2, 1, "999.99 m"}, {2500, 3, 1, "2.50 km"},
      {5000, 1, 1, "5000.00 cells"}, {3, 2, 2, "3.00 ft"},        {3, 2, 3, "3.00 inches"},
      {3, 2, 4, "3.00 mi"},          {3, 2, 9, "3.00 "},          {3, 5, 1, "3.00 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DistanceText(c.value, c.kind, c.unit), c.text);
  }
}

TEST(Printing, LayoutFitsAndCentres) {
  // A square view on a portrait page fills the width, centred vertically.
  PrintLayout l = ComputePrintLayout(400, 400, 1000, 1500);
  EXPECT_EQ(l.x, 0);
  EXPECT_EQ(l.width, 1000);
  EXPECT_EQ(l.height, 1000);
  // The picture is 1000 high on a page of 1500, and half of the remaining 500 goes above it.
  EXPECT_EQ(l.y, 250);
  EXPECT_EQ(l.renderWidth, 300);
  EXPECT_EQ(l.renderHeight, 300);
  // A tall view fills the height, centred horizontally.
  l = ComputePrintLayout(200, 601, 1000, 1500);
  EXPECT_EQ(l.y, 0);
  EXPECT_EQ(l.height, 1500);
  // The page width is cut to a whole number, 499.17 to 499, whereas the render width below is
  // rounded, 99.83 to 100. The longer render side is 300 in both layouts.
  EXPECT_EQ(l.width, static_cast<int>(200.0 * 1500 / 601));
  EXPECT_EQ(l.x, (1000 - l.width) / 2);
  EXPECT_EQ(l.renderHeight, 300);
  EXPECT_EQ(l.renderWidth, static_cast<int>(std::lround(300.0 * 200 / 601)));
  // The arguments are the size needed, the free disk space and the free memory. Having exactly the
  // needed 100 on disk already raises the question. In the last case -1 for disk and 0 for memory
  // are not taken as shortages.
  EXPECT_EQ(PrintResourceQuestion(100, 100, 1e9), PrintQuestion::Disk);
  EXPECT_EQ(PrintResourceQuestion(100, 1e9, 50), PrintQuestion::Memory);
  EXPECT_EQ(PrintResourceQuestion(100, 1e9, 1e9), PrintQuestion::None);
  EXPECT_EQ(PrintResourceQuestion(100, -1, 0), PrintQuestion::None);
}

TEST(WebSites, ParsesLinesAndOpensOnlyWebAddresses) {
  QByteArray text = "Home|https://ostra.example/\r\nno bar here\nTwo|http://b.example/x|y\nLast|ftp://c.example/";
  QBuffer buf(&text);
  buf.open(QIODevice::ReadOnly);
  const WebSites w = ParseWebSites(buf);
  // Each line is split at its first bar only, so "x|y" stays whole, and a line without a bar is
  // dropped. The stored addresses keep their line endings, which WebSiteUrl removes.
  EXPECT_EQ(w.names, (QStringList{"Home", "Two", "Last"}));
  EXPECT_EQ(w.urls, (QStringList{"https://ostra.example/\r\n", "http://b.example/x|y\n", "ftp://c.example/"}));
  EXPECT_EQ(WebSiteUrl(w.urls[0]).toString(), "https://ostra.example/");
  EXPECT_TRUE(WebSiteUrl(w.urls[1]).isValid());
  for (const char* bad : {"ftp://c.example/", "file:///etc/passwd", "javascript:alert(1)", "calc.exe", "", "http://"})
    EXPECT_FALSE(WebSiteUrl(bad).isValid()) << bad;
  EXPECT_TRUE(ReadWebSites("").names.isEmpty());
  EXPECT_TRUE(ReadWebSites("/nonexistent/folder").names.isEmpty());
}

TEST(Titles, DuplicatesUrlsAndPaths) {
  EXPECT_EQ(DuplicateTitle("X", 1), "Copy of X");
  EXPECT_EQ(DuplicateTitle("X", 3), "Copy (3) of X");
  EXPECT_EQ(UrlTitle("krvp://host/images/city.krv"), "city.krv");
  // Long titles are cut to 255 characters.
  EXPECT_EQ(UrlTitle("krvp://host/" + QString(300, 'a')).size(), 255);
  EXPECT_EQ(CleanStreamPath("\"krvp://h/a.krv\" tail"), "krvp://h/a.krv");
  EXPECT_EQ(FolderOf("/data/images/a.tif"), "/data/images");
  // The program's name and its folder are stripped to find the base, and lib is taken beside bin.
  // "/lumisca" has no folder level to strip, so nothing is found.
  const InstallPaths p = InstallPathsOf("/opt/lumisca/bin/lumisca");
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.base, "/opt/lumisca");
  EXPECT_EQ(p.help, "/opt/lumisca/bin");
  EXPECT_EQ(p.engine, "/opt/lumisca/lib");
  EXPECT_FALSE(InstallPathsOf("/lumisca").found);
  EXPECT_TRUE(IsDevicePath("/dev/zero"));
  EXPECT_FALSE(IsDevicePath("/nonexistent/a.tif"));
}

TEST(StreamCache, IsPrivatePerUserFolder) {
  QTemporaryDir dir;
  // The variable is put back before the first check, so a failing ASSERT cannot leave the process
  // pointing at a folder that is about to be deleted.
  const QByteArray old = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
  const QString folder = StreamCacheFolder(1, 0);
  if (old.isEmpty()) qunsetenv("XDG_CACHE_HOME");
  else qputenv("XDG_CACHE_HOME", old);
  EXPECT_EQ(folder, dir.path() + "/Lumisca1.0");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must give the owner full
  // access and nobody else any.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SaveFilter, WritableFormatsInReverseOrderWithoutTheExcludedOnes) {
  // Modes 2 and 3 count as writable, yet the imagery, wavelet and JPEG 2000 records are left out.
  // The remaining formats keep their list order; only the extensions within a format are reversed.
  Translators t{{"GeoTIFF/TIFF", ".tiff;.tif", 3},
                {"Reader", ".rd", 1},
                {"National Imagery Transmission Format", ".ntf", 3},
                {"Mapvale Compressed Wavelet", ".krv", 2},
                {"JPEG 2000", ".jp2", 3},
                {"Writer", ".wrt", 2}};
  EXPECT_EQ(BuildSaveFilter(t.head()),
            "Ostra Mapvale Raster Dataset (*.kvh)|*.kvh|GeoTIFF/TIFF (*.tif;*.tiff)|*.tif;*.tiff|"
            "Writer (*.wrt)|*.wrt||");
  EXPECT_EQ(BuildSaveFilter(nullptr), "Ostra Mapvale Raster Dataset (*.kvh)|*.kvh||");
}

TEST(SaveFilter, ExtensionOfATypedNameComesFromTheChosenEntry) {
  const QString filter = "Ostra Mapvale Raster Dataset (*.kvh)|*.kvh|GeoTIFF/TIFF (*.tif;*.tiff)|*.tif;*.tiff||";
  // Indexes count from 1. Zero acts as the first entry and 3, beyond the two entries, as the last;
  // an entry with several patterns supplies its first.
  struct Case {
    int index;
    const char* ext;
  } cases[] = {{0, ".kvh"}, {1, ".kvh"}, {2, ".tif"}, {3, ".tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(FilterExtension(filter, c.index), c.ext);
  }
  EXPECT_EQ(FilterExtension("All Files|*||", 1), "");

  // Only a dot in the last path component counts, so the folder "a.d" adds nothing, and the
  // extension keeps its case.
  struct Ext {
    const char* path;
    const char* ext;
  } exts[] = {{"/a/b.tif", ".tif"}, {"/a/b", ""}, {"/a.d/b", ""}, {"/a/b.", ""}, {"b.KVH", ".KVH"}};
  for (const Ext& e : exts) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(ExtensionOf(e.path), e.ext);
  }
}

TEST(SaveAsTexts, SizeEstimateGreyValueAndTimeLeft) {
  // A unit is left only when its limit is exceeded: 1024 is still shown in bytes, 1025 becomes
  // 1.00 Kb, and 1 << 20 is still 1024.00 Kb.
  struct Case {
    quint64 bytes;
    const char* text;
  } cases[] = {{0, "File Size: Unknown"},           {1024, "File Size: 1024.00 bytes"},
               {1025, "File Size: 1.00 Kb"},        {(1u << 20) + (1u << 19), "File Size: 1.50 MB"},
               {1u << 20, "File Size: 1024.00 Kb"}, {(quint64(1) << 30) * 3, "File Size: 3.00 GB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SizeEstimateText(c.bytes), c.text);
  }
  // 255 * (1 - 0.114) is 225.93, rounded to 226, so the first argument carries the usual luma
  // weight of blue.
  EXPECT_EQ(GreyValue(0, 255, 255), 226);
  EXPECT_EQ(GreyValue(255, 255, 255), 255);
  EXPECT_EQ(GreyValue(0, 0, 0), 0);
  EXPECT_EQ(TimeSpanText(0), "0:00:00:00");
  // 93784 is 86400 + 2 * 3600 + 3 * 60 + 4, giving days, hours, minutes and seconds.
  EXPECT_EQ(TimeSpanText(93784), "1:02:03:04");
}

}  // namespace

TEST(SaveAsDialogStart, FolderAndFormatFollowThePreviousSaveThenTheSource) {
  QTemporaryDir tmp;
  const QString src = tmp.path() + "/dem.tif";
  // The previous folder wins if it exists, then the source's folder, then the home folder. The
  // file dem.tif is never created, as only its folder has to exist.
  struct FolderCase {
    QString previous, source, want;
  } folders[] = {
      {tmp.path(), "/nowhere/x.tif", tmp.path()},
      {"", src, tmp.path()},
      {"/does/not/exist", src, tmp.path()},
      {"", "krvp://server/image.krv", QDir::homePath()},
      {"", "", QDir::homePath()},
  };
  for (const FolderCase& c : folders) {
    SCOPED_TRACE((c.previous + " | " + c.source).toStdString());
    EXPECT_EQ(SaveAsStartFolder(c.previous, c.source), c.want);
  }
  const QStringList filters = {"Ostra Mapvale Raster Dataset (*.kvh)", "GeoTIFF/TIFF (*.tif *.tiff)",
                               "JPEG Image (*.jpg)", "ESRI BIL (*.hdr)"};
  // Results count from 1. A valid previous choice beats the source's extension, which is matched
  // without regard to case against every pattern of an entry: .TIFF finds the second pattern of
  // entry 2.
  struct IndexCase {
    int previous;
    QString source;
    int want;
  } indexes[] = {
      {3, "/a/b.tif", 3},                                           // the previous Save As's choice
      {0, "/a/b.TIFF", 2},                                          // the source's format
      {0, "/a/b.jpg", 3},  {0, "/a/b.kvh", 1}, {0, "/a/b.png", 2},  // not writable: GeoTIFF
      {0, "/a/b", 2},      {9, "/a/b.hdr", 4},                      // an index beyond the list does not count
  };
  for (const IndexCase& c : indexes) {
    SCOPED_TRACE(c.source.toStdString());
    EXPECT_EQ(SaveAsFilterIndex(filters, c.previous, c.source), c.want);
  }
  // An empty filter list has no entry to fall back on, so the result is 0.
  EXPECT_EQ(SaveAsFilterIndex({}, 0, "/a/b.tif"), 0);
}
