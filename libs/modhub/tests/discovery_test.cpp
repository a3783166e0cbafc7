// Discovery, loading and creation: the object model's call, affixes, the
// library cache and its lifetime, messages, threads and refused folders.
#include "Modhub.h"
#include "ModhubInternal.h"
#include "modhub_test_util.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

using namespace modhub_test;
using ostra::plugin::IPlugin;
using ostra::plugin::Modhub;
using ostra::plugin::PluginCreationList;

namespace {

// (id, name of the object the callable creates) for every pair.
std::vector<std::pair<std::string, std::string>> Created(const PluginCreationList &list,
                                                         std::vector<std::unique_ptr<IPlugin>> *keep = nullptr) {
  // Calls each callable once, so it makes one object per pair and owns it. Objects are destroyed
  // straight away unless keep is given; then the non-null ones are moved there, after their name
  // is read. A null result is listed as "(null)" rather than skipped.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto &pair : list) {
    std::unique_ptr<IPlugin> plugin(pair.second());
    out.emplace_back(U8(pair.first), plugin ? U8(plugin->GetName()) : "(null)");
    if (keep && plugin) keep->push_back(std::move(plugin));
  }
  return out;
}

// The object model's folder text: a $ variable and backslashes.
std::u16string DollarFolder(const TempFolder &folder) {
  // For a folder /a/b this sets the variable to /a and returns the variable's name, a backslash
  // and b. The variable is process-wide and overwritten by each call, so the text resolves against
  // the parent set last.
  const std::string parent = folder.path().substr(0, folder.path().find_last_of('/'));
  const std::string leaf = folder.path().substr(folder.path().find_last_of('/') + 1);
  setenv("MODHUB_TEST_ROOT", parent.c_str(), 1);
  return U16("$MODHUB_TEST_ROOT\\" + leaf);
}

TEST(ModhubDiscovery, ObjectModelCallYieldsOnePairPerIdAndAffixWithThePartsMessages) {
  TempFolder folder;
  const std::string ids = folder.AddPlugin("ids");
  folder.AddPlugin("alt");
  const std::string none = folder.AddPlugin("none");
  const std::string fail = folder.AddPlugin("fail");
  const std::string null = folder.AddPlugin("null");
  MessageLog log;
  PluginCreationList list;
  {
    // The hub is gone before the callables run below, which shows that they and the libraries
    // behind them do not depend on it.
    Modhub hub;
    list = hub.LoadPluginsOfType(u"All", {u"Create"}, true, DollarFolder(folder));
  }
  // Sorted within the folder: alt, fail, ids, none, null.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Delta", "DeltaCreate"}, {"Alpha", "AlphaCreate"}, {"Beta", "BetaCreate"}, {"Null", "(null)"}};
  // The pair for Null stays although its function returns null, since discovery only looks the
  // function up. Gamma gets no pair because GammaCreate is not exported.
  EXPECT_EQ(Created(list), expected);
  EXPECT_EQ(log.Count("The extension dll " + none + " is missing the GetAvailablePluginIDsOfType entry point"), 1);
  EXPECT_EQ(log.Count("GetAvailablePluginIDsOfType function in plugin dll " + fail + " failed with code 3"), 1);
  EXPECT_EQ(log.Count("Can't find creation function GammaCreatein plugin dll " + ids), 1);
  // The library offering nothing and the failing one are gone before the
  // call returned; those with callables stay.
  EXPECT_FALSE(IsLoaded(none));
  EXPECT_FALSE(IsLoaded(fail));
  EXPECT_TRUE(IsLoaded(ids));
  EXPECT_TRUE(IsLoaded(null));
}

// One naming case, run against the library of kind ids, which offers Alpha, Beta and Gamma. With
// suffix true the function sought is id plus affix, otherwise affix plus id.
struct AffixCase {
  const char *label;
  std::vector<std::u16string> affixes;
  bool suffix;
  std::vector<std::pair<std::string, std::string>> expected;
  int missing;  // logged missing creation functions
};

class ModhubAffixes : public ::testing::TestWithParam<AffixCase> {};

