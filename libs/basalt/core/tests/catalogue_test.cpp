// The process locale, translation catalogues, the shared list and the cache.
#include "KerrException.h"
#include "context_support.h"
#include "kloc.h"

#include <QLocale>

#include <cstdlib>

using context_test::T;
using context_test::TempTree;
using context_test::TString;
using namespace OstraLocalization;

namespace {

// The locale is taken when the process locale is first used, so the Qt
// default is set before any test runs.
const bool kDefaultLocaleSet = [] {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The value carries nothing; it lets a namespace-scope constant run the call above during static
  // initialisation, ahead of main.
  return true;
}();

std::filesystem::path Catalogue(const char *name) {
  // Without CONTEXT_TEST_DATA the catalogues are looked for in the current folder. The name is a
  // bare stem: "viewer_neutral" becomes "viewer_neutral.qm".
  const char *dir = std::getenv("CONTEXT_TEST_DATA");
  return std::filesystem::path(dir ? dir : ".") / (std::string(name) + ".qm");
}

// The text comes first and its context second. Narrowing the result lets one expected literal
// serve both text builds.
std::string Translated(const KTranslator &t) { return ktxt::narrow(t.Translate("Open", "Viewer")); }

TEST(KLocale, NameJoinsLanguageAndRegionWithDash) {
  ASSERT_TRUE(kDefaultLocaleSet);
  // QLocale itself would spell this name "en_US". The dash matters because the localised catalogue
  // folders below are named "en-US".
  EXPECT_EQ(basalt_test::Narrow(KLocale::Instance().Name()), "en-US");
}

TEST(KTranslator, LocalisedFoldersComeBeforeNeutralOnes) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> files;  // catalogue -> place
    const char *expected;                                      // translation, "" for none
    const char *expectedPath;                                  // relative, nullptr for none
  };
  // The first case shows that the search is not folder by folder: A is listed first and has a
  // match, yet B/en-US wins, so localised subfolders are tried along the whole path before a
  // neutral file counts. "neutral_in_order" copies B's file first to show that path order decides,
  // not creation order. "not_found" puts its file in C, which is not on the path.
  const Case cases[] = {
      {"localised_in_second_beats_neutral_in_first",
       {{"viewer_neutral", "A/viewer.qm"}, {"viewer_local_b", "B/en-US/viewer.qm"}},
       "Open (localised B)",
       "B/en-US/viewer.qm"},
      {"first_localised_wins",
       {{"viewer_local_a", "A/en-US/viewer.qm"}, {"viewer_local_b", "B/en-US/viewer.qm"}},
       "Open (localised A)",
       "A/en-US/viewer.qm"},
      {"neutral_in_order",
       {{"viewer_local_b", "B/viewer.qm"}, {"viewer_neutral", "A/viewer.qm"}},
       "Open (neutral)",
       "A/viewer.qm"},
      {"not_found", {{"viewer_neutral", "C/viewer.qm"}}, "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps a catalogue of an earlier case from being found.
    TempTree tree;
    for (const auto &[from, to] : c.files) tree.Copy(Catalogue(from), to);
    const TString path = T(tree.Path("A").string() + ";" + tree.Path("B").string());
    KTranslator translator(path.c_str(), KTXT_T("viewer"));
    EXPECT_EQ(Translated(translator), c.expected);
    if (c.expectedPath) {
      EXPECT_EQ(basalt_test::Narrow(translator.GetTranslationModulePath()), tree.Path(c.expectedPath).string());
    } else {
      // A failed search is no exception here: the object exists, has a null path and answers with
      // empty text, even for a null context.
      EXPECT_EQ(translator.GetTranslationModulePath(), nullptr);
      EXPECT_TRUE(translator.Translate("anything", nullptr).empty());
    }
  }
}

TEST(KTranslator, UntranslatedTextsAreEmpty) {
  TempTree tree;
  tree.Copy(Catalogue("viewer_neutral"), "A/viewer.qm");
  const TString path = T(tree.Path("A").string());
  KTranslator translator(path.c_str(), KTXT_T("viewer.qm"));
  EXPECT_EQ(Translated(translator), "Open (neutral)");
  // A miss gives an empty string, not the source text, so a caller that wants a fallback has to
  // supply it. The next two lines miss by context and by empty text.
  EXPECT_TRUE(translator.Translate("Close", "Viewer").empty());
  EXPECT_TRUE(translator.Translate("Open", "Other").empty());
  EXPECT_TRUE(translator.Translate("", "Viewer").empty());
  KTranslator copy(translator);  // NOLINT(performance-unnecessary-copy-initialization): shares the catalogue
  // This compares pointers, not characters, so the copy has to hand out the very same path
  // storage.
  EXPECT_EQ(copy.GetTranslationModulePath(), translator.GetTranslationModulePath());
}

