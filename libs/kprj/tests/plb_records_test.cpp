// The plain functions of projection libraries: libraries and items (counts,
// lookups by name and index, add, delete, copies, titles, categories), and
// the searches over the projection-library folder with their reports and
// first-match rules.
#include "plb_test_support.h"

#include "kstr.h"

#include <type_traits>

using namespace plb_test;
using basalt_test::EnvGuard;

namespace {

// The title is always the name plus " title", so an item "B" starts out as "B title", which later
// checks rely on to tell it from a retitled one. The parameters are read afresh for each call, so
// no two items share a record. The caller owns the item until it goes into a library or an Item
// holder.
Kprj_ProjectionItem *NewItem(const std::string &name, const std::string &itemText, const Ktxt_TChar *units = nullptr,
                             const Ktxt_TChar *category = nullptr) {
  return kprj_ProjectionItemCreateWithUnitsAndCategory(T(name).c_str(), T(name + " title").c_str(),
                                                       ParametersOf(itemText), units, category);
}

// Walks the next links itself instead of asking for a count or an index, so a broken link after a
// delete shows up here. A NULL library gives an empty list.
std::vector<std::string> Names(const Kprj_ProjectionLibraryRec *library) {
  std::vector<std::string> names;
  for (const Kprj_ProjectionItem *i = library ? library->items : nullptr; i; i = i->next) names.push_back(S(i->name));
  return names;
}

// The numbers before the colons are positions in proParams: "2: 0.9996" is read into data[2], the
// value the copy test changes and compares.
const char kTm[] = "{ internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.9996 6: 500000 7: 0 }";

}  // namespace

TEST(PlbRecordsTest, ALibraryIsCreatedEmpty) {
  Library library(kprj_ProjectionLibraryCreate(nullptr));
  ASSERT_NE(library.r, nullptr);
  EXPECT_EQ(S(library.r->fileName), "noname");
  EXPECT_EQ(S(kprj_ProjectionLibraryGetTitle(library.r)), "noname");
  EXPECT_EQ(kprj_ProjectionLibraryItemCount(library.r), 0);
  EXPECT_EQ(kprj_ProjectionLibraryGetItemByIndex(library.r, 0), nullptr);
  const Ktxt_TChar *title = kprj_ProjectionLibrarySetTitle(library.r, KTXT_T("Mine"));
  // The setter returns the record's own title pointer, not a further copy, so the caller has
  // nothing to free.
  EXPECT_EQ(title, library.r->title);
  EXPECT_EQ(S(kprj_ProjectionLibraryGetTitle(library.r)), "Mine");
  // A NULL library is empty.
  EXPECT_EQ(kprj_ProjectionLibraryItemCount(nullptr), 0);
  EXPECT_EQ(kprj_ProjectionLibraryGetItemByIndex(nullptr, 0), nullptr);
  EXPECT_EQ(kprj_ProjectionLibraryGetItemByName(nullptr, KTXT_T("a")), nullptr);
  EXPECT_EQ(kprj_ProjectionLibraryGetTitle(nullptr), nullptr);
  // Adding answers 1 on success, so 0 here reports that nothing was added.
  EXPECT_EQ(kprj_ProjectionLibraryAddItem(nullptr, nullptr), 0);
  // Deleting from and freeing a NULL library return nothing to compare; the check is that both
  // calls come back.
  kprj_ProjectionLibraryDeleteItem(nullptr, KTXT_T("a"));
  Kprj_ProjectionLibraryRec *none = nullptr;
  kprj_ProjectionLibraryFree(none);
}

// The free functions take the record itself, as a caller hands it over:
// a library with its items, and an item of its own (each under
// AddressSanitizer freed once and whole).
static_assert(std::is_same_v<decltype(&kprj_ProjectionLibraryFree), void (*)(Kprj_ProjectionLibraryRec *)>);
static_assert(std::is_same_v<decltype(&kprj_ProjectionItemFree), void (*)(Kprj_ProjectionItem *)>);

