// The configuration database: initialisation from device folders and
// configuration files, queries, device preferences, change lists and their
// files. The database is built once per process, so one environment holds
// the folders for every test here; tests that change it say so.
#include "kcfg.h"
#include "kpmg_test_support.h"
#include "prefs/kcfg_internal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>

using namespace kpmg_test;

namespace {

// Borrowed from the environment, which owns the folder. It is valid from SetUp until TearDown, so
// a test body may use it but must not keep it for later.
Scratch *g_scratch = nullptr;

// With the threadsafe death-test style a child process starts the program anew, so SetUp runs
// there too and the child gets folders and variables of its own. The folders must exist before
// kcfg_Init reads them.
class CfgEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch_ = std::make_unique<Scratch>();
    g_scratch = scratch_.get();
    Scratch &s = *scratch_;
    // The folder under devices names the class and the file names the template, so this gives
    // class Printers the template laserjet. Its dpi of 300 is the default that a device setting
    // replaces.
    s.Write("devices/Printers/laserjet.pdf",
            "dpi : 300 \"Dots\"; duplex : \"on\" \"Duplex\" boolean \"on\" \"off\"; label : \"x\" \"Label\";");
    s.Write("devices/Plotters/pen.pdf", "width : 1 \"W\";");
    // This folder comes first in the path and is level 0. It mixes quoted and bare names on
    // purpose: the bare HP2 becomes hp2, while the quoted "HP3" keeps its case and is still found
    // by the later "hp3".duplex, so names are matched without regard to case.
    s.Write("c1/Printers.cfg",
            "\"hp1\" : \"laserjet\"; \"hp1\".dpi : 600; HP2 : laserjet; \"HP3\" : laserjet; hp2.dpi : 0.1;"
            "\"hp3\".duplex : \"off\";");
    // Neither this file nor the next may add a device: bogus is not a configured database name,
    // and Unknown has no folder under devices. A row "never" in a query would show that one of
    // them was read.
    s.Write("c1/Printers.bogus.cfg", "\"never\" : \"laserjet\";");
    s.Write("c1/Unknown.cfg", "\"never\" : \"laserjet\";");
    // Level 1. The last statement has no semicolon, so "bad" must not appear, while the two
    // statements before it take effect and kcfg_Init still succeeds.
    s.Write("c2/Printers.cfg",
            "\"gone\" : \"laserjet\"; \"hp1\".label : \"a \\\"quoted\\\" \\\\ text\"; \"bad\" : \"laserjet\" ");
    guards_.emplace_back(Var("TLX_DEVICES_PATH", "OSTRA_DEVICES_PATH"), s.Path() + "/devices");
    // The order of the folders sets the levels: c1 is 0 and c2 is 1. The last one is the current
    // level, the one a save writes.
    guards_.emplace_back(Var("TLX_CFG_PATH", "OSTRA_CFG_PATH"), s.Path() + "/c1;" + s.Path() + "/c2");
    ::unsetenv(Var("TLX_CFG_DATABASES", "OSTRA_CFG_DATABASES").c_str());
  }
  void TearDown() override {
    // The variables are put back before the folder they point to is removed. A second call finds
    // an empty deque and a null pointer and does nothing.
    guards_.clear();
    scratch_.reset();
  }

 private:
  std::unique_ptr<Scratch> scratch_;
  // A deque does not move its elements when it grows at the end, so the guards need not be
  // movable. Declared after scratch_, they are also destroyed before it.
  std::deque<EnvGuard> guards_;
};

::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new CfgEnvironment);

// Owns the list and deletes it on every way out of a scope, including the early return of a failed
// ASSERT. It must not be copied, as both copies would delete the same list.
struct ListKeeper {
  _kstr_StringList *list = nullptr;
  ~ListKeeper() { kstr_StringListDelete(list, nullptr); }
  // Copies the strings out, so the result stays usable after the list is deleted.
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(kstr_StringListCount(list)));
    for (int i = 0; i < kstr_StringListCount(list); ++i) out.push_back(Narrow(list->strings[i]));
    return out;
  }
};

