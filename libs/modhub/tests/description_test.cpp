// Description files: the reader's outcomes and partial records over a table
// of documents, the writer's layout, and the conversion to records.
#include "Modhub.h"
#include "lmx_PluginConfiguration.h"
#include "modhub_test_util.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace modhub_test;
using namespace ostra::plugin;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kRootOpen = "<PluginConfiguration xmlns=\"urn:lumisca:modhub:plugin-configuration:1\">\n";
const std::string kRootClose = "</PluginConfiguration>\n";

// Builds an element complete on its own, so Summary shows Info("A", "a") as "a/TNDPV". The text of
// rest lands after Version, the place where the reader accepts PropertyMap and Custom. Nothing is
// escaped, so arguments must already be valid XML text.
std::string Info(const std::string &type, const std::string &name, const std::string &rest = "") {
  return "<PluginTypeInfo Type=\"" + type + "\"><Name>" + name +
         "</Name><Description>d</Description><Provider>p</Provider><Version>1</Version>" + rest + "</PluginTypeInfo>";
}

std::string Doc(const std::string &body) { return kHead + kRootOpen + body + kRootClose; }

// "name/set fields" of every element read.
std::string Summary(const c_PluginConfiguration &c) {
  std::string out;
  for (size_t i = 0; i < c.size_PluginTypeInfo(); ++i) {
    const c_PluginTypeInfo &p = c.get_PluginTypeInfo(i);
    if (!out.empty()) out += ";";
    // The letters come from the isset flags, so a field that was read but is empty still shows. A
    // missing name leaves nothing before the slash: an element with just Type set gives "/T".
    out += U8(p.get_Name()) + "/" + std::string(p.isset_Type() ? "T" : "") + (p.isset_Name() ? "N" : "") +
           (p.isset_Description() ? "D" : "") + (p.isset_Provider() ? "P" : "") + (p.isset_Version() ? "V" : "") +
           (p.isset_PropertyMap() ? "M" : "") + (p.isset_Custom() ? "C" : "");
  }
  return out;
}

// One row of the reader's table. Outcome and summary are both given because a failed read still
// leaves the elements and fields taken in before the error.
struct DocCase {
  const char *label;
  std::string document;
  lmx::elmx_error outcome;
  std::string summary;
};

