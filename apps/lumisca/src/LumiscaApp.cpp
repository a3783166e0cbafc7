/*
 * Runs the application from start-up to exit and carries out its menu commands. Start-up checks
 * the screen, shows the splash, starts the engine, registers the document templates, creates the
 * main frame and then handles the command line; each step relies on the ones before it. Files and
 * stream URLs meet in OpenDocumentFile, where URLs are matched against the templates here and
 * files go to the base class. The last folder, filter and contrast choice live in members that the
 * file and URL dialogs read and update. On exit, settings are written first, and windows are
 * destroyed before the engine's roam part is shut down.
 */
#include "LumiscaApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>

#include "AlgorithmDoc.h"
#include "Dialogs.h"
#include "MainFrm.h"
#include "RoamView.h"
#include "SaveStatus.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "resource.h"

using namespace lumisca;

// Gives null when there is no application object or it is of another class, so callers test the
// result.
CLumiscaApp* LumiscaApp() { return dynamic_cast<CLumiscaApp*>(mfc::AfxGetApp()); }

// Binds menu command ids to handlers, and ids to the code that enables or greys out their menu
// items.
CLumiscaApp::CLumiscaApp() : CWinApp("Lumisca") {
  OnCommand(mfc::ID_APP_ABOUT, [] {
    CAboutDlg dlg;
    dlg.DoModal();
  });
  OnCommand(mfc::ID_FILE_OPEN, [this] { OnFileOpen(); });
  OnCommand(ID_OPEN_URL, [this] { OnOpenUrl(); });
  OnCommand(ID_HOME_PAGE, [this] { OpenUrlExternally(QUrl(LoadString(IDS_HOME_PAGE_URL))); });
  OnCommand(ID_PRODUCTS_PAGE, [this] { OpenUrlExternally(QUrl(LoadString(IDS_PRODUCTS_PAGE_URL))); });
  OnCommand(ID_ACKNOWLEDGEMENTS, [this] { OnAcknowledgements(); });
  OnCommand(ID_WINDOW_DUPLICATE, [this] { OnWindowDuplicate(); });
  // Duplicate is offered as soon as a template other than the krvp one has a document.
  // OnWindowDuplicate still checks the active window itself.
  OnUpdateCommandUI(ID_WINDOW_DUPLICATE, [this](mfc::CCmdUI& ui) {
    bool any = false;
    for (auto& t : DocTemplates())
      if (t->GetResourceID() != IDR_KRVPTYPE && !t->Documents().empty()) any = true;
    ui.Enable(any);
  });
  OnCommand(ID_LICENSE, [] {
    CEULADialog dlg;
    dlg.DoModal();
  });
  OnCommand(mfc::ID_FILE_SAVE_AS, [] {});
  // One rule shared by several commands: they are available while at least one document is open.
  auto anyDocument = [this](mfc::CCmdUI& ui) { ui.Enable(!OpenDocuments().empty()); };
  OnUpdateCommandUI(mfc::ID_FILE_SAVE_AS, anyDocument);
  for (unsigned id : {unsigned(mfc::ID_FILE_PRINT), unsigned(mfc::ID_FILE_PRINT_PREVIEW), unsigned(ID_REFRESH)})
    OnUpdateCommandUI(id, anyDocument);
}

CLumiscaApp::~CLumiscaApp() {
  // Frames and documents go before the engine objects they use.
  if (m_pMainWnd) {
    // ExitInstance sets the pointer to null after deleting the frame, so this acts only if that
    // step did not run.
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
  }
}

CMainFrame* CLumiscaApp::MainFrame() const { return dynamic_cast<CMainFrame*>(m_pMainWnd); }

// The returned template stays owned by the application's list; an unknown id gives null.
mfc::CDocTemplate* CLumiscaApp::TemplateById(unsigned id) const {
  for (auto& t : DocTemplates())
    if (t->GetResourceID() == id) return t.get();
  return nullptr;
}

