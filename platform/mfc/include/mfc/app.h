// The application object: start-up and exit around the Qt event loop, the
// user profile (over QSettings), the recent-file list, the document
// templates, shell commands from the command line, message boxes and modal
// dialogs (with seams that tests replace).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "mfc/cmd.h"
#include "mfcq_export.h"

class QDialog;
class QWidget;

namespace mfc {

class CDocTemplate;
class CDocument;
class CMDIFrameWnd;

// Message-box styles and answers.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_SYSTEMMODAL = 0x1000,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Shows a message box and returns the answer (IDOK, IDYES, IDNO, IDCANCEL).
MFCQ_API int AfxMessageBox(const QString& text, unsigned type = MB_OK, const QString& caption = {});

// Runs a dialog modally and returns its result code.
MFCQ_API int AfxRunModal(QDialog& dialog);

// Test seams: while set, message boxes and modal dialogs go to these
// functions instead of the screen. Pass {} to restore.
using MessageBoxHook = std::function<int(const QString& text, unsigned type, const QString& caption)>;
using ModalHook = std::function<int(QDialog& dialog)>;
MFCQ_API void SetMessageBoxHook(MessageBoxHook hook);
MFCQ_API void SetModalHook(ModalHook hook);

// The framework's standard resource exception: a resource (timer, cursor,
// string) that cannot be had.
struct MFCQ_API CResourceException {};
// The framework's invalid-argument exception.
struct MFCQ_API CInvalidArgException {};

class MFCQ_API CCommandLineInfo {
 public:
  enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing };
  ShellCommand m_nShellCommand = FileNew;
  QString m_strFileName;
  QString m_strPrinterName;
  bool m_bRunEmbedded = false;
  bool m_bRunAutomated = false;
  bool m_bShowSplash = true;
};

// Parses a command line (argv[0] first): a file or URL to open; -p/--print
// FILE to print; -Embedding and -Automation switches (also --embedding,
// --automation); --register and --unregister.
MFCQ_API void ParseCommandLineArgs(const QStringList& args, CCommandLineInfo& info);

class MFCQ_API CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(QString appName);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start-up: false ends the program before the event loop.
  virtual bool InitInstance();
  // Exit steps after the event loop; returns the exit code.
  virtual int ExitInstance();
  // InitInstance, the event loop, ExitInstance.
  int Run();

  // Profile: m_pszRegistryKey / m_pszAppName / section / key.
  void SetRegistryKey(const QString& key);
  QString GetProfileString(const QString& section, const QString& key, const QString& def = {}) const;
  int GetProfileInt(const QString& section, const QString& key, int def) const;
  bool WriteProfileString(const QString& section, const QString& key, const QString& value);
  bool WriteProfileInt(const QString& section, const QString& key, int value);
  bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& value);
  QByteArray GetProfileBinary(const QString& section, const QString& key) const;
  bool HasProfileValue(const QString& section, const QString& key) const;
  void DeleteProfileValue(const QString& section, const QString& key);
  // Writes pending profile changes to storage.
  void FlushProfile();

  // Loads the recent-file list ("Recent File List", File1..FileN).
  void LoadStdProfileSettings(int maxMru = 4);
  virtual void AddToRecentFileList(const QString& path);
  const QStringList& RecentFiles() const { return m_recent; }

  void AddDocTemplate(CDocTemplate* tmpl);  // takes ownership
  const std::vector<std::unique_ptr<CDocTemplate>>& DocTemplates() const { return m_templates; }
  // Every open document of every template.
  std::vector<CDocument*> OpenDocuments() const;

  // Opens a file through the template that matches it best (ties go to the
  // earlier template); an already open document is activated instead.
  virtual CDocument* OpenDocumentFile(const QString& path);

  void ParseCommandLine(CCommandLineInfo& info) const;
  // Carries out the shell command; false ends start-up.
  virtual bool ProcessShellCommand(CCommandLineInfo& info);

  // Default commands: New (first template), Print Setup.
  void OnFileNew();
  void OnFilePrintSetup();

  CMDIFrameWnd* m_pMainWnd = nullptr;
  QString m_pszAppName;
  QString m_pszRegistryKey;
  QStringList m_args;

 private:
  QString ProfileKey(const QString& section, const QString& key) const;
  struct Profile;
  std::unique_ptr<Profile> m_profile;
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
  QStringList m_recent;
  int m_maxMru = 0;
};

// The one application object.
MFCQ_API CWinApp* AfxGetApp();
MFCQ_API CMDIFrameWnd* AfxGetMainWnd();

}  // namespace mfc