TEST(ModhubDescriptionReader, TableOfDocuments) {
  // A complete element put ahead of a faulty one shows that earlier elements survive the failure.
  // In "missing Version" the summary is "a/TNDPV;b/TNDP": a is whole, b has everything but V, and
  // element C after it is absent because reading stops at the error.
  const std::string a = Info("A", "a");
  // When a field turns set differs by kind, as the summaries show. PropertyMap and Custom count
  // even if their content then fails, giving "a/TNDPVM" and "a/TNDPVC". A Name whose attribute is
  // refused does not count, giving "/T", yet one with its text read and a wrong end tag does,
  // giving "b/TN".
  const DocCase cases[] = {
      {"two elements", Doc(a + Info("B", "b")), lmx::ELMX_OK, "a/TNDPV;b/TNDPV"},
      {"empty property map", Doc(Info("A", "a", "<PropertyMap/>")), lmx::ELMX_OK, "a/TNDPVM"},
      {"properties and custom",
       Doc(Info("A", "a",
                "<PropertyMap><Property><Name>k</Name><Value>v</Value></Property></PropertyMap>"
                "<Custom><x:c xmlns:x=\"urn:x\"/></Custom>")),
       lmx::ELMX_OK, "a/TNDPVMC"},
      {"wrong root", kHead + "<Other xmlns=\"urn:lumisca:modhub:plugin-configuration:1\">" + a + "</Other>",
       lmx::ELMX_ELEMENT_NOT_FOUND, ""},
      {"no namespace", kHead + "<PluginConfiguration>" + a + "</PluginConfiguration>", lmx::ELMX_ELEMENT_NOT_FOUND, ""},
      {"other namespace on a child", Doc("<PluginTypeInfo Type=\"A\"><Name xmlns=\"urn:x\">a</Name></PluginTypeInfo>"),
       lmx::ELMX_UNEXPECTED_ELEMENT, "/T"},
      {"root without elements", Doc(""), lmx::ELMX_OCCURRENCE_ERROR, ""},
      {"self-closed root", kHead + "<PluginConfiguration xmlns=\"urn:lumisca:modhub:plugin-configuration:1\"/>",
       lmx::ELMX_OCCURRENCE_ERROR, ""},
      {"unknown attribute", Doc("<PluginTypeInfo Type=\"A\" Extra=\"1\"/>"), lmx::ELMX_UNEXPECTED_ATTRIBUTE, "/"},
      {"attribute on a text element", Doc(a + "<PluginTypeInfo Type=\"B\"><Name n=\"1\">b</Name></PluginTypeInfo>"),
       lmx::ELMX_UNEXPECTED_ATTRIBUTE, "a/TNDPV;/T"},
      {"schema-instance attribute",
       Doc("<PluginTypeInfo Type=\"A\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"false\">"
           "<Name>a</Name><Description>d</Description><Provider>p</Provider><Version>1</Version></PluginTypeInfo>"),
       lmx::ELMX_OK, "a/TNDPV"},
      {"missing Type", Doc(a + "<PluginTypeInfo><Name>b</Name></PluginTypeInfo>"), lmx::ELMX_ATTRIBUTE_MISSING,
       "a/TNDPV;/"},
      {"Type twice", Doc("<PluginTypeInfo Type=\"A\" Type=\"B\"/>"), lmx::ELMX_DUPLICATE_ATTRIBUTE, "/"},
      {"missing Version",
       Doc(a +
           "<PluginTypeInfo Type=\"B\"><Name>b</Name><Description>d</Description><Provider>p</Provider>"
           "</PluginTypeInfo>" +
           Info("C", "c")),
       lmx::ELMX_OCCURRENCE_ERROR, "a/TNDPV;b/TNDP"},
      {"out of order",
       Doc("<PluginTypeInfo Type=\"B\"><Name>b</Name><Provider>p</Provider><Description>d</Description>"
           "</PluginTypeInfo>"),
       lmx::ELMX_OCCURRENCE_ERROR, "b/TN"},
      {"Name twice", Doc("<PluginTypeInfo Type=\"B\"><Name>b</Name><Name>c</Name></PluginTypeInfo>"),
       lmx::ELMX_UNEXPECTED_ELEMENT, "b/TN"},
      {"unlisted element", Doc(Info("A", "a", "<Extra/>")), lmx::ELMX_UNEXPECTED_ELEMENT, "a/TNDPV"},
      {"custom without child", Doc(Info("A", "a", "<Custom></Custom>")), lmx::ELMX_BAD_ANY, "a/TNDPVC"},
      {"custom with two children", Doc(Info("A", "a", "<Custom><x/><y/></Custom>")), lmx::ELMX_BAD_ANY, "a/TNDPVC"},
      {"property without value", Doc(Info("A", "a", "<PropertyMap><Property><Name>k</Name></Property></PropertyMap>")),
       lmx::ELMX_OCCURRENCE_ERROR, "a/TNDPVM"},
      {"mismatched end tag", Doc(a + "<PluginTypeInfo Type=\"B\"><Name>b</Nme></PluginTypeInfo>"), lmx::ELMX_BAD_XML,
       "a/TNDPV;b/TN"},
      {"cut short", kHead + kRootOpen + a + "<PluginTypeInfo Type=\"B\"><Name>b</Name><Descr", lmx::ELMX_BAD_XML,
       "a/TNDPV;b/TN"},
      {"text between elements", Doc(a + "stray"), lmx::ELMX_UNEXPECTED_CONTENT, "a/TNDPV"},
      {"not XML", "garbage", lmx::ELMX_BAD_XML, ""},
      {"empty", "", lmx::ELMX_BAD_XML, ""},
  };
  for (const DocCase &c : cases) {
    SCOPED_TRACE(c.label);
    // No row expects this value, so a constructor that left outcome unwritten would fail the
    // comparison instead of passing by chance.
    lmx::elmx_error outcome = lmx::ELMX_UNDEFINED_ERROR;
    c_PluginConfiguration config(c.document, &outcome);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Summary(config), c.summary);
  }
}