TEST_P(ModhubAffixes, NamesFollowAffixAndFlag) {
  const AffixCase &c = GetParam();
  TempFolder folder;
  folder.AddPlugin("ids");
  MessageLog log;
  const PluginCreationList list = Modhub().LoadPluginsOfType(u"All", c.affixes, c.suffix, U16(folder.path()));
  EXPECT_EQ(Created(list), c.expected);
  int missing = 0;
  for (const auto &m : log.Messages()) missing += m.rfind("Can't find creation function ", 0) == 0;
  EXPECT_EQ(missing, c.missing);
}

// In the two-affix case each id is tried with both: Create_Alpha is found, CreateAlpha is not, and
// likewise for Beta and Gamma, which gives three pairs and three missing functions. An empty affix
// list tries nothing, so it yields no pair and no missing function.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModhubAffixes,
    ::testing::Values(AffixCase{"suffix", {u"Create"}, true, {{"Alpha", "AlphaCreate"}, {"Beta", "BetaCreate"}}, 1},
                      AffixCase{"prefix",
                                {u"Create_"},
                                false,
                                {{"Alpha", "Create_Alpha"}, {"Beta", "Create_Beta"}, {"Gamma", "Create_Gamma"}},
                                0},
                      AffixCase{"two affixes, in the given order within each id",
                                {u"Create_", u"Create"},
                                false,
                                {{"Alpha", "Create_Alpha"}, {"Beta", "Create_Beta"}, {"Gamma", "Create_Gamma"}},
                                3},
                      AffixCase{"no affixes", {}, true, {}, 0}),
    [](const auto &info) {
      // Test names may hold only letters, digits and underscores, so blanks and commas in the
      // label are replaced. The labels must still differ afterwards. The cast keeps isalnum from
      // getting a negative value, which is undefined.
      std::string s = info.param.label;
      std::replace_if(
          s.begin(), s.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
      return s;
    });

TEST(ModhubDiscovery, TwoArgumentFormBindsCreateUnderscoreNames) {
  TempFolder folder;
  folder.AddPlugin("ids");
  folder.AddPlugin("alt");
  const PluginCreationList list = Modhub().LoadPluginsOfType(u"All", DollarFolder(folder));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Delta", "Create_Delta"}, {"Alpha", "Create_Alpha"}, {"Beta", "Create_Beta"}, {"Gamma", "Create_Gamma"}};
  EXPECT_EQ(Created(list), expected);
}

TEST(ModhubDiscovery, ObjectsKeepTheirLibraryUntilTheFirstDiscoveryAfterTheyDie) {
  // The empty second folder lets a discovery run, and with it the purge of the cache, without
  // loading a library.
  TempFolder folder, other;
  const std::string ids = folder.AddPlugin("ids");
  std::vector<std::unique_ptr<IPlugin>> objects;
  {
    auto hub = std::make_unique<Modhub>();
    PluginCreationList list = hub->LoadPluginsOfType(u"All", {u"Create"}, true, U16(folder.path()));
    // Moves the objects out, so that after this block they alone can hold the library: the hub and
    // the callables are gone.
    Created(list, &objects);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->GetPluginDLL()->GetPath(), U16(ids));
  }
  Modhub().LoadPluginsOfType(u"All", U16(other.path()));  // purges, but objects live
  EXPECT_TRUE(IsLoaded(ids));
  objects.clear();
  EXPECT_TRUE(IsLoaded(ids)) << "never unloaded by the object that runs its code";
  Modhub().LoadPluginsOfType(u"All", U16(other.path()));
  EXPECT_FALSE(IsLoaded(ids));
}

TEST(ModhubDiscovery, SecondCallReusesTheCachedLibraryWhileReferencesLive) {
  TempFolder folder;
  folder.AddPlugin("ids");
  Modhub hub;
  const PluginCreationList first = hub.LoadPluginsOfType(u"All", {u"Create"}, true, U16(folder.path()));
  const PluginCreationList second = hub.LoadPluginsOfType(u"All", {u"Create"}, true, U16(folder.path()));
  // Equal pointers mean one shared library object. The callables held in first keep it in the
  // cache for the second call.
  std::unique_ptr<IPlugin> a(first[0].second()), b(second[0].second());
  EXPECT_EQ(a->GetPluginDLL().get(), b->GetPluginDLL().get());
}

