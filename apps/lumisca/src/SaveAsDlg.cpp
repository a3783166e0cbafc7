/*
 * Keeps a borrowed save request and the boxes of the options dialog in step, so that the request
 * holds the choices while the user edits. OnInitDialog fills the lists from the request's options
 * and applies the defaults; after that each handler checks its input, writes the request, then
 * refreshes the boxes and the size estimate from it. Width and height in pixels and the ground
 * size of a pixel are two views of one fixed ground extent, so changing one recomputes the other.
 * The request must be set before the dialog is shown, and ProcessSaveInfo comes last, reading back
 * the boxes that have no handler of their own.
 */
#include "SaveAsDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>

#include "LumiscaApp.h"
#include "SaveAs.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "mfc/app.h"

// Builds widgets and connections only, as no request is known yet; lists and values wait for
// OnInitDialog. The pixel size boxes therefore stay empty in a dialog that is never shown, which
// ProcessSaveInfo relies on. The widgets are children of the dialog, so Qt deletes them with it.
CSaveAsDialog::CSaveAsDialog(QWidget* parent)
    : mfc::CDialog(parent),
      m_keepAspect(new QCheckBox("Keep aspect ratio", this)),
      m_width(new QLineEdit(this)),
      m_height(new QLineEdit(this)),
      m_pixelWidth(new QLineEdit(this)),
      m_pixelHeight(new QLineEdit(this)),
      m_sizeText(new QLabel(this)),
      m_outputType(new QComboBox(this)),
      m_dataType(new QComboBox(this)),
      m_nullValue(new QLineEdit(this)),
      m_options(new QPushButton("Options...", this)),
      m_defaults(new QPushButton("Defaults", this)) {
  setWindowTitle("Save As");
  m_keepAspect->setChecked(true);
  auto* form = new QFormLayout;
  form->addRow(m_keepAspect);
  form->addRow("Width:", m_width);
  form->addRow("Height:", m_height);
  form->addRow("Pixel Width:", m_pixelWidth);
  form->addRow("Pixel Height:", m_pixelHeight);
  form->addRow("Output Type:", m_outputType);
  form->addRow("DataType:", m_dataType);
  form->addRow("Null Value:", m_nullValue);
  form->addRow(m_sizeText);
  auto* side = new QHBoxLayout;
  side->addWidget(m_defaults);
  side->addWidget(m_options);
  auto* help = new QPushButton("Help", this);
  side->addWidget(help);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(side);
  layout->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
  connect(m_defaults, &QPushButton::clicked, this, [this] { OnDefaults(); });
  connect(m_options, &QPushButton::clicked, this, [this] { OnOptions(); });
  connect(help, &QPushButton::clicked, this, [] {
    if (CLumiscaApp* app = LumiscaApp()) app->OnHelp();
  });
  // Only the user's choices: the dialog's own selections run no handler.
  connect(m_outputType, &QComboBox::activated, this, [this](int) { OnOutputTypeChanged(); });
  connect(m_dataType, &QComboBox::activated, this, [this](int) { OnDataTypeChanged(); });
  connect(m_width, &QLineEdit::editingFinished, this, [this] { OnHeightWidthChange(true); });
  connect(m_height, &QLineEdit::editingFinished, this, [this] { OnHeightWidthChange(false); });
  connect(m_pixelWidth, &QLineEdit::editingFinished, this, [this] { OnPixelHeightWidthChange(true); });
  connect(m_pixelHeight, &QLineEdit::editingFinished, this, [this] { OnPixelHeightWidthChange(false); });
}

int CSaveAsDialog::DoModal() { return mfc::CDialog::DoModal(); }

