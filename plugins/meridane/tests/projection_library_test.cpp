// Projection library files through the plug-in's object, and the CRS
// object built from a library item. Every test writes its own files into
// its own temporary folder.
#include "meridane_test_support.h"

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/ProjectionLibrary.h>

#include <kfio_seam.h>
#include <kprj/kprj_lookups.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

using kprj::CoordinateReferenceSystem;
using kprj::ProjectionLibrary;
using meridane_test::HasReport;
using meridane_test::Narrow16;
using meridane_test::Parts;
using meridane_test::ProjectionHolder;
using meridane_test::ThrownChain;

namespace {

// Drives the projection library object through real files: reading, item questions, item edits,
// and the static calls that create, retitle, find and delete a library. Each test gets a folder
// with one known library file, and most edits are checked twice, in the loaded object and in the
// exact text on disk. The expected texts are put together from pieces of the starting text, so
// that text and its pieces must change together. Failures are recognised by the function and
// number in the thrown report chain, or by the message of a runtime_error. One group of tests
// replaces the file layer's system calls to make writes fail.
std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The code prefixes for the two kinds of item. CodeOf chooses between them, and some tests append
// raw text to them to form codes that CodeOf would refuse.
const char *const kGeographicCodes = "VISTERA/Predefined/Coordinate Reference Systems/2D/Geographic Coordinate Systems";
const char *const kProjectedCodes = "VISTERA/Predefined/Coordinate Reference Systems/2D/Projected Coordinate Systems";

// A library as the CRS library writes it: one geographic item without
// units, a Transverse Mercator item in feet, a UTM zone without units, and
// a geographic item whose name holds a slash.
const std::string kLibraryText =
    "NAME \"Test Library\"\n"
    "\"Geo\" {\n INTERNAL 0 \"WGS 84\" \"WGS 84\" 0\n}\n"
    "\"TM\" {\n INTERNAL 9 \"International 1924\" \"European 1950\" 0\n"
    "  2: 9.9960000000000004E-01  4: 1.5000000000000000E+01\n"
    "  5: 0.0000000000000000E+00  6: 5.0000000000000000E+05\n"
    "  7: 0.0000000000000000E+00 \"feet\"\n}\n"
    "\"UTM 32\" {\n INTERNAL 1 \"WGS 84\" \"WGS 84\" 32\n  3: 1.0000000000000000E+00\n}\n"
    "\"A/B\" {\n INTERNAL 0 \"GRS 1980\" \"NAD83\" 0 \"degrees\"\n}\n";

// The same items cut out one by one, to compose the texts expected after
// a change.
const std::string kHead = "NAME \"Test Library\"\n";
// Written out by hand while the pieces below are cut from kLibraryText, so it must stay identical
// to the first item there.
const std::string kGeo = "\"Geo\" {\n INTERNAL 0 \"WGS 84\" \"WGS 84\" 0\n}\n";
// Runs from the item's opening quote up to the next item's. The cut depends on kLibraryText being
// initialised first, which its place above in the same file ensures.
const std::string kTM =
    kLibraryText.substr(kLibraryText.find("\"TM\""), kLibraryText.find("\"UTM 32\"") - kLibraryText.find("\"TM\""));
// Starts at the quoted name and ends just before "A/B", so its final line break is included.
const std::string kUTM = kLibraryText.substr(kLibraryText.find("\"UTM 32\""),
                                             kLibraryText.find("\"A/B\"") - kLibraryText.find("\"UTM 32\""));
// The last item, cut to the end of the text. An item added to kLibraryText after it would end up
// in this piece.
const std::string kAB = kLibraryText.substr(kLibraryText.find("\"A/B\""));
// An item made from a CRS stores no units.
std::string WithoutUnits(std::string item) { return item.replace(item.find(" \"feet\""), 7, ""); }

// Starts each test with a folder of its own holding test.plb alone. Read gives the text that is on
// disk now, so a test can tell the file's state from that of the loaded object.
class ProjectionLibraryTest : public ::testing::Test {
 protected:
  basalt_test::TempFolder folder{"meridane-plb"};
  std::string path = folder.Write("test.plb", kLibraryText);
  std::string Read() const { return folder.Read("test.plb"); }
};

// Builds the code of an item that is in the library: prefix, title, item. An unknown name makes
// isGeographicItem throw, so codes of missing items have to be written by hand. fullChild escapes
// the slash of "A/B", which keeps it one level.
datumline::AuthorityCode CodeOf(const ProjectionLibrary &library, const std::u16string &item) {
  const bool geographic = library.isGeographicItem(item);
  return datumline::AuthorityCode(U(geographic ? kGeographicCodes : kProjectedCodes))
      .fullChild(library.getTitle())
      .fullChild(item);
}

}  // namespace

