// Search lists and lookups along them, localised lists, file-name
// verification and data-set detection.
#include "fio_test_support.h"
#include "kfio_fs.h"
#include "kloc.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

using basalt_test::Narrow;
using fio_test::Report;
using fio_test::T;

// Covers building, editing and searching lists of directories, resolving file names whose old
// location is gone, and recognising data sets stored as directories. Take and Names copy a library
// result into standard types and free it, while Paths only reads the list it is given. The Lookup
// tests search real directories A and B made for each test. The Verify tests steer the Locate
// callback through globals, and clear the verifier's own state around each test because it lasts
// from one call to the next.
std::string Take(Ktxt_TChar *s) {
  std::string out = s ? Narrow(s) : std::string("(null)");
  kmsc_HeapFree(s);
  return out;
}

// Follows the next pointers without taking ownership, so the list stays usable; a null list gives
// an empty vector.
std::vector<std::string> Paths(const _kfio_SearchList *list) {
  std::vector<std::string> out;
  for (; list; list = list->next) out.push_back(Narrow(list->path));
  return out;
}

// Deletes the list after copying its strings, so the caller must not use it again. A null list
// gives an empty vector.
std::vector<std::string> Names(_kstr_StringList *list) {
  std::vector<std::string> out;
  for (int32_t i = 0; list && i < list->count; ++i) out.push_back(Narrow(list->strings[i]));
  kstr_StringListDelete(list, nullptr);
  return out;
}

using SearchList = LegacyHelperTemplate<_kfio_SearchList>;

// The process locale is taken once, when it is first used, from Qt's
// system locale, which reads LC_ALL. It is made here, before any test runs,
// with LC_ALL set to a French locale; the variable is put back at once.
const std::string kProcessLocale = [] {
  const char *old = std::getenv("LC_ALL");
  // Copied now because setenv may invalidate the pointer from getenv. Afterwards old serves only
  // to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  std::string name = Narrow(OstraLocalization::KLocale::Instance().Name());
  if (old) ::setenv("LC_ALL", saved.c_str(), 1);
  else ::unsetenv("LC_ALL");
  return name;
}();

TEST(KfioSearchList, BuildsFromStringsAndVariables) {
  ::setenv("KFIO_SL_PAIR", "X;Y", 1);
  ::unsetenv("KFIO_SL_UNSET");
  // Empty entries vanish, a variable's value is itself split at semicolons, and an unset variable
  // adds nothing. Backslashes turn into slashes with a trailing one kept, quotes are removed, and
  // a leading space stays part of the path.
  const std::pair<const char *, std::vector<std::string>> cases[] = {
      {"A;;B;", {"A", "B"}},
      {";", {}},
      {"", {}},
      {"$KFIO_SL_PAIR", {"X", "Y"}},
      {"$KFIO_SL_UNSET;C", {"C"}},
      {"C:\\data\\", {"C:/data/"}},
      {"\"D:/quoted\"", {"D:/quoted"}},
      {" A", {" A"}},
  };
  for (const auto &[text, expected] : cases) {
    SCOPED_TRACE(text);
    Report err;
    SearchList list = kfio_CreateSLFromString(nullptr, T(text).c_str(), &err);
    EXPECT_EQ(Paths(list), expected);
    EXPECT_EQ(kfio_SLGetCount(list), static_cast<int>(expected.size()));
    EXPECT_FALSE(err);
  }
  Report err;
  SearchList list = kfio_CreateSLFromString(nullptr, T("A").c_str(), &err);
  // A null text adds nothing and hands back the very same list.
  EXPECT_EQ(kfio_CreateSLFromString(list, nullptr, &err), list.GetData());
  // Release gives up the list so that the function can extend it and the holder can take the
  // returned head. KFIO_SL_PAIR is set, so the default Z is ignored here; the next call finds its
  // variable unset and appends Z.
  list = kfio_CreateSLFromEnv(list.Release(), T("KFIO_SL_PAIR").c_str(), T("Z").c_str(), &err);
  list = kfio_CreateSLFromEnv(list.Release(), T("KFIO_SL_UNSET").c_str(), T("Z").c_str(), &err);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"A", "X", "Y", "Z"}));
  ::unsetenv("KFIO_SL_PAIR");
}