// Registers one template per document type. The order matters: when several templates match a URL
// equally well, OpenDocumentFile takes the first. Each string holds fields separated by line
// breaks, among them the filter text and the extension. The krvp row leaves those two empty.
void CLumiscaApp::CreateTemplates() {
  struct Row {
    unsigned id;
    bool krvp;
    const char* res;
  };
  static const Row rows[] = {
      {IDR_ALGTYPE, false,
       "\nAlg\nOstra Mapvale Algorithm\nOstra Mapvale Algorithm(*.alg)\n.alg\nLumisca.ALGfile\nOstra Mapvale "
       "Algorithm"},
      {IDR_KRVTYPE, false, "\nKrv\nKrv File\nKrv File(*.krv)\n.krv\nLumisca.KRVFile\nOstra KRV Image"},
      {IDR_KVHTYPE, false,
       "\nKvh\nKvh file\nOstra Mapvale Raster Dataset(*.kvh)\n.kvh\nLumisca.KVHFile\nOstra Mapvale Raster Dataset"},
      {IDR_KRVPTYPE, true, "\nKrvp\nKrvp File\n\n\nLumisca.KRVPFile\nOstra KRVP Image"},
      {IDR_TIFTYPE, false, "\nTif\nTif File\nTif File(*.tif)\n.tif\nLumisca.TIFFile\nOstra Tif File"},
      {IDR_HDRTYPE, false, "\nHdr\nHdr File\nESRI BIL File(*.hdr)\n.hdr\nLumisca.HDRFile\nOstra Hdr File"},
      {IDR_JPEGTYPE, false, "\nJpeg\nJpeg File\nJPEG File(*.jpg)\n.jpg\nLumisca.JPEGFile\nOstra Jpeg File"},
      {IDR_MUKBTYPE, false,
       "\nMukb\nMukb file\nOstra MUKB(*.mukb)\n.mukb\nLumisca.MUKBFile\nOstra Mosaic Unit Keyed Blocks Format"},
      {IDR_NTFTYPE, false,
       "\nNtf\nNational Imagery Transmission Format\nNTF File(*.ntf)\n.ntf\nLumisca.NTFFile\nOstra Ntf File"},
      {IDR_JP2TYPE, false, "\nJp2\nJp2 File\nJPEG 2000 File(*.Jp2)\n.jp2\nLumisca.Jp2File\nOstra Jp2 File"},
      {IDR_J2KTYPE, false, "\nJ2k\nJ2k File\nJPEG 2000 File(*.J2k)\n.j2k\nLumisca.J2kFile\nOstra J2k File"},
      {IDR_JPFTYPE, false, "\nJpf\nJpf File\nJPEG 2000 File(*.Jpf)\n.jpf\nLumisca.JpfFile\nOstra Jpf File"},
      {IDR_JPXTYPE, false, "\nJpx\nJpx File\nJPEG 2000 File(*.Jpx)\n.jpx\nLumisca.JpxFile\nOstra Jpx File"},
      {IDR_J2CTYPE, false, "\nJ2c\nJ2c File\nJPEG 2000 File(*.J2c)\n.j2c\nLumisca.J2cFile\nOstra J2c File"},
      {IDR_JPCTYPE, false, "\nJpc\nJpc File\nJPEG 2000 File(*.Jpc)\n.jpc\nLumisca.JpcFile\nOstra Jpc File"},
      {IDR_DOQTYPE, false, "\nDoq\nDoq File\nUSGS DOQQ File(*.jpg)\n.doq\nLumisca.DOQFile\nOstra Doq File"},
  };
  // The krvp flag selects the document class; frame and view classes are the same for all rows.
  for (const Row& r : rows) {
    mfc::CDocTemplate::DocFactory doc;
    if (r.krvp) doc = [] { return new CKrvpDoc; };
    else doc = [] { return new CAlgorithmDoc; };
    auto* t = new mfc::CMultiDocTemplate(
        r.id, QString::fromUtf8(r.res), doc, [] { return new CChildFrame; }, [] { return new CRoamView; });
    if (!r.krvp) t->m_icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    AddDocTemplate(t);
  }
}