TEST(ModhubDescriptionReader, TextIsKeptAndCustomChildIsItsExactSource) {
  // Single quotes, an entity, a comment and line breaks would be likely to change if the child
  // were parsed and written anew, so equality shows that the source text itself is stored.
  const std::string custom = "<q:opts xmlns:q=\"urn:q\" a='1'>\n  <q:o>x &amp; y</q:o><!-- c -->\n</q:opts>";
  // Line breaks surround the custom child here, but the value compared below has none at its ends:
  // blanks between the Custom tags and the child are not part of it.
  const std::string doc =
      Doc("<PluginTypeInfo Type=\"A\"><Name>a</Name><Description>  two  blanks  </Description>"
          "<Provider> </Provider><Version>&lt;1&gt;</Version><Custom>\n" +
          custom + "\n</Custom></PluginTypeInfo>");
  lmx::elmx_error outcome = lmx::ELMX_UNDEFINED_ERROR;
  c_PluginConfiguration config(doc, &outcome);
  ASSERT_EQ(outcome, lmx::ELMX_OK);
  const c_PluginTypeInfo &p = config.get_PluginTypeInfo(0);
  EXPECT_EQ(p.get_Description(), u"  two  blanks  ");
  EXPECT_EQ(p.get_Provider(), u" ");
  EXPECT_EQ(p.get_Version(), u"<1>");
  EXPECT_EQ(p.get_Custom().get_any().get_value(), custom);
  // The prefix is split off and resolved: q:opts gives the namespace bound to q and the local name
  // opts.
  EXPECT_EQ(p.get_Custom().get_any().get_namespace(), "urn:q");
  EXPECT_EQ(p.get_Custom().get_any().get_name(), "opts");
  // Written and read again, the custom text comes back byte for byte.
  std::string written;
  ASSERT_EQ(config.marshal(written), lmx::ELMX_OK);
  c_PluginConfiguration again(written, &outcome);
  ASSERT_EQ(outcome, lmx::ELMX_OK);
  EXPECT_EQ(again.get_PluginTypeInfo(0).get_Custom().get_any().get_value(), custom);
  // A second write must equal the first, so indentation added around the custom child is not taken
  // into its value and does not grow with each round trip.
  std::string rewritten;
  again.marshal(rewritten);
  EXPECT_EQ(rewritten, written);
}

TEST(ModhubDescriptionWriter, LayoutByteForByte) {
  boost::shared_ptr<PluginTypeInfo> r(new PluginTypeInfo);
  r->SetType(u"Raster \"x\"");
  r->SetName(u"N&M");
  r->SetDescription(u" d ");
  r->SetProvider(u"p");
  r->SetVersion(u"9.4");
  // b is set before a, yet the expected file lists a first: properties are written in key order,
  // not in the order of setting.
  r->SetProperty(u"b", u"2");
  r->SetProperty(u"a", u"<1>");
  r->SetCustomXML("<c xmlns=\"urn:c\"/>");
  // With only its type set, this record shows what is optional: the four text elements are written
  // even when empty, while PropertyMap and Custom are left out.
  boost::shared_ptr<PluginTypeInfo> bare(new PluginTypeInfo);
  bare->SetType(u"T");
  TempFolder folder;
  const std::string path = folder.path() + "/out.xml";
  XMLUtils::SaveToXMLFile({r, bare}, U16(path));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<PluginConfiguration xmlns=\"urn:lumisca:modhub:plugin-configuration:1\">\n"
            "\t<PluginTypeInfo Type=\"Raster &quot;x&quot;\">\n"
            "\t\t<Name>N&amp;M</Name>\n"
            "\t\t<Description> d </Description>\n"
            "\t\t<Provider>p</Provider>\n"
            "\t\t<Version>9.4</Version>\n"
            "\t\t<PropertyMap>\n"
            "\t\t\t<Property>\n"
            "\t\t\t\t<Name>a</Name>\n"
            "\t\t\t\t<Value>&lt;1&gt;</Value>\n"
            "\t\t\t</Property>\n"
            "\t\t\t<Property>\n"
            "\t\t\t\t<Name>b</Name>\n"
            "\t\t\t\t<Value>2</Value>\n"
            "\t\t\t</Property>\n"
            "\t\t</PropertyMap>\n"
            "\t\t<Custom>\n"
            "\t\t\t<c xmlns=\"urn:c\"/>\n"
            "\t\t</Custom>\n"
            "\t</PluginTypeInfo>\n"
            "\t<PluginTypeInfo Type=\"T\">\n"
            "\t\t<Name></Name>\n"
            "\t\t<Description></Description>\n"
            "\t\t<Provider></Provider>\n"
            "\t\t<Version></Version>\n"
            "\t</PluginTypeInfo>\n"
            "</PluginConfiguration>\n");
  // And the records come back from it, for their type only (exact match).
  const PluginTypeInfoList back = XMLUtils::CreateTypeInfoFromXMLFile(u"Raster \"x\"", U16(path));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->GetName(), u"N&M");
  EXPECT_EQ(back[0]->GetDescription(), u" d ");
  EXPECT_EQ(back[0]->GetProperty(u"a"), u"<1>");
  EXPECT_EQ(back[0]->GetCustomXML(), "<c xmlns=\"urn:c\"/>");
  EXPECT_TRUE(XMLUtils::CreateTypeInfoFromXMLFile(u"raster \"x\"", U16(path)).empty());
}