TEST(KfioSearchList, EditsCopiesRemovesAndReplaces) {
  Report err;
  SearchList list = kfio_CreateSLFromString(nullptr, T("C:/data;C:/data/;/x/data").c_str(), &err);
  // The comparison ignores letter case but not a trailing separator: C:/data goes and C:/data/
  // stays.
  list = kfio_SLRemovePath(list.Release(), T("c:/DATA").c_str(), &err);
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"C:/data/", "/x/data"}));
  // Replacement returns a new list with its own paths; the source list is checked again below to
  // show it was not edited.
  SearchList replaced = kfio_SearchListReplaceString(list, T("data").c_str(), T("etc").c_str(), &err);
  EXPECT_EQ(Paths(replaced), (std::vector<std::string>{"C:/etc/", "/x/etc"}));
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"C:/data/", "/x/data"}));
  SearchList copy = kfio_CreateSLFromSL(nullptr, list, &err);
  // Unlike replacement, this edits the given list in place. It joins with a backslash even where
  // the path already ends in a slash.
  kfio_AppendDirectoryToSL(copy, T("sub").c_str(), &err);
  EXPECT_EQ(Paths(copy), (std::vector<std::string>{"C:/data/\\sub", "/x/data\\sub"}));
  EXPECT_FALSE(err);
}

class Lookup : public fio_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // A comes before A/fr-FR because mkdir creates one level only. B is left without a locale
    // folder, which the localised test relies on.
    for (const char *d : {"A", "B", "A/fr-FR"}) ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0);
  }
  std::string ListText() const { return Path("A") + ";" + Path("B"); }
};

TEST_F(Lookup, WhichTakesTheFirstDirectoryHoldingTheName) {
  ASSERT_EQ(::mkdir(Path("A/x").c_str(), 0755), 0);
  WriteRaw(Path("B/x"), "file");
  WriteRaw(Path("B/only"), "file");
  Report err;
  SearchList list = kfio_CreateSLFromString(nullptr, T(ListText()).c_str(), &err);
  EXPECT_EQ(Take(kfio_Which(list, T("x").c_str(), &err)), Path("A/x"));  // a directory counts
  EXPECT_EQ(Take(kfio_Which(list, T("only").c_str(), &err)), Path("B/only"));
  EXPECT_EQ(Take(kfio_Which(list, T("none").c_str(), &err)), "(null)");
  // A rooted name that exists is returned as it is, although it is not a name below A or B.
  EXPECT_EQ(Take(kfio_Which(list, T(Path("B/only")).c_str(), &err)), Path("B/only"));
  EXPECT_EQ(Take(kfio_Which(list, T(Path("A/x")).c_str(), &err)), "(null)");  // rooted directory
  // The leading ./ does not tie the name to the current directory: it is looked up along the list.
  // With a null list, as in the next line, a rooted name still resolves.
  EXPECT_EQ(Take(kfio_WhichRelative(list, T("./only").c_str(), &err)), Path("B/only"));
  EXPECT_EQ(Take(kfio_WhichRelative(nullptr, T(Path("B/only")).c_str(), &err)), Path("B/only"));
  EXPECT_FALSE(err);

  Ktxt_TChar *found = nullptr;
  // On success found receives a heap string that the caller must free, which Take does below.
  _kfio_FdRec *fd = kfio_SearchListOpen(list, T("only").c_str(), T("r").c_str(), &found, &err);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(Take(found), Path("B/only"));
  kfio_Close(fd, nullptr);
  // A name that is nowhere on the list gives null without an error report, and the output for the
  // found path may be null.
  EXPECT_EQ(kfio_SearchListOpen(list, T("none").c_str(), T("r").c_str(), nullptr, &err), nullptr);
  EXPECT_FALSE(err);
}

TEST_F(Lookup, WhichExecutableTriesTheProgramSuffixesInOrder) {
  WriteRaw(Path("A/tool"), "");
  WriteRaw(Path("B/tool.exe"), "");
  WriteRaw(Path("B/script.sh"), "");
  Report err;
  SearchList list = kfio_CreateSLFromString(nullptr, T(ListText()).c_str(), &err);
  // A/tool comes first on the list but has no program suffix, so it is passed over for B/tool.exe.
  EXPECT_EQ(Take(kfio_WhichExecutable(list, T("tool").c_str(), &err)), Path("B/tool.exe"));
  EXPECT_EQ(Take(kfio_WhichExecutable(list, T("script").c_str(), &err)), Path("B/script.sh"));
  EXPECT_FALSE(err);
  // A null list is an error here, whereas kfio_WhichRelative accepts one.
  EXPECT_EQ(Take(kfio_WhichExecutable(nullptr, T("tool").c_str(), &err)), "(null)");
  EXPECT_EQ(err.Lines().at(0), "kfio_WhichExecutable/1: Invalid input parameters.");
}