// Sets up the engine in one of two ways. If the install folders can be derived from the program's
// own path, the engine is pointed at them; otherwise it has to find its base path and initialise
// itself. False ends start-up.
bool CLumiscaApp::StartEngine() {
  mvl_no_alloc_console();
  const InstallPaths paths = InstallPathsOf(QCoreApplication::applicationFilePath());
  if (paths.found) {
    m_helpFolder = paths.help;
    // GDAL finds its data by itself on this platform; point it at ours only
    // when the engine folder ships one.
    const QString gdalData = paths.engine + "/PROJ_DATA/GDAL_DATA/";
    // A GDAL_DATA value already set by the user is left alone.
    if (qEnvironmentVariable("GDAL_DATA").isEmpty() && QFileInfo(gdalData).isDir())
      qputenv("GDAL_DATA", QFile::encodeName(gdalData));
    PE_set_base_path(QFile::encodeName(paths.engine).constData());
  } else {
    char buffer[2048] = {};
    // On failure the buffer holds the text to show the user.
    if (!MVL_check_BASE_PATH_in_registry(buffer, sizeof buffer)) {
      mfc::AfxMessageBox(QString::fromUtf8(buffer));
      return false;
    }
    if (PE_initialise("Lumisca Viewer") != 0) return false;
  }

  const QString cache = StreamCacheFolder(LUMISCA_VERSION_MAJOR, LUMISCA_VERSION_MINOR);
  // An empty folder name means no cache setting is made, and the variable keeps whatever value it
  // had.
  if (!cache.isEmpty()) qputenv("MVL_KRV_JP2_ENABLE_KRVP_CACHE", QFile::encodeName("1,-1," + cache));
  return true;
}