// Runs a whole query and returns its fields as one flat list, row after row: with two fields asked
// for, entries 0 and 1 are the first row, 2 and 3 the second. A reported error marks the test as
// failed but still returns what was found.
std::vector<std::string> Query(const char *cls, int32_t mask, const char *category = nullptr) {
  ListKeeper k;
  Report report;
  const TString c = cls ? T(cls) : TString(), cat = category ? T(category) : TString();
  // The choice is made on the original pointer, because a filter left out has to arrive as null
  // and not as an empty string. The two TString locals keep the text alive during the call.
  k.list = kcfg_QueryCreateAndExecute(cls ? c.c_str() : nullptr, nullptr, category ? cat.c_str() : nullptr, nullptr,
                                      mask, report.Slot());
  EXPECT_FALSE(report) << report.Message(1);
  return k.Items();
}

Kcfg_DeviceClass *Printers() { return kcfg_GetClass(T("Printers").c_str()); }

// Goes through the category list of the class and not through a query, so it shows the stored
// value itself. It gives null for a device that does not exist, which the save test relies on for
// hp9.
Kpmg_Parameter *DeviceParam(const char *device, const char *name) {
  return kpmg_CategoryListFindParameterInCategory(kcfg_GetClassDB(T("Printers").c_str()), T(device).c_str(),
                                                  T(name).c_str());
}

// The database is built once per process and the tests change it, so each
// test runs in a process of its own (a fresh run of this test program, which
// also makes fresh folders): the tests pass in any order and when repeated.
// The child's test output goes to its standard error, which a failure shows.
void InOwnProcess(void (*body)(), bool initialised) {
  // This style runs the program again for the child instead of continuing a forked copy, so the
  // child starts with a database that has not been built.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child alone; the parent waits and compares the exit code. A failed
  // ASSERT only returns from the body, so control still reaches the clean-up, and HasFailure turns
  // a recorded failure into exit code 1. The empty pattern accepts whatever the child printed.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        if (initialised) {
          // The report lives in a block of its own, so it is gone before the body runs and before
          // the process ends without unwinding.
          Report report;
          kcfg_Init(report.Slot());
          EXPECT_FALSE(report) << report.Message(1);
        }
        body();
        // The child ends without unwinding: take down the shared scratch
        // folder here, or every child would leave its copy behind.
        g_env->TearDown();
        std::fflush(stdout);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Run with initialised set to false, because the call to kcfg_Init is itself under test here.