TEST(PlbRecordsTest, TheFreeFunctionsTakeTheRecord) {
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryCreate(nullptr);
  ASSERT_NE(library, nullptr);
  for (const char *name : {"A", "B"}) ASSERT_EQ(kprj_ProjectionLibraryAddItem(library, NewItem(name, kTm)), 1);
  // The lookup returns the library's own item, which goes away with the library, so the copy has
  // to be made before the free below.
  Kprj_ProjectionItem *copy = kprj_ProjectionItemCopy(kprj_ProjectionLibraryGetItemByName(library, KTXT_T("B")));
  ASSERT_NE(copy, nullptr);
  kprj_ProjectionLibraryFree(library);
  EXPECT_EQ(S(copy->name), "B");  // a copy outlives its library
  kprj_ProjectionItemFree(copy);
  kprj_ProjectionItemFree(nullptr);
}

TEST(PlbRecordsTest, ItemsAreAddedFoundAndDeleted) {
  Library library(kprj_ProjectionLibraryCreate(nullptr));
  // The name "B" is added twice on purpose: duplicates are accepted, each add answers 1, and the
  // order becomes A, B, C, B.
  for (const char *name : {"A", "B", "C", "B"})
    ASSERT_EQ(kprj_ProjectionLibraryAddItem(library.r, NewItem(name, kTm)), 1);
  // Indexes start at 0, so 3 is the second "B". A title of its own makes it distinguishable from
  // the first, as their names are equal.
  Kprj_ProjectionItem *secondB = kprj_ProjectionLibraryGetItemByIndex(library.r, 3);
  kprj_ProjectionItemSetTitle(secondB, KTXT_T("the later B"));
  struct Lookup {
    int32_t index;
    const char *name;  // NULL: no item
  };
  // With four items, 4 is one past the end and -1 lies before the start; both give NULL rather
  // than the nearest item.
  for (const Lookup &l : {Lookup{0, "A"}, Lookup{2, "C"}, Lookup{3, "B"}, Lookup{4, nullptr}, Lookup{-1, nullptr}}) {
    const Kprj_ProjectionItem *item = kprj_ProjectionLibraryGetItemByIndex(library.r, l.index);
    EXPECT_EQ(item ? S(item->name) : "<none>", l.name ? l.name : "<none>") << l.index;
  }
  EXPECT_EQ(kprj_ProjectionLibraryItemCount(library.r), 4);
  EXPECT_EQ(S(kprj_ProjectionItemGetTitle(kprj_ProjectionLibraryGetItemByName(library.r, KTXT_T("B")))), "B title")
      << "the first of a name";
  EXPECT_EQ(kprj_ProjectionLibraryGetItemByName(library.r, KTXT_T("b")), nullptr) << "names are exact";
  // One call removes one item, the first of that name: A, B, C, B becomes A, C, B, and a lookup of
  // "B" now reaches the retitled one.
  kprj_ProjectionLibraryDeleteItem(library.r, KTXT_T("B"));
  EXPECT_EQ(Names(library.r), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(S(kprj_ProjectionItemGetTitle(kprj_ProjectionLibraryGetItemByName(library.r, KTXT_T("B")))), "the later B");
  // An unknown name leaves the list alone. The next two calls then take away the head, "A", and
  // the tail, "B", so that "C" is left as both.
  kprj_ProjectionLibraryDeleteItem(library.r, KTXT_T("missing"));
  kprj_ProjectionLibraryDeleteItem(library.r, KTXT_T("A"));
  kprj_ProjectionLibraryDeleteItem(library.r, KTXT_T("B"));
  EXPECT_EQ(Names(library.r), (std::vector<std::string>{"C"}));
  // The last delete removed the tail, so "D" must be linked after "C"; an end of list still
  // pointing at the removed item would lose it.
  EXPECT_EQ(kprj_ProjectionLibraryAddItem(library.r, NewItem("D", kTm)), 1);
  EXPECT_EQ(Names(library.r), (std::vector<std::string>{"C", "D"})) << "adding after deleting the tail";
}

TEST(PlbRecordsTest, ItemTextsAndCopies) {
  Item item;
  item.i = NewItem("Name", kTm, KTXT_T("meters"), KTXT_T("Category"));
  EXPECT_EQ(S(kprj_ProjectionItemGetName(item.i)), "Name");
  EXPECT_EQ(S(kprj_ProjectionItemGetTitle(item.i)), "Name title");
  EXPECT_EQ(S(kprj_ProjectionItemUnitsGet(item.i)), "meters");
  EXPECT_EQ(S(kprj_GetCategoryFromItem(item.i)), "Category");
  EXPECT_EQ(S(kprj_ProjectionItemSetName(item.i, KTXT_T("Renamed"))), "Renamed");
  EXPECT_EQ(S(item.i->name), "Renamed");

  Item copy;
  copy.i = kprj_ProjectionItemCopy(item.i);
  ASSERT_NE(copy.i, nullptr);
  // Differing pointers show that the copy has blocks of its own; the writes below then show that
  // changing them does not reach the original.
  EXPECT_NE(copy.i->parameters, item.i->parameters);
  EXPECT_NE(copy.i->name, item.i->name);
  copy.i->parameters->proParams.data[2] = 1.0;
  kprj_ProjectionItemSetName(copy.i, KTXT_T("Copy"));
  EXPECT_EQ(item.i->parameters->proParams.data[2], 0.9996) << "a deep copy";
  EXPECT_EQ(S(item.i->name), "Renamed");
  EXPECT_EQ(S(copy.i->units), "meters");
  EXPECT_EQ(S(copy.i->category), "Category");
  EXPECT_EQ(kprj_ProjectionItemCopy(nullptr), nullptr);

  // Absent units and category stay NULL, also through a copy.
  Item plain;
  plain.i = kprj_ProjectionItemCreate(KTXT_T("Plain"), KTXT_T("Plain"), ParametersOf(kTm));
  EXPECT_EQ(kprj_ProjectionItemUnitsGet(plain.i), nullptr);
  EXPECT_EQ(kprj_GetCategoryFromItem(plain.i), nullptr);
  Item plainCopy;
  plainCopy.i = kprj_ProjectionItemCopy(plain.i);
  EXPECT_EQ(plainCopy.i->units, nullptr);
  EXPECT_EQ(plainCopy.i->category, nullptr);
  // Accessors of a NULL item give NULL.
  EXPECT_EQ(kprj_ProjectionItemGetName(nullptr), nullptr);
  EXPECT_EQ(kprj_ProjectionItemProParametersGet(nullptr), nullptr);
  EXPECT_EQ(kprj_ProjectionItemSetName(nullptr, KTXT_T("x")), nullptr);
}

// Builds a parameter record by hand whose datum is "Undefined" and follows it through an item kept
// outside a library and one added to it. Only the adding may change the datum: "WGS 84" ends with
// the datum of the same name, while "Sphere" keeps "Undefined".
TEST(PlbRecordsTest, AnAddedItemGetsTheSpheroidsOwnDatumForUndefined) {
  struct Case {
    const char *spheroid;
    const char *datum;  // after adding
  };
  for (const Case &c : {Case{"WGS 84", "WGS 84"}, Case{"Sphere", "Undefined"}}) {
    Kprj_ProParameters *p = kprj_ProParametersCreate(nullptr);
    p->proNumber = 9;
    kprj_DblArrayCreate(8, &p->proParams, nullptr);
    kprj_SpheroidByName(nullptr, T(c.spheroid).c_str(), p->proSpheroid, nullptr);
    // The starting point has to be "Undefined", or the checks after adding would prove nothing
    // about a replacement.
    ASSERT_EQ(DatumName(p), "Undefined");
    Library library(kprj_ProjectionLibraryCreate(nullptr));
    Item unadded;
    // This item gets its own copy of the parameters because p itself goes to the added item below,
    // and two items must not hold the same record.
    unadded.i = kprj_ProjectionItemCreate(KTXT_T("x"), nullptr, kprj_ProParametersCopy(p, nullptr, nullptr));
    EXPECT_EQ(DatumName(kprj_ProjectionItemProParametersGet(unadded.i)), "Undefined")
        << "handing out parameters changes nothing";
    kprj_ProjectionLibraryAddItem(library.r, kprj_ProjectionItemCreate(KTXT_T("x"), nullptr, p));
    EXPECT_EQ(DatumName(kprj_ProjectionItemProParametersGet(library.r->items)), c.datum) << c.spheroid;
  }
}

// ---- The projection-library folder ----

namespace {

// Lays out folders in which the order of files and folders decides the result. Parameter 2 tells
// the libraries apart: 0.5 for Alpha, 0.25 for both Beta libraries and 0.125 for the second ALPHA.
// The members are built before the constructor body runs, so folder is ready when the files are
// written.
class PlbFolderTest : public ::testing::Test {
 protected:
  PlbFolderTest() {
    first = folder.path() + "/first";
    second = folder.path() + "/second";
    // Both items have equal parameters and differ only in name and units, so a search with "feet"
    // must go past the first to reach the second.
    folder.Write("first/1-alpha.plb",
                 "NAME \"Alpha\"\n\"Alpha TM\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.5 7: 0 } \n"
                 "\"Alpha TM feet\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.5 7: 0 \"Feet\" }\n");
    // Its name sorts between Alpha and Beta, so a search for Beta in this folder meets the
    // unreadable file first. The title search goes on past it; the parameter search stops there.
    folder.Write("first/2-broken.plb", "NAME \"Broken\"\n\"X\" { internal }\n");
    folder.Write("first/3-beta.plb",
                 "NAME \"Beta\"\n\"Beta TM\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.25 7: 0 }\n");
    folder.Write("first/4-upper.PLB", "NAME \"Upper\"\n");
    folder.Write("first/notes.txt", "NAME \"Notes\"\n");
    // The title equals "Alpha" except for case, so which of the two libraries is found depends on
    // the order of the folders in the path.
    folder.Write("second/0-alpha-again.plb",
                 "NAME \"ALPHA\"\n\"Second TM\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.125 7: 0 }\n");
    // Repeats the "Beta TM" item in a folder without a broken file, where the parameter search can
    // reach it.
    folder.Write("second/1-beta-again.plb",
                 "NAME \"Beta again\"\n\"Beta TM\" { internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.25 7: 0 }\n");
    folder.Write("empty/readme.txt", "");
  }
  TempFolder folder{"kprj-plb-folder"};
  std::string first, second;
  PrintedReports printed;
};

// One search by title. A nonzero number is the report expected and leaves foundFile NULL;
// otherwise foundFile is relative to the temporary folder.
struct TitleCase {
  const char *name;
  const char *path;  // NULL: unset; "@1", "@2", "@e": the test folders
  const char *title;
  int32_t number;         // 0: found
  const char *foundFile;  // the file name found
};

}  // namespace

TEST_F(PlbFolderTest, LibrariesAreFoundByTitle) {
  const std::vector<TitleCase> cases = {
      {"unset", nullptr, "Alpha", 733, nullptr},
      {"empty", "", "Alpha", 733, nullptr},
      {"null title", "@1", nullptr, 726, nullptr},
      {"no library in the folder", "@e", "Alpha", 736, nullptr},
      {"first match in folder order", "@1;@2", "alpha", 0, "first/1-alpha.plb"},
      {"an unreadable file is passed over", "@1", "BETA", 0, "first/3-beta.plb"},
      {"the second folder", "@1;@2", "beta again", 0, "second/1-beta-again.plb"},
      {"the first folder of the list first", "@2;@1", "Alpha", 0, "second/0-alpha-again.plb"},
      {"only files ending exactly in .plb", "@1", "Upper", 758, nullptr},
      {"no such title", "@1;@2", "Gamma", 758, nullptr},
  };
  for (const TitleCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    if (c.path) {
      path = c.path;
      // Puts the real folders in place of the marks, so "@1;@2" becomes the paths of first and
      // second with the semicolon kept. The first pair spells out its type and the others take it
      // from there.
      for (auto [mark, dir] :
           {std::pair<std::string, std::string>{"@1", first}, {"@2", second}, {"@e", folder.path() + "/empty"}})
        for (size_t at; (at = path.find(mark)) != std::string::npos;) path.replace(at, mark.size(), dir);
    }
    // Unset and empty are separate cases here, so a NULL path is passed on as NULL and not as "".
    // The guard lasts for one round.
    EnvGuard env("OSTRA_PROJECTION_PATH", c.path ? path.c_str() : nullptr);
    ReportHolder err;
    Library library(kprj_ProjectionLibraryReadUsingTitle(c.title ? T(c.title).c_str() : nullptr, &err));
    if (c.number) {
      EXPECT_EQ(library.r, nullptr);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.get()->number, c.number) << err.Joined();
      EXPECT_EQ(Narrow(err.get()->function), "kprj_ProjectionLibraryReadUsingTitle");
    } else {
      ASSERT_NE(library.r, nullptr) << err.Joined();
      EXPECT_FALSE(err);
      EXPECT_EQ(S(library.r->fileName), folder.path() + "/" + c.foundFile);
    }
  }
}