bool CLumiscaApp::RunShellCommand() {
  // A new-file command opens nothing; a stream URL is opened here.
  if (m_cmdInfo.m_nShellCommand == mfc::CCommandLineInfo::FileNew)
    m_cmdInfo.m_nShellCommand = mfc::CCommandLineInfo::FileNothing;
  // A file or URL on the command line that cannot be opened has had its one
  // message: the program stays open without a document. (Printing from the
  // command line still ends the program.)
  if (m_cmdInfo.m_nShellCommand == mfc::CCommandLineInfo::FileOpen &&
      MVL_path_is_url(m_cmdInfo.m_strFileName.toUtf8().constData())) {
    // The result is not needed, since a failed open has already told the user. The command is then
    // changed to "nothing" so that ProcessShellCommand below does not open the URL again as a
    // file.
    OpenDocumentFile(m_cmdInfo.m_strFileName, 1);
    m_cmdInfo.m_nShellCommand = mfc::CCommandLineInfo::FileNothing;
  }
  if (m_cmdInfo.m_nShellCommand == mfc::CCommandLineInfo::FileOpen) {
    QFile file(m_cmdInfo.m_strFileName);
    // The file is opened here only to get a readable reason for the message.
    if (!file.open(QIODevice::ReadOnly))  // a document open fails silently on this
      mfc::AfxMessageBox(QString("%1\nThe file cannot be opened: %2.").arg(m_cmdInfo.m_strFileName, file.errorString()),
                         mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
    else ProcessShellCommand(m_cmdInfo);
    // True even if the open failed, so the program goes on without a document. Other commands
    // return their own result, and false there ends start-up.
    return true;
  }
  return ProcessShellCommand(m_cmdInfo);
}

void CLumiscaApp::ShowMainWindow(CMainFrame* frame) {
  // The four numbers are left, top, right and bottom, not a width and height: the default "100 100
  // 900 700" gives a window of 800 by 600 at 100, 100.
  const QStringList size = GetProfileString("Window State", "Window Size", "100 100 900 700").split(' ');
  if (size.size() == 4) {
    const int l = size[0].toInt(), t = size[1].toInt(), r = size[2].toInt(), b = size[3].toInt();
    // Text that is not a number reads as 0, so a damaged entry usually fails this test and the
    // frame keeps its own size.
    if (r > l && b > t) frame->setGeometry(l, t, r - l, b - t);
  }
  const bool maximised = GetProfileInt("Window State", "Maximised", 1) != 0;
  m_previousDirectory = GetProfileString("File Properties", "Previous Directory");
  // The geometry is set before this, so it is the size the window returns to when it is restored
  // from maximised.
  if (maximised) frame->showMaximized();
  else frame->show();
}

bool CLumiscaApp::InitInstance() {
  // Comes before the profile is read, because the key determines where the settings are stored.
  SetRegistryKey("Ostra");
  LoadStdProfileSettings(4);
  ParseCommandLine(m_cmdInfo);
  // Started as an embedding server or for automation: no splash, no shell
  // command, no restored window state.
  const bool embedded = m_cmdInfo.m_bRunEmbedded || m_cmdInfo.m_bRunAutomated;

  // A depth or width that is already set is kept; only 0 is replaced by the primary screen's
  // value.
  if (m_screenDepth == 0 && QGuiApplication::primaryScreen()) m_screenDepth = QGuiApplication::primaryScreen()->depth();
  if (m_screenWidth == 0 && QGuiApplication::primaryScreen())
    m_screenWidth = QGuiApplication::primaryScreen()->geometry().width();
  // Also stops the program when there is no primary screen and the depth is still 0.
  if (m_screenDepth < 8) {
    mfc::AfxMessageBox(LoadString(IDS_DISPLAY_TOO_SHALLOW));
    return false;
  }

  if (!embedded) {
    // Read before the command line's document is opened: the splash may end
    // (and offer Getting Started) while that open's message box is up.
    m_showGettingStarted = GetProfileInt("Preferences", "ShowGettingStarted", 1);
    m_pSplash = new CSplashDialog;
    m_pSplash->show();
    m_pSplash->StartTimer(2000);
  }

  if (!StartEngine()) return false;

  // Fetched after the engine has started; the file dialogs build their filters from this list.
  m_pTranslatorList = mvl_raster_get_translator_list();
  // Must precede the command line, since opening a document looks for a matching template.
  CreateTemplates();

  auto* frame = new CMainFrame;
  // Set before OnCreate, so a frame that fails to create itself is still deleted on the way out.
  m_pMainWnd = frame;
  if (!frame->OnCreate()) return false;
  frame->setWindowTitle("Lumisca Viewer");

  if (embedded) {
    // No container can activate the program's objects on this platform; the
    // frame is shown so that the process can be seen and closed.
    m_pSaveStatus = std::make_unique<CSaveStatusDialog>();
    frame->show();
    return true;
  }

  // Runs before the main window is shown, so a document from the command line is already being
  // opened when the window appears.
  if (!RunShellCommand()) return false;

  ShowMainWindow(frame);
  // Starts the two seconds over, counted from when the main window is shown. The pointer is null
  // if the splash has already ended by timer or click.
  if (m_pSplash) m_pSplash->StartTimer(2000);

  // Contrast and filter choice start fresh in each session, while the previous folder comes from
  // the profile.
  m_autoContrast = 0;
  m_filterIndex = 0;

  const WebSites sites = ReadWebSites(qEnvironmentVariable("MAPVALE"));
  m_webNames = sites.names;
  m_webUrls = sites.urls;

  m_pSaveStatus = std::make_unique<CSaveStatusDialog>();
  return true;
}

// The order matters: settings are saved while everything still exists, a running save is stopped
// before the frames and documents go, and the roam part of the engine is shut down only after
// them.
int CLumiscaApp::ExitInstance() {
  ParseCommandLine(m_cmdInfo);
  if (!m_cmdInfo.m_bRunEmbedded && !m_cmdInfo.m_bRunAutomated) {
    if (GetProfileInt("Preferences", "ShowExitDialog", 1) != 0) {
      CExitDialog exitDialog;  // built but not shown, as the preference is kept
      WriteProfileInt("Preferences", "ShowExitDialog", 1);
    }
  }
  WriteProfileString("File Properties", "Previous Directory", m_previousDirectory);
  WriteProfileInt("Preferences", "ShowGettingStarted", m_showGettingStarted);
  // There is no save dialog object if start-up ended before it was made.
  if (m_pSaveStatus) m_pSaveStatus->CancelAndWait(CSaveStatusDialog::kCloseWaitMs);
  delete m_pSplash;  // still up when start-up ended early; clears m_pSplash
  if (m_pMainWnd) {
    delete m_pMainWnd;
    // Keeps the destructor from deleting the frame a second time.
    m_pMainWnd = nullptr;
  }
  MVLroam_shutdown();
  m_pSaveStatus.reset();
  return CWinApp::ExitInstance();
}

// Tells the user itself when it returns true, so callers just give up without another message.
// Without a main window there are no child windows to count.
bool CLumiscaApp::WindowLimitReached() {
  if (!m_pMainWnd) return false;
  // Every child window counts, whichever is active.
  const int count = static_cast<int>(m_pMainWnd->ChildFrames().size());
  if (count > kMaxChildWindows) {
    mfc::AfxMessageBox(LoadString(IDS_TOO_MANY_VIEWS).replace("%d", QString::number(count)));
    return true;
  }
  return false;
}

mfc::CDocument* CLumiscaApp::OpenDocumentFile(const QString& path) {
  // The framework's own opens (recent files, dropped files) may carry a
  // stream URL; a URL is never a file path.
  return OpenDocumentFile(path, MVL_path_is_url(path.toUtf8().constData()) ? 1 : 0);
}

mfc::CDocument* CLumiscaApp::OpenDocumentFile(const QString& path, int stream) {
  // Checked before files and URLs alike, so no document is created that could not get a window.
  if (WindowLimitReached()) return nullptr;
  if (!stream) return CWinApp::OpenDocumentFile(path);

  const QString url = CleanStreamPath(path);
  // Measured after cleaning, so only the part that is really used counts towards the limit.
  if (url.size() > kMaxUrlLength) {
    mfc::AfxMessageBox(QString("The URL is too long: at most %1 characters are accepted.").arg(kMaxUrlLength),
                       mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
    return nullptr;
  }
  mfc::CDocTemplate* best = nullptr;
  mfc::CDocument* open = nullptr;
  auto bestConf = mfc::CDocTemplate::noAttempt;
  for (auto& t : DocTemplates()) {
    mfc::CDocument* match = nullptr;
    const auto conf = t->MatchDocType(url, match);
    // Only a strictly better match replaces the current one, so the earlier template wins a tie.
    // The open document is taken along with its template, so one reported by a weaker match is
    // ignored.
    if (conf > bestConf) {
      bestConf = conf;
      best = t.get();
      open = match;
    }
    // Nothing can beat a document that is already open, so the remaining templates are not asked.
    if (conf == mfc::CDocTemplate::yesAlreadyOpen) break;
  }
  // The same URL is not opened twice: the frame of its first view is brought forward and the
  // existing document is returned.
  if (open) {
    if (!open->Views().empty())
      if (auto* f = open->Views().front()->GetParentFrame()) f->ActivateFrame();
    if (m_pMainWnd) m_pMainWnd->activateWindow();
    return open;
  }
  // No template gave more than noAttempt for this URL.
  if (!best) {
    mfc::AfxMessageBox("Failed to open document.", mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
    return nullptr;
  }
  return best->OpenDocumentFile(url, true);
}

void CLumiscaApp::OnFileOpen() {
  CMyFileDialog dlg(true, BuildFileOpenFilter(m_pTranslatorList), m_pMainWnd);
  dlg.setWindowTitle(LoadString(IDS_OPEN_FILE));
  if (!m_previousDirectory.isEmpty()) dlg.setDirectory(m_previousDirectory);
  dlg.SetFilterIndex(m_filterIndex);
  dlg.m_autoContrast = m_autoContrast;
  const int result = dlg.DoModal();
  // Copied back even on cancel, which is harmless: the dialog changes its value only when a choice
  // is accepted.
  m_autoContrast = dlg.m_autoContrast;
  if (result != mfc::IDOK) return;
  m_filterIndex = dlg.FilterIndex();
  // For a URL the last local folder is kept for the next dialog.
  if (!dlg.m_isUrl) m_previousDirectory = FolderOf(dlg.m_chosenPath);
  // The dialog has already decided between URL and file, so its flag is passed on rather than
  // testing the path again.
  OpenDocumentFile(dlg.m_chosenPath, dlg.m_isUrl ? 1 : 0);
}

void CLumiscaApp::OnOpenUrl() {
  COpenUrlDialog dlg(m_pMainWnd);
  dlg.m_autoContrast = m_autoContrast;
  const int result = dlg.DoModal();
  // Unlike the file dialog, the URL dialog reports its box on cancel too, so a changed check mark
  // is kept either way.
  m_autoContrast = dlg.m_autoContrast;
  if (result != mfc::IDOK) return;
  // The dialog returns the text as typed, so surrounding spaces are removed before the check.
  const QString url = dlg.m_url.trimmed();
  if (!MVL_path_is_url(url.toUtf8().constData())) {
    mfc::AfxMessageBox("Path must be a valid URL", mfc::MB_OK | mfc::MB_SETFOREGROUND | mfc::MB_TOPMOST);
    return;
  }
  // A URL that failed to open does not enter the recent file list.
  if (OpenDocumentFile(url, 1)) AddToRecentFileList(url);
}

// Copies the active document into a new one with its own frame. Does nothing if no child window is
// active or its document is not a CAlgorithmDoc.
void CLumiscaApp::OnWindowDuplicate() {
  if (!m_pMainWnd) return;
  mfc::CMDIChildWnd* active = m_pMainWnd->MDIGetActive();
  auto* source = active ? dynamic_cast<CAlgorithmDoc*>(active->GetActiveDocument()) : nullptr;
  if (!source) return;
  if (WindowLimitReached()) return;
  // The copy is made by the algorithm template, whichever type the source was opened as.
  mfc::CDocTemplate* tmpl = TemplateById(IDR_ALGTYPE);
  auto* copy = dynamic_cast<CAlgorithmDoc*>(tmpl->CreateNewDocument());
  if (!copy) return;
  // A result other than 0 means success. The frame is created only then, so a failed copy leaves
  // no window behind.
  if (source->Copy(copy) != 0) {
    mfc::CMDIChildWnd* frame = tmpl->CreateNewFrame(copy);
    tmpl->InitialUpdateFrame(frame, copy, true);
    // Raised before the title is built, so each further copy of the same source gets a new number.
    ++source->m_copyCount;
    copy->m_sourcePath = source->m_sourcePath;
    copy->SetTitle(DuplicateTitle(source->GetTitle(), source->m_copyCount));
  } else {
    // Taken out of the template's list before it is deleted, so the list never holds a dangling
    // pointer.
    tmpl->RemoveDocument(copy);
    delete copy;
  }
  // The original window ends up active again, in front of the new copy.
  active->ActivateFrame();
}

void CLumiscaApp::OnAcknowledgements() {
  const QString mapvale = qEnvironmentVariable("MAPVALE");
  bool ok = false;
  if (!mapvale.isEmpty()) {
    // The page lies beside the folder MAPVALE names: "/opt/mapvale/engine" leads to
    // "/opt/mapvale/acknowledgements.html". A value without a slash is used as the folder itself.
    const qsizetype slash = mapvale.lastIndexOf('/');
    const QString base = slash < 0 ? mapvale : mapvale.left(slash);
    const QString page = base + "/acknowledgements.html";
    // A missing page and a failed open both leave ok false and share one message.
    ok = QFileInfo(page).isFile() && OpenUrlExternally(QUrl::fromLocalFile(page));
  }
  if (!ok)
    mfc::AfxMessageBox("Could not locate acknowledgements page.", mfc::MB_OK | mfc::MB_TOPMOST | mfc::MB_SETFOREGROUND);
}

void CLumiscaApp::OnHelp() {
  const QString doc = m_helpFolder + "/Lumisca.pdf";
  // Checked first so that a missing document and a missing PDF reader give different messages.
  if (!QFileInfo(doc).isFile()) {
    mfc::AfxMessageBox(QString("The help document %1 cannot be found.").arg(doc), mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
    return;
  }
  if (!OpenUrlExternally(QUrl::fromLocalFile(doc))) mfc::AfxMessageBox(LoadString(IDS_NO_PDF_READER));
}

// An installed m_urlOpener replaces the desktop's handler completely. The result tells the help
// and acknowledgements commands whether to show a message; the web page commands ignore it.
bool CLumiscaApp::OpenUrlExternally(const QUrl& url) {
  if (m_urlOpener) return m_urlOpener(url);
  return QDesktopServices::openUrl(url);
}
