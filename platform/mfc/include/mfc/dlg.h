// Dialogs and property sheets.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>
#include <QTabWidget>
#include <vector>

#include "mfcq_export.h"

namespace mfc {

class MFCQ_API CDialog : public QDialog {
 public:
  explicit CDialog(QWidget* parent = nullptr);
  // Runs the dialog through AfxRunModal; OnInitDialog runs first.
  virtual int DoModal();
  // Builds controls and loads values; called once before the first show.
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { accept(); }
  virtual void OnCancel() { reject(); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  bool m_initialised = false;
};

// One tab of a property sheet.
class MFCQ_API CPropertyPage : public QWidget {
 public:
  explicit CPropertyPage(const QString& caption);
  const QString& Caption() const { return m_caption; }
  // Fills the page's controls; runs when the sheet starts.
  virtual void OnInitPage() {}

 private:
  QString m_caption;
};

// A modal tabbed dialog with OK and Cancel (no Apply).
class MFCQ_API CPropertySheet : public CDialog {
 public:
  CPropertySheet(const QString& caption, QWidget* parent = nullptr);
  void AddPage(CPropertyPage* page);  // the sheet does not take ownership
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int i) const { return m_pages.at(i); }
  QTabWidget* Tabs() const { return m_tabs; }
  bool OnInitDialog() override;

 private:
  QTabWidget* m_tabs;
  std::vector<CPropertyPage*> m_pages;
};

}  // namespace mfc