void KcfgInit_BuildsDevicesFromFilesLevelByLevel() {
  Report report;
  kcfg_Init(report.Slot());
  ASSERT_FALSE(report) << report.Message(1);
  Kcfg_DeviceClass *c = Printers();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->level, 1);  // two directories, one (empty) database name
  EXPECT_NE(kcfg_GetClass(T("Plotters").c_str()), nullptr);
  EXPECT_EQ(kcfg_GetClass(T("Unknown").c_str()), nullptr);

  // The rows come in the order of creation, lower level first: three devices from c1, then "gone"
  // from c2.
  EXPECT_EQ(Query("Printers", KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY),
            (std::vector<std::string>{"hp1", "hp2", "HP3", "gone"}));  // bare names are lower-cased
  // The device's own 600 wins over the 300 of its template.
  EXPECT_EQ(DeviceParam("hp1", "dpi")->value.number, 600.0);
  // Numbers in a file pass through a float, so 0.1 is stored as about 0.1000000015. A comparison
  // with the double 0.1 would fail.
  EXPECT_EQ(DeviceParam("hp2", "dpi")->value.number, static_cast<double>(0.1f));
  EXPECT_EQ(DeviceParam("hp3", "duplex")->value.word, 0);
  // Set in c2 for a device created in c1, so a higher level can add to a lower one. The escaped
  // quotes and the doubled backslash are read back as single characters.
  EXPECT_EQ(Narrow(DeviceParam("hp1", "label")->value.text), "a \"quoted\" \\ text");
  // The category keeps a link to the template it was made from, and origin leads to it.
  EXPECT_EQ(Narrow(kpmg_MatchCategory(kcfg_GetClassDB(T("Printers").c_str()), T("hp1").c_str(), nullptr)->origin->name),
            "laserjet");

  // The method table is frozen once initialised.
  kcfg_ImplementationMethodsSet(report.Slot(), intptr_t{2}, intptr_t{0}, intptr_t{0});
  // The late call is dropped silently: it leaves no report, and looking up the class still works
  // although the call passed a null function.
  EXPECT_FALSE(report);
  EXPECT_NE(Printers(), nullptr);

  Kcfg_ImplementationMethods m{};
  kcfg_PreferenceImplementationMethodsGet(&m);
  EXPECT_EQ(m.initialised, 1);
  EXPECT_EQ(m.defaults, 1);
  int32_t index = -1;
  ListKeeper dirs, dbs;
  dirs.list = kcfg_GetDatabaseDirectories(c, &index, nullptr);
  // The current level is split into a folder index and a database index. With one database name,
  // level 1 gives folder 1 and database 0.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(dirs.Items().size(), 2u);
  dbs.list = kcfg_GetDatabases(c, &index, nullptr);
  EXPECT_EQ(index, 0);
  // The empty database name adds nothing to the file name, so no second dot appears.
  EXPECT_EQ(dbs.Items(), std::vector<std::string>{"Printers.cfg"});
}

TEST(KcfgInit, BuildsDevicesFromFilesLevelByLevel) { InOwnProcess(KcfgInit_BuildsDevicesFromFilesLevelByLevel, false); }

void KcfgQuery_MasksRowsAndErrors() {
  struct MaskCase {
    const char *name;
    int32_t mask;
    const char *message;
  } const kBad[] = {
      {"no_return_value", 0, "No return value specified in option mask"},
      {"two_row_types", 0x304, "Multiple row types specified in option mask"},
      {"two_databases", 0x30004, "Multiple database types specified in option mask"},
  };
  // The mask is checked when the query is created, so no row has to be fetched to see the error.
  // The exact texts are compared, and a change of wording breaks this test.
  for (const MaskCase &c : kBad) {
    SCOPED_TRACE(c.name);
    Report report;
    Kcfg_Query *q = kcfg_QueryCreate(nullptr, nullptr, nullptr, nullptr, c.mask, report.Slot());
    EXPECT_EQ(report.Message(), c.message);
    kcfg_QueryFree(q, nullptr);
  }

  // One row per call.
  Report report;
  // Both strings outlive the query, so it does not matter whether the query keeps the pointers.
  const TString cls = T("Printers"), param = T("dpi");
  Kcfg_Query *q = kcfg_QueryCreate(cls.c_str(), nullptr, nullptr, param.c_str(), KCFG_ROW_EACH | KCFG_QUERY_CATEGORY,
                                   report.Slot());
  ASSERT_FALSE(report);
  int rows = 0;
  // Each call advances the query by one row, and a null result marks the end. The report is
  // checked first, so that an error is not taken for the end of the rows.
  for (;;) {
    kcfg_Query(q, report.Slot());
    ASSERT_FALSE(report);
    if (!kcfg_QueryGetResult(q, nullptr)) break;
    ++rows;
  }
  // The four devices hp1, hp2, HP3 and gone each have a dpi, which gives at least four rows.
  EXPECT_GE(rows, 4);
  // The list gathers the rows over the calls instead of holding the latest. With one field asked
  // for, a row is one string, so both counts agree.
  EXPECT_EQ(kstr_StringListCount(kcfg_QueryGetResultSL(q, nullptr)), rows);
  kcfg_QueryFree(q, nullptr);

  // Parameter names and values of one device.
  EXPECT_EQ(Query("Printers", 0x8090, "HP1"),
            (std::vector<std::string>{"dpi", "600.000000", "duplex", "on", "label", "a \"quoted\" \\ text"}));
  // Templates, and rows whose fields would run together without a separator.
  EXPECT_EQ(Query("Printers", KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY | KCFG_QUERY_TEMPLATE_DB),
            std::vector<std::string>{"laserjet"});
  // With a device given, the query names the template that device was made from.
  EXPECT_EQ(Query("Printers", KCFG_ROWS_UNIQUE | KCFG_QUERY_TEMPLATE, "hp1"), std::vector<std::string>{"laserjet"});
}