// ---- The CRS object of a library item ----

TEST_F(ProjectionLibraryTest, ItemCRSHoldsTheItemsProjectionAndUnits) {
  const ProjectionLibrary library(U(path));
  struct Case {
    const char16_t *item;
    const char *units;  // the item's own, else the default of its parameters
  } cases[] = {
      {u"Geo", "degrees"},
      {u"TM", "feet"},
      {u"UTM 32", "meters"},
      {u"A/B", "degrees"},  // found whole through the escaped code
  };
  // No CRS factory is installed: building from an item asks for no code.
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow16(c.item));
    const datumline::AuthorityCode code = CodeOf(library, c.item);
    const CoordinateReferenceSystem crs(code, library);
    // The code is kept as given, escapes included.
    EXPECT_EQ(crs.code(), code);
    const Parts parts(crs);
    EXPECT_EQ(Narrow16(parts.units.operator char16_t *()), c.units);
    EXPECT_FALSE(parts.elevation);
    // The file format used here stores no elevation and no points with an item, so both come back
    // empty.
    EXPECT_EQ(parts.count, 0);
    ASSERT_TRUE(parts.projection);
    // The reference is initialised straight from the item's stored parameters, without the CRS
    // object, and the two are then compared by value. The parameters belong to the library record,
    // so the library must outlive their use.
    const Kprj_ProParameters *expected =
        kprj_ProjectionItemProParametersGet(kprj_ProjectionLibraryGetItemByName(library, c.item));
    ProjectionHolder reference(kprj_ProjectionInit(nullptr, expected, nullptr));
    ASSERT_TRUE(reference);
    EXPECT_EQ(kprj_MapProjectionEqual(parts.projection, reference, nullptr), 1);
  }
  // Different items give different projections.
  const Parts geo(CoordinateReferenceSystem(CodeOf(library, u"Geo"), library));
  const Parts tm(CoordinateReferenceSystem(CodeOf(library, u"TM"), library));
  // Shows that the comparison can also answer 0; without this the checks in the loop would pass
  // even if it always gave 1.
  EXPECT_EQ(kprj_MapProjectionEqual(geo.projection, tm.projection, nullptr), 0);
}

TEST_F(ProjectionLibraryTest, UnknownItemHasOtherUnitsAndNoProjection) {
  // "Unknown" is not an item of the test library, yet a code ending in it builds a CRS, while any
  // other missing name below is refused.
  const datumline::AuthorityCode code(U(std::string(kProjectedCodes) + "/Test Library/Unknown"));
  // Neither the loaded library nor an empty one is asked.
  const ProjectionLibrary loaded(U(path));
  const ProjectionLibrary empty;
  for (const ProjectionLibrary *library : {&loaded, &empty}) {
    // Succeeds even with the library that has no record, which shows that the lookup is skipped
    // for this name.
    const CoordinateReferenceSystem crs(code, *library);
    EXPECT_EQ(crs.code(), code);
    const Parts parts(crs);
    EXPECT_FALSE(parts.projection);
    // The expected name is taken from the CRS library and not spelled out, so the test follows
    // that library's wording.
    EXPECT_EQ(Narrow16(parts.units.operator char16_t *()), Narrow16(kprj_UnitsNameOther()));
    EXPECT_FALSE(parts.elevation);
    // No projection to copy. The copy is the statement under test, made
    // only to throw.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    EXPECT_THROW(CoordinateReferenceSystem copy(crs), KerrException);
  }
}