bool CSaveAsDialog::OnInitDialog() {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info) {
    mfc::AfxMessageBox("m_pSaveAsInfo is NULL: Cannot Initialise SaveAs dialog...");
    return false;
  }
  const bool haveTranslator = info->translator != nullptr;
  setWindowTitle("Save As... " + (haveTranslator && info->translator->format_name
                                      ? QString::fromUtf8(info->translator->format_name)
                                      : QString("Raster Dataset")));
  // Both lists must be filled before OnDefaults runs, since it selects their first items and
  // stores the matching codes.
  const SaveAsOpt* opt = info->options.get();
  m_outputType->clear();
  m_dataType->clear();
  if (opt && (opt->flags & 1) && opt->outputKinds)
    for (const SaveAsOutputKind* k = opt->outputKinds; k->name; ++k) m_outputType->addItem(k->name, k->kind);
  // Bit i - 1 of the mask admits entry i of the table; entry 0 is never offered. A mask of 5
  // (binary 101) adds entries 1 and 3.
  if (opt && (opt->flags & 2))
    for (int i = 1; kv_CellType[i].name; ++i)
      if (opt->dataTypeMask & (1 << (i - 1))) m_dataType->addItem(kv_CellType[i].name, kv_CellType[i].code);
  OnDefaults();
  bool options = false;
  if (haveTranslator) {
    // Has to come before options_function is tested, because that test decides whether the Options
    // button is enabled.
    mvl_raster_load_symbols(info->translator);
    options = info->translator->options_function != nullptr;
  }
  m_options->setEnabled(options);
  ApplyEnabling();
  UpdateSizeText();
  return true;
}

// Derives the enabled boxes from the output kind, so it must run again after each change of that
// kind. A null value applies only to multi-layer output without a translator. This writes
// nullInUse as well as the widgets.
void CSaveAsDialog::ApplyEnabling() {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info) return;
  const bool multi = info->outputKind == kOutputMultiLayer;
  const bool null = !info->translator && multi;
  m_nullValue->setEnabled(null);
  info->nullInUse = null ? 1 : 0;
  m_dataType->setEnabled(multi);
}

// Callers have already checked the request for null. Setting text from code does not emit
// editingFinished, so no handler runs again from here.
void CSaveAsDialog::ShowSizes() {
  SaveAsInfo* info = m_pSaveAsInfo;
  m_width->setText(QString::number(static_cast<uint32_t>(info->width)));
  m_height->setText(QString::number(static_cast<uint32_t>(info->height)));
  m_pixelWidth->setText(QString::number(info->cellWidth, 'g', 12));
  m_pixelHeight->setText(QString::number(info->cellHeight, 'g', 12));
}

// Serves both the first display and the Defaults button. If DefaultSize fails, the sizes already
// in the request stay and are shown.
void CSaveAsDialog::OnDefaults() {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info) return;
  if (m_outputType->count() > 0) m_outputType->setCurrentIndex(0);
  // The data type shown is the one written: the request takes the first
  // item's code, as if it had been picked.
  if (m_dataType->count() > 0) {
    m_dataType->setCurrentIndex(0);
    info->cellType = m_dataType->itemData(0).toInt();
  }
  saveas::DefaultSizes d;
  if (saveas::DefaultSize(info->alg, d)) {
    info->cellWidth = d.cellWidth;
    info->cellHeight = d.cellHeight;
    info->width = d.width;
    info->height = d.height;
  }
  ShowSizes();
  info->defaultsInUse = 1;
  m_keepAspect->setChecked(true);
  const SaveAsOpt* opt = info->options.get();
  // The first kind is taken even when flag 1 is unset and the Output Type box is empty. It has to
  // be stored before ApplyEnabling reads it.
  if (opt && opt->outputKinds && opt->outputKinds[0].name) {
    info->outputKind = opt->outputKinds[0].kind;
    info->translatorOutputKind = opt->outputKinds[0].kind;
  }
  m_nullValue->setText(QString::number(opt && (opt->flags & 4) ? opt->defaultNull : 0.0f));
  ApplyEnabling();
  UpdateSizeText();
}