TEST(KTranslatorList, NameWithAndWithoutExtensionShareOneEntry) {
  TempTree tree;
  tree.Copy(Catalogue("viewer_neutral"), "A/viewer.qm");
  const TString path = T(tree.Path("A").string());
  KTranslatorList &list = KTranslatorList::Instance();
  // The list is one per process, so entries left by other tests would spoil the counts below.
  list.Clear();
  KTranslatorPtr first = list.Open(path.c_str(), KTXT_T("viewer"));
  // The folder given here holds no such catalogue, so success proves that the entry was found by
  // name, with ".qm" disregarded, before any search.
  KTranslatorPtr second = list.Open(KTXT_T("/elsewhere"), KTXT_T("viewer.qm"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.Open(nullptr, KTXT_T("viewer")), nullptr);
  EXPECT_EQ(list.Open(path.c_str(), nullptr), nullptr);

  // Removal by path ignores case; an unknown path removes nothing.
  list.Remove(KTXT_T("/no/such/viewer.qm"));
  EXPECT_EQ(list.GetCount(), 1u);
  TString upper(first->GetTranslationModulePath());
  for (auto &c : upper) c = static_cast<Ktxt_TChar>(ktxt_Text_toupper(c));
  list.Remove(upper.c_str());
  EXPECT_EQ(list.GetCount(), 0u);

  KTranslatorPtr again = list.Open(path.c_str(), KTXT_T("viewer"));
  // first still holds the removed translator, so its address cannot be reused and the pointer
  // comparison is meaningful.
  EXPECT_NE(again, first);  // a new translator after removal
  list.Remove(again);
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(KTranslatorCache, KeepsTwentyMostRecentlyOpenedCatalogues) {
  TempTree tree;
  // One file more than the cache keeps; the contents are alike because the test tells entries
  // apart by pointer.
  for (int i = 0; i < 21; ++i) tree.Copy(Catalogue("viewer_neutral"), "A/cat" + std::to_string(i) + ".qm");
  const TString path = T(tree.Path("A").string());
  KTranslatorCache &cache = KTranslatorCache::Instance();
  cache.Clear();
  // Holding the pointers keeps evicted translators alive, so a re-made one cannot land on an old
  // address and pass for a cache hit.
  std::vector<KTranslatorPtr> opened;
  opened.reserve(20);
  for (int i = 0; i < 20; ++i) opened.push_back(cache.Open(path.c_str(), T("cat" + std::to_string(i)).c_str()));
  EXPECT_EQ(cache.GetCount(), 20u);
  // Opening cat0 again makes it the most recent, so cat1 is evicted next.
  EXPECT_EQ(cache.Open(path.c_str(), KTXT_T("cat0")), opened[0]);
  // From oldest to newest the cache now holds cat1 to cat19, then cat0. Adding cat20 makes 21, so
  // cat1 goes and the count stays 20.
  cache.Open(path.c_str(), KTXT_T("cat20"));
  EXPECT_EQ(cache.GetCount(), 20u);
  EXPECT_EQ(cache.Open(path.c_str(), KTXT_T("cat0")), opened[0]);
  EXPECT_NE(cache.Open(path.c_str(), KTXT_T("cat1")), opened[1]);  // re-made after eviction

  // A catalogue that is not found cannot be cached.
  EXPECT_THROW(cache.Open(path.c_str(), KTXT_T("missing")), KerrException);
  cache.Clear();
}

TEST(KtxtTranslateString, ReturnsTheTextUnchanged) {
  EXPECT_EQ(basalt_test::Narrow(ktxt_TranslateString(nullptr, KTXT_T("Hello"))), "Hello");
  // Null text gives an empty string; a null module, as above, is accepted too.
  EXPECT_TRUE(ktxt_TranslateString(KTXT_T("module"), nullptr).empty());
}

}  // namespace
