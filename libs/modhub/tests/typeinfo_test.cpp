// Type records and proxies: describing from a description file without
// loading, from proxies, the recursion guard, creation on demand, and
// writing description files.
#include "Modhub.h"
#include "ModhubInternal.h"
#include "lmx_PluginConfiguration.h"
#include "modhub_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace modhub_test;
using ostra::plugin::IPlugin;
using ostra::plugin::Modhub;
using ostra::plugin::PluginDLL;
using ostra::plugin::PluginTypeInfo;
using ostra::plugin::PluginTypeInfoList;

namespace {

// Flattens each record to "name:description" in list order, so one vector comparison checks
// content, order and count together.
std::vector<std::string> Names(const PluginTypeInfoList &list) {
  std::vector<std::string> out;
  for (const auto &r : list) out.push_back(U8(r->GetName()) + ":" + U8(r->GetDescription()));
  return out;
}

// The two entries differ in the case of Type, so a query for "Raster" that also returned "Other"
// would show a case-insensitive match. The description "from the file" differs from the proxy's
// own "raster side", which tells which source answered.
const char kDescription[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<PluginConfiguration xmlns=\"urn:lumisca:modhub:plugin-configuration:1\">\n"
    "\t<PluginTypeInfo Type=\"Raster\">\n"
    "\t\t<Name>Described</Name>\n"
    "\t\t<Description>from the file</Description>\n"
    "\t\t<Provider>p</Provider>\n"
    "\t\t<Version>1</Version>\n"
    "\t</PluginTypeInfo>\n"
    "\t<PluginTypeInfo Type=\"raster\">\n"
    "\t\t<Name>Other</Name>\n"
    "\t\t<Description>case differs</Description>\n"
    "\t\t<Provider>p</Provider>\n"
    "\t\t<Version>1</Version>\n"
    "\t</PluginTypeInfo>\n"
    "</PluginConfiguration>\n";

TEST(ModhubTypeInfo, DescriptionFileDescribesWithoutLoadingAndCreateLoadsOnDemand) {
  TempFolder folder;
  const std::string dll = folder.AddPlugin("proxy");
  // The file shares the library's base name and folder, and has to be there before the query runs.
  folder.Write("proxy.xml", kDescription);
  const PluginTypeInfoList list = Modhub().GetPluginTypeInfoOfType(u"Raster", U16(folder.path()));
  EXPECT_EQ(Names(list), std::vector<std::string>{"Described:from the file"});
  // Has to be checked before Create() below, which loads the library.
  EXPECT_FALSE(IsLoaded(dll));
  // Stops the test here on a wrong count, since the lines below index list[0].
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(U8(list[0]->GetPath()), dll);
  EXPECT_FALSE(list[0]->GetPluginDLL());
  boost::shared_ptr<IPlugin> plugin = list[0]->Create();
  ASSERT_TRUE(plugin);
  EXPECT_EQ(U8(plugin->GetName()), "Described");
  EXPECT_TRUE(list[0]->GetPluginDLL());
  EXPECT_EQ(list[0]->GetPluginDLL(), plugin->GetPluginDLL());
  EXPECT_TRUE(IsLoaded(dll));
}

// One query and its answer, written in the form Names() builds and in the order the records come
// back.
struct ProxyCase {
  const char *type;
  std::vector<std::string> expected;
};

TEST(ModhubTypeInfo, ProxiesDescribeALibraryWithoutDescriptionFile) {
  const ProxyCase cases[] = {
      {"Raster", {"Described:raster side", "Bare:from the object"}},
      {"Vector", {"Described:vector side"}},
      {"Elevation", {}},
  };
  TempFolder folder;
  const std::string dll = folder.AddPlugin("proxy");
  for (const ProxyCase &c : cases) {
    SCOPED_TRACE(c.type);
    const PluginTypeInfoList list = Modhub().GetPluginTypeInfoOfType(U16(c.type), U16(folder.path()));
    EXPECT_EQ(Names(list), c.expected);
    for (const auto &r : list) {
      EXPECT_EQ(U8(r->GetPath()), dll);
      ASSERT_TRUE(r->GetPluginDLL());
      // A stamped record keeps the library and creates through the proxy.
      boost::shared_ptr<IPlugin> plugin = r->Create();
      ASSERT_TRUE(plugin);
      EXPECT_EQ(plugin->GetPluginDLL(), r->GetPluginDLL());
    }
    // The list is local to each pass, so records from an earlier pass no longer hold the library.
    // For "Elevation" the list is empty and the library must be unloaded, although the "Vector"
    // pass before it had it loaded.
    EXPECT_EQ(IsLoaded(dll), !list.empty());
  }
}

TEST(ModhubTypeInfo, RecursionGuardGivesTheInnerCallAnEmptyAnswer) {
  TempFolder folder;
  folder.AddPlugin("self");
  const PluginTypeInfoList list = Modhub().GetPluginTypeInfoOfType(u"Raster", U16(folder.path()));
  // The outer query still returns its one record; the 0 in its description stands for the empty
  // answer of the nested query.
  EXPECT_EQ(Names(list), std::vector<std::string>{"Self:inner=0"});
}

TEST(ModhubTypeInfo, MissingProxyEntryAndNullObjectsContributeNothing) {
  TempFolder folder;
  const std::string ids = folder.AddPlugin("ids");
  folder.AddPlugin("null");
  // Created ahead of the query so that it captures the messages the query logs.
  MessageLog log;
  EXPECT_TRUE(Modhub().GetPluginTypeInfoOfType(u"Raster", U16(folder.path())).empty());
  EXPECT_EQ(log.Count("The extension dll " + ids + " is missing the GetAvailablePluginProxiesOfTypeFunc entry point"),
            1);
  EXPECT_FALSE(IsLoaded(ids));
  boost::shared_ptr<PluginDLL> dll;
  // Takes the path of one library, not a folder. A failed creation has to leave the library
  // pointer empty as well.
  EXPECT_FALSE(Modhub::CreatePlugin(u"Raster", u"Null", U16(folder.path() + "/null.so"), dll));
  EXPECT_FALSE(dll);
}

TEST(ModhubTypeInfo, FailingProxyQueryIsLoggedAndItsProxiesStillHoldTheLibrary) {
  TempFolder folder;
  const std::string fail = folder.AddPlugin("fail");
  MessageLog log;
  const PluginTypeInfoList list = Modhub().GetPluginTypeInfoOfType(u"Raster", U16(folder.path()));
  // The failure code does not discard the record that the query had already handed over.
  EXPECT_EQ(Names(list), std::vector<std::string>{"Leftover:left by a failing query"});
  EXPECT_EQ(log.Count("GetAvailablePluginProxiesOfTypeFunc function in plugin dll " + fail + " failed with code 5"), 1);
  ASSERT_EQ(list.size(), 1u);
  // Its objects still hold the library, so it cannot be unloaded under them.
  boost::shared_ptr<IPlugin> plugin = list[0]->Create();
  ASSERT_TRUE(plugin);
  // Drops the record's reference, so that during the purge below only the plugin object's own
  // reference keeps the library loaded.
  list[0]->SetPluginDLL({});
  ASSERT_TRUE(plugin->GetPluginDLL());
  Modhub().LoadPluginsOfType(u"All", U16(folder.path() + "/none"));  // a purge
  EXPECT_TRUE(IsLoaded(fail));
}

TEST(ModhubTypeInfo, GeneratePluginTypeInfoWritesTheFileAndNothingWithoutProxies) {
  TempFolder folder;
  const std::string proxy = folder.AddPlugin("proxy");
  const std::string ids = folder.AddPlugin("ids");
  Modhub::GeneratePluginTypeInfo(U16(ids));
  // access() returns 0 when the file exists, so a nonzero result means nothing was written for the
  // library without proxies.
  EXPECT_NE(access((folder.path() + "/ids.xml").c_str(), F_OK), 0);
  Modhub::GeneratePluginTypeInfo(U16(proxy));
  ASSERT_EQ(access((folder.path() + "/proxy.xml").c_str(), F_OK), 0);
  // Without this purge, a library still loaded from generating the file could make the final
  // IsLoaded check fail.
  Modhub().LoadPluginsOfType(u"All", U16(folder.path()));  // purge
  // Now described from the file: same records, library not loaded.
  const PluginTypeInfoList raster = Modhub().GetPluginTypeInfoOfType(u"Raster", U16(folder.path()));
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(Names(raster), (std::vector<std::string>{"Described:raster side", "Bare:from the object"}));
  EXPECT_EQ(U8(raster[0]->GetProperty(u"kind")), "Described");
  EXPECT_FALSE(IsLoaded(proxy));
}

TEST(ModhubTypeInfo, RecordOperations) {
  PluginTypeInfo r;
  r.SetType(u"Raster");
  r.SetName(u"N");
  // With no title set apart, the title reads as the name; SetObjectTitle below separates the two.
  EXPECT_EQ(r.GetObjectTypeW(), u"Raster");
  EXPECT_EQ(r.GetObjectTitleW(), u"N");
  EXPECT_EQ(r.GetProperty(u"absent"), u"");
  // Depends on the line before: reading an absent property inserts it with an empty value, so the
  // count is 1, not 0.
  EXPECT_EQ(r.GetProperties().count(u"absent"), 1u);
  r.SetObjectTitle(u"Title apart");
  r.SetCustomXML("<x/>");
  r.SetPrivateData(std::make_shared<int>(5));
  boost::shared_ptr<PluginTypeInfo> c = r.Clone();
  EXPECT_EQ(c->GetObjectTitleW(), u"Title apart");
  EXPECT_EQ(c->GetName(), u"N");
  EXPECT_EQ(c->GetObjectTypeW(), u"Raster");
  EXPECT_EQ(c->GetCustomXML(), "<x/>");
  // Private data is the one part set here that a clone does not carry over.
  EXPECT_FALSE(c->GetPrivateData());
  c->SetProperty(u"k", u"v");
  EXPECT_EQ(r.GetProperties().count(u"k"), 0u) << "a clone is independent";
}

}  // namespace
