// The application object of Lumisca: start-up and exit, the document
// templates, File Open, Open URL, Duplicate, the window limit, the web and
// help commands.
#pragma once

#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "mapvale/records.h"
#include "mfc/app.h"

class CMainFrame;
class CSplashDialog;
class CSaveStatusDialog;
namespace mfc {
class CDocTemplate;
class CDocument;
}  // namespace mfc

class CLumiscaApp : public mfc::CWinApp {
 public:
  // More open child windows than this refuse a new one.
  static constexpr int kMaxChildWindows = 49;

  CLumiscaApp();
  ~CLumiscaApp() override;

  bool InitInstance() override;
  int ExitInstance() override;

  // Opens a file (stream 0, the framework's open) or a stream URL as typed
  // (stream 1); the window limit is tested first.
  mfc::CDocument* OpenDocumentFile(const QString& path, int stream);
  mfc::CDocument* OpenDocumentFile(const QString& path) override;
  // True (after the message) when no further child window may open.
  bool WindowLimitReached();

  void OnFileOpen();
  void OnOpenUrl();
  void OnWindowDuplicate();
  void OnAcknowledgements();
  void OnHelp();
  // Opens a web or file address with the desktop; false when that fails.
  bool OpenUrlExternally(const QUrl& url);

  CMainFrame* MainFrame() const;
  mfc::CDocTemplate* TemplateById(unsigned id) const;

  // Members of the running program.
  const TranslatorInfo* m_pTranslatorList = nullptr;
  QStringList m_webNames;
  QStringList m_webUrls;
  QString m_previousDirectory;
  int m_filterIndex = 0;
  // The folder and filter entry of the last Save As of this run (the Save As
  // dialog starts there; empty and 0 before the first).
  QString m_saveAsDirectory;
  int m_saveAsFilterIndex = 0;
  int m_autoContrast = 0;
  int m_showGettingStarted = 1;
  QString m_helpFolder;
  CSplashDialog* m_pSplash = nullptr;
  std::unique_ptr<CSaveStatusDialog> m_pSaveStatus;
  mfc::CCommandLineInfo m_cmdInfo;

  // Seam for tests: opens desktop addresses instead of the desktop.
  std::function<bool(const QUrl&)> m_urlOpener;
  // Screen facts, read from the primary screen unless a test sets them.
  int m_screenDepth = 0;
  int m_screenWidth = 0;

 private:
  void CreateTemplates();
  // Stages of InitInstance. StartEngine finds the install folders (or the
  // registered base path) and sets up the engine, false after a message
  // when it cannot; RunShellCommand opens what the command line names,
  // false when the command fails and the program ends; ShowMainWindow
  // restores the frame's saved size and state and the saved preferences.
  bool StartEngine();
  bool RunShellCommand();
  void ShowMainWindow(CMainFrame* frame);
};

// The application object, or null.
CLumiscaApp* LumiscaApp();