void CSaveAsDialog::OnOutputTypeChanged() {
  SaveAsInfo* info = m_pSaveAsInfo;
  // An empty combo box has index -1; returning here keeps the request's kind.
  if (!info || m_outputType->currentIndex() < 0) return;
  info->outputKind = m_outputType->currentData().toInt();
  info->translatorOutputKind = info->outputKind;
  ApplyEnabling();
  UpdateSizeText();
}

void CSaveAsDialog::OnDataTypeChanged() {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info || m_dataType->currentIndex() < 0) return;
  info->cellType = m_dataType->currentData().toInt();
  UpdateSizeText();
}

// The ground extent stays fixed: a default of 1000 pixels of 2 m, edited to 500, gives 1000 / 500
// * 2 = 4 m per pixel. Without the aspect lock only the edited axis changes, so pixels may stop
// being square.
void CSaveAsDialog::OnHeightWidthChange(bool widthEdited) {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info || !info->alg) {
    mfc::AfxMessageBox("OnHeightWidthChange(): p_info or p_alg is NULL!");
    return;
  }
  Algorithm* alg = info->alg;
  double X = 0, Y = 0;
  delta_coords_meters(&alg->cspace, &alg->topleft, &alg->botright, &X, &Y);
  const double big = std::max(X, Y);
  // Short side over long side, so at most 1; which side is longer decides below between
  // multiplying and dividing. An extent of zero counts as square.
  const double r = big > 0 ? std::min(X, Y) / big : 1.0;
  saveas::DefaultSizes d;
  if (!saveas::DefaultSize(alg, d)) return;
  const bool keep = m_keepAspect->isChecked();
  if (widthEdited) {
    // Text that is no number reads as 0 and is refused, as is 0.9 after truncation; 12.7 becomes
    // 12.
    const auto w = static_cast<int64_t>(std::trunc(m_width->text().toFloat()));
    if (w <= 0 || w > INT32_MAX) {
      mfc::AfxMessageBox("Width must be greater than zero");
      m_width->setText(QString::number(static_cast<uint32_t>(info->width)));
      return;
    }
    info->width = static_cast<int32_t>(w);
    info->cellWidth = static_cast<double>(d.width) / info->width * d.cellWidth;
    if (keep) {
      info->cellHeight = info->cellWidth;
      // With X = 2000 and Y = 1000, r is 0.5 and a width of 400 gives a height of 200. With the
      // sides swapped it gives 400 / 0.5 = 800. The floor of 1 keeps a very narrow extent from
      // rounding to no pixels.
      const double h = X >= Y ? info->width * r : info->width / r;
      info->height = static_cast<int32_t>(std::max(1.0, mvl_anint(h)));
    }
  } else {
    const auto h = static_cast<int64_t>(std::trunc(m_height->text().toFloat()));
    if (h <= 0 || h > INT32_MAX) {
      mfc::AfxMessageBox("Height must be greater than zero");
      m_height->setText(QString::number(static_cast<uint32_t>(info->height)));
      return;
    }
    info->height = static_cast<int32_t>(h);
    info->cellHeight = static_cast<double>(d.height) / info->height * d.cellHeight;
    if (keep) {
      info->cellWidth = info->cellHeight;
      // Mirrors the width case: the edited height is multiplied by r when Y is the longer side,
      // divided by it otherwise.
      const double w = Y >= X ? info->height * r : info->height / r;
      info->width = static_cast<int32_t>(std::max(1.0, mvl_anint(w)));
    }
  }
  ShowSizes();
  UpdateSizeText();
}