TEST_F(ProjectionLibraryTest, ItemCRSRefusesAMissingItem) {
  const ProjectionLibrary library(U(path));
  const ProjectionLibrary empty;
  // Items are appended to this as raw text without escaping, so a slash in one starts a new level.
  const std::u16string base = U(std::string(kGeographicCodes) + "/Test Library/");
  struct Case {
    const ProjectionLibrary *library;
    std::u16string item;
  } cases[] = {
      {&library, u"geo"},  // names are compared exactly
      {&library, u"Nothing"},
      {&library, u"A"},  // the code's last component, unescaped, is "A/B" only when escaped
      {&empty, u"Geo"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Narrow16(c.item));
    try {
      CoordinateReferenceSystem crs(datumline::AuthorityCode(base + c.item), *c.library);
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error &e) {
      // This text differs from "Item does not exist in PLB", which the library's own methods
      // throw; here the CRS constructor refuses.
      EXPECT_STREQ(e.what(), "Item does not exist in projection library");
    }
  }
  // "A/B" as a raw path names the item "B".
  EXPECT_THROW(CoordinateReferenceSystem(datumline::AuthorityCode(base + u"A/B"), library), std::runtime_error);
}

// ---- Reading and item questions ----

TEST_F(ProjectionLibraryTest, ReadsTheFileAndAnswersItemQuestions) {
  const ProjectionLibrary library(U(path));
  EXPECT_EQ(Narrow16(library.getTitle()), "Test Library");
  EXPECT_EQ(library.getItemCount(), 4);
  const char *names[] = {"Geo", "TM", "UTM 32", "A/B"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Narrow16(library.getItemName(i)), names[i]);
  // With four items the valid indexes are 0 to 3. The values tried are one below, the first past
  // the end and one far beyond.
  for (int bad : {-1, 4, 1000}) {
    SCOPED_TRACE(bad);
    try {
      library.getItemName(bad);
      ADD_FAILURE() << "answered";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "Invalid Index");
    }
  }
  EXPECT_TRUE(library.ExistsItem(u"UTM 32"));
  EXPECT_FALSE(library.ExistsItem(u"utm 32"));
  // An empty name is simply not found; it is no error.
  EXPECT_FALSE(library.ExistsItem(u""));
  EXPECT_TRUE(library.isGeographicItem(u"Geo"));
  EXPECT_TRUE(library.isGeographicItem(u"A/B"));
  EXPECT_FALSE(library.isGeographicItem(u"TM"));
  EXPECT_FALSE(library.isGeographicItem(u"UTM 32"));
  try {
    // A missing item throws here and does not answer false, since false would mean that the item
    // exists and is projected.
    library.isGeographicItem(u"tm");
    ADD_FAILURE() << "answered";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Item does not exist in PLB");
  }
  // Name() is the file's name, while getTitle() is the NAME line inside the file.
  EXPECT_EQ(Narrow16(library.Name()), "test.plb");
  // The conversion hands out the library's own record, whose first item is the one at index 0.
  EXPECT_EQ(static_cast<Kprj_ProjectionLibraryRec *>(library)->items->name, library.getItemName(0));
}

TEST_F(ProjectionLibraryTest, EmptyObjectHasNothing) {
  const ProjectionLibrary library;
  EXPECT_EQ(library.getItemCount(), 0);
  EXPECT_EQ(library.getTitle(), u"");
  // Without a file there is no record. Count, title and ExistsItem still answer, while questions
  // about one particular item throw.
  EXPECT_EQ(static_cast<Kprj_ProjectionLibraryRec *>(library), nullptr);
  EXPECT_FALSE(library.ExistsItem(u"Geo"));
  EXPECT_THROW(library.getItemName(0), std::runtime_error);
  EXPECT_THROW(library.isGeographicItem(u"Geo"), std::runtime_error);
}

TEST_F(ProjectionLibraryTest, UnreadableFilesAreRefused) {
  // Ends in the middle of an item: the rest of the parameters and the closing brace are absent.
  folder.Write("broken.plb", "NAME \"Broken\"\n\"Item\" { INTERNAL 0 \"WGS 84\" \n");
  // Complete in its syntax, but gives a parameter the index 100, which must be refused as well.
  folder.Write("index.plb", "NAME \"Index\"\n\"Item\" { INTERNAL 9 \"WGS 84\" \"WGS 84\" 0 100: 1 }\n");
  for (const char *name : {"missing.plb", "broken.plb", "index.plb"}) {
    SCOPED_TRACE(name);
    const std::u16string file = U(folder.path() + "/" + name);
    const auto chain = ThrownChain([&] { ProjectionLibrary library(file); });
    // The leading space matters. ChainOf writes a report without a function name as a line
    // starting " 29 ", and HasReport compares the start of lines, so only a nameless report with
    // number 29 matches.
    EXPECT_TRUE(HasReport(chain, " 29")) << ::testing::PrintToString(chain);
  }
}

// ---- Writing ----