TEST_F(PlbFolderTest, ItemsAreFoundByParametersAndUnits) {
  Parameters alpha("{ internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.5 7: 0 }");
  Parameters beta("{ internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.25 7: 0 }");
  Parameters second_("{ internal 9 \"WGS 84\" \"WGS 84\" 0 2: 0.125 7: 0 }");
  // The parameter pointers borrow from the three holders above, which outlive the table. Unlike in
  // the title cases, an empty path here means an unset variable.
  struct Case {
    const char *name;
    std::string path;
    const Kprj_ProParameters *p;
    const Ktxt_TChar *units;
    int32_t number;  // 0: found
    const char *file, *item;
  };
  // The failure numbers show how far a search got. With "meters" both Alpha items are refused and
  // the search runs into 2-broken.plb, giving 1947; in the second folder each library can be read,
  // so running out of them gives 1978.
  const std::vector<Case> cases = {
      {"no units", first + ";" + second, alpha.p, nullptr, 0, "first/1-alpha.plb", "Alpha TM"},
      {"units ignoring case", first, alpha.p, KTXT_T("feet"), 0, "first/1-alpha.plb", "Alpha TM feet"},
      {"units that no item has", first, alpha.p, KTXT_T("meters"), 1947, nullptr, nullptr},
      {"a broken library ends the search", first + ";" + second, beta.p, nullptr, 1947, nullptr, nullptr},
      {"over two folders", second, beta.p, nullptr, 0, "second/1-beta-again.plb", "Beta TM"},
      {"nothing matches", second, alpha.p, nullptr, 1978, nullptr, nullptr},
      {"null parameters", first, nullptr, nullptr, 1940, nullptr, nullptr},
      {"unset folder", "", second_.p, nullptr, 1942, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env("OSTRA_PROJECTION_PATH", c.path.empty() ? nullptr : c.path.c_str());
    ReportHolder err;
    // The holders live inside the round, so whatever the call hands out is freed even when an
    // ASSERT leaves the test early.
    Text file, itemName;
    Library library;
    Item item;
    const int32_t found =
        kprj_GetLibraryAndItemFromProParams(c.p, c.units, &file.t, &itemName.t, &library.r, &item.i, &err);
    if (c.number) {
      EXPECT_EQ(found, 0);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.get()->number, c.number) << err.Joined();
      // A failed search hands out nothing, not even the library it was looking at when it stopped.
      EXPECT_EQ(file.t, nullptr);
      EXPECT_EQ(library.r, nullptr);
      EXPECT_EQ(item.i, nullptr);
    } else {
      ASSERT_EQ(found, 1) << err.Joined();
      EXPECT_EQ(S(file.t), folder.path() + "/" + c.file);
      EXPECT_EQ(S(itemName.t), c.item);
      ASSERT_NE(library.r, nullptr);
      EXPECT_EQ(S(library.r->fileName), S(file.t));
      ASSERT_NE(item.i, nullptr);
      EXPECT_EQ(S(item.i->name), c.item);
      // The library and the item are freed by separate holders, so the item must not be the one
      // still linked in the library.
      EXPECT_NE(item.i, kprj_ProjectionLibraryGetItemByName(library.r, T(c.item).c_str())) << "a copy";
    }
  }
  // Out arguments may be left out.
  EnvGuard env("OSTRA_PROJECTION_PATH", second.c_str());
  ReportHolder err;
  // The first NULL stands for no units and the next four are the out arguments. The value 0.125 is
  // in the first file of this folder, so the result 1 alone shows the match.
  EXPECT_EQ(kprj_GetLibraryAndItemFromProParams(second_.p, nullptr, nullptr, nullptr, nullptr, nullptr, &err), 1);
}
