/*
 * Provides the application object and the services around it: message boxes and modal dialogs that
 * hooks can take over, command-line parsing, stored settings, the recent file list and the opening
 * of documents. The CWinApp constructor publishes the object in g_app, which the free functions
 * consult and the destructor clears. Settings accessors go through ProfileKey first, because it
 * opens the store on demand. A path to open is offered to the templates in turn, and the one with
 * the highest confidence creates the document.
 */
#include "mfc/app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>

#include "mfc/doc.h"
#include "mfc/wnd.h"

namespace mfc {

namespace {
// Set by the CWinApp constructor and null outside that object's lifetime, so readers test it
// first.
CWinApp* g_app = nullptr;
MessageBoxHook g_msgHook;
ModalHook g_modalHook;
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { g_msgHook = std::move(hook); }
void SetModalHook(ModalHook hook) { g_modalHook = std::move(hook); }

// An empty caption falls back to the application name. An installed hook receives the full type
// and the resolved title, and its result is returned unchanged without creating a box.
int AfxMessageBox(const QString& text, unsigned type, const QString& caption) {
  QString title = caption;
  if (title.isEmpty() && g_app) title = g_app->m_pszAppName;
  if (g_msgHook) return g_msgHook(text, type, title);
  QMessageBox box;
  box.setWindowTitle(title);
  box.setText(text);
  // Bits 4 to 7 of type select the icon and bits 0 to 3 the buttons. Each switch masks its own
  // group, so the other flags cannot disturb the comparison.
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (type & 0xF) {
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    // Button sets other than yes/no and OK/cancel get a single OK button.
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  if (type & MB_SETFOREGROUND) {
    box.show();
    box.raise();
    box.activateWindow();
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return IDOK;
  }
}

// A hook replaces exec() entirely and must return an ID value itself. Without one, every result
// other than Accepted becomes IDCANCEL.
int AfxRunModal(QDialog& dialog) {
  if (g_modalHook) return g_modalHook(dialog);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

CWinApp* AfxGetApp() { return g_app; }
CMDIFrameWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

void ParseCommandLineArgs(const QStringList& args, CCommandLineInfo& info) {
  QCommandLineParser parser;
  // Without this mode Qt would read "-print" as the clustered short options p, r, i, n and t.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption embedding(QStringList{"Embedding", "embedding"});
  QCommandLineOption automation(QStringList{"Automation", "automation"});
  QCommandLineOption print(QStringList{"p", "print"});
  QCommandLineOption reg(QStringList{"register", "Register", "RegServer", "regserver"});
  QCommandLineOption unreg(QStringList{"unregister", "Unregister", "UnregServer", "unregserver"});
  parser.addOptions({embedding, automation, print, reg, unreg});
  parser.addPositionalArgument("file", "file or URL to open");
  // Unlike process(), parse() does not end the program on an unknown option, so the recognised
  // ones still count. The first element of args is skipped as the program name.
  parser.parse(args);
  info = CCommandLineInfo{};
  info.m_bRunEmbedded = parser.isSet(embedding);
  info.m_bRunAutomated = parser.isSet(automation);
  const QStringList pos = parser.positionalArguments();
  if (!pos.isEmpty()) info.m_strFileName = pos.front();
  // Sets the default for a start by another program; a register option or a file name below still
  // replaces the command.
  if (info.m_bRunEmbedded || info.m_bRunAutomated) {
    info.m_bShowSplash = false;
    info.m_nShellCommand = CCommandLineInfo::FileNothing;
  }
  // Registration wins over a file name. "-p a.txt" gives FilePrint and "a.txt" alone gives
  // FileOpen, while "-p" without a file leaves the command as it was.
  if (parser.isSet(reg)) {
    info.m_nShellCommand = CCommandLineInfo::AppRegister;
  } else if (parser.isSet(unreg)) {
    info.m_nShellCommand = CCommandLineInfo::AppUnregister;
  } else if (!info.m_strFileName.isEmpty()) {
    info.m_nShellCommand = parser.isSet(print) ? CCommandLineInfo::FilePrint : CCommandLineInfo::FileOpen;
  }
}

// Holds the settings store, which stays null until ProfileKey first needs it.
struct CWinApp::Profile {
  std::unique_ptr<QSettings> settings;
};

CWinApp::CWinApp(QString appName) : m_pszAppName(std::move(appName)), m_profile(std::make_unique<Profile>()) {
  g_app = this;
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  OnCommand(ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
  // Sixteen consecutive ids map to list positions: ID_FILE_MRU_FILE1 + 2 opens the third entry. An
  // id past the end of the list opens nothing but still counts as handled.
  OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 15, [this](unsigned id) {
    const int i = static_cast<int>(id - ID_FILE_MRU_FILE1);
    if (i < m_recent.size()) OpenDocumentFile(m_recent.at(i));
  });
  OnUpdateCommandUI(ID_FILE_MRU_FILE1, [this](CCmdUI& ui) { ui.Enable(!m_recent.isEmpty()); });
}

CWinApp::~CWinApp() {
  // Documents are closed while their templates and g_app still exist, because a dying document
  // calls back into its template.
  for (auto& t : m_templates) t->CloseAllDocuments();
  m_templates.clear();
  // Leaves the pointer alone if another application object has registered since.
  if (g_app == this) g_app = nullptr;
}

bool CWinApp::InitInstance() { return true; }
int CWinApp::ExitInstance() {
  FlushProfile();
  return 0;
}

// ExitInstance runs even when InitInstance refuses to start. A nonzero event loop code takes
// precedence: 2 from the loop and 3 from ExitInstance give 2, but 0 and 3 give 3.
int CWinApp::Run() {
  int code = 0;
  if (InitInstance()) code = QApplication::exec();
  const int exitCode = ExitInstance();
  return code != 0 ? code : exitCode;
}

void CWinApp::SetRegistryKey(const QString& key) {
  m_pszRegistryKey = key;
  // Dropping the open store makes the next access reopen it under the new key.
  m_profile->settings.reset();
}

// Besides building the key, this opens the store, so accessors must call it before they
// dereference settings.
QString CWinApp::ProfileKey(const QString& section, const QString& key) const {
  if (!m_profile->settings) {
    const QString org = m_pszRegistryKey.isEmpty() ? m_pszAppName : m_pszRegistryKey;
    m_profile->settings = std::make_unique<QSettings>(org, m_pszAppName);
  }
  // QSettings separates groups with '/'; keep section and key whole.
  QString s = section, k = key;
  // Section "Bars/Main" with key "x" becomes "Bars\Main/x": one group holding one key.
  s.replace('/', '\\');
  k.replace('/', '\\');
  return s + '/' + k;
}

QString CWinApp::GetProfileString(const QString& section, const QString& key, const QString& def) const {
  const QString k = ProfileKey(section, key);
  return m_profile->settings->value(k, def).toString();
}

int CWinApp::GetProfileInt(const QString& section, const QString& key, int def) const {
  const QString k = ProfileKey(section, key);
  bool ok = false;
  // A missing value and one that is not a number both leave ok false, so both yield def.
  const int v = m_profile->settings->value(k).toInt(&ok);
  return ok ? v : def;
}

bool CWinApp::WriteProfileString(const QString& section, const QString& key, const QString& value) {
  const QString k = ProfileKey(section, key);
  m_profile->settings->setValue(k, value);
  // QSettings may write later, so true means no error has been recorded so far, not that the value
  // is on disk. FlushProfile forces the write.
  return m_profile->settings->status() == QSettings::NoError;
}

bool CWinApp::WriteProfileInt(const QString& section, const QString& key, int value) {
  const QString k = ProfileKey(section, key);
  m_profile->settings->setValue(k, value);
  return m_profile->settings->status() == QSettings::NoError;
}

bool CWinApp::WriteProfileBinary(const QString& section, const QString& key, const QByteArray& value) {
  const QString k = ProfileKey(section, key);
  m_profile->settings->setValue(k, value);
  return m_profile->settings->status() == QSettings::NoError;
}

// A missing value yields an empty array; HasProfileValue tells it apart from a stored empty one.
QByteArray CWinApp::GetProfileBinary(const QString& section, const QString& key) const {
  const QString k = ProfileKey(section, key);
  return m_profile->settings->value(k).toByteArray();
}

bool CWinApp::HasProfileValue(const QString& section, const QString& key) const {
  const QString k = ProfileKey(section, key);
  return m_profile->settings->contains(k);
}

void CWinApp::DeleteProfileValue(const QString& section, const QString& key) {
  const QString k = ProfileKey(section, key);
  m_profile->settings->remove(k);
}

void CWinApp::FlushProfile() {
  if (m_profile->settings) m_profile->settings->sync();
}

void CWinApp::LoadStdProfileSettings(int maxMru) {
  m_maxMru = maxMru;
  m_recent.clear();
  // Empty slots are skipped, so File1 and File3 alone load as positions 0 and 1.
  for (int i = 1; i <= maxMru; ++i) {
    const QString f = GetProfileString("Recent File List", QString("File%1").arg(i));
    if (!f.isEmpty()) m_recent.push_back(f);
  }
}

// Moves path to the front, keeping at most m_maxMru entries. With a limit of 3, adding C to A, B,
// C gives C, A, B, and adding D to that gives D, C, A.
void CWinApp::AddToRecentFileList(const QString& path) {
  if (m_maxMru <= 0 || path.isEmpty()) return;
  for (int i = 0; i < m_recent.size(); ++i) {
    if (m_recent.at(i) == path) {
      m_recent.removeAt(i);
      break;
    }
  }
  m_recent.push_front(path);
  while (m_recent.size() > m_maxMru) m_recent.pop_back();
  // Every slot is rewritten because the move may shift them all; slots beyond the list are deleted
  // so that old names do not return at the next load.
  for (int i = 0; i < m_maxMru; ++i) {
    const QString key = QString("File%1").arg(i + 1);
    if (i < m_recent.size()) WriteProfileString("Recent File List", key, m_recent.at(i));
    else DeleteProfileValue("Recent File List", key);
  }
}

// The application owns tmpl from here on. Order matters: OnFileNew uses the first template, and
// earlier ones win ties in OpenDocumentFile.
void CWinApp::AddDocTemplate(CDocTemplate* tmpl) { m_templates.emplace_back(tmpl); }

std::vector<CDocument*> CWinApp::OpenDocuments() const {
  std::vector<CDocument*> out;
  for (auto& t : m_templates)
    for (CDocument* d : t->Documents()) out.push_back(d);
  return out;
}

CDocument* CWinApp::OpenDocumentFile(const QString& path) {
  const QString full = QFileInfo(path).absoluteFilePath();
  CDocTemplate* best = nullptr;
  CDocument* open = nullptr;
  auto bestConf = CDocTemplate::noAttempt;
  for (auto& t : m_templates) {
    CDocument* match = nullptr;
    const auto conf = t->MatchDocType(full, match);
    // The strict comparison keeps the earliest template among equals, while a later native match
    // still replaces a foreign one.
    if (conf > bestConf) {
      bestConf = conf;
      best = t.get();
      open = match;
    }
    if (conf == CDocTemplate::yesAlreadyOpen) break;
  }
  // A file that is already open is brought to the front through its first view instead of being
  // loaded twice.
  if (open) {
    if (!open->Views().empty()) {
      if (CMDIChildWnd* f = open->Views().front()->GetParentFrame()) f->ActivateFrame();
    }
    return open;
  }
  if (!best) {
    AfxMessageBox("Failed to open document.", MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  return best->OpenDocumentFile(full, true);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const { ParseCommandLineArgs(m_args, info); }

// Returns whether the program should go on running: false after a failed open and after each print
// command.
bool CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew: OnFileNew(); return true;
    case CCommandLineInfo::FileOpen: return OpenDocumentFile(info.m_strFileName) != nullptr;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo: {
      CDocument* doc = OpenDocumentFile(info.m_strFileName);
      if (!doc) return false;
      if (!doc->Views().empty()) doc->Views().front()->OnFilePrint(true);
      return false;  // printing from the shell ends the program
    }
    default: return true;
  }
}

// An empty path asks the template for a new, untitled document.
void CWinApp::OnFileNew() {
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile({}, true);
}

void CWinApp::OnFilePrintSetup() {
  QPrinter printer;
  QPageSetupDialog dlg(&printer, AfxGetMainWnd());
  AfxRunModal(dlg);
}

}  // namespace mfc