TEST_F(ProjectionLibraryTest, FlushWritesTheRecordAndSetPathRedirects) {
  // A comment, CRLF line ends, lower-case keywords and an item on one line: all of it readable,
  // none of it as the library writes.
  folder.Write("messy.plb",
               "# a comment\r\nname \"Test Library\"\r\n\"Geo\" { internal 0 \"WGS 84\" \"WGS 84\" 0 }\r\n");
  ProjectionLibrary library(U(folder.path() + "/messy.plb"));
  library.Flush();
  // Flush writes from the record and not from the old text, so the comment is gone and the item
  // has the standard layout.
  EXPECT_EQ(folder.Read("messy.plb"), kHead + kGeo);
  const std::string other = folder.path() + "/sub/other.plb";
  // The folder is made beforehand, so the missing file below can only mean that SetPath itself
  // writes nothing.
  std::filesystem::create_directories(folder.path() + "/sub");
  library.SetPath(U(other));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(Narrow16(library.Name()), "other.plb");
  library.Flush();
  // After SetPath the next Flush goes to the new path, with the same record.
  EXPECT_EQ(folder.Read("sub/other.plb"), kHead + kGeo);
}

TEST_F(ProjectionLibraryTest, ItemChangesRewriteTheFile) {
  struct Case {
    const char *what;
    // Performs one edit on a freshly loaded library. None of the edits calls Flush.
    std::function<void(ProjectionLibrary &)> change;
    // The whole text of the file afterwards. A new name is put in by cutting off the old quoted
    // one: "TM" with its quotes is 4 characters, so kTM.substr(4) starts at " {", and "UTM 32" is
    // 8.
    std::string expected;
    int count;
  } cases[] = {
      {"add a copy of TM as New",
       [](ProjectionLibrary &l) {
         // The copy has a projection but no units in the file: WithoutUnits cuts the 7 characters
         // of the space and the quoted word feet.
         l.AddItem(u"New",
                   boost::shared_ptr<CoordinateReferenceSystem>(new CoordinateReferenceSystem(CodeOf(l, u"TM"), l)));
       },
       kLibraryText + "\"New\"" + WithoutUnits(kTM).substr(4), 5},
      {"add Geo again: a second item of the name",
       [](ProjectionLibrary &l) {
         // AddItem does not look for an item of the same name, so the library now holds two called
         // "Geo" and the count goes to 5. UpdateItem is the call that replaces.
         l.AddItem(u"Geo", boost::shared_ptr<CoordinateReferenceSystem>(
                               new CoordinateReferenceSystem(CodeOf(l, u"UTM 32"), l)));
       },
       kLibraryText + "\"Geo\"" + kUTM.substr(8), 5},
      {"update Geo: moved to the end",
       [](ProjectionLibrary &l) {
         l.UpdateItem(
             u"Geo", boost::shared_ptr<CoordinateReferenceSystem>(new CoordinateReferenceSystem(CodeOf(l, u"Geo"), l)));
       },
       kHead + kTM + kUTM + kAB + kGeo, 4},
      {"update a new name: appended",
       [](ProjectionLibrary &l) {
         // An update of a name that is not there acts as an add.
         l.UpdateItem(u"Zone", boost::shared_ptr<CoordinateReferenceSystem>(
                                   new CoordinateReferenceSystem(CodeOf(l, u"UTM 32"), l)));
       },
       kLibraryText + "\"Zone\"" + kUTM.substr(8), 5},
      {"rename TM", [](ProjectionLibrary &l) { l.RenameItem(u"TM", u"Mercator \"T\""); },
       kHead + kGeo + "\"Mercator \\\"T\\\"\"" + kTM.substr(4) + kUTM + kAB, 4},
      {"delete UTM 32", [](ProjectionLibrary &l) { l.DeleteItem(u"UTM 32"); }, kHead + kGeo + kTM + kAB, 3},
      {"delete a missing name", [](ProjectionLibrary &l) { EXPECT_TRUE(l.DeleteItem(u"utm 32")); }, kLibraryText, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The edit before has changed the file, so each case starts again from the full text.
    folder.Write("test.plb", kLibraryText);
    ProjectionLibrary library(U(path));
    // Another reader of the file shares its record until an edit.
    const ProjectionLibrary looker(U(path));
    c.change(library);
    // The edit itself has written the file.
    EXPECT_EQ(Read(), c.expected);
    EXPECT_EQ(library.getItemCount(), c.count);
    // Loading the file once more must give the same count, so the object and the disk agree after
    // the edit.
    EXPECT_EQ(ProjectionLibrary(U(path)).getItemCount(), c.count);
    // An edit must work on a record of its own. If it changed the shared one, this reader would
    // see items appear, vanish or change their names.
    EXPECT_EQ(looker.getItemCount(), 4) << "the edit changed the record other readers share";
    for (const char16_t *name : {u"Geo", u"TM", u"UTM 32", u"A/B"}) EXPECT_TRUE(looker.ExistsItem(name));
    EXPECT_FALSE(looker.ExistsItem(u"Mercator \"T\""));
  }
}

TEST_F(ProjectionLibraryTest, IndexesFollowTheItems) {
  ProjectionLibrary library(U(path));
  EXPECT_THROW(library.getItemName(4), std::runtime_error);
  library.AddItem(u"Fifth", boost::shared_ptr<CoordinateReferenceSystem>(
                                new CoordinateReferenceSystem(CodeOf(library, u"Geo"), library)));
  // New items go to the end: with indexes 0 to 3 taken, the fifth gets 4.
  EXPECT_EQ(Narrow16(library.getItemName(4)), "Fifth");
  EXPECT_TRUE(library.isGeographicItem(u"Fifth"));
  library.DeleteItem(u"Fifth");
  library.DeleteItem(u"Geo");
  // Four items plus one minus two leaves three, so 3 is now past the end. "TM" has moved from
  // index 1 to 0, which means an index must not be kept across a delete.
  EXPECT_THROW(library.getItemName(3), std::runtime_error);
  EXPECT_EQ(Narrow16(library.getItemName(0)), "TM");
}

TEST_F(ProjectionLibraryTest, RefusedChangesLeaveTheFile) {
  ProjectionLibrary library(U(path));
  try {
    library.RenameItem(u"tm", u"Other");
    ADD_FAILURE() << "renamed";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Item does not exist in PLB");
  }
  // A CRS without units cannot be taken apart; one without projection has
  // no parameters to store.
  const boost::shared_ptr<CoordinateReferenceSystem> bare(new CoordinateReferenceSystem());
  const boost::shared_ptr<CoordinateReferenceSystem> unknown(new CoordinateReferenceSystem(
      datumline::AuthorityCode(U(std::string(kProjectedCodes) + "/Test Library/Unknown")), library));
  const auto bareChain = ThrownChain([&] { library.AddItem(u"Bare", bare); });
  ASSERT_FALSE(bareChain.empty());
  // ChainOf lists the outermost report first, so back() is the innermost one, the root cause:
  // copying the units the CRS does not have.
  EXPECT_NE(bareChain.back().find("kstr_Duplicate failed"), std::string::npos) << ::testing::PrintToString(bareChain);
  // An update reports under the name AddItem too, and only the number tells the two apart: 222 for
  // the update, 193 for the add.
  EXPECT_TRUE(HasReport(ThrownChain([&] { library.UpdateItem(u"Geo", unknown); }), "ProjectionLibrary::AddItem 222"));
  EXPECT_TRUE(HasReport(ThrownChain([&] { library.AddItem(u"Unknown", unknown); }), "ProjectionLibrary::AddItem 193"));
  // A null CRS is refused as a bad argument, with an exception of the standard library and not a
  // report chain.
  EXPECT_THROW(library.AddItem(u"Null", nullptr), std::invalid_argument);
  ProjectionLibrary empty;
  const boost::shared_ptr<CoordinateReferenceSystem> geo(
      new CoordinateReferenceSystem(CodeOf(library, u"Geo"), library));
  // The CRS is good here; it is the library without a record that cannot take an item, and it must
  // stay empty.
  EXPECT_TRUE(HasReport(ThrownChain([&] { empty.AddItem(u"Geo", geo); }), "ProjectionLibrary::AddItem 193"));
  EXPECT_EQ(empty.getItemCount(), 0);
  EXPECT_EQ(library.getItemCount(), 4);
  // The refused update must not have removed the old "Geo" on its way; removing it before the new
  // parameters are known to be good would lose the item.
  EXPECT_TRUE(library.ExistsItem(u"Geo"));
  EXPECT_EQ(Read(), kLibraryText);
}

namespace {

// Makes every open for writing (or, with failWrites, every write) fail
// with the given error while it lives.
class FailingWrites {
 public:
  // Installs a changed copy of the current system calls, so calls other than the replaced one keep
  // working.
  explicit FailingWrites(int error, bool failWrites = false) {
    kfio_SystemCallsGet(&m_saved);
    // The replacements are plain function pointers and cannot capture, so what they need is put in
    // statics before they are installed.
    s_saved = m_saved;
    s_error = error;
    Kfio_SystemCalls calls = m_saved;
    calls.open = [](const char *p, int flags, int permissions) {
      // Only opens that ask for write access fail. Reading goes on to the real call, so the code
      // under test can still load a library.
      if (flags & (O_WRONLY | O_RDWR)) {
        errno = s_error;
        return -1;
      }
      return s_saved.open(p, flags, permissions);
    };
    if (failWrites) {
      // Opening works again in this mode, so the failure comes later, when a file has already been
      // created and its first write is refused.
      calls.open = s_saved.open;
      calls.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
        errno = s_error;
        return -1;
      };
    }
    kfio_SystemCallsSet(&calls);
  }
  // Puts back the table found at construction, also when a test leaves the scope early.
  ~FailingWrites() { kfio_SystemCallsSet(&m_saved); }

 private:
  Kfio_SystemCalls m_saved;
  // One slot for all instances, so two must not live at once: the second would save the first
  // one's failing open here and then call it from itself.
  static inline Kfio_SystemCalls s_saved;
  static inline int s_error = 0;
};

}  // namespace