TEST_F(Lookup, IdentifyFilesShadowsLaterDirectories) {
  WriteRaw(Path("A/x.dat"), "a");
  WriteRaw(Path("B/x.dat"), "b");
  WriteRaw(Path("B/X.dat"), "b");
  WriteRaw(Path("B/y.txt"), "b");
  // A/x.dat hides the file of the same name in B. X.dat differs in letter case, so it counts as
  // another name and is kept.
  EXPECT_EQ(Names(kfio_SearchListGenerateAndIdentifyFiles(T(ListText()).c_str(), T("*.dat").c_str())),
            (std::vector<std::string>{Path("A/x.dat"), Path("B/X.dat")}));
  // The pattern * also matches the . and .. entries, and upper-case names sort before lower-case
  // ones.
  const auto all = Names(kfio_FindFilesInPath(T(Path("B")).c_str(), T("*").c_str()));
  EXPECT_EQ(all,
            (std::vector<std::string>{Path("B/."), Path("B/.."), Path("B/X.dat"), Path("B/x.dat"), Path("B/y.txt")}));
  EXPECT_TRUE(Names(kfio_FindFilesInPath(T(Path("missing")).c_str(), T("*").c_str())).empty());
}

TEST_F(Lookup, LocalizedListsPutTheLocaleFolderFirst) {
  // The folder is named after the process locale, with '-' for '_'.
  ASSERT_EQ(kProcessLocale, "fr-FR");
  WriteRaw(Path("A/fr-FR/cat.qm"), "localised");
  WriteRaw(Path("A/cat.qm"), "plain");
  WriteRaw(Path("B/other.qm"), "plain");
  SearchList holder;
  kfio_CreateLocalizedSLFromString(nullptr, T(ListText()).c_str(), holder);
  // The locale folders of both directories come before the plain ones, and B/fr-FR is listed
  // although it does not exist.
  EXPECT_EQ(Paths(holder), (std::vector<std::string>{Path("A/fr-FR"), Path("B/fr-FR"), Path("A"), Path("B")}));
  KstrStringList names;
  kfio_SearchListLocalizedGenerateAndIdentifyFiles(T(ListText()).c_str(), T("*.qm").c_str(), names);
  // The localised cat.qm hides the plain one in A, so two names remain out of three files.
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(Narrow(names[0]), Path("A/fr-FR/cat.qm"));
  EXPECT_EQ(Narrow(names[1]), Path("B/other.qm"));
}

// ---- Verification ----

int g_locates = 0;
// Number of directories in the list that the latest counted Locate call received.
int g_listLength = 0;
// Path that Locate hands back; while it is empty Locate returns null, meaning no replacement.
std::string g_answer;
// Plays the part of the user choosing a replacement. The answer is a heap duplicate, since the
// result of a verification is freed by its receiver. A null name only announces a reset and is not
// counted, so g_locates holds the number of real questions.
Ktxt_TChar *Locate(const _kfio_SearchList *list, const Ktxt_TChar *name, void *, Kerr_ErrorReport **) {
  if (!name) return nullptr;  // reset
  ++g_locates;
  g_listLength = kfio_SLGetCount(list);
  return g_answer.empty() ? nullptr : kstr_Duplicate(T(g_answer).c_str());
}
// Refuses every real name; a call with a null name gets 1.
int RejectAll(const Ktxt_TChar *name, const Ktxt_TChar *, Kerr_ErrorReport **) { return name ? 0 : 1; }

class Verify : public fio_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Remembered answers, the base name and the default paths outlive a call. Without these three
    // resets an earlier test could settle a name that this one expects to be asked about.
    kfio_FileNameVerify(nullptr, nullptr, nullptr, nullptr, nullptr);
    kfio_FileNameVerifySetBaseFileName(nullptr, nullptr);
    kfio_FileNameVerifyAddDefaultPath(nullptr, nullptr);
    g_locates = 0;
    g_answer.clear();
  }
  void TearDown() override {
    kfio_FileNameVerify(nullptr, nullptr, nullptr, nullptr, nullptr);
    kfio_FileNameVerifySetBaseFileName(nullptr, nullptr);
    ScratchDir::TearDown();
  }
  // Passes Locate each time, so g_locates shows whether a name was settled without a question. A
  // null result reads as (null).
  std::string Verified(const std::string &name, Kerr_ErrorReport **err, Kfio_VerifyFunction verify = nullptr) {
    return Take(kfio_FileNameVerify(T(name).c_str(), verify, &Locate, nullptr, err));
  }
};

