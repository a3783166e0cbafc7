// Colour libraries: the records and the index cache, the library file
// written and parsed back, its syntax errors, opening along the etc search
// list, and writes that fail or are refused without losing the old file.
#include "kclb.h"
#include "kfio_seam.h"
#include "ktxt_string.h"
#include "sta_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using basalt_test::Narrow;
using basalt_test::TempFolder;
using gda_test::Chain;
using gda_test::Describe;
using gda_test::Slot;
using ktxt::TString;

// Lets LibraryPtr free a library on every way out of a test, including the early return of a
// failed ASSERT. unique_ptr does not call the deleter for a null pointer, so a failed create or
// parse needs no special case.
struct LibraryDeleter {
  void operator()(Kclb_ColorLibrary *l) const { kclb_ColorLibraryDelete(l, nullptr); }
};
using LibraryPtr = std::unique_ptr<Kclb_ColorLibrary, LibraryDeleter>;

// The result is a temporary that lives until the end of the full expression. T(x).c_str() can be
// passed straight to a call, but the pointer must not be kept for a later statement.
TString T(const std::string &utf8) { return ktxt::twiden(utf8); }

// The build's variable for the etc search list.
const char *EtcVariable() { return BASALT_TEXT_WIDE ? "TLX_ETC_PATH" : "OSTRA_ETC_PATH"; }

// Builds a library whose colours are greys rising by 0.1: the first name gets 0, the second 0.1,
// the third 0.2. A colour belongs to the library once it is added, so no test deletes it by
// itself. Tests that compare written files depend on these values.
LibraryPtr Library(const std::string &title, const std::vector<std::string> &names) {
  LibraryPtr l(kclb_ColorLibraryCreate(nullptr));
  EXPECT_TRUE(l);
  kclb_ColorLibraryRename(l.get(), T(title).c_str(), nullptr);
  double v = 0;
  for (const std::string &n : names) {
    kclb_ColorLibraryAddColor(l.get(), kclb_ColorCreate(T(n).c_str(), v, v, v, nullptr), nullptr);
    v += 0.1;
  }
  return l;
}

// Follows the forward links only; ExpectLinked checks the backward ones.
std::vector<std::string> Names(const Kclb_ColorLibrary *l) {
  std::vector<std::string> out;
  for (const Kclb_Color *c = l->first; c; c = c->next) out.push_back(Narrow(c->name));
  return out;
}

// The list read backwards must mirror it: the links agree.
void ExpectLinked(const Kclb_ColorLibrary *l) {
  int32_t n = 0;
  const Kclb_Color *previous = nullptr;
  for (const Kclb_Color *c = l->first; c; c = c->next, ++n) {
    EXPECT_EQ(c->prev, previous);
    previous = c;
  }
  // For an empty list previous is still null, so last must be null as well.
  EXPECT_EQ(l->last, previous);
  EXPECT_EQ(l->count, n);
}

TEST(ColourLibrary, ColourRecords) {
  Slot err;
  Kclb_Color *c = kclb_ColorCreate(KTXT_T("teal"), 0, 0.5, 0.5, &err);
  ASSERT_TRUE(c) << Describe(err);
  EXPECT_EQ(Narrow(c->name), "teal");
  EXPECT_EQ(c->extra, 1.0);
  EXPECT_EQ(c->extraCount, 1);
  EXPECT_EQ(c->next, nullptr);
  // Creation takes three components and sets the other two fields to 1, so they are changed by
  // hand here to show that the copy takes them from the record and not from the defaults.
  c->extraCount = 4;
  c->extra = 0.25;
  Kclb_Color *copy = kclb_ColorCopy(c);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->name, c->name);  // a name of its own
  // The original is renamed after the copy was made. If the two shared one name, the copy would
  // change or be left with a freed string.
  kclb_ColorRename(c, KTXT_T("sea"), &err);
  kclb_ColorNameSet(nullptr, KTXT_T("ignored"), &err);
  EXPECT_EQ(Narrow(c->name), "sea");
  EXPECT_EQ(Narrow(copy->name), "teal");
  EXPECT_EQ(copy->green, 0.5);
  EXPECT_EQ(copy->extra, 0.25);
  EXPECT_EQ(copy->extraCount, 4);
  EXPECT_EQ(kclb_ColorCopy(nullptr), nullptr);
  // A null name clears the name, unlike a null colour, which makes the call do nothing.
  kclb_ColorNameSet(copy, nullptr, &err);
  EXPECT_EQ(copy->name, nullptr);
  kclb_ColorDelete(c, &err);
  kclb_ColorDelete(copy, &err);
  // Memory running out is reported.
  {
    // With 0 the very first allocation inside the guard's block fails.
    sta_test::HeapFailGuard fail(0);
    EXPECT_EQ(kclb_ColorCreate(KTXT_T("x"), 0, 0, 0, &err), nullptr);
  }
  EXPECT_EQ(Describe(err), "kclb_ColorCreate 1 Cannot allocate memory");
  {
    sta_test::HeapFailGuard fail(0);
    EXPECT_EQ(kclb_ColorLibraryCreate(&err), nullptr);
  }
  EXPECT_EQ(Describe(err), "kclb_ColorLibraryCreate 1 Cannot allocate memory");
}