TEST_F(ProjectionLibraryTest, FailedWritesLeaveThePreviousFile) {
  struct Case {
    const char *what;
    // The static calls at the end of the table ignore the loaded library and act on its path.
    std::function<void(ProjectionLibrary &)> change;
    // The function and number expected in the chain, the same for both ways of failing. An update
    // is again reported under AddItem.
    const char *report;
  } cases[] = {
      {"flush", [](ProjectionLibrary &l) { l.Flush(); }, "ProjectionLibrary::Flush 53"},
      {"add",
       [](ProjectionLibrary &l) {
         l.AddItem(u"New",
                   boost::shared_ptr<CoordinateReferenceSystem>(new CoordinateReferenceSystem(CodeOf(l, u"Geo"), l)));
       },
       "ProjectionLibrary::AddItem 202"},
      {"update",
       [](ProjectionLibrary &l) {
         l.UpdateItem(u"Geo",
                      boost::shared_ptr<CoordinateReferenceSystem>(new CoordinateReferenceSystem(CodeOf(l, u"TM"), l)));
       },
       "ProjectionLibrary::AddItem 231"},
      {"rename item", [](ProjectionLibrary &l) { l.RenameItem(u"TM", u"T"); }, "ProjectionLibrary::RenameItem 251"},
      {"delete item", [](ProjectionLibrary &l) { l.DeleteItem(u"TM"); }, "ProjectionLibrary::DeleteItem 265"},
      {"create over it", [&](ProjectionLibrary &) { ProjectionLibrary::Create(U(path), u"New"); },
       "ProjectionLibrary::Create 305"},
      {"retitle it", [&](ProjectionLibrary &) { ProjectionLibrary::Rename(U(path), u"New"); },
       "ProjectionLibrary::Rename 327"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The two modes fail at different points: a refused open leaves nothing behind, while a
    // refused write leaves a file just created that has to be removed.
    for (const bool failWrites : {false, true}) {
      SCOPED_TRACE(failWrites ? "writes fail" : "opens fail");
      folder.Write("test.plb", kLibraryText);
      // Loaded before the failures begin, so the error can only come from the change.
      ProjectionLibrary library(U(path));
      std::vector<std::string> chain;
      {
        // Confined to this block so that the real system calls are back before the file is checked
        // and the next round writes it again.
        const FailingWrites failing(ENOSPC, failWrites);
        chain = ThrownChain([&] { c.change(library); });
      }
      EXPECT_TRUE(HasReport(chain, c.report)) << ::testing::PrintToString(chain);
      // The old text must survive whole, so the target may not be truncated before the new content
      // is written.
      EXPECT_EQ(Read(), kLibraryText);
      // Counts the entries of the folder. Only test.plb may be there, in either mode.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "a temporary stayed";
    }
  }
}

// ---- Library files ----

TEST_F(ProjectionLibraryTest, CreateMakesTheFolderAndAnEmptyLibrary) {
  struct Case {
    std::string relative;  // below the temporary folder, '\' as written
    std::string written;   // the file that results
  } cases[] = {
      {"new/lib.plb", "new/lib.plb"},
      {"new2\\lib.plb", "new2/lib.plb"},
      {"test.plb", "test.plb"},  // overwrites the fixture
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.relative);
    // For the second case this path holds a backslash, which Create must take as a separator:
    // "new2\lib.plb" ends up as lib.plb in the folder new2.
    const std::string full = folder.path() + "/" + c.relative;
    EXPECT_TRUE(ProjectionLibrary::Create(U(full), u"Fresh \"one\""));
    // Quotes in a title are escaped with a backslash in the file, and reading it back below
    // removes the escapes.
    EXPECT_EQ(folder.Read(c.written), "NAME \"Fresh \\\"one\\\"\"\n");
    const ProjectionLibrary library(U(folder.path() + "/" + c.written));
    EXPECT_EQ(library.getItemCount(), 0);
    EXPECT_EQ(Narrow16(library.getTitle()), "Fresh \"one\"");
  }
  // Only one missing level is made.
  const auto chain = ThrownChain([&] { ProjectionLibrary::Create(U(folder.path() + "/a/b/lib.plb"), u"Deep"); });
  EXPECT_TRUE(HasReport(chain, "ProjectionLibrary::Create 293")) << ::testing::PrintToString(chain);
}

