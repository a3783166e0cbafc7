// The Save As options dialog: output size in pixels or by ground size of a
// pixel, output type, data type, null value and the file-size estimate. The
// request is set before the dialog is shown; after OK, ProcessSaveInfo
// stores the choices and prepares the request's algorithm copy.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mfc/dlg.h"

struct SaveAsInfo;

class CSaveAsDialog : public mfc::CDialog {
 public:
  explicit CSaveAsDialog(QWidget* parent = nullptr);

  // The request the dialog works on; borrowed.
  void SetSaveAsInfo(SaveAsInfo* info) { m_pSaveAsInfo = info; }
  int DoModal() override;
  bool OnInitDialog() override;

  void OnDefaults();
  void OnOutputTypeChanged();
  void OnDataTypeChanged();
  // Width (true) or Height (false) lost the focus.
  void OnHeightWidthChange(bool widthEdited);
  // Pixel Width (true) or Pixel Height (false) lost the focus.
  void OnPixelHeightWidthChange(bool widthEdited);
  void OnOptions();
  void UpdateSizeText();
  // Stores the dialog's choices in the request and prepares its algorithm
  // copy; false (after a message) when it cannot.
  bool ProcessSaveInfo(SaveAsInfo* info);

  QCheckBox* m_keepAspect;
  QLineEdit* m_width;
  QLineEdit* m_height;
  QLineEdit* m_pixelWidth;
  QLineEdit* m_pixelHeight;
  QLabel* m_sizeText;
  QComboBox* m_outputType;
  QComboBox* m_dataType;
  QLineEdit* m_nullValue;
  QPushButton* m_options;
  QPushButton* m_defaults;

 private:
  void ApplyEnabling();
  void ShowSizes();
  // Stores the Null Value box in the request (data exchange on saving).
  void StoreNullValue();
  SaveAsInfo* m_pSaveAsInfo = nullptr;
};
