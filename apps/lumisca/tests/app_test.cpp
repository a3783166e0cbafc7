/*
 * Runs the application through AppFixture and checks what a user would notice: windows, titles,
 * messages, dialogs and remembered settings. Tests bring the program up with Start() and down with
 * Stop(), and several do so twice to see what the profile carries over. The modal and answer hooks
 * reply to dialogs and message boxes, while messages, dialogs and opened record what happened and
 * are cleared before a step whose output is counted. The SaveStatus test uses its dialog without
 * the application.
 */
#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <thread>

#include "AlgorithmDoc.h"
#include "Dialogs.h"
#include "SaveStatus.h"
#include "fixtures.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "resource.h"

using namespace lumisca;

namespace {

class AppTest : public AppFixture {};

TEST_F(AppTest, StartsWithoutDocumentAndRestoresSettingsOnNextStart) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Frame()->ChildFrames().empty());
  // One template for each of the sixteen IDR_ ids. The check at index 3 pins the registration
  // order, so adding a template before it breaks this test.
  EXPECT_EQ(app->DocTemplates().size(), 16u);
  EXPECT_EQ(app->DocTemplates()[3]->GetResourceID(), IDR_KRVPTYPE);
  EXPECT_EQ(Frame()->m_wndStatusBar.GetPaneText(1), "No coordinate information");
  EXPECT_TRUE(Frame()->isMaximized());  // the default
  // The window leaves its maximised state first, because the restored state and geometry are
  // compared after the second start.
  Frame()->showNormal();
  Frame()->setGeometry(30, 40, 700, 500);
  app->m_previousDirectory = "/data/images";
  app->m_showGettingStarted = 0;
  Stop();

  ASSERT_TRUE(Start());
  EXPECT_FALSE(Frame()->isMaximized());
  EXPECT_EQ(Frame()->geometry(), QRect(30, 40, 700, 500));
  EXPECT_EQ(app->m_previousDirectory, "/data/images");
  EXPECT_EQ(app->m_showGettingStarted, 0);
  // 7 would come back if nothing were stored, so a result of 1 shows that the key is present in
  // the profile.
  EXPECT_EQ(app->GetProfileInt("Preferences", "ShowExitDialog", 7), 1);
}

TEST_F(AppTest, CommandLineOpensAFileAndRefusesLowDepth) {
  const QString kvh = WriteKvh(dir.path(), "cmd.kvh", 16, 12);
  ASSERT_TRUE(Start({kvh}));
  ASSERT_EQ(Frame()->ChildFrames().size(), 1u);
  EXPECT_EQ(Frame()->MDIGetActive()->GetActiveDocument()->GetTitle(), "cmd.kvh");
  EXPECT_EQ(app->RecentFiles().front(), kvh);
  Stop();

  // The application is built by hand here so that the screen depth can be set before InitInstance
  // reads it. The refused start is dropped with reset() instead of Stop().
  app = std::make_unique<CLumiscaApp>();
  app->m_args = {"lumisca"};
  app->m_screenDepth = 4;
  EXPECT_FALSE(app->InitInstance());
  EXPECT_EQ(messages.back(), LoadString(IDS_DISPLAY_TOO_SHALLOW));
  app.reset();

  // Started as a server or for automation: no splash and no shell command.
  for (const char* flag : {"-Embedding", "-Automation"}) {
    SCOPED_TRACE(flag);
    messages.clear();
    app = std::make_unique<CLumiscaApp>();
    // The file name is passed along with the flag, so the empty window list below shows that it is
    // not opened, rather than that there was nothing to open.
    app->m_args = {"lumisca", flag, kvh};
    app->m_screenDepth = 24;
    EXPECT_TRUE(app->InitInstance());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(app->m_pSplash, nullptr);
    ASSERT_NE(app->MainFrame(), nullptr);
    EXPECT_TRUE(app->MainFrame()->ChildFrames().empty());
    Stop();
  }
}