TEST(KcfgQuery, MasksRowsAndErrors) { InOwnProcess(KcfgQuery_MasksRowsAndErrors, true); }

void KcfgPreferences_TypedGetsPutsAndErrors() {
  Report report;
  const TString cls = T("Printers"), dev = T("hp1"), none = T("nosuch"), dpi = T("dpi"), label = T("label");
  // The 5 is the fallback. It differs from the stored 600, so a failed lookup cannot pass for a
  // good one.
  EXPECT_EQ(kcfg_GetNumberPreference(cls.c_str(), dev.c_str(), dpi.c_str(), 5, report.Slot()), 600.0);
  EXPECT_FALSE(report);
  // An unknown device gives the fallback and also a report of two links: the general failure
  // outside, and the full name that was not found as its cause.
  EXPECT_EQ(kcfg_GetNumberPreference(cls.c_str(), none.c_str(), dpi.c_str(), 5, report.Slot()), 5.0);
  EXPECT_EQ(report.Message(), "GetPreference failed");
  EXPECT_EQ(report.Message(1), "Printers.nosuch.dpi: Preference not found");
  // A parameter that exists but holds text is an error too: the number call returns the fallback
  // and does not try to convert.
  EXPECT_EQ(kcfg_GetNumberPreference(cls.c_str(), dev.c_str(), label.c_str(), 5, report.Slot()), 5.0);
  EXPECT_EQ(report.Message(), "Parameter type mismatch");
  HeapText text{kcfg_GetStringPreference(cls.c_str(), dev.c_str(), label.c_str(), nullptr, report.Slot())};
  EXPECT_EQ(text.Get(), "a \"quoted\" \\ text");
  // The fallback is 0, so the 1 must come from the template's "on". A null report slot is accepted
  // here.
  EXPECT_EQ(kcfg_GetBooleanPreference(cls.c_str(), dev.c_str(), T("duplex").c_str(), 0, nullptr), 1);

  Report install;
  // A change type that is not known gives a report and a null change.
  EXPECT_EQ(kcfg_InstallChange(Printers(), 3, KCFG_STATE_NEW, dev.c_str(), dpi.c_str(), 0, nullptr, install.Slot()),
            nullptr);
  EXPECT_EQ(install.Message(), "Unrecognized change type 3...change unapplied");

  // A device may not be named like a template of its class.
  kcfg_InstallChangeImmediate(Printers(), KCFG_CHANGE_CREATE, KCFG_STATE_NEW, T("laserjet").c_str(),
                              T("laserjet").c_str(), 0, nullptr, report.Slot());
  EXPECT_EQ(report.Message(), "laserjet:  A device name cannot match a template name from the same device class!");
}

TEST(KcfgPreferences, TypedGetsPutsAndErrors) { InOwnProcess(KcfgPreferences_TypedGetsPutsAndErrors, true); }