TEST_F(ProjectionLibraryTest, RenameRetitlesTheFileOnly) {
  // Loaded before the retitling and asked again after it: the static call changes the file and
  // leaves objects already loaded alone.
  const ProjectionLibrary loaded(U(path));
  EXPECT_TRUE(ProjectionLibrary::Rename(U(path), u"Renamed"));
  // Only the NAME line changes; everything after the first kHead.size() characters must be the
  // same.
  EXPECT_EQ(Read(), "NAME \"Renamed\"\n" + kLibraryText.substr(kHead.size()));
  EXPECT_EQ(Narrow16(loaded.getTitle()), "Test Library");

  // A file that reads as no library is refused and left as it was.
  folder.Write("empty.plb", "");
  const auto emptyChain = ThrownChain([&] { ProjectionLibrary::Rename(U(folder.path() + "/empty.plb"), u"X"); });
  EXPECT_TRUE(HasReport(emptyChain, "ProjectionLibrary::Rename 321")) << ::testing::PrintToString(emptyChain);
  EXPECT_EQ(folder.Read("empty.plb"), "");
  const auto chain = ThrownChain([&] { ProjectionLibrary::Rename(U(folder.path() + "/missing.plb"), u"X"); });
  EXPECT_TRUE(HasReport(chain, "ProjectionLibrary::Rename 321")) << ::testing::PrintToString(chain);
  // A failed retitling must not leave a new file at the path.
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/missing.plb"));
}