TEST_F(Verify, FoundDirectoriesServeLaterNames) {
  ASSERT_EQ(::mkdir(Path("data").c_str(), 0755), 0);
  WriteRaw(Path("data/a.img"), "");
  WriteRaw(Path("data/b.img"), "");
  Report err;
  EXPECT_EQ(Verified(Path("data/a.img"), &err), Path("data/a.img"));
  // The first call added the data directory to the search, so b.img is found there despite its old
  // path. The layer suffix is left out of the lookup and put back on the result.
  EXPECT_EQ(Verified("/old/place/b.img(:Layer_1)", &err), Path("data/b.img") + "(:Layer_1)");
  EXPECT_EQ(g_locates, 0);
  EXPECT_FALSE(err) << err.Text();
}

TEST_F(Verify, AnswersAreRememberedUntilReset) {
  WriteRaw(Path("c.img"), "");
  g_answer = Path("c.img");
  Report err;
  EXPECT_EQ(Verified("/gone/one/c.img", &err), Path("c.img"));
  // Only the old directory differs from the name before, and no second question is asked.
  EXPECT_EQ(Verified("/gone/two/c.img", &err), Path("c.img"));
  EXPECT_EQ(g_locates, 1);
  // A null name drops the remembered answers. With c.img deleted as well, the next lookup has to
  // ask again.
  kfio_FileNameVerify(nullptr, nullptr, &Locate, nullptr, &err);
  ::unlink(Path("c.img").c_str());  // not findable along the list any more
  WriteRaw(Path("c2.img"), "");
  g_answer = Path("c2.img");
  EXPECT_EQ(Verified("/gone/three/c.img", &err), Path("c2.img"));
  EXPECT_EQ(g_locates, 2);

  // A skip is handed back and not remembered.
  g_answer = "FILE_SKIPPED_AT_USER_REQUEST";
  EXPECT_EQ(Verified("/gone/d.img", &err), "FILE_SKIPPED_AT_USER_REQUEST");
  EXPECT_EQ(Verified("/gone/d.img", &err), "FILE_SKIPPED_AT_USER_REQUEST");
  // Two questions came before, and each of the two skipped requests asked once more.
  EXPECT_EQ(g_locates, 4);

  g_answer.clear();
  // With no answer from Locate the result is null, and the report carries severity 1.
  EXPECT_EQ(Verified("/gone/e.img", &err), "(null)");
  EXPECT_EQ(err.Lines().at(0), "kfio_FileNameVerify/4: No replacement specified for /gone/e.img");
  EXPECT_EQ(err.head->severity, 1);
}

TEST_F(Verify, RejectedCandidatesGoToTheLocateFunction) {
  WriteRaw(Path("r.img"), "");
  Report err;
  EXPECT_EQ(Verified(Path("r.img"), &err), Path("r.img"));  // its directory is now searched
  g_answer = Path("r.img");
  // RejectAll turns down the r.img found in the searched directory, which leads to the question.
  // The answer is then returned although RejectAll would refuse that name too.
  EXPECT_EQ(Verified("/gone/r.img", &err, &RejectAll), Path("r.img"));
  EXPECT_EQ(g_locates, 1);
}

TEST_F(Verify, BaseRelativeNamesAreFoundBesideTheBaseFile) {
  for (const char *d : {"work", "work/proj", "work/proj/images"}) ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0);
  WriteRaw(Path("work/proj/images/a.img"), "");
  WriteRaw(Path("work/proj/b.img"), "");
  Report err;
  kfio_FileNameVerifySetBaseFileName(T(Path("work/proj/p.prj")).c_str(), &err);
  // The old path shares the folder proj with the base file, so images/a.img is found below
  // work/proj. The next name has no matching other folder there and is found directly beside the
  // base file.
  EXPECT_EQ(Verified("/old/proj/images/a.img", &err), Path("work/proj/images/a.img"));
  EXPECT_EQ(Verified("/old/proj/other/b.img", &err), Path("work/proj/b.img"));
  EXPECT_EQ(g_locates, 0);
  kfio_FileNameVerifySetBaseFileName(T("/" + std::string(300, 'b') + "/p.prj").c_str(), &err);
  EXPECT_TRUE(err) << "a base name longer than the buffer is refused";
}

