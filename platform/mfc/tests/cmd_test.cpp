/*
 * Checks command maps, command-line parsing and the stored profile without opening a window. The
 * routing tests fill a target's map and send ids through OnCmdMsg, with null to run a handler and
 * with a CCmdUI to ask for its state. The profile test writes through one application object and
 * reads through a second with the same names, so the values must really pass through the settings
 * store.
 */
#include <gtest/gtest.h>
#include <QSettings>

#include <string>
#include <vector>

#include "mfc/app.h"
#include "mfc/cmd.h"

namespace {

using mfc::CCmdTarget;
using mfc::CCmdUI;

// A target whose map entries the test adds from outside.
struct Target : CCmdTarget {
  using CCmdTarget::OnCommand;
  using CCmdTarget::OnCommandRange;
  using CCmdTarget::OnUpdateCommandUI;
};

TEST(CommandRouting, FirstEntryForAnIdWins) {
  Target t;
  std::vector<std::string> calls;
  t.OnCommand(10, [&] { calls.push_back("first"); });
  t.OnCommand(10, [&] { calls.push_back("second"); });
  // The range also covers 10 but was added last, so 10 stops at "first". 12 has no entry of its
  // own and falls to the range, and 21 lies just past its end.
  t.OnCommandRange(5, 20, [&](unsigned id) { calls.push_back("range" + std::to_string(id)); });
  EXPECT_TRUE(t.OnCmdMsg(10, nullptr));
  EXPECT_TRUE(t.OnCmdMsg(12, nullptr));
  EXPECT_FALSE(t.OnCmdMsg(21, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "range12"}));
}

TEST(CommandRouting, UpdateHandlersDecideElseCommandHandlerEnables) {
  Target t;
  t.OnCommand(1, [] {});
  t.OnCommand(2, [] {});
  t.OnUpdateCommandUI(2, [](CCmdUI& ui) {
    ui.Enable(false);
    ui.SetCheck(1);
  });
  // Id 1 has only a command handler, which is enough to enable it. Id 2 has one too, but its
  // update handler decides and disables it. Id 3 is unknown, so the call returns false and the
  // state stays disabled.
  struct Case {
    unsigned id;
    bool known, enabled, checked;
  } cases[] = {{1, true, true, false}, {2, true, false, true}, {3, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CCmdUI ui(c.id);
    EXPECT_EQ(t.OnCmdMsg(c.id, &ui), c.known);
    EXPECT_EQ(ui.m_bEnabled, c.enabled);
    EXPECT_EQ(ui.m_bChecked, c.checked);
  }
}

// A bare argument, path or URL, is a file to open; -p turns that into printing and keeps the name;
// the embedding and automation switches set their flag and ask for no document.
TEST(CommandLine, ShellCommandsAndSwitches) {
  struct Case {
    const char* name;
    QStringList args;
    mfc::CCommandLineInfo::ShellCommand cmd;
    QString file;
    bool embedded, automated;
  } cases[] = {
      {"none", {"prog"}, mfc::CCommandLineInfo::FileNew, "", false, false},
      {"file", {"prog", "/tmp/a.tif"}, mfc::CCommandLineInfo::FileOpen, "/tmp/a.tif", false, false},
      {"url", {"prog", "krvp://host/x.krv"}, mfc::CCommandLineInfo::FileOpen, "krvp://host/x.krv", false, false},
      {"print", {"prog", "-p", "/tmp/a.tif"}, mfc::CCommandLineInfo::FilePrint, "/tmp/a.tif", false, false},
      {"embedding", {"prog", "-Embedding"}, mfc::CCommandLineInfo::FileNothing, "", true, false},
      {"automation", {"prog", "--automation"}, mfc::CCommandLineInfo::FileNothing, "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mfc::CCommandLineInfo info;
    mfc::ParseCommandLineArgs(c.args, info);
    EXPECT_EQ(info.m_nShellCommand, c.cmd);
    EXPECT_EQ(info.m_strFileName, c.file);
    EXPECT_EQ(info.m_bRunEmbedded, c.embedded);
    EXPECT_EQ(info.m_bRunAutomated, c.automated);
  }
}

TEST(Profile, ValuesRoundTripAndRecentListKeepsFour) {
  // The test's profile starts empty, in any order and when repeated.
  {
    QSettings stored("Ostra", "ProfileTest");
    stored.clear();
    stored.sync();
  }
  mfc::CWinApp app("ProfileTest");
  app.SetRegistryKey("Ostra");
  EXPECT_EQ(app.GetProfileInt("Window State", "Maximised", 1), 1);
  EXPECT_EQ(app.GetProfileString("Window State", "Window Size", "100 100 900 700"), "100 100 900 700");
  app.WriteProfileInt("Window State", "Maximised", 0);
  app.WriteProfileString("Window State", "Window Size", "1 2 3 4");
  // QSettings takes a slash as a group separator, so section and key names that contain one must
  // still lead back to the same value.
  app.WriteProfileString("A/B", "C/D", "slashes stay in one key");
  // The list keeps entries only once its size has been loaded, so this comes before the files are
  // added.
  app.LoadStdProfileSettings(4);
  // After /a to /d the list reads d, c, b, a. /e pushes out /a, giving e, d, c, b, and the
  // repeated /c moves to the front without a second entry: c, e, d, b.
  for (const char* f : {"/a", "/b", "/c", "/d", "/e", "/c"}) app.AddToRecentFileList(f);
  app.FlushProfile();

  mfc::CWinApp again("ProfileTest");
  again.SetRegistryKey("Ostra");
  // The default differs from the stored 0, so a lost value would show up as 1.
  EXPECT_EQ(again.GetProfileInt("Window State", "Maximised", 1), 0);
  EXPECT_EQ(again.GetProfileString("Window State", "Window Size"), "1 2 3 4");
  EXPECT_EQ(again.GetProfileString("A/B", "C/D"), "slashes stay in one key");
  again.LoadStdProfileSettings(4);
  EXPECT_EQ(again.RecentFiles(), (QStringList{"/c", "/e", "/d", "/b"}));
  again.DeleteProfileValue("Window State", "Maximised");
  EXPECT_FALSE(again.HasProfileValue("Window State", "Maximised"));
}

}  // namespace
