// The viewer's dialogs: the open dialogs with their automatic-contrast box,
// the URL history combo box, the splash and getting-started windows, the
// About, licence and exit dialogs.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "mfc/dlg.h"

// A file dialog with the "Automatically adjust contrast on dataset load"
// box. The filter is given in the pipe form "text|patterns|...|".
class CMyFileDialog : public QFileDialog {
 public:
  CMyFileDialog(bool open, const QString& filter, QWidget* parent);
  int DoModal();
  // 1-based filter index (0 = the first entry).
  void SetFilterIndex(int index);
  int FilterIndex() const;
  QStringList QtFilters() const { return m_qtFilters; }
  QCheckBox* ContrastBox() const { return m_contrast; }
  // Takes the typed name: a URL as typed, otherwise the full path.
  void OnFileNameOK();

  QString m_chosenPath;
  bool m_isUrl = false;
  int m_autoContrast = 0;

  // Converts the pipe form into Qt's name filters.
  static QStringList ToQtFilters(const QString& filter);

 protected:
  void accept() override;

 private:
  void UpdateContrastEnable();
  QStringList m_qtFilters;
  QCheckBox* m_contrast = nullptr;
};

// Runs the browse step for a dialog that owns a path text: the file dialog
// with the browse filter; on OK the owner's path becomes the chosen path.
int GetMVLFileDlgValues(QString& ownerPath, QWidget* owner);

// The source dialog of a new embedded object.
class COleOpenDlg : public mfc::CDialog {
 public:
  explicit COleOpenDlg(QWidget* parent = nullptr);
  int DoModal() override;
  bool OnInitDialog() override;
  QString m_path;
  int m_visible = 1;
  QLineEdit* m_edit;
};

// A combo box that remembers typed texts in the profile.
class CHistoryCombo : public QComboBox {
 public:
  explicit CHistoryCombo(QWidget* parent = nullptr, bool allowSortStyle = false);

  QString LoadFromProfile(const QString& section, const QString& keyPrefix, bool saveRestoreLastCurrent = true,
                          const QString& keyCurItem = {});
  int PushEntry(const QString& text);
  void RememberText(bool ignoreEmpty = true);
  void StoreInProfile(bool addCurrentItemToHistory = true);
  void SetMaxHistoryItems(int n) { m_maxHistoryItems = n; }

  QString m_section;
  QString m_keyPrefix;
  QString m_keyCurItem;
  bool m_saveRestoreLastCurrent = true;
  bool m_handleAutoComplete = true;
  bool m_autoComplete = true;
  int m_maxHistoryItems = 25;
  bool m_allowSortStyle = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void OnEditChange(const QString& typed);
  QString LastKey() const;
  bool m_completing = false;
};

class COpenUrlDialog : public mfc::CDialog {
 public:
  explicit COpenUrlDialog(QWidget* parent = nullptr);
  int DoModal() override;
  bool OnInitDialog() override;
  void OnOpen();

  CHistoryCombo* m_combo;
  QCheckBox* m_contrast;
  QString m_url;
  int m_autoContrast = 0;
};

class CSplashDialog : public mfc::CDialog {
 public:
  CSplashDialog();
  ~CSplashDialog() override;
  void StartTimer(int ms);
  bool m_armed = false;
  // Closes the splash, runs the getting-started step and deletes it.
  void Finish();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QTimer m_timer;
  bool m_finished = false;
};

// Shows the getting-started dialog that fits the screen when the setting
// asks for it, and keeps the user's choice. While another modal box is up it
// waits until that box is closed.
void RunGettingStarted();

class CStartupDialog : public mfc::CDialog {
 public:
  explicit CStartupDialog(QWidget* parent = nullptr);
  int DoModal() override;
  QCheckBox* m_check;
  int m_dontShow = 0;
};

class CSmallStartupDialog : public mfc::CDialog {
 public:
  explicit CSmallStartupDialog(QWidget* parent = nullptr);
  int DoModal() override;
  QCheckBox* m_check;
  int m_dontShow = 0;
};

class CAboutDlg : public mfc::CDialog {
 public:
  CAboutDlg();
};

class CEULADialog : public mfc::CDialog {
 public:
  CEULADialog();
  QString m_text;
};

class CExitDialog : public mfc::CDialog {
 public:
  CExitDialog();
  int DoModal() override;
  QCheckBox* m_check;
  int m_dontShow = 0;
};

// The program's pictures (splash, getting started, about), drawn at a size.
QPixmap MakePicture(unsigned id, const QSize& size);