TEST(ModhubDescriptionFiles, RejectedFileIsReportedAndEarlierRecordsReturned) {
  TempFolder folder;
  const std::string path = folder.Write(
      "bad.xml", Doc(Info("A", "first") + "<PluginTypeInfo Type=\"A\"><Name>second</Name></PluginTypeInfo>"));
  MessageLog log;
  const PluginTypeInfoList list = XMLUtils::CreateTypeInfoFromXMLFile(u"A", U16(path));
  // The half-read record is returned as well, so a caller learns of the failure from the log, not
  // from the size of the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->GetName(), u"first");
  EXPECT_EQ(list[1]->GetName(), u"second");
  EXPECT_EQ(log.Count("ostra::plugin::XMLUtils::CreateTypeInfoFromXMLFile|28|" + path + " has some invalid field(s)."),
            1);
}

TEST(ModhubDescriptionFiles, FailedWritesLeaveNoFileAndAnEarlierFileUntouched) {
  TempFolder folder;
  boost::shared_ptr<PluginTypeInfo> r(new PluginTypeInfo);
  r->SetType(u"A");
  // Makes the description alone 4096 bytes, four times the 1024-byte limit set below, so the write
  // has to fail part-way whatever the rest of the layout.
  r->SetDescription(std::u16string(4096, u'x'));
  MessageLog log;
  const std::string missing = folder.path() + "/no/such/dir/out.xml";
  XMLUtils::SaveToXMLFile({r}, U16(missing));
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
  EXPECT_EQ(log.Count("ostra::plugin::XMLUtils::SaveToXMLFile|113|" + missing + " could not be created."), 1);

  // A write that fails half-way (file size limit) leaves the earlier file.
  const std::string earlier = folder.Write("keep.xml", "earlier");
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Exceeding the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
  // the write call fail with an error that the writer can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered, as an unprivileged process cannot raise a hard limit again.
  struct rlimit small = old;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  XMLUtils::SaveToXMLFile({r}, U16(earlier));
  // The limit holds for the whole process, so it is lifted before anything else, such as the
  // test's own output, writes to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  std::ifstream in(earlier);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "earlier");
  EXPECT_EQ(log.Count("ostra::plugin::XMLUtils::SaveToXMLFile|113|" + earlier + " could not be created."), 1);
  // keep.xml is the one entry expected, so a temporary beside it would raise the count to 2.
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary left behind";
}

TEST(ModhubDescriptionFiles, UnopenableFileGivesOutcomeOne) {
  lmx::elmx_error outcome = lmx::ELMX_UNDEFINED_ERROR;
  // A UTF-16 argument is taken as a file path, whereas the narrow strings in the tests above are
  // parsed as document text.
  c_PluginConfiguration config(u"/nonexistent/modhub/file.xml", &outcome);
  EXPECT_EQ(outcome, lmx::ELMX_NO_FILE);
}

}  // namespace
