/*
 * Supplies dialogs and tabbed property sheets whose OnInitDialog runs once, before they are first
 * displayed.
 */
#include "mfc/dlg.h"

#include <QVBoxLayout>

#include "mfc/app.h"

namespace mfc {

CDialog::CDialog(QWidget* parent) : QDialog(parent) {}

int CDialog::DoModal() {
  // The flag is set before the call, so a show event cannot initialise the dialog a second time.
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  return AfxRunModal(*this);
}

void CDialog::showEvent(QShowEvent* e) {
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  QDialog::showEvent(e);
}

CPropertyPage::CPropertyPage(const QString& caption) : m_caption(caption) {}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : CDialog(parent), m_tabs(new QTabWidget) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

void CPropertySheet::AddPage(CPropertyPage* page) { m_pages.push_back(page); }

bool CPropertySheet::OnInitDialog() {
  // Pages must be added before this runs, since later ones get no tab. addTab hands ownership of
  // the page to the tab widget.
  for (CPropertyPage* p : m_pages) {
    p->OnInitPage();
    m_tabs->addTab(p, p->Caption());
  }
  return true;
}

}  // namespace mfc