TEST(ModhubDiscovery, TwoThreadsDiscoveringOneFolderLeaveOneCacheEntry) {
  TempFolder folder, empty;
  folder.AddPlugin("ids");
  // a and b end with each round, so the purge at the next round's start drops the library and both
  // threads can race to load it again.
  for (int round = 0; round < 5; ++round) {
    Modhub().LoadPluginsOfType(u"All", U16(empty.path()));  // purge what earlier tests left
    const size_t before = ostra::plugin::CachedDLLCount();
    // Each thread writes only its own list, and both are joined before the lists are read, so no
    // lock is needed. The lists also keep the library referenced while the cache is counted.
    PluginCreationList a, b;
    std::thread t1([&] { a = Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, U16(folder.path())); });
    std::thread t2([&] { b = Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, U16(folder.path())); });
    t1.join();
    t2.join();
    EXPECT_EQ(ostra::plugin::CachedDLLCount(), before + 1);
    std::unique_ptr<IPlugin> x(a[0].second()), y(b[0].second());
    EXPECT_EQ(x->GetPluginDLL().get(), y->GetPluginDLL().get());
  }
}

TEST(ModhubDiscovery, SingleFileFolderTextLoadsOnlyThatLibrary) {
  TempFolder folder;
  const std::string ids = folder.AddPlugin("ids");
  folder.AddPlugin("alt");
  const std::string leaf = ids.substr(ids.find_last_of('/') + 1);
  // Tries the plain absolute path and the variable form. If alt beside it were loaded too, its
  // Delta would make three pairs.
  for (const std::u16string &text : {U16(ids), DollarFolder(folder) + u"\\" + U16(leaf)}) {
    SCOPED_TRACE(U8(text));
    const PluginCreationList list = Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(U8(list[0].first), "Alpha");
  }
}

TEST(ModhubDiscovery, RelativeAndWorldWritablePlacesAreRefused) {
  TempFolder folder, writable;
  const std::string loose = folder.AddPlugin("ids");
  // Here the library itself is writable by others in a folder of mode 0755; below, the library has
  // mode 0755 and the folder is open. Either is enough for refusal.
  chmod(loose.c_str(), 0757);
  const std::string inOpenFolder = writable.AddPlugin("alt");
  chmod(writable.path().c_str(), 0777);
  MessageLog log;
  EXPECT_TRUE(Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, U16(folder.path())).empty());
  EXPECT_TRUE(Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, U16(writable.path())).empty());
  EXPECT_EQ(log.Count("The extension dll " + loose + " cannot be loaded"), 1);
  EXPECT_EQ(log.Count("The extension dll " + inOpenFolder + " cannot be loaded"), 1);
  EXPECT_FALSE(IsLoaded(loose));
  EXPECT_FALSE(IsLoaded(inOpenFolder));
  chmod(writable.path().c_str(), 0755);

  // A relative element is skipped, never resolved against the current folder.
  const std::string leaf = folder.path().substr(folder.path().find_last_of('/') + 1);
  chmod(loose.c_str(), 0755);
  const std::string cwd = std::string(TEST_BINARY_DIR);
  // From this folder, the parent of the temporary one, the bare leaf name would resolve, so an
  // empty result shows that the current folder is not consulted.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_TRUE(Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, U16(leaf)).empty());
  EXPECT_EQ(log.Count("The plug-in folder " + leaf + " is not an absolute path and is skipped"), 1);
  // The same folder in a search list beside an absolute one: only the latter counts.
  const std::u16string list = U16(leaf + ";" + folder.path());
  EXPECT_EQ(Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, list).size(), 2u);
}

TEST(ModhubDiscovery, SearchListHidesALibraryNameFoundInAnEarlierFolder) {
  TempFolder first, second;
  // The same file name carries different kinds in the two folders. The first one's alt gives Delta
  // and hides the second's ids; zz.so then supplies Alpha and Beta, which would appear twice if
  // same.so were loaded from both.
  first.AddPlugin("alt", "same.so");
  second.AddPlugin("ids", "same.so");
  second.AddPlugin("ids", "zz.so");
  const PluginCreationList list =
      Modhub().LoadPluginsOfType(u"All", {u"Create"}, true, U16(first.path() + ";" + second.path()));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Delta", "DeltaCreate"}, {"Alpha", "AlphaCreate"}, {"Beta", "BetaCreate"}};
  EXPECT_EQ(Created(list), expected);
}

}  // namespace