TEST_F(Verify, TheSearchListHoldsEachDirectoryOnce) {
  ASSERT_EQ(::mkdir(Path("d1").c_str(), 0755), 0);
  Report err;
  // d2 is never created, yet it counts as a list entry.
  kfio_FileNameVerifyAddDefaultPath(T(Path("d1") + ";" + Path("d2")).c_str(), &err);
  std::vector<int> lengths;
  for (int i = 0; i < 5; ++i) {
    // A new name each round keeps remembered answers out of play, and the empty g_answer makes
    // each one fail. The list must still not grow from call to call.
    Verified("/gone/n" + std::to_string(i) + ".img", &err);
    lengths.push_back(g_listLength);
  }
  EXPECT_EQ(lengths, std::vector<int>(5, 3));  // d1, d2 and "." last
  EXPECT_EQ(Verified("/" + std::string(300, 'n') + ".img", &err), "(null)");
  EXPECT_TRUE(err) << "a name longer than the limit is refused";
  // TearDown does not clear the default paths, so the test removes its own.
  kfio_FileNameVerifyAddDefaultPath(nullptr, &err);
}

TEST_F(Verify, CorrectReplacesTheStringInPlace) {
  WriteRaw(Path("k.img"), "");
  g_answer = Path("k.img");
  Ktxt_TChar *name = kstr_Duplicate(T("/gone/k.img").c_str());
  Report err;
  // Returns 1 when the string was replaced and 0, as in the second call, when the name was already
  // right. The pointer may change, but the string remains the caller's to free.
  EXPECT_EQ(kfio_FileNameCorrect(&name, nullptr, &Locate, nullptr, &err), 1);
  EXPECT_EQ(Narrow(name), Path("k.img"));
  EXPECT_EQ(kfio_FileNameCorrect(&name, nullptr, &Locate, nullptr, &err), 0);
  kmsc_HeapFree(name);
}

TEST_F(Verify, DetectsDirectoryDataSets) {
  // Parents precede their children. Making hdr.adf a directory, and info below bad a plain file,
  // shows that the kind of entry matters as well as its name.
  for (const char *d : {"ws", "ws/info", "grid", "grid/hdr.adf", "cov", "bad"})
    ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0);
  WriteRaw(Path("cov/tic"), "");
  WriteRaw(Path("bad/info"), "");
  WriteRaw(Path("grid/stk.adf"), "");
  Report err;
  EXPECT_EQ(kfio_FileIsArcWorkSpace(TPath("ws").c_str(), &err), 1);
  EXPECT_EQ(kfio_FileIsArcWorkSpace(T(Path("ws") + "/").c_str(), &err), 1);
  EXPECT_EQ(kfio_FileIsArcWorkSpace(TPath("bad").c_str(), &err), 0);  // info is a file
  EXPECT_EQ(kfio_FileIsArcGrid(TPath("grid").c_str(), &err), 0);      // hdr.adf is a directory
  EXPECT_EQ(kfio_FileIsGridStack7x(TPath("grid").c_str(), &err), 1);
  EXPECT_EQ(kfio_FileIsArcCover(TPath("cov").c_str(), &err), 1);
  // cov holds nothing but the file tic, which makes it a cover but neither of the other two kinds.
  EXPECT_EQ(kfio_FileIsVpfCoverage(TPath("cov").c_str(), &err), 0);
  EXPECT_EQ(kfio_FileIsInfoDataBase(TPath("cov").c_str(), &err), 0);
  // An overlong path simply gives 0; the check at the end confirms that nothing was reported for
  // it.
  EXPECT_EQ(kfio_FileIsArcCover(T("/" + std::string(300, 'x')).c_str(), &err), 0);
  EXPECT_EQ(Take(kfio_CDFileExists(TPath("cov").c_str(), &err)), Path("cov"));
  EXPECT_EQ(Take(kfio_CDFileExists(TPath("none").c_str(), &err)), "(null)");
  EXPECT_EQ(Names(kfio_CDFileNamesCreate(T("n").c_str(), &err)), std::vector<std::string>{"n"});
  EXPECT_FALSE(err);
}

}  // namespace