// A file named on the command line that cannot be opened gives one message
// with the reason, and the program stays open without a document.
TEST_F(AppTest, CommandLineFileThatFailsGivesOneMessageAndStaysOpen) {
  QFile junk(dir.filePath("junk.kvh"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a header\n");
  junk.close();
  struct Case {
    QString path;
    QString start;
    QString reason;
  } cases[] = {
      {dir.filePath("missing.kvh"), dir.filePath("missing.kvh") + "\nThe file cannot be opened: ", "No such file"},
      {dir.filePath("junk.kvh"),
       "Unable to read header information: No translator recognises " + dir.filePath("junk.kvh"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    messages.clear();
    ASSERT_TRUE(Start({c.path}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(c.start)) << messages[0].toStdString() << " / " << c.start.toStdString();
    EXPECT_TRUE(messages[0].contains(c.reason)) << messages[0].toStdString();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(Frame()->ChildFrames().empty());
    // The failed document must be gone from the application as well, not merely lack a window.
    EXPECT_TRUE(app->OpenDocuments().empty());
    Stop();
  }
}

TEST_F(AppTest, LargeFileTestAndStreamPathNames) {
  // Sparse files: exactly 4 GiB is large, one byte less is not.
  struct Case {
    // 2^32 bytes is the limit. Both sizes are tried because one value alone could not tell a
    // "greater" from a "greater or equal" comparison.
    qint64 size;
    bool large;
  } cases[] = {{(qint64(1) << 32) - 1, false}, {qint64(1) << 32, true}};
  for (const auto& c : cases) {
    QFile f(dir.filePath("sparse.bin"));
    // Both cases use the same name, so each starts from an emptied file before resize() sets its
    // length.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(f.resize(c.size));
    f.close();
    // ok starts with the opposite of the expected result, here and for the missing file below, so
    // the check passes only if the call sets it.
    bool ok = false;
    EXPECT_EQ(CAlgorithmDoc::IsLargeFile(f.fileName(), ok), c.large) << c.size;
    EXPECT_TRUE(ok);
  }
  bool ok = true;
  EXPECT_FALSE(CAlgorithmDoc::IsLargeFile(dir.filePath("missing"), ok));
  EXPECT_FALSE(ok);
  // Removed at once, since its nominal size is 4 GiB even where hardly any blocks are in use.
  QFile::remove(dir.filePath("sparse.bin"));

  ASSERT_TRUE(Start());
  CAlgorithmDoc doc;
  doc.SetPathName("krvp://images.example/a/B.krv", true);
  EXPECT_EQ(doc.m_bStream, 1);
  EXPECT_EQ(doc.GetPathName(), "krvp://images.example/a/B.krv");
  EXPECT_EQ(doc.GetTitle(), "B.krv");
  // The empty check comes first because front() must not be called on an empty list. The stream
  // address must not lead the recent files even though SetPathName was given true.
  EXPECT_TRUE(app->RecentFiles().isEmpty() || app->RecentFiles().front() != "krvp://images.example/a/B.krv");
}

TEST_F(AppTest, BadFilesGiveOneMessageAndNoWindow) {
  ASSERT_TRUE(Start());
  QFile junk(dir.filePath("junk.kvh"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a header\n");
  junk.close();
  QFile unknown(dir.filePath("plain.xyz"));
  ASSERT_TRUE(unknown.open(QIODevice::WriteOnly));
  unknown.write("x");
  unknown.close();
  // The two files fail for different reasons: the first has a known extension but unusable
  // contents, the second an extension that is not recognised.
  struct Case {
    QString path;
    const char* start;
  } cases[] = {{dir.filePath("junk.kvh"), "Unable to read header information: "},
               {dir.filePath("plain.xyz"), "Unable to load this image. File type unknown."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    messages.clear();
    EXPECT_EQ(app->OpenDocumentFile(c.path, 0), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages.front().startsWith(c.start)) << messages.front().toStdString();
    EXPECT_TRUE(Frame()->ChildFrames().empty());
    EXPECT_TRUE(app->OpenDocuments().empty());
  }
  // A missing file fails silently at the size test.
  messages.clear();
  // The command line reports a missing file with a message, as tested above; this direct call only
  // returns null.
  EXPECT_EQ(app->OpenDocumentFile(dir.filePath("missing.kvh"), 0), nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST_F(AppTest, FileOpenUsesTranslatorFilterAndRemembersChoice) {
  const QString kvh = WriteKvh(dir.path(), "open.kvh", 16, 12);
  ASSERT_TRUE(Start());
  QStringList filters;
  // The hook fills in the dialog as a user would and accepts it. Another kind of dialog is
  // cancelled, and filters then stays empty and fails the later check.
  modal = [&](QDialog& dlg) {
    auto* fd = dynamic_cast<CMyFileDialog*>(&dlg);
    if (!fd) return int(mfc::IDCANCEL);
    filters = fd->nameFilters();
    EXPECT_EQ(fd->windowTitle(), "Open File");
    EXPECT_TRUE(fd->ContrastBox()->isEnabled());
    fd->ContrastBox()->setChecked(true);
    fd->SetFilterIndex(3);
    fd->selectFile(kvh);
    return int(mfc::IDOK);
  };
  Frame()->SendCommand(mfc::ID_FILE_OPEN);
  // Built with the same functions the dialog is meant to use, so this comparison checks the
  // wiring. The literal first and last entries below pin part of the text itself.
  const QStringList expected = CMyFileDialog::ToQtFilters(BuildFileOpenFilter(mvl_raster_get_translator_list()));
  EXPECT_EQ(filters, expected);
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters.front().startsWith("All supported file types (*.kvh *.alg"));
  EXPECT_EQ(filters.back(), "All Files (*.*)");
  ASSERT_EQ(Frame()->ChildFrames().size(), 1u);
  // The folder, filter index and contrast box must reach the application's settings after OK; the
  // contrast must also reach the opened document.
  EXPECT_EQ(app->m_previousDirectory, dir.path());
  EXPECT_EQ(app->m_filterIndex, 3);
  EXPECT_EQ(app->m_autoContrast, 1);
  auto* doc = dynamic_cast<CAlgorithmDoc*>(Frame()->MDIGetActive()->GetActiveDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetContrast(), 1);
  EXPECT_EQ(doc->m_sourcePath, kvh);
}

TEST_F(AppTest, DuplicateTitlesCopiesAndKeepsSourceActive) {
  const QString kvh = WriteKvh(dir.path(), "dup.kvh", 16, 12);
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Frame()->QueryCommand(ID_WINDOW_DUPLICATE).m_bEnabled);
  ASSERT_NE(app->OpenDocumentFile(kvh, 0), nullptr);
  mfc::CMDIChildWnd* source = Frame()->MDIGetActive();
  EXPECT_TRUE(Frame()->QueryCommand(ID_WINDOW_DUPLICATE).m_bEnabled);
  // Each command duplicates the active window. Since the source stays active, the copies are
  // numbered from "dup.kvh"; if a copy became active, the next title would build on the copy's
  // name.
  for (int i = 0; i < 3; ++i) Frame()->SendCommand(ID_WINDOW_DUPLICATE);
  QStringList titles;
  for (auto* f : Frame()->ChildFrames()) titles << f->GetActiveDocument()->GetTitle();
  EXPECT_EQ(titles, (QStringList{"dup.kvh", "Copy of dup.kvh", "Copy (2) of dup.kvh", "Copy (3) of dup.kvh"}));
  EXPECT_EQ(Frame()->MDIGetActive(), source);
  auto* copy = dynamic_cast<CAlgorithmDoc*>(Frame()->ChildFrames().back()->GetActiveDocument());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->HasAlgorithm());
  // The copy belongs to the algorithm template although its source is a .kvh file.
  EXPECT_EQ(copy->GetDocTemplate()->GetResourceID(), IDR_ALGTYPE);
}

TEST_F(AppTest, RecentFilesAndDroppedFilesOpen) {
  const QString a = WriteKvh(dir.path(), "a.kvh", 8, 8), b = WriteKvh(dir.path(), "b.kvh", 8, 8);
  ASSERT_TRUE(Start());
  // Two local files and one web address are dropped; only the local ones may open windows.
  Frame()->OnDropFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl("https://example.org/x.tif")});
  ASSERT_EQ(Frame()->ChildFrames().size(), 2u);
  QMenu* file = Frame()->FindPopup(mfc::ID_FILE_OPEN);
  ASSERT_NE(file, nullptr);
  // The menu is not really shown, so its signal is sent by hand to have the recent entries filled
  // in.
  emit file->aboutToShow();
  QStringList recent;
  for (QAction* act : file->actions())
    if (act->data().toUInt() >= mfc::ID_FILE_MRU_FILE1 && act->data().toUInt() < mfc::ID_FILE_MRU_FILE1 + 4)
      recent << act->text();
  // At least two, not exactly two: the list may hold files from earlier starts. Only the first two
  // are compared, newest first, so b precedes a.
  ASSERT_GE(recent.size(), 2);
  EXPECT_EQ(recent.mid(0, 2), (QStringList{"&1 " + b, "&2 " + a}));
  // Choosing a recent file that is open brings its window forward.
  Frame()->SendCommand(mfc::ID_FILE_MRU_FILE1 + 1);
  // Entry 2 is a, which was behind b. The unchanged window count shows that no second window was
  // made for it.
  EXPECT_EQ(Frame()->MDIGetActive()->GetActiveDocument()->GetPathName(), a);
  EXPECT_EQ(Frame()->ChildFrames().size(), 2u);
}

TEST_F(AppTest, ViewBindsWhenItsDocumentGetsAnAlgorithm) {
  const QString kvh = WriteKvh(dir.path(), "late.kvh", 16, 12);
  ASSERT_TRUE(Start());
  Frame()->SendCommand(mfc::ID_FILE_NEW);
  CRoamView* view = ActiveView();
  ASSERT_NE(view, nullptr);
  // Painting once without an algorithm must leave the view unbound, so that the later binding can
  // only come from Create().
  view->repaint();
  EXPECT_FALSE(view->IsRoaming());
  // Without an algorithm the property sheet has no page.
  int pages = -1;
  modal = [&](QDialog& dlg) {
    if (auto* sheet = dynamic_cast<mfc::CPropertySheet*>(&dlg)) pages = sheet->GetPageCount();
    return int(mfc::IDOK);
  };
  Frame()->SendCommand(ID_VIEW_PROPERTIES);
  // pages starts at -1, so 0 proves that the sheet did appear and was empty.
  EXPECT_EQ(pages, 0);
  // Create() returns 0 on success. The view already exists at this point and has to notice the
  // change by itself.
  ASSERT_EQ(view->GetDocument()->Create(kvh.toUtf8().constData(), 0.0, 0.0), 0);
  EXPECT_TRUE(WaitForPicture(view));
  EXPECT_TRUE(view->IsRoaming());
}

TEST_F(AppTest, AutomaticContrastStretchesTheLoadedImage) {
  ASSERT_TRUE(Start());
  QImage pictures[2];
  // The loop value serves as the setting, as part of the file name and as the index of the
  // picture. Separate names keep the second pass from finding its file already open.
  for (int contrast : {0, 1}) {
    app->m_autoContrast = contrast;
    ASSERT_NE(app->OpenDocumentFile(WriteKvh(dir.path(), QString("c%1.kvh").arg(contrast), 32, 24), 0), nullptr);
    CRoamView* view = ActiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDocument()->GetContrast(), contrast);
    EXPECT_EQ(app->m_autoContrast, contrast);  // loading gives the setting back
    ASSERT_TRUE(WaitForPicture(view));
    pictures[contrast] = view->GetRoamImage();
  }
  // Equal sizes are required first, since images of different size would differ without any
  // contrast stretch.
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  EXPECT_NE(pictures[0], pictures[1]);
}

TEST_F(AppTest, WindowLimitCountsEveryChild) {
  const QString kvh = WriteKvh(dir.path(), "many.kvh", 8, 8);
  ASSERT_TRUE(Start());
  mfc::CDocument* doc = app->OpenDocumentFile(kvh, 0);
  ASSERT_NE(doc, nullptr);
  // Further windows of the same document: 49 children in all.
  for (int i = 1; i < 49; ++i)
    doc->GetDocTemplate()->InitialUpdateFrame(doc->GetDocTemplate()->CreateNewFrame(doc), doc, false);
  // One below the limit: the duplicate that follows must still succeed as the fiftieth window, and
  // the next one must fail.
  ASSERT_EQ(Frame()->ChildFrames().size(), 49u);
  Frame()->MDIActivate(Frame()->ChildFrames().front());  // the count must not depend on the active one
  Frame()->SendCommand(ID_WINDOW_DUPLICATE);
  EXPECT_EQ(Frame()->ChildFrames().size(), 50u);
  EXPECT_TRUE(messages.empty());
  messages.clear();
  // A path that is not open yet is needed here, because opening a file that is already open may
  // just bring its window forward, as with a recent file.
  EXPECT_EQ(app->OpenDocumentFile(WriteKvh(dir.path(), "fifty-one.kvh", 8, 8), 0), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "The maximum number (50) of view windows have been reached.\n Unable to create another view window.");
  // The refused document must leave no window behind.
  EXPECT_EQ(Frame()->ChildFrames().size(), 50u);
}

TEST_F(AppTest, OpenUrlKeepsHistoryAndContrastChoice) {
  ASSERT_TRUE(Start());
  auto typeAndOpen = [&](const QString& text, bool contrast) {
    // text and contrast are captured by value because modal stays set after this lambda returns
    // and its parameters are gone.
    modal = [text, contrast](QDialog& dlg) {
      auto* d = dynamic_cast<COpenUrlDialog*>(&dlg);
      if (!d) return int(mfc::IDCANCEL);
      d->m_combo->setEditText(text);
      d->m_contrast->setChecked(contrast);
      // Clicks the dialog's own button, so its handler runs as it would for a user, instead of
      // merely returning IDOK.
      d->findChild<QPushButton*>("openButton")->click();
      return int(mfc::IDOK);
    };
    Frame()->SendCommand(ID_OPEN_URL);
  };
  typeAndOpen("krvp://images.example/a.krv", true);
  typeAndOpen("krvp://images.example/b.krv", false);
  typeAndOpen("KRVP://images.example/A.krv", false);
  // The third address equals the first apart from letter case. It takes over that entry, moves to
  // the front and keeps the new spelling, so two items remain instead of three.
  EXPECT_EQ(app->GetProfileString("Url History", "HistoryItem0"), "KRVP://images.example/A.krv");
  EXPECT_EQ(app->GetProfileString("Url History", "HistoryItem1"), "krvp://images.example/b.krv");
  EXPECT_FALSE(app->HasProfileValue("Url History", "HistoryItem2"));
  // The last accepted dialog had the box unticked, which overrides the tick from the first.
  EXPECT_EQ(app->m_autoContrast, 0);

  messages.clear();
  typeAndOpen("/not/a/url.kvh", false);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Path must be a valid URL");

  // Cancel keeps the state of the contrast box.
  modal = [](QDialog& dlg) {
    if (auto* d = dynamic_cast<COpenUrlDialog*>(&dlg)) d->m_contrast->setChecked(true);
    return int(mfc::IDCANCEL);
  };
  Frame()->SendCommand(ID_OPEN_URL);
  // The previous step left 0, so 1 can only come from the cancelled dialog.
  EXPECT_EQ(app->m_autoContrast, 1);

  // A history loaded again lists the newest first.
  QStringList loaded;
  modal = [&](QDialog& dlg) {
    if (auto* d = dynamic_cast<COpenUrlDialog*>(&dlg))
      for (int i = 0; i < d->m_combo->count(); ++i) loaded << d->m_combo->itemText(i);
    return int(mfc::IDCANCEL);
  };
  Frame()->SendCommand(ID_OPEN_URL);
  // The refused path leads the list, which shows that an entry is remembered even when it does not
  // open.
  EXPECT_EQ(loaded.mid(0, 2), (QStringList{"/not/a/url.kvh", "KRVP://images.example/A.krv"}));
}

TEST_F(AppTest, OverlongStreamUrlIsRefusedNotCut) {
  ASSERT_TRUE(Start());
  // The text is 12 + 300 + 4 = 316 characters long, above the limit of 259 in kMaxUrlLength.
  const QString url = "krvp://host/" + QString(300, 'a') + ".krv";
  EXPECT_EQ(app->OpenDocumentFile(url, 1), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith("The URL is too long"));
}

TEST_F(AppTest, WebSiteMenuOpensOnlyWebAddresses) {
  QDir().mkpath(dir.filePath("mapvale/config"));
  QFile sites(dir.filePath("mapvale/config/websites.txt"));
  ASSERT_TRUE(sites.open(QIODevice::WriteOnly));
  // One usable web address with blanks around it, one file address and one piece of plain text.
  // Only the first has a host and an accepted scheme.
  sites.write("Home|  https://www.ostra.example/home  \nLocal|file:///etc/passwd\nShell|calc; rm -rf /\n");
  sites.close();
  qputenv("MAPVALE", QFile::encodeName(dir.filePath("mapvale")));
  // The result is kept and the variable removed before the assertion, so that a failed start does
  // not leave MAPVALE set for the tests that follow.
  const bool started = Start();
  qunsetenv("MAPVALE");
  ASSERT_TRUE(started);
  // The names of unusable entries are kept as well; the address is judged only when the entry is
  // chosen.
  EXPECT_EQ(app->m_webNames, (QStringList{"Home", "Local", "Shell"}));
  // The web popup holds three items, so nothing is appended to it.
  QMenu* web = Frame()->FindPopup(ID_HOME_PAGE);
  ASSERT_NE(web, nullptr);
  emit web->aboutToShow();
  EXPECT_EQ(web->actions().size(), 3);
  // The ids count up from ID_WEBSITE_FIRST, so these choose entries 0, 1 and 2. The single opened
  // address, trimmed, shows that the other two did nothing.
  for (unsigned id : {35000u, 35001u, 35002u}) Frame()->SendCommand(id);
  EXPECT_EQ(opened, (std::vector<QString>{"https://www.ostra.example/home"}));
  // Three sites make offsets 0 to 2 valid; offset 3 is the first without an entry.
  EXPECT_THROW(Frame()->SendCommand(ID_WEBSITE_FIRST + 3), mfc::CInvalidArgException);
  Frame()->SendCommand(ID_HOME_PAGE);
  EXPECT_EQ(opened.back(), LoadString(IDS_HOME_PAGE_URL));
  messages.clear();
  Frame()->SendCommand(ID_ACKNOWLEDGEMENTS);
  EXPECT_EQ(messages, (std::vector<QString>{"Could not locate acknowledgements page."}));
}

TEST_F(AppTest, GettingStartedFollowsScreenAndPreference) {
  struct Case {
    int width;
    const char* dialog;
  } cases[] = {{640, "CSmallStartupDialog"}, {1024, "CStartupDialog"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(Start({}, c.width));
    ASSERT_NE(app->m_pSplash, nullptr);
    app->m_showGettingStarted = 1;  // whatever an earlier test left in the profile
    // Cleared so that the count below covers only what the end of the splash brings up.
    dialogs.clear();
    QString kind;
    modal = [&](QDialog& dlg) {
      if (auto* d = dynamic_cast<CStartupDialog*>(&dlg)) {
        kind = "CStartupDialog";
        d->m_check->setChecked(true);
      }
      if (auto* d = dynamic_cast<CSmallStartupDialog*>(&dlg)) {
        kind = "CSmallStartupDialog";
        d->m_check->setChecked(true);
      }
      return int(mfc::IDOK);
    };
    app->m_pSplash->Finish();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(kind, c.dialog);
    // Ticking the box switches the preference off. Stop() then has to store it, because the next
    // start is expected to show nothing.
    EXPECT_EQ(app->m_showGettingStarted, 0);
    Stop();
    // Ticked: the next start shows no getting-started dialog.
    ASSERT_TRUE(Start({}, c.width));
    dialogs.clear();
    app->m_pSplash->Finish();
    EXPECT_TRUE(dialogs.empty());
    // Switched on again before Stop(), so that the value left in the profile does not affect the
    // next case.
    app->m_showGettingStarted = 1;
    Stop();
  }
}

// A start whose command-line file fails to open: the splash ends while the
// failure's message box is up (its timer runs on in the box's loop). With
// the preference off Getting Started never shows; with it on it waits until
// the box is closed and shows once afterwards, never on top of the box.
TEST_F(AppTest, GettingStartedNeverStacksOnAStartUpMessageAndKeepsItsPreference) {
  const QString missing = dir.filePath("missing.kvh");
  for (const int preference : {0, 1}) {
    SCOPED_TRACE(preference);
    ASSERT_TRUE(Start());  // a start that leaves the preference in the profile
    app->m_showGettingStarted = preference;
    // The preference under test must be in the profile before the second start, since that start
    // reads it before the test could set it.
    Stop();
    messages.clear();
    dialogs.clear();
    modal = [](QDialog& d) {
      // Getting Started is closed at once, its box unticked.
      if (auto* g = dynamic_cast<CStartupDialog*>(&d)) g->m_check->setChecked(false);
      return int(mfc::IDOK);
    };
    std::vector<QString> dialogsWhileUp;
    bool boxUp = false;
    // Runs while the program is still inside Start(), at the moment it reports the missing file.
    answer = [&](const QString&, unsigned) {
      // The message is a real modal box while the splash ends.
      QMessageBox box;
      box.setWindowModality(Qt::ApplicationModal);
      box.show();
      // Confirms that Qt regards the box as the active modal widget. Without that, an empty
      // dialogsWhileUp would say nothing about stacking.
      boxUp = QApplication::activeModalWidget() == &box;
      if (app->m_pSplash) app->m_pSplash->Finish();
      QTest::qWait(300);  // any retry of Getting Started runs while the box stays up
      // Copied before the hook returns, so that it holds only what appeared while the box was up.
      dialogsWhileUp = dialogs;
      return int(mfc::IDOK);
    };
    ASSERT_TRUE(Start({missing}));
    // The hook refers to locals of this pass and must not be called after they are gone.
    answer = {};
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(missing + "\nThe file cannot be opened: ")) << messages[0].toStdString();
    EXPECT_TRUE(boxUp);
    EXPECT_TRUE(dialogsWhileUp.empty()) << "Getting Started on top of the message box";
    EXPECT_EQ(app->m_pSplash, nullptr) << "the splash ended while the box was up";
    QTest::qWait(300);  // the box is closed: a held-back Getting Started comes now
    if (preference == 0) {
      EXPECT_TRUE(dialogs.empty()) << dialogs.front().toStdString();
      EXPECT_EQ(app->m_showGettingStarted, 0);
    } else {
      ASSERT_EQ(dialogs.size(), 1u);
      EXPECT_TRUE(dialogs[0].endsWith(":Getting Started with Lumisca Viewer")) << dialogs[0].toStdString();
      // The dialog was closed with its box unticked, so the preference has to stay on.
      EXPECT_EQ(app->m_showGettingStarted, 1);
    }
    Stop();
  }
}

TEST_F(AppTest, ExitDialogPreferenceIsKept) {
  ASSERT_TRUE(Start());
  app->WriteProfileInt("Preferences", "ShowExitDialog", 0);
  Stop();
  ASSERT_TRUE(Start());
  // The fallback of 1 differs from the expected 0, so a lost key cannot pass. The last check does
  // the same the other way round.
  EXPECT_EQ(app->GetProfileInt("Preferences", "ShowExitDialog", 1), 0);
  app->WriteProfileInt("Preferences", "ShowExitDialog", 5);
  Stop();
  ASSERT_TRUE(Start());
  // 5 was stored and 1 comes back: after a restart, a value other than 0 is reduced to a plain on.
  EXPECT_EQ(app->GetProfileInt("Preferences", "ShowExitDialog", 0), 1);
}

TEST_F(AppTest, ClosingDuringSaveAsksThenCancelsAndWaits) {
  ASSERT_TRUE(Start());
  // Written by the worker thread and read by the test, hence atomic.
  std::atomic<bool> cancelled{false};
  ASSERT_TRUE(app->m_pSaveStatus->StartWorker([&](const std::atomic<int>& cancel, std::atomic<int>& progress) {
    // Runs until it is asked to stop, so the save is certain to be in progress at both attempts to
    // close.
    while (!cancel.load()) {
      progress.store(progress.load() + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cancelled = true;
  }));
  answer = [](const QString&, unsigned) { return int(mfc::IDNO); };
  // Answering No refuses the close and leaves the save running.
  EXPECT_FALSE(Frame()->close());
  EXPECT_TRUE(app->m_pSaveStatus->IsSaveInProgress());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith("There is currently a save in progress."));
  answer = [](const QString&, unsigned) { return int(mfc::IDYES); };
  EXPECT_TRUE(Frame()->close());
  // Checked right after close() returns: the flag is set after the worker's loop, so closing must
  // have waited for the worker rather than only asked it to stop.
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(app->m_pSaveStatus->IsSaveInProgress());
}

TEST(SaveStatus, CancelAndWaitIsBounded) {
  // Declared outside the block so that it outlives the dialog and the worker that reads it.
  std::atomic<bool> release{false};
  {
    CSaveStatusDialog status;
    ASSERT_TRUE(status.StartWorker([&](const std::atomic<int>&, std::atomic<int>& progress) {
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      progress.store(100);
    }));
    // A second worker is refused while the first one runs.
    EXPECT_FALSE(status.StartWorker([](const std::atomic<int>&, std::atomic<int>&) {}));
    EXPECT_FALSE(status.CancelAndWait(30));  // the worker ignores the request
    EXPECT_TRUE(status.IsSaveInProgress());
    // The worker ignores its cancel flag and ends only through this. The next call can then
    // succeed, and progress shows the value stored last.
    release = true;
    EXPECT_TRUE(status.CancelAndWait(5000));
    EXPECT_EQ(status.Progress(), 100);
  }
}

TEST_F(AppTest, EmbeddedRecordRoundTripsAndRefusesDevicesAndUnaskedUrls) {
  const QString kvh = WriteKvh(dir.path(), "emb.kvh", 16, 12);
  ASSERT_TRUE(Start());
  auto* doc = dynamic_cast<CAlgorithmDoc*>(app->OpenDocumentFile(kvh, 0));
  ASSERT_NE(doc, nullptr);
  // Zoom and smoothing are changed first, so the restored values are compared with something other
  // than those of a freshly opened image.
  doc->Zoom(200, -1, -1);
  doc->SetSmoothing(1);
  // Filled inside the block below. The archive and then the buffer are destroyed at its end, so
  // the record is finished before it is read.
  QByteArray record;
  {
    QBuffer out(&record);
    out.open(QIODevice::WriteOnly);
    mfc::CArchive ar(&out, mfc::CArchive::store);
    doc->Serialize(ar);
  }
  // Takes the bytes by value because QBuffer needs a modifiable array; the original record stays
  // intact for the shortened load.
  auto load = [&](QByteArray bytes, CAlgorithmDoc& target) {
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    mfc::CArchive ar(&in, mfc::CArchive::load);
    target.Serialize(ar);
  };
  CAlgorithmDoc copy;
  load(record, copy);
  EXPECT_EQ(copy.m_sourcePath, kvh);
  EXPECT_EQ(copy.GetSmoothing(), 1);
  EXPECT_EQ(copy.m_pAlg->topleft.x, doc->m_pAlg->topleft.x);
  EXPECT_EQ(copy.m_pAlg->botright.y, doc->m_pAlg->botright.y);

  // Without the trailing contrast the record loads with contrast 0.
  CAlgorithmDoc shorter;
  // The contrast is the last field and takes 4 bytes, so cutting those gives a record that ends
  // after the smoothing value.
  load(record.left(record.size() - 4), shorter);
  EXPECT_EQ(shorter.GetContrast(), 0);

  // Writes the same layout by hand: the path, four doubles and one 32-bit integer, without the
  // trailing contrast. That lets a test name a path no document has opened.
  auto recordFor = [](const QString& path) {
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    mfc::CArchive ar(&out, mfc::CArchive::store);
    ar.WriteString(path);
    for (int i = 0; i < 4; ++i) ar.Write(0.0);
    ar.Write(int32_t{0});
    return bytes;
  };
  CAlgorithmDoc device;
  EXPECT_THROW(load(recordFor("/dev/zero"), device), mfc::CFileException);
  // A refused record must leave the document without an algorithm.
  EXPECT_FALSE(device.HasAlgorithm());
  messages.clear();
  // Loading a record that names a stream asks first. Answering No has to end in an exception, and
  // the single message must name the host so that the user can decide.
  answer = [](const QString&, unsigned) { return int(mfc::IDNO); };
  CAlgorithmDoc remote;
  EXPECT_THROW(load(recordFor("krvp://remote.example/x.krv"), remote), mfc::CFileException);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("remote.example"));

  QByteArray blank;
  {
    QBuffer out(&blank);
    out.open(QIODevice::WriteOnly);
    mfc::CArchive ar(&out, mfc::CArchive::store);
    // A document without an algorithm can be stored, but its record names nothing to open, so
    // loading fails with an archive error instead of a file error.
    CAlgorithmDoc empty;
    empty.Serialize(ar);
  }
  CAlgorithmDoc fromBlank;
  EXPECT_THROW(load(blank, fromBlank), mfc::CArchiveException);
}

}  // namespace