TEST(ColourLibrary, AddFindAndDeleteColours) {
  // The name b appears twice on purpose, so that finding and deleting by name have to choose
  // between two colours.
  LibraryPtr l = Library("t", {"a", "b", "c", "b"});
  EXPECT_EQ(l->count, 4);
  EXPECT_EQ(l->fileName, nullptr);
  ExpectLinked(l.get());
  Slot err;
  // The first of a name; names compare exactly.
  EXPECT_EQ(kclb_ColorLibraryFindColor(l.get(), KTXT_T("b"), &err), l->first->next);
  EXPECT_EQ(kclb_ColorLibraryFindColor(l.get(), KTXT_T("B"), &err), nullptr);
  EXPECT_EQ(kclb_ColorLibraryFindColor(l.get(), nullptr, &err), nullptr);
  EXPECT_EQ(kclb_ColorLibraryFindColor(nullptr, KTXT_T("a"), &err), nullptr);
  // Deleting the first "b", then the ends of the list.
  EXPECT_EQ(kclb_ColorLibraryDeleteColor(l.get(), KTXT_T("b"), &err), l.get());
  EXPECT_EQ(Names(l.get()), (std::vector<std::string>{"a", "c", "b"}));
  ExpectLinked(l.get());
  // Removing a moves the start of the list and removing b moves its end. That leaves c as both
  // first and last, with no neighbours.
  kclb_ColorLibraryDeleteColor(l.get(), KTXT_T("a"), &err);
  kclb_ColorLibraryDeleteColor(l.get(), KTXT_T("b"), &err);
  EXPECT_EQ(Names(l.get()), (std::vector<std::string>{"c"}));
  ExpectLinked(l.get());
  kclb_ColorLibraryDeleteColor(l.get(), KTXT_T("none"), &err);
  EXPECT_EQ(l->count, 1);
  // NULL arguments are ignored; Close frees nothing.
  kclb_ColorLibraryAddColor(l.get(), nullptr, &err);
  kclb_ColorLibraryAddColor(nullptr, nullptr, &err);
  EXPECT_EQ(l->count, 1);
  kclb_ColorLibraryClose(l.get(), &err);
  kclb_ColorLibraryRename(l.get(), KTXT_T("renamed"), &err);
  EXPECT_EQ(Narrow(l->name), "renamed");
  kclb_ColorLibraryDelete(nullptr, &err);
}

