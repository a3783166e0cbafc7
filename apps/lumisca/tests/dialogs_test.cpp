/*
 * Checks the history combo, the file dialog and the licence dialog one at a time, with no viewer
 * application started. The history tests write profile values through the combo or the application
 * object and read them back, in one case through a second combo. Those values can outlive a test,
 * so the numbered ones are cleared before each history test, and the test that uses another
 * section removes its own.
 */
#include <QLineEdit>
#include <QPlainTextEdit>

#include "Dialogs.h"
#include "fixtures.h"

namespace {

// A history box over the profile of a bare application object.
class HistoryTest : public ::testing::Test {
 protected:
  // The key is set first so that the deletions reach the place the tests use. Thirty numbers cover
  // more than the 25 entries a combo keeps, so a full list left behind cannot leak into the next
  // test.
  void SetUp() override {
    app.SetRegistryKey("Ostra");
    for (int i = 0; i < 30; ++i) app.DeleteProfileValue("Url History", QString("HistoryItem%1").arg(i));
  }
  mfc::CWinApp app{"HistoryTest"};
};

TEST_F(HistoryTest, PushMovesDuplicatesUpAndKeepsTwentyFive) {
  CHistoryCombo combo;
  combo.LoadFromProfile("Url History", "HistoryItem", false);
  // Pushing 0 to 25 is one more than the list holds, so 0.krv drops off and 1.krv ends at index
  // 24.
  for (int i = 0; i < 26; ++i) combo.PushEntry(QString("krvp://h/%1.krv").arg(i));
  EXPECT_EQ(combo.count(), 25);
  EXPECT_EQ(combo.itemText(0), "krvp://h/25.krv");
  EXPECT_EQ(combo.itemText(24), "krvp://h/1.krv");
  // The spaces are trimmed and the old 10.krv row gives way to the new spelling at the top, so the
  // count stays 25 and 1.krv is still last.
  combo.PushEntry("  KRVP://H/10.KRV ");
  EXPECT_EQ(combo.count(), 25);
  EXPECT_EQ(combo.itemText(0), "KRVP://H/10.KRV");
  EXPECT_EQ(combo.findText("krvp://h/10.krv", Qt::MatchFixedString), 0);
  combo.setEditText("");
  combo.StoreInProfile(true);
  EXPECT_EQ(app.GetProfileString("Url History", "HistoryItem0"), "KRVP://H/10.KRV");
  EXPECT_EQ(app.GetProfileString("Url History", "HistoryItem24"), "krvp://h/1.krv");
  EXPECT_FALSE(app.HasProfileValue("Url History", "HistoryItem25"));
  EXPECT_FALSE(app.HasProfileValue("Url History", "HistoryItem"));  // the last entry is not kept
}

TEST_F(HistoryTest, LoadStopsAtTheFirstMissingNumber) {
  // With 3 missing, loading ends after 0 to 2 and returns the last value it read.
  for (int i : {0, 1, 2, 4, 5})
    app.WriteProfileString("Url History", QString("HistoryItem%1").arg(i), QString("u%1").arg(i));
  CHistoryCombo combo;
  EXPECT_EQ(combo.LoadFromProfile("Url History", "HistoryItem", false), "u2");
  EXPECT_EQ(combo.count(), 3);
  // Storing deletes the stale values behind the list, up to the first gap.
  combo.StoreInProfile(false);
  EXPECT_FALSE(app.HasProfileValue("Url History", "HistoryItem3"));
  // Deletion starts at 3, just behind the three rows, finds nothing there and stops, so 4
  // survives.
  EXPECT_TRUE(app.HasProfileValue("Url History", "HistoryItem4"));
  EXPECT_EQ(CHistoryCombo().LoadFromProfile("", "HistoryItem"), "");
}

TEST_F(HistoryTest, LastEntryIsRestoredWhenAsked) {
  CHistoryCombo combo;
  combo.LoadFromProfile("Recent Places", "Place", true);
  combo.PushEntry("alpha");
  combo.PushEntry("beta");
  // The rows are now "beta", "alpha". The edit text is saved under the bare name in its own
  // spelling and does not become a new row.
  combo.setEditText("Alpha");
  combo.StoreInProfile(false);
  EXPECT_EQ(app.GetProfileString("Recent Places", "Place"), "Alpha");
  CHistoryCombo again;
  EXPECT_EQ(again.LoadFromProfile("Recent Places", "Place", true), "Alpha");
  EXPECT_EQ(again.currentIndex(), 1);  // "alpha", found without regard to case
  // SetUp clears only "Url History", so this section is emptied here; the third pass removes the
  // bare "Place".
  for (int i = 0; i < 3; ++i) app.DeleteProfileValue("Recent Places", i < 2 ? QString("Place%1").arg(i) : "Place");
}

TEST_F(HistoryTest, TypingCompletesAndBackspaceDoesNot) {
  CHistoryCombo combo;
  combo.addItem("krvp://images.example/city.krv");
  combo.addItem("krvp://other.example/x.krv");
  combo.show();
  QLineEdit* edit = combo.lineEdit();
  edit->clear();
  // Completion takes the spelling of the matching item and selects the part not typed, so the next
  // key replaces it.
  QTest::keyClicks(edit, "KRVP://I");
  EXPECT_EQ(edit->text(), "krvp://images.example/city.krv");
  EXPECT_EQ(edit->selectedText(), "mages.example/city.krv");
  // Backspace removes only the selected tail. Completing again here would put it straight back.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "krvp://i");
  EXPECT_FALSE(edit->hasSelectedText());
  QTest::keyClicks(edit, "zz");
  EXPECT_EQ(edit->text(), "krvp://izz");
}

TEST(FileDialog, PipeFilterBecomesQtFiltersAndContrastBoxFollowsType) {
  const QString filter =
      "All supported file types (*.kvh; *.alg;*.tif)|*.kvh; *.alg;*.tif|Ostra Mapvale Raster Dataset "
      "(*.kvh)|*.kvh|Ostra Mapvale Algorithm (*.alg)|*.alg|All Files (*.*)|*.*|";
  const QStringList expected{"All supported file types (*.kvh *.alg *.tif)", "Ostra Mapvale Raster Dataset (*.kvh)",
                             "Ostra Mapvale Algorithm (*.alg)", "All Files (*.*)"};
  EXPECT_EQ(CMyFileDialog::ToQtFilters(filter), expected);
  CMyFileDialog dlg(true, filter, nullptr);
  // Indexes count from 1, so 2 is the raster entry and 3 the algorithm entry. Qt emits
  // filterSelected when a user picks a filter, so the test emits it by hand.
  dlg.SetFilterIndex(2);
  emit dlg.filterSelected(dlg.selectedNameFilter());
  EXPECT_FALSE(dlg.ContrastBox()->isEnabled());
  dlg.SetFilterIndex(3);
  emit dlg.filterSelected(dlg.selectedNameFilter());
  EXPECT_TRUE(dlg.ContrastBox()->isEnabled());
  EXPECT_EQ(dlg.FilterIndex(), 3);
}

TEST(FileDialog, TypedUrlIsKeptAsTyped) {
  CMyFileDialog dlg(true, "All Files (*.*)|*.*|", nullptr);
  // This is the object name of the line edit in Qt's own dialog; a native dialog has no such
  // child.
  dlg.findChild<QLineEdit*>("fileNameEdit")->setText("krvp://images.example/a.krv");
  dlg.OnFileNameOK();
  EXPECT_TRUE(dlg.m_isUrl);
  EXPECT_EQ(dlg.m_chosenPath, "krvp://images.example/a.krv");
}

TEST(Licence, TextComesFromTheProgramsResource) {
  CEULADialog dlg;
  EXPECT_TRUE(dlg.m_text.startsWith("LUMISCA VIEWER LICENCE AGREEMENT"));
  auto* edit = dlg.findChild<QPlainTextEdit*>("licenseText");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->toPlainText(), dlg.m_text);
}

}  // namespace