void KcfgSave_ConsolidatesAndWritesTheCurrentLevel() {
  Kcfg_DeviceClass *c = Printers();
  const TString cls = T("Printers"), tpl = T("laserjet");
  Report report;
  // Three puts of one parameter: only the last is written.
  for (double v : {700.0, 800.0, 1200.0}) {
    kcfg_PutNumberPreference(cls.c_str(), T("hp1").c_str(), T("dpi").c_str(), v, report.Slot());
    ASSERT_FALSE(report) << report.Message(1);
  }
  // Written without escapes, the line feed and the quotes would end the string, and the rest would
  // read as a statement that creates a device hp9.
  const std::string nasty = "line\r\n\"hp9\" : \"laserjet\";";
  kcfg_PutStringPreference(cls.c_str(), T("hp1").c_str(), T("label").c_str(), T(nasty).c_str(), report.Slot());
  ASSERT_FALSE(report);
  // Created and deleted in the same list: nothing about it is written.
  kcfg_InstallChangeImmediate(c, KCFG_CHANGE_CREATE, KCFG_STATE_NEW, tpl.c_str(), T("tmp").c_str(), 0, nullptr,
                              report.Slot());
  ASSERT_FALSE(report) << report.Message();
  kcfg_InstallChangeImmediate(c, KCFG_CHANGE_DELETE, KCFG_STATE_NEW, nullptr, T("tmp").c_str(), 0, nullptr,
                              report.Slot());
  // Created at a lower level: the delete is written.
  kcfg_InstallChangeImmediate(c, KCFG_CHANGE_DELETE, KCFG_STATE_NEW, nullptr, T("hp2").c_str(), 0, nullptr,
                              report.Slot());
  // Deletes take effect at once, before anything is saved: hp2 and tmp are gone from the ordinary
  // query.
  EXPECT_EQ(Query("Printers", KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY),
            (std::vector<std::string>{"hp1", "HP3", "gone"}));
  // Deleted devices stay known and are listed on request. Each row is a name and a flag, 1 for
  // deleted, so tmp still appears after its delete.
  EXPECT_EQ(Query("Printers", KCFG_ROWS_UNIQUE_DELETED | KCFG_QUERY_CATEGORY | KCFG_QUERY_DELETED),
            (std::vector<std::string>{"hp1", "0", "hp2", "1", "HP3", "0", "gone", "0", "tmp", "1"}));

  kcfg_SaveChangeList(c, nullptr, report.Slot());
  ASSERT_FALSE(report) << report.Message(1);
  // The file of c2 is replaced, since the current level is 1; the one in c1 is not the target.
  const std::string file = g_scratch->Read("c2/Printers.cfg");
  EXPECT_NE(file.find("\"hp1\".dpi : 1200.000000 ;\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("800"), std::string::npos) << file;
  EXPECT_EQ(file.find("tmp"), std::string::npos) << file;
  // A name with no template after the colon stands for a delete. It must be written, because c1
  // still creates hp2 and would bring it back on the next load.
  EXPECT_NE(file.find("\"hp2\" : ;\n"), std::string::npos) << file;
  // This statement was in the file before the save, so a save keeps the earlier content of its
  // level.
  EXPECT_NE(file.find("\"gone\" : \"laserjet\" ;\n"), std::string::npos) << file;
  // The carriage return is written as it is, the line feed as a backslash and an n, and the quotes
  // with a backslash, so the value stays on one line inside its quotes.
  EXPECT_NE(file.find("\"hp1\".label : \"line\r\\n\\\"hp9\\\" : \\\"laserjet\\\";\" ;\n"), std::string::npos) << file;

  // The rebuilt class shows the saved list; the quoted value reads back whole.
  EXPECT_EQ(Query("Printers", KCFG_ROWS_UNIQUE | KCFG_QUERY_CATEGORY),
            (std::vector<std::string>{"hp1", "HP3", "gone"}));
  const TString saved = T(file);
  // Kind 3 takes the text itself, where kind 0 takes a file name. The changes go onto the list of
  // the class, and the save that follows rebuilds the class from them.
  kcfg_PrfParse(3, saved.c_str(), c, report.Slot());
  EXPECT_FALSE(report) << report.Message(1);
  kcfg_SaveChangeList(c, nullptr, report.Slot());
  EXPECT_EQ(Narrow(DeviceParam("hp1", "label")->value.text), nasty);
  // The statement hidden in the label stayed text and created no device.
  EXPECT_EQ(DeviceParam("hp9", "dpi"), nullptr);

  // A class without changes writes no file.
  kcfg_SaveChangeList(kcfg_GetClass(T("Plotters").c_str()), nullptr, report.Slot());
  EXPECT_FALSE(report);
  EXPECT_FALSE(g_scratch->Exists("c2/Plotters.cfg"));
}

TEST(KcfgSave, ConsolidatesAndWritesTheCurrentLevel) {
  InOwnProcess(KcfgSave_ConsolidatesAndWritesTheCurrentLevel, true);
}

// Reads a configuration text into a class of its own and describes the
// changes installed, one a line.
std::string ReadChanges(const std::string &text, int kind, Report *report) {
  // The parser adds to the list at the class's level. With level 0 that is the first slot, and the
  // class needs no database around it.
  Kcfg_ChangeList *lists[8] = {};
  Kcfg_DeviceClass c{};
  const TString name = T("Reader");
  // The field is not const, hence the cast. The local string owns the text and outlives the parse.
  c.name = const_cast<Ktxt_TChar *>(name.c_str());
  c.changeLists = lists;
  c.level = 0;
  kcfg_PrfParse(kind, T(text).c_str(), &c, report->Slot());
  std::string out;
  // No list is made when no change was installed, so an empty text gives an empty description.
  if (!lists[0]) return out;
  for (Kcfg_Change &ch : lists[0]->changes) {
    switch (ch.type) {
      // The two names change roles with the type: a create holds the template first and the device
      // second, while a set holds the device first and the parameter second.
      case KCFG_CHANGE_CREATE: out += "create " + Narrow(ch.second) + " from " + Narrow(ch.first); break;
      case KCFG_CHANGE_DELETE: out += "delete " + Narrow(ch.first); break;
      case KCFG_CHANGE_SET: {
        out += "set " + Narrow(ch.first) + "." + Narrow(ch.second) + " = ";
        // Kind 1 holds heap text that is freed here; otherwise the value is read as a number and
        // owns nothing.
        if (ch.valueKind == 1) {
          out += "'" + Narrow(ch.value.text) + "'";
          kmsc_HeapFree(ch.value.text);
        } else {
          char number[64];
          // Nine digits are enough to show that a value went through a float: 0.1 prints as
          // 0.100000001, while -600 prints plainly.
          std::snprintf(number, sizeof number, "%.9g", ch.value.number);
          out += number;
        }
        break;
      }
      default: out += "?"; break;
    }
    out += ";";
    // The class is a bare local that cleans up nothing, so the strings of each change are freed
    // here and the list itself after the loop.
    kmsc_HeapFree(ch.first);
    kmsc_HeapFree(ch.second);
  }
  delete lists[0];
  return out;
}

void KcfgRead_TextsAndTheirSyntaxErrors() {
  // A syntax error stops the reading but does not undo it. In "a : t; b : t" the first statement
  // ends with a semicolon and is installed; the second never ends and is not.
  struct Case {
    const char *name;
    const char *text;
    const char *changes;  // installed, in order
    const char *parse;    // the parser's report under kcfg_PrfParse's, or null
  } const kCases[] = {
      {"empty", "", "", nullptr},
      {"empty_statements", " ; ;; ", "", nullptr},
      {"every_statement", "\"HP1\" : laserjet; Gone : ; hp1.dpi : -600; \"hp1\".label : \"a\\\"b\"; hp1.x : 0.1;",
       "create HP1 from laserjet;delete gone;set hp1.dpi = -600;set hp1.label = 'a\"b';set hp1.x = 0.100000001;",
       nullptr},
      {"missing_last_semicolon", "a : t; b : t", "create a from t;",
       "There is a problem  on line 1  at or near \"<Local Data Initialization>\""},
      {"number_as_parameter", "a : t;\n\"d\" . 5 : 1;", "create a from t;",
       "There is a problem  on line 2  at or near \"5\""},
      {"two_names", "a : t; x y; b : t;", "create a from t;", "There is a problem  on line 1  at or near \"y\""},
      {"minus_text", "\"d\".p : - \"x\";", "", "There is a problem  on line 1  at or near \"x\""},
      {"two_numbers", "d.p : 1.25 2;", "", "There is a problem  on line 1  at or near \"2\""},
      {"text_after_the_last_statement", "a : t;\n5", "create a from t;",
       "There is a problem  on line 2  at or near \"5\""},
      {"float_device", "2.5 : t;", "", "There is a problem  on line 1  at or near \"2.500000\""},
      {"single_character", "d.p : 1;\n\nd.q ( 2;", "set d.p = 1;",
       "There is a problem  on line 3  at or near \"Unexpected End\""},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Report report;
    EXPECT_EQ(ReadChanges(c.text, 3, &report), c.changes);
    if (!c.parse) {
      EXPECT_FALSE(report) << report.Message(1);
      continue;
    }
    // The outer report is the same for each syntax error. The line and the text near it are in the
    // cause, which klex_Parse made.
    EXPECT_EQ(report.Message(), "KCFG:  Error return from klex_Parse!");
    EXPECT_EQ(report.Message(1), c.parse);
    ASSERT_NE(report.chain->cause, nullptr);
    EXPECT_EQ(Narrow(report.chain->cause->function), "klex_Parse");
  }

  // A file names itself, and an included file the chain that loaded it.
  const std::string inc = g_scratch->Write("read/inc.cfg", "b : t;\nb.p 1;\n");
  const std::string main = g_scratch->Write("read/main.cfg", "a : t;\n@\"" + inc + "\"\nc : t;\n");
  Report report;
  // The error is on the second line of the included file, so a and b are installed. It ends the
  // outer file as well, and c is never reached.
  EXPECT_EQ(ReadChanges(main, 0, &report), "create a from t;create b from t;");
  EXPECT_EQ(report.Message(1), "There is a problem  on line 2 in file \"" + inc + "\" \nWhich was loaded by file " +
                                   main + ", line 2 at or near \"1\"");
  g_scratch->Write("read/inc.cfg", "b : t;\n");
  // Once the included file is correct, its statements take effect at the place of the include,
  // between a and c.
  EXPECT_EQ(ReadChanges(main, 0, &report), "create a from t;create b from t;create c from t;");
  EXPECT_FALSE(report) << report.Message(1);
  // A missing file installs nothing and names its path in the cause.
  EXPECT_EQ(ReadChanges(g_scratch->Path() + "/read/none.cfg", 0, &report), "");
  EXPECT_EQ(report.Message(1), "Could not open " + g_scratch->Path() + "/read/none.cfg");
}

TEST(KcfgRead, TextsAndTheirSyntaxErrors) { InOwnProcess(KcfgRead_TextsAndTheirSyntaxErrors, true); }

void KcfgWriteCategory_OneDeviceKeepsTheOthers() {
  Report report;
  // Nothing in the test makes this folder beforehand, yet the file is found in it after the write.
  const TString out = T(g_scratch->Path() + "/out");
  kcfg_PutNumberPreference(T("Printers").c_str(), T("HP3").c_str(), T("dpi").c_str(), 150, report.Slot());
  ASSERT_FALSE(report);
  kcfg_WriteCategory(T("Printers").c_str(), T("HP3").c_str(), out.c_str(), nullptr, report.Slot());
  ASSERT_FALSE(report) << report.Message(2);
  const std::string file = g_scratch->Read("out/Printers.cfg");
  // The new value reaches the file although the change list was not saved first.
  EXPECT_NE(file.find("\"HP3\".dpi : 150.000000 ;"), std::string::npos) << file;
  EXPECT_NE(file.find("\"hp1\" : \"laserjet\" ;"), std::string::npos) << file;
  // Devices other than the named one are written too, with values from the lower level. Six
  // decimals hide the float rounding of 0.1.
  EXPECT_NE(file.find("\"hp2\".dpi : 0.100000 ;"), std::string::npos) << file;
}

TEST(KcfgWriteCategory, OneDeviceKeepsTheOthers) { InOwnProcess(KcfgWriteCategory_OneDeviceKeepsTheOthers, true); }

}  // namespace