TEST(ColourLibrary, IndexCache) {
  LibraryPtr l = Library("t", {"c0", "c1", "c2", "c3"});
  struct Step {
    int32_t index;
    const char *name;  // nullptr: no colour
  };
  // Rising, repeated, falling and outside indexes; each result is
  // remembered (or the cache cleared) for the next.
  for (const Step &s : {Step{1, "c1"}, Step{1, "c1"}, Step{3, "c3"}, Step{0, "c0"}, Step{2, "c2"}, Step{4, nullptr},
                        Step{-1, nullptr}, Step{3, "c3"}, Step{-5, nullptr}}) {
    SCOPED_TRACE(s.index);
    Kclb_Color *c = kclb_ColorLibraryFindColorByIndex(l.get(), s.index, nullptr);
    EXPECT_EQ(c ? Narrow(c->name) : std::string("(none)"), s.name ? s.name : "(none)");
    // Checks the cache after each lookup and not just the result, because a wrong entry would only
    // show in a later lookup. A miss stores -1 and null, not the index asked for: with four
    // colours, index 4 leaves -1 behind.
    EXPECT_EQ(l->cachedColor, c);
    EXPECT_EQ(l->cachedIndex, c ? s.index : -1);
  }
  // Adding or deleting a colour clears the cache; a lookup then walks from
  // the start and finds the colour now at that index.
  kclb_ColorLibraryFindColorByIndex(l.get(), 2, nullptr);
  // The lookup just before left c2 cached at index 2. Without c1 the list is c0, c2, c3, so index
  // 2 now means c3, and a cache that was kept would still answer c2.
  kclb_ColorLibraryDeleteColor(l.get(), KTXT_T("c1"), nullptr);
  EXPECT_EQ(l->cachedIndex, -1);
  EXPECT_EQ(l->cachedColor, nullptr);
  EXPECT_EQ(Narrow(kclb_ColorLibraryFindColorByIndex(l.get(), 2, nullptr)->name), "c3");
  EXPECT_EQ(Narrow(kclb_ColorLibraryFindColorByIndex(l.get(), 1, nullptr)->name), "c2");
  kclb_ColorLibraryAddColor(l.get(), kclb_ColorCreate(KTXT_T("c4"), 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(l->cachedIndex, -1);
  EXPECT_EQ(Narrow(kclb_ColorLibraryFindColorByIndex(l.get(), 3, nullptr)->name), "c4");
  // The count is one past the last valid index, as indexes start at 0.
  EXPECT_EQ(kclb_ColorLibraryFindColorByIndex(l.get(), l->count, nullptr), nullptr);
  EXPECT_EQ(kclb_ColorLibraryFindColorByIndex(nullptr, 0, nullptr), nullptr);
}

TEST(ColourLibraryFile, WriteAndParseBack) {
  TempFolder folder;
  LibraryPtr l(kclb_ColorLibraryCreate(nullptr));
  kclb_ColorLibraryRename(l.get(), T("Tons de terre é").c_str(), nullptr);
  kclb_ColorLibraryAddColor(l.get(), kclb_ColorCreate(KTXT_T("azure"), 0, 0.5, 1, nullptr), nullptr);
  Kclb_Color *ochre = kclb_ColorCreate(T("ocre brûlée Ü¢").c_str(), 0.8, 0.47, 0.13, nullptr);
  // Creation has no argument for these two fields. A count above 1 makes the writer add two
  // integers to the line, here 0.6 * 255 = 153 and the count 3.
  ochre->extra = 0.6;
  ochre->extraCount = 3;
  kclb_ColorLibraryAddColor(l.get(), ochre, nullptr);
  // extraCount 1 or 0 keeps the three-integer line.
  Kclb_Color *plain = kclb_ColorCreate(KTXT_T("white"), 1, 1, 1, nullptr);
  // This value is lost on purpose: a line of three integers has no place for it, so reading the
  // file back gives 1.0 and a count of 1.
  plain->extra = 0.2;
  plain->extraCount = 0;
  kclb_ColorLibraryAddColor(l.get(), plain, nullptr);
  const std::string path = folder.path() + "/earth.clb";
  Slot err;
  kclb_ColorLibraryWrite(l.get(), T(path).c_str(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // 0.5 is written 127 (127.5 truncated), 0.47 * 255 = 119.85 as 119.
  EXPECT_EQ(folder.Read("earth.clb"),
            "title \"Tons de terre é\"\n\n\"azure\" 0 127 255\n\"ocre brûlée Ü¢\" 204 119 33 153 3\n"
            "\"white\" 255 255 255\n");

  LibraryPtr back(kclb_Parse(T(path).c_str(), &err));
  ASSERT_TRUE(back) << Chain(err);
  // Parsing stores the path it read from, whereas a library made by kclb_ColorLibraryCreate has no
  // file name.
  EXPECT_EQ(Narrow(back->fileName), path);
  EXPECT_EQ(Narrow(back->name), "Tons de terre é");
  EXPECT_EQ(Names(back.get()), (std::vector<std::string>{"azure", "ocre brûlée Ü¢", "white"}));
  ExpectLinked(back.get());
  const Kclb_Color *azure = back->first, *o = azure->next, *w = o->next;
  EXPECT_EQ(azure->red, 0.0);
  // The round trip is not exact: 0.5 was written as 127 and comes back as 127 / 255, about 0.498.
  EXPECT_EQ(azure->green, 127 / 255.0);
  EXPECT_EQ(azure->blue, 1.0);
  EXPECT_EQ(azure->extra, 1.0);
  EXPECT_EQ(azure->extraCount, 1);
  EXPECT_EQ(o->red, 204 / 255.0);
  EXPECT_EQ(o->extra, 153 / 255.0);
  EXPECT_EQ(o->extraCount, 3);
  EXPECT_EQ(w->extra, 1.0);
  EXPECT_EQ(w->extraCount, 1);
  // Written again, the file is the same.
  const std::string again = folder.path() + "/again.clb";
  kclb_ColorLibraryRename(back.get(), T("Tons de terre é").c_str(), nullptr);
  // The components now stand for whole steps of 1/255, so writing them again must give the same
  // integers. The loss from truncation happens once and does not grow with each save.
  kclb_ColorLibraryWrite(back.get(), T(again).c_str(), &err);
  ASSERT_FALSE(err) << Chain(err);
  EXPECT_EQ(folder.Read("again.clb"), folder.Read("earth.clb"));
}

TEST(ColourLibraryFile, ParsedTexts) {
  struct Colour {
    std::string name;
    double red, green, blue, extra;
    int extraCount;
  };
  struct Case {
    const char *label;
    std::string text;
    std::string title;  // "<path>" for the file's path
    std::vector<Colour> colours;
  };
  // The count is cut to 16 bits, so 65539 = 65536 + 3 gives 3, and 510 gives 2.0 because nothing
  // limits a component to 1. Line breaks carry no meaning: in the layout case the title and a
  // colour share a line, and b has its integers on the next one.
  const std::vector<Case> cases = {
      {"no title: named by its path", "\"a\" 1 2 3\n", "<path>", {{"a", 1 / 255.0, 2 / 255.0, 3 / 255.0, 1, 1}}},
      {"empty file", "", "<path>", {}},
      {"title only", "title \"T\"\n", "T", {}},
      {"keyword in capitals", "TITLE \"T\"\n\"a\" 0 0 0\n", "T", {{"a", 0, 0, 0, 1, 1}}},
      {"five integers, the count truncated to 16 bits",
       "\"x\" 10 20 30 40 65539\n",
       "<path>",
       {{"x", 10 / 255.0, 20 / 255.0, 30 / 255.0, 40 / 255.0, 3}}},
      {"components not clamped", "\"hot\" 510 0 0\n", "<path>", {{"hot", 2.0, 0, 0, 1, 1}}},
      {"comments and layout",
       "# colours\ntitle \"T\" \"a\" 1 1 1 /* mid */ \"b\"\n2 2 2\n",
       "T",
       {{"a", 1 / 255.0, 1 / 255.0, 1 / 255.0, 1, 1}, {"b", 2 / 255.0, 2 / 255.0, 2 / 255.0, 1, 1}}},
      {"escapes in a string", "\"tab\\there\" 0 0 0\n", "<path>", {{"tab\there", 0, 0, 0, 1, 1}}},
  };
  TempFolder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = folder.Write("case.clb", c.text);
    Slot err;
    LibraryPtr l(kclb_Parse(T(path).c_str(), &err));
    ASSERT_TRUE(l) << Chain(err);
    EXPECT_FALSE(err);
    EXPECT_EQ(Narrow(l->fileName), path);
    // The folder differs from run to run, so the table of cases holds a mark that is replaced by
    // the real path here.
    EXPECT_EQ(Narrow(l->name), c.title == "<path>" ? path : c.title);
    // Has to stop the test on a mismatch: the loop below follows next once per expected colour and
    // does not check for null.
    ASSERT_EQ(l->count, int32_t(c.colours.size()));
    ExpectLinked(l.get());
    const Kclb_Color *k = l->first;
    for (const Colour &want : c.colours) {
      EXPECT_EQ(Narrow(k->name), want.name);
      EXPECT_EQ(k->red, want.red);
      EXPECT_EQ(k->green, want.green);
      EXPECT_EQ(k->blue, want.blue);
      EXPECT_EQ(k->extra, want.extra);
      EXPECT_EQ(k->extraCount, want.extraCount);
      k = k->next;
    }
  }
}

TEST(ColourLibraryFile, SyntaxErrors) {
  struct Case {
    const char *label;
    std::string text;
    std::string near;  // the token the report names
    int line;
  };
  const std::vector<Case> cases = {
      {"four integers need a fifth", "\"a\" 1 2 3\n\"b\" 1 2 3 4\n\"c\" 1 2 3\n", "c", 3},
      {"a fraction", "\"a\" 1.5 2 3\n", "1.500000", 1},
      {"a bare word", "title \"t\"\n\nred 1 2 3\n", "red", 3},
      {"a negative component", "\"a\" 1 -2 3\n", "Unexpected End", 1},
      {"a second title", "title \"t\"\ntitle \"u\"\n", "title", 2},
      {"a title without a string", "title 3\n", "3", 1},
      {"a name without components", "\"a\"\n", "<Local Data Initialization>", 1},
  };
  TempFolder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = folder.Write("bad.clb", c.text);
    Slot err;
    EXPECT_EQ(kclb_Parse(T(path).c_str(), &err), nullptr);
    ASSERT_TRUE(err);
    // Errors come in two layers. The outer report just says that parsing failed; the line, file
    // and token are in its cause, which comes from klex_Parse.
    EXPECT_EQ(Describe(err), "kclb_Parse 2 Error returned from klex_Parse");
    const Kerr_ErrorReport *cause = err.get()->cause;
    ASSERT_TRUE(cause) << Chain(err);
    EXPECT_EQ(Narrow(cause->function), "klex_Parse");
    const std::string message = Narrow(cause->message);
    EXPECT_NE(message.find("on line " + std::to_string(c.line) + " in file \"" + path + "\""), std::string::npos)
        << message;
    EXPECT_NE(message.find("at or near \"" + c.near + "\""), std::string::npos) << message;
  }
  // A file that cannot be read is an error of its own.
  Slot err;
  EXPECT_EQ(kclb_Parse(T(folder.path() + "/missing.clb").c_str(), &err), nullptr);
  // Number 1 stands for a file that could not be read and number 2 for one that could not be
  // parsed, so a caller can tell them apart.
  EXPECT_EQ(Describe(err), "kclb_Parse 1 Cannot read " + folder.path() + "/missing.clb");
}

// Memory that runs out while colours are made ends the parse with that
// report and leaves nothing behind.
TEST(ColourLibraryFile, ParseOutOfMemory) {
  TempFolder folder;
  const std::string path = folder.Write("m.clb", "title \"t\"\n\"a\" 1 2 3\n\"b\" 4 5 6\n\"c\" 7 8 9\n");
  bool parsed = false;
  // Each round lets one more allocation succeed before the failure, so the fault moves through the
  // whole parse until a round gets by without meeting it. The limit of 400 keeps the loop finite
  // if no round succeeds, and the check after the loop then fails.
  for (int32_t after = 0; after < 400 && !parsed; ++after) {
    SCOPED_TRACE(after);
    Slot err;
    LibraryPtr l;
    {
      // The guard ends with this block, so the checks and the deletion of the library run with the
      // heap working again.
      sta_test::HeapFailGuard fail(after);
      l.reset(kclb_Parse(T(path).c_str(), &err));
    }
    parsed = l != nullptr;
    if (parsed) {
      EXPECT_FALSE(err);
      EXPECT_EQ(Names(l.get()), (std::vector<std::string>{"a", "b", "c"}));
    } else {
      // A null result without a report would leave the caller with no reason for the failure.
      ASSERT_TRUE(err);
    }
  }
  EXPECT_TRUE(parsed);
}

TEST(ColourLibraryFile, OpenAlongTheEtcSearchList) {
  TempFolder first, second;
  second.Write("shades.clb", "title \"Shades\"\n\"grey\" 128 128 128\n");
  // The record lacks its third component, so this file is found but cannot be parsed.
  first.Write("broken.clb", "\"a\" 1 2\n");
  // The folders are separated by semicolons. The first one has no shades.clb, so the search must
  // go on to the second.
  basalt_test::EnvGuard etc(EtcVariable(), first.path() + ";" + second.path());
  Slot err;
  LibraryPtr l(kclb_ColorLibraryOpen(KTXT_T("shades.clb"), &err));
  ASSERT_TRUE(l) << Chain(err);
  EXPECT_EQ(Narrow(l->name), "Shades");
  EXPECT_EQ(Narrow(l->fileName), second.path() + "/shades.clb");
  EXPECT_EQ(Names(l.get()), (std::vector<std::string>{"grey"}));
  // A file on no folder of the list, and one that does not parse.
  EXPECT_EQ(kclb_ColorLibraryOpen(KTXT_T("none.clb"), &err), nullptr);
  // A name found nowhere is reported as given, with number 2. A file that was found but not parsed
  // gets number 3 and its full path, with the parser's report as the cause.
  EXPECT_EQ(Describe(err), "kclb_ColorLibraryOpen 2 Cannot find colour library none.clb");
  EXPECT_EQ(kclb_ColorLibraryOpen(KTXT_T("broken.clb"), &err), nullptr);
  EXPECT_EQ(Describe(err), "kclb_ColorLibraryOpen 3 Error parsing colour library " + first.path() + "/broken.clb");
  ASSERT_TRUE(err.get()->cause);
  EXPECT_EQ(Describe(err.get()->cause), "kclb_Parse 2 Error returned from klex_Parse");
}

// Without the variable the list is ".;./etc", relative to the current
// folder (restored afterwards).
TEST(ColourLibraryFile, OpenAlongTheDefaultList) {
  TempFolder folder;
  folder.Write("etc/dflt.clb", "title \"Default\"\n");
  folder.Write("here.clb", "title \"Here\"\n");
  // A null value leaves the variable unset for this test, which brings the default list into use.
  basalt_test::EnvGuard etc(EtcVariable(), nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  Slot err;
  LibraryPtr inEtc(kclb_ColorLibraryOpen(KTXT_T("dflt.clb"), &err));
  // The error is turned into text at once, since the next call uses the same slot and the checks
  // come later.
  const std::string etcError = Chain(err);
  LibraryPtr here(kclb_ColorLibraryOpen(KTXT_T("here.clb"), &err));
  const std::string hereError = Chain(err);
  // The current folder belongs to the whole process. It is set back before the first ASSERT,
  // because a failed ASSERT returns at once and would leave later tests in the temporary folder.
  std::filesystem::current_path(before);
  ASSERT_TRUE(inEtc) << etcError;
  EXPECT_EQ(Narrow(inEtc->name), "Default");
  ASSERT_TRUE(here) << hereError;
  EXPECT_EQ(Narrow(here->name), "Here");
}

// The file layer's calls made to fail on purpose.
class FailingCalls {
 public:
  enum Kind { kWrite, kSync };
  // Saves the table of calls in use, changes a copy and installs that, so the calls not named here
  // still do their real work. The replacements fail in the POSIX way, returning -1 with errno set:
  // no space left for a write, an input/output error for a sync.
  explicit FailingCalls(Kind kind) {
    kfio_SystemCallsGet(&m_saved);
    Kfio_SystemCalls calls = m_saved;
    if (kind == kWrite)
      calls.pwrite = [](int, const void *, size_t, int64_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      };
    else
      calls.fsync = [](int) {
        errno = EIO;
        return -1;
      };
    // Any pause the file layer makes between attempts then costs the test no time.
    calls.sleepMilliseconds = [](int) {};
    kfio_SystemCallsSet(&calls);
  }
  // Puts back the table found at construction. Guards that overlap must therefore end in the
  // reverse order of their creation, or an older table would be restored over a newer one.
  ~FailingCalls() { kfio_SystemCallsSet(&m_saved); }
  // A copy would restore the saved calls a second time, possibly after another guard had installed
  // its own.
  FailingCalls(const FailingCalls &) = delete;
  FailingCalls &operator=(const FailingCalls &) = delete;

 private:
  Kfio_SystemCalls m_saved;
};

// The order of a directory_iterator is unspecified, so the result should be compared directly only
// when at most one entry is expected, as the tests here do.
std::vector<std::string> Entries(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

TEST(ColourLibraryFile, FailedWriteKeepsTheOldFile) {
  const std::string old = "title \"old\"\n\n\"kept\" 1 2 3\n";
  // The two faults strike at different stages: one while the bytes are written, the other when
  // they are flushed to the disk. The old file has to survive both.
  for (FailingCalls::Kind kind : {FailingCalls::kWrite, FailingCalls::kSync}) {
    SCOPED_TRACE(kind == FailingCalls::kWrite ? "write fails" : "sync fails");
    TempFolder folder;
    const std::string path = folder.Write("lib.clb", old);
    LibraryPtr l = Library("new", {"n1", "n2"});
    Slot err;
    {
      // Ends with the block, so the second write further down uses the real calls.
      FailingCalls failing(kind);
      kclb_ColorLibraryWrite(l.get(), T(path).c_str(), &err);
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(Describe(err), "kclb_ColorLibraryWrite 4 Error writing " + path);
    // The report of the write names the file; its cause carries the failure from the layer below.
    EXPECT_TRUE(err.get()->cause);
    EXPECT_EQ(folder.Read("lib.clb"), old);
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"lib.clb"});  // no temporary left
    // Without the fault the same write replaces the file.
    kclb_ColorLibraryWrite(l.get(), T(path).c_str(), &err);
    EXPECT_FALSE(err) << Chain(err);
    // The second colour of the helper is 0.1, and 0.1 * 255 = 25.5 is truncated to 25.
    EXPECT_EQ(folder.Read("lib.clb"), "title \"new\"\n\n\"n1\" 0 0 0\n\"n2\" 25 25 25\n");
  }
}

TEST(ColourLibraryFile, RefusedWritesLeaveTheFile) {
  struct Case {
    const char *label;
    std::string title, name;
    double red;
    std::string report;
  };
  // These names would not survive a round trip. Strings stand between double quotes in the file,
  // so a quote would end one early, and a backslash starts an escape when read, as the \t in the
  // parse test does. A negative component is refused because the parser rejects a minus sign. Each
  // expected report starts with its number, 2 for a name or title and 5 for a component.
  const std::vector<Case> cases = {
      {"double quote in a name", "t", "say \"hi\"", 0, "2 Name say \"hi\" cannot be written to a colour library"},
      {"line break in a name", "t", "two\nlines", 0, "2 Name two\nlines cannot be written to a colour library"},
      {"backslash in a name", "t", "a\\b", 0, "2 Name a\\b cannot be written to a colour library"},
      {"line break in the title", "t\r", "ok", 0, "2 Name t\r cannot be written to a colour library"},
      {"negative component", "t", "dark", -0.5, "5 Colour dark has a component that a file cannot hold"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const std::string path = folder.Write("lib.clb", "old");
    LibraryPtr l(kclb_ColorLibraryCreate(nullptr));
    kclb_ColorLibraryRename(l.get(), T(c.title).c_str(), nullptr);
    kclb_ColorLibraryAddColor(l.get(), kclb_ColorCreate(T(c.name).c_str(), c.red, 0, 0, nullptr), nullptr);
    Slot err;
    kclb_ColorLibraryWrite(l.get(), T(path).c_str(), &err);
    EXPECT_EQ(Describe(err), "kclb_ColorLibraryWrite " + c.report);
    // The refusal has to come before the target is touched, and the folder listing shows that no
    // temporary file was left either.
    EXPECT_EQ(folder.Read("lib.clb"), "old");
    EXPECT_EQ(Entries(folder.path()), std::vector<std::string>{"lib.clb"});
  }
  // Missing arguments, and a folder that does not exist.
  LibraryPtr l = Library("t", {"a"});
  Slot err;
  kclb_ColorLibraryWrite(nullptr, KTXT_T("x.clb"), &err);
  EXPECT_EQ(Describe(err), "kclb_ColorLibraryWrite 1 Bad argument");
  kclb_ColorLibraryWrite(l.get(), nullptr, &err);
  EXPECT_EQ(Describe(err), "kclb_ColorLibraryWrite 1 Bad argument");
  TempFolder folder;
  // Missing folders are not created. Only the presence of an error is checked here, not its
  // wording.
  kclb_ColorLibraryWrite(l.get(), T(folder.path() + "/no/such/lib.clb").c_str(), &err);
  EXPECT_TRUE(err);
}

}  // namespace