void CSaveAsDialog::OnPixelHeightWidthChange(bool widthEdited) {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info || !info->alg) {
    mfc::AfxMessageBox("OnPixelHeightWidthChange(): p_info or p_alg is NULL!");
    return;
  }
  double pw = m_pixelWidth->text().toDouble();
  double ph = m_pixelHeight->text().toDouble();
  // Written as a negated comparison so that NaN is refused too; unreadable text reads as 0.
  if (!(pw > 0)) {
    mfc::AfxMessageBox("Pixel Width must be greater than zero");
    return;
  }
  if (!(ph > 0)) {
    mfc::AfxMessageBox("Pixel Height must be greater than zero");
    return;
  }
  if (m_keepAspect->isChecked()) {
    if (widthEdited) ph = pw;
    else pw = ph;
  }
  saveas::DefaultSizes d;
  if (!saveas::DefaultSize(info->alg, d)) return;
  // With 1000 default pixels of 2 m, a pixel of 3 m gives 1000 / 1.5, cut to 666. A pixel of 3000
  // m, larger than the whole extent, gives 0 and is refused below. The range check must precede
  // the narrowing to 32 bits.
  const double w = std::trunc(d.width / (pw / d.cellWidth));
  const double h = std::trunc(d.height / (ph / d.cellHeight));
  // A pixel so small that the output would not fit the engine's sizes is
  // refused as a zero one is.
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) {
    mfc::AfxMessageBox(w < 1 || w > INT32_MAX ? "Pixel Width must be greater than zero"
                                              : "Pixel Height must be greater than zero");
    // Nothing has been stored yet, so this puts the last accepted sizes back in the boxes.
    ShowSizes();
    return;
  }
  info->cellWidth = pw;
  info->cellHeight = ph;
  info->width = static_cast<int32_t>(w);
  info->height = static_cast<int32_t>(h);
  ShowSizes();
  UpdateSizeText();
}

void CSaveAsDialog::OnOptions() {
  SaveAsInfo* info = m_pSaveAsInfo;
  if (!info || !info->translator || !info->translator->options_function) {
    mfc::AfxMessageBox("No options dialog to display.");
    return;
  }
  uint8_t block[48] = {};
  // Byte 0 goes in as 100 on each call and comes back as the quality, so a function that leaves it
  // alone yields 100.
  block[0] = 100;
  info->translator->options_function(block);
  if (info->options) info->options->quality = block[0];
  info->defaultsInUse = 0;
}

// Not only display: EstimateSize also stores its result in the request, so a handler that changes
// the size, kind or type must end here.
void CSaveAsDialog::UpdateSizeText() {
  if (!m_pSaveAsInfo) return;
  m_sizeText->setText(lumisca::SizeEstimateText(saveas::EstimateSize(*m_pSaveAsInfo)));
}

// An empty box means no null value: the flag is cleared and the stored number stays as it was.
// Other text is stored even where the flag does not apply, and unreadable text becomes 0. The
// number passes through float, so 0.1 is kept as about 0.100000001.
void CSaveAsDialog::StoreNullValue() {
  SaveAsInfo* info = m_pSaveAsInfo;
  const QString text = m_nullValue->text().trimmed();
  if (text.isEmpty()) {
    info->nullInUse = 0;
    return;
  }
  if (!info->translator && info->outputKind == kOutputMultiLayer) info->nullInUse = 1;
  info->nullValue = static_cast<double>(text.toFloat());
}

bool CSaveAsDialog::ProcessSaveInfo(SaveAsInfo* info) {
  if (!info) return saveas::PrepareAlgorithm(nullptr);
  // Set first, because StoreNullValue works on the member and does not check it. Width and height
  // are not read back, since their handlers have already stored them.
  m_pSaveAsInfo = info;
  info->keepAspect = m_keepAspect->isChecked() ? 1 : 0;
  // A dialog that was never shown (an algorithm file) keeps the request's sizes.
  if (!m_pixelWidth->text().isEmpty()) info->cellWidth = m_pixelWidth->text().toDouble();
  if (!m_pixelHeight->text().isEmpty()) info->cellHeight = m_pixelHeight->text().toDouble();
  StoreNullValue();
  return saveas::PrepareAlgorithm(info);
}