TEST_F(ProjectionLibraryTest, ExistsAndDeleteTakeThePathUnchanged) {
  EXPECT_TRUE(ProjectionLibrary::Exists(U(path)));
  // A folder counts as existing too, so true does not mean that the path can be read as a library.
  EXPECT_TRUE(ProjectionLibrary::Exists(U(folder.path())));
  EXPECT_FALSE(ProjectionLibrary::Exists(U(folder.path() + "/missing.plb")));
  // Handed to the file layer as given, which reads '\\' as a separator too.
  folder.Write("sub/lib.plb", "x");
  const std::u16string backslashed = U(folder.path() + "/sub\\lib.plb");
  EXPECT_TRUE(ProjectionLibrary::Exists(backslashed));
  EXPECT_TRUE(ProjectionLibrary::Delete(backslashed));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/sub/lib.plb"));

  EXPECT_TRUE(ProjectionLibrary::Delete(U(path)));
  EXPECT_FALSE(ProjectionLibrary::Exists(U(path)));
  EXPECT_TRUE(ProjectionLibrary::Delete(U(path)));  // a missing file is no error

  // A failure answers false; the file layer's report is printed.
  meridane_test::PrintedReports printed;
  // The folder is still there after its file was deleted. Delete removes files only, so it answers
  // false and leaves the folder in place.
  EXPECT_FALSE(ProjectionLibrary::Delete(U(folder.path() + "/sub")));
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/sub"));
  const auto lines = printed.Lines();
  // Other reports may be printed as well, so one line with this function and number is enough.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
    return l.find("kfio_FileUnlink 4241") != std::string::npos;
  })) << ::testing::PrintToString(lines);
}
