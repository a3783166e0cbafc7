/*
 * Builds the viewer's dialogs and moves their results into application state. The file dialog
 * reads the typed name itself, so a stream URL and an ordinary file both come back as one chosen
 * path with a flag. The history combo keeps its list as numbered profile values, and the URL
 * dialog loads it on opening and stores it on Open. The splash ends by timer or click, then runs
 * the getting-started step, which reads and updates a setting on the application object. Dialogs
 * with a check box copy its state into a plain member after the modal loop, so callers read that
 * member once DoModal returns.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "LumiscaApp.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"
#include "mfc/app.h"
#include "mfc/wnd.h"
#include "resource.h"

using namespace lumisca;

// The program's resources live in a static library: register them before
// the first use.
static void InitResources() { Q_INIT_RESOURCE(lumisca); }

// The id only selects the caption: 239 gets the longer text, other ids the shorter one. The point
// size is a tenth of the height but at least 8, so a height of 325 gives 32 and one of 60 gives 8.
// The size must not be empty, since a null pixmap cannot be painted on.
QPixmap MakePicture(unsigned id, const QSize& size) {
  QPixmap pm(size);
  QPainter p(&pm);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(18, 52, 86));
  g.setColorAt(1, QColor(40, 120, 90));
  p.fillRect(pm.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(std::max(8, size.height() / 10));
  f.setBold(true);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, id == 239 ? "Ostra Lumisca Viewer" : "Lumisca Viewer");
  return pm;
}

// ---- CMyFileDialog ------------------------------------------------------------

QStringList CMyFileDialog::ToQtFilters(const QString& filter) {
  // Text and patterns alternate between the pipes. "Krv File(*.krv)|*.krv|All|*.*|" splits into
  // five parts, the last one empty. The loop takes the pairs at 0 and 2 and stops at 4, which has
  // no partner.
  QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // A pair without text is dropped, so filter indexes count only the entries that are kept.
    if (parts[i].isEmpty()) continue;
    QString text = parts[i];
    // Qt reads the patterns from the last parentheses, so a pattern list already in the text is
    // cut off before the real one is appended: "Krv File(*.krv)" becomes "Krv File (*.krv)". A
    // text that starts with its only parenthesis is kept whole, as cutting it would leave nothing.
    const qsizetype paren = text.lastIndexOf('(');
    if (paren > 0) text = text.left(paren).trimmed();
    QStringList patterns;
    for (const QString& pat : parts[i + 1].split(';', Qt::SkipEmptyParts))
      if (!pat.trimmed().isEmpty()) patterns << pat.trimmed();
    // Qt separates patterns with spaces where the pipe form uses semicolons, so "*.jpg;*.jpeg" is
    // joined as "*.jpg *.jpeg".
    out << text + " (" + patterns.join(' ') + ")";
  }
  return out;
}

CMyFileDialog::CMyFileDialog(bool open, const QString& filter, QWidget* parent) : QFileDialog(parent) {
  // Must come before the layout and child widgets are used: only Qt's own dialog has a grid to add
  // the check box to and a name edit that OnFileNameOK can find.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // The typed name is not checked: a stream URL may be typed as the name.
  setFileMode(QFileDialog::AnyFile);
  // The converted list is kept because SetFilterIndex and FilterIndex translate between positions
  // in it and Qt's filter strings.
  m_qtFilters = ToQtFilters(filter);
  setNameFilters(m_qtFilters);
  m_contrast = new QCheckBox("Automatically adjust contrast on dataset load", this);
  // The box goes into a new row below the existing ones and spans all columns. If the layout is
  // not a grid, the box still exists as a child but is not placed by the layout.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(m_contrast, grid->rowCount(), 0, 1, -1);
  connect(this, &QFileDialog::filterSelected, this, [this](const QString&) { UpdateContrastEnable(); });
}

void CMyFileDialog::SetFilterIndex(int index) {
  // Both 0 and 1 select the first entry, and 2 selects the second. An index past the end leaves
  // the current selection alone.
  const int i = index <= 0 ? 0 : index - 1;
  if (i < m_qtFilters.size()) selectNameFilter(m_qtFilters.at(i));
}

// A selected filter that is not in the list gives -1 + 1 = 0, which SetFilterIndex maps back to
// the first entry.
int CMyFileDialog::FilterIndex() const { return static_cast<int>(m_qtFilters.indexOf(selectedNameFilter())) + 1; }

// The box is greyed out for the second filter only. Disabling does not change its check mark, so
// OnFileNameOK still reads the state it had.
void CMyFileDialog::UpdateContrastEnable() { m_contrast->setEnabled(FilterIndex() != 2); }

void CMyFileDialog::OnFileNameOK() {
  // Taken on acceptance only, so a plain cancel leaves the value that the caller passed in.
  m_autoContrast = m_contrast->isChecked() ? 1 : 0;
  QString typed;
  // "fileNameEdit" is the object name Qt gives the name field of its own file dialog. If it is not
  // found, the typed text stays empty and the choice falls back to the selected files.
  if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) typed = edit->text().trimmed();
  m_isUrl = !typed.isEmpty() && MVL_path_is_url(typed.toUtf8().constData()) != 0;
  if (m_isUrl) {
    m_chosenPath = typed;
  } else {
    // For a file, Qt's selection is used instead of the typed text because it is resolved against
    // the folder on display. Only the first file counts.
    const QStringList files = selectedFiles();
    m_chosenPath = files.isEmpty() ? QString() : files.front();
  }
}

void CMyFileDialog::accept() {
  // Runs before either way of closing, because m_isUrl decides which one is taken. QFileDialog may
  // keep the dialog open, for example when a folder was typed; the next accept then overwrites
  // these values.
  OnFileNameOK();
  if (m_isUrl) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): a URL is no file name of this folder
    QDialog::accept();
    return;
  }
  QFileDialog::accept();
}

int CMyFileDialog::DoModal() {
  // The caller sets m_autoContrast and the filter index before this call, and both are reflected
  // in the box before the dialog appears.
  m_contrast->setChecked(m_autoContrast != 0);
  UpdateContrastEnable();
  // Cleared so that a path from an earlier run cannot pass for this run's choice.
  m_chosenPath.clear();
  const int r = mfc::AfxRunModal(*this);
  if (r != mfc::IDOK) return r;
  if (m_chosenPath.isEmpty()) OnFileNameOK();
  // An accepted dialog without a path is reported as cancelled, so callers that see IDOK can rely
  // on a non-empty m_chosenPath.
  return m_chosenPath.isEmpty() ? mfc::IDCANCEL : mfc::IDOK;
}

// Returns 1 for a cancelled dialog too; a caller can tell only by ownerPath, which is then
// unchanged. Without an application object the dialog still runs, but no folder, filter or
// contrast setting is carried over.
int GetMVLFileDlgValues(QString& ownerPath, QWidget* owner) {
  CLumiscaApp* app = LumiscaApp();
  CMyFileDialog dlg(true, BuildBrowseFilter(app ? app->m_pTranslatorList : nullptr),
                    owner ? owner : QApplication::activeWindow());
  dlg.setWindowTitle(LoadString(IDS_OPEN_FILE));
  QString folder = app ? app->m_previousDirectory : QString();
  // The first browse has no remembered folder and starts in the engine's folder if the engine
  // reports one.
  if (folder.isEmpty()) {
    mvl::EngineText home(MVL_get_mapvale_dir());
    if (home) folder = QString::fromUtf8(home.get());
  }
  if (!folder.isEmpty()) dlg.setDirectory(folder);
  if (app) {
    dlg.SetFilterIndex(app->m_filterIndex);
    dlg.m_autoContrast = app->m_autoContrast;
  }
  if (dlg.DoModal() == mfc::IDOK) {
    // The settings are written back on OK only, so that the next file dialog starts where this one
    // ended.
    if (app) {
      app->m_filterIndex = dlg.FilterIndex();
      // A URL has no local folder, so the remembered one is kept.
      if (!dlg.m_isUrl) app->m_previousDirectory = FolderOf(dlg.m_chosenPath);
      app->m_autoContrast = dlg.m_autoContrast;
    }
    ownerPath = dlg.m_chosenPath;
  }
  return 1;
}

// ---- COleOpenDlg ----------------------------------------------------------------

COleOpenDlg::COleOpenDlg(QWidget* parent) : CDialog(parent), m_edit(new QLineEdit(this)) {
  setWindowTitle("Data Source");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(m_edit);
  auto* browse = new QPushButton("Browse...", this);
  row->addWidget(browse);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  // Browse writes m_path directly and then shows it in the edit field. The OK button copies the
  // other way, so text typed by hand also reaches m_path.
  connect(browse, &QPushButton::clicked, this, [this] {
    GetMVLFileDlgValues(m_path, this);
    m_edit->setText(m_path);
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    m_path = m_edit->text();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// m_path may be set by the caller before the dialog is shown; it becomes the initial text.
bool COleOpenDlg::OnInitDialog() {
  m_edit->setText(m_path);
  return true;
}

int COleOpenDlg::DoModal() {
  if (m_visible == 0) {
    // Hidden: the user sees only the file dialog.
    GetMVLFileDlgValues(m_path, parentWidget());
    return mfc::IDOK;
  }
  return CDialog::DoModal();
}

// ---- CHistoryCombo --------------------------------------------------------------

CHistoryCombo::CHistoryCombo(QWidget* parent, bool allowSortStyle)
    : QComboBox(parent), m_allowSortStyle(allowSortStyle) {
  // Must come first, since a combo box has no line edit until it is editable, and the calls below
  // use that line edit.
  setEditable(true);
  // The list is changed by PushEntry, which handles order, duplicates and length, so Qt must not
  // insert entries on Enter. Qt's completer is removed because OnEditChange does the completing.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The filter sees a key press before the line edit handles it, so m_autoComplete is already
  // right for that key when textEdited arrives.
  lineEdit()->installEventFilter(this);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { OnEditChange(t); });
}

// Picks the profile key for the current text. The bare prefix cannot clash with the list's keys,
// as those always carry a number: "HistoryItem" against "HistoryItem0".
QString CHistoryCombo::LastKey() const {
  if (!m_keyCurItem.isEmpty()) return m_keyCurItem;
  if (!m_keyPrefix.isEmpty()) return m_keyPrefix;
  return "Last";
}

// Fills the list from prefix0, prefix1 and so on, and remembers the keys for StoreInProfile.
// Returns the last entry read, or the saved current text when that is restored and not empty. The
// checks come before clear(), so a call with an empty section or prefix, or without an
// application, leaves the list as it was.
QString CHistoryCombo::LoadFromProfile(const QString& section, const QString& keyPrefix, bool saveRestoreLastCurrent,
                                       const QString& keyCurItem) {
  if (section.isEmpty() || keyPrefix.isEmpty()) return {};
  mfc::CWinApp* app = mfc::AfxGetApp();
  if (!app) return {};
  clear();
  m_section = section;
  m_keyPrefix = keyPrefix;
  m_keyCurItem = keyCurItem;
  m_saveRestoreLastCurrent = saveRestoreLastCurrent;
  QString last;
  for (int i = 0;; ++i) {
    const QString value = app->GetProfileString(section, QString::asprintf("%s%d", qPrintable(keyPrefix), i));
    // The first empty value ends the list, so the stored numbers must have no gap.
    if (value.isEmpty()) break;
    addItem(value);
    last = value;
    // Stops after m_maxHistoryItems entries: with 25, the item at index 24 is the last one read.
    if (i + 1 >= m_maxHistoryItems) break;
  }
  if (saveRestoreLastCurrent) {
    const QString value = app->GetProfileString(section, LastKey());
    if (!value.isEmpty()) {
      // MatchFixedString compares the whole text without regard to case. A saved text that is no
      // longer in the list is put into the edit field instead.
      const int found = findText(value, Qt::MatchFixedString);
      if (found >= 0) setCurrentIndex(found);
      else setEditText(value);
      last = value;
    }
  }
  return last;
}

// Moves or adds a text to the top of the list. With A, B, C in the list, pushing "b" gives b, A,
// C: the new spelling replaces the old one. Entries beyond the limit are dropped from the end,
// which holds the oldest.
int CHistoryCombo::PushEntry(const QString& text) {
  const QString t = text.trimmed();
  insertItem(0, t);
  // Starts at 1 to pass over the entry just inserted. The loop ends after one removal, since the
  // later indexes have shifted.
  for (int i = 1; i < count(); ++i) {
    if (itemText(i).compare(t, Qt::CaseInsensitive) == 0) {
      removeItem(i);
      break;
    }
  }
  while (count() > m_maxHistoryItems) removeItem(count() - 1);
  setCurrentIndex(0);
  return 0;
}

void CHistoryCombo::RememberText(bool ignoreEmpty) {
  const QString t = currentText();
  if (t.isEmpty() && ignoreEmpty) return;
  PushEntry(t);
}

void CHistoryCombo::StoreInProfile(bool addCurrentItemToHistory) {
  mfc::CWinApp* app = mfc::AfxGetApp();
  if (m_section.isEmpty() || !app) return;
  // Read before RememberText, which trims the text and reselects the top item; the saved current
  // text is the one that was in the edit field.
  const QString current = currentText();
  if (addCurrentItemToHistory) RememberText(true);
  const int n = std::min(count(), m_maxHistoryItems + 1);
  for (int i = 0; i < n; ++i)
    app->WriteProfileString(m_section, QString::asprintf("%s%d", qPrintable(m_keyPrefix), i), itemText(i));
  // Deletes keys left over from a longer list. If five were stored and three remain, numbers 3 and
  // 4 go; otherwise LoadFromProfile would read them back after the new entries. The loop ends at
  // the first number with no value.
  for (int i = n; i < 1000; ++i) {
    const QString key = QString::asprintf("%s%d", qPrintable(m_keyPrefix), i);
    if (!app->HasProfileValue(m_section, key)) break;
    app->DeleteProfileValue(m_section, key);
  }
  if (m_saveRestoreLastCurrent) app->WriteProfileString(m_section, LastKey(), current);
}

bool CHistoryCombo::eventFilter(QObject* watched, QEvent* e) {
  if (watched == lineEdit() && e->type() == QEvent::KeyPress && m_handleAutoComplete) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // After Delete or Backspace, completing would put back the very text the user just removed, so
    // it stays off until another key is pressed.
    m_autoComplete = !(key == Qt::Key_Delete || key == Qt::Key_Backspace);
  }
  // The key is only observed; it goes on to the line edit as usual.
  return QComboBox::eventFilter(watched, e);
}

void CHistoryCombo::OnEditChange(const QString& typed) {
  if (!m_handleAutoComplete || !m_autoComplete || m_completing) return;
  QLineEdit* edit = lineEdit();
  const int typedLen = static_cast<int>(typed.size());
  // The selection the edit holds after the key stroke.
  const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
  const int selEnd =
      edit->hasSelectedText() ? selStart + static_cast<int>(edit->selectedText().size()) : edit->cursorPosition();
  int match = -1;
  // Empty text is left out of the search, since every entry starts with it.
  for (int i = 0; typedLen > 0 && i < count(); ++i) {
    if (itemText(i).startsWith(typed, Qt::CaseInsensitive)) {
      match = i;
      break;
    }
  }
  m_completing = true;
  // The entry's own spelling replaces what was typed, including its case. setText also drops the
  // selection and moves the cursor, which is why both positions were taken beforehand.
  edit->setText(match >= 0 ? itemText(match) : typed);
  // The user was editing inside the text, so the cursor goes back there instead of jumping to the
  // end.
  if (selEnd < typedLen) {
    edit->setSelection(selStart, selEnd - selStart);
  } else {
    const int end = static_cast<int>(edit->text().size());
    // Without a match the length is 0, which just leaves the cursor after the typed text.
    edit->setSelection(typedLen, end - typedLen);
  }
  m_completing = false;
}

// ---- COpenUrlDialog -------------------------------------------------------------

COpenUrlDialog::COpenUrlDialog(QWidget* parent)
    : CDialog(parent),
      m_combo(new CHistoryCombo(this)),
      m_contrast(new QCheckBox("Automatically adjust contrast on dataset load", this)) {
  setWindowTitle("Open krvp URL");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      "Enter the URL of an image file available through Rastergate, for example:\n"
      "krvp://images.ostra.example/samples/city.krv",
      this);
  layout->addWidget(text);
  m_combo->setObjectName("urlCombo");
  m_combo->setMinimumContentsLength(48);
  layout->addWidget(m_combo);
  layout->addWidget(m_contrast);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* open = buttons->addButton("Open", QDialogButtonBox::AcceptRole);
  open->setObjectName("openButton");
  open->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // Open goes through OnOpen, not straight to accept, so that the URL and the history are saved
  // before the dialog closes.
  connect(open, &QPushButton::clicked, this, [this] { OnOpen(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool COpenUrlDialog::OnInitDialog() {
  m_contrast->setChecked(m_autoContrast != 0);
  // The last argument leaves out the saved current text: only the list is restored.
  m_combo->LoadFromProfile("Url History", "HistoryItem", false);
  m_combo->setFocus();
  return true;
}

void COpenUrlDialog::OnOpen() {
  // Taken before StoreInProfile, which rewrites the combo's text. It is not trimmed or checked
  // here; CLumiscaApp::OnOpenUrl does both.
  m_url = m_combo->currentText();
  m_combo->StoreInProfile(true);
  accept();
}

int COpenUrlDialog::DoModal() {
  const int r = CDialog::DoModal();
  // The box's state is kept whether the user opened or cancelled.
  m_autoContrast = m_contrast->isChecked() ? 1 : 0;
  return r;
}

// ---- splash and getting started ------------------------------------------------

CSplashDialog::CSplashDialog() {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Closing must not delete the window, because Finish still uses it after hiding it and arranges
  // the deletion itself.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* picture = new QLabel(this);
  // Layout margins of 2 leave a thin border around this picture, and adjustSize fits the window to
  // it before it is centred.
  picture->setPixmap(MakePicture(132, QSize(480, 300)));
  layout->addWidget(picture);
  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_armed) Finish();
  });
}

CSplashDialog::~CSplashDialog() {
  if (CLumiscaApp* app = LumiscaApp(); app && app->m_pSplash == this) app->m_pSplash = nullptr;
}

// Calling this again starts the wait over. InitInstance does so once the main window is up, so the
// splash stays for the full time after that.
void CSplashDialog::StartTimer(int ms) {
  m_timer.start(ms);
  m_armed = true;
}

void CSplashDialog::mousePressEvent(QMouseEvent* e) {
  // A click ends the splash early, but only once a timer has been started.
  if (m_armed) {
    m_timer.stop();
    Finish();
    return;
  }
  CDialog::mousePressEvent(e);
}

void CSplashDialog::Finish() {
  // Getting Started runs its own event loop inside this call, so a second entry must do nothing.
  if (m_finished) return;
  m_finished = true;
  m_armed = false;
  hide();
  // Cleared before the modal step, so other code that runs meanwhile no longer finds a splash to
  // restart or delete.
  if (CLumiscaApp* app = LumiscaApp(); app && app->m_pSplash == this) app->m_pSplash = nullptr;
  RunGettingStarted();
  // Finish is called from the window's own timer and mouse handlers, so deletion has to wait until
  // they have returned.
  deleteLater();
}

// How often a Getting Started held back by another modal box looks again.
constexpr int kGettingStartedRetryMs = 100;

void RunGettingStarted() {
  CLumiscaApp* app = LumiscaApp();
  if (!app || app->m_showGettingStarted == 0) return;
  if (QApplication::activeModalWidget()) {
    // Another modal box is up (a failed open, a damaged-tile warning):
    // Getting Started waits until it is closed instead of sitting on it.
    QObject* owner = app->m_pMainWnd ? static_cast<QObject*>(app->m_pMainWnd) : qApp;
    // The timer is tied to the main window where there is one: if that window is destroyed first,
    // the retry is dropped.
    QTimer::singleShot(kGettingStartedRetryMs, owner, [] { RunGettingStarted(); });
    return;
  }
  int dontShow = 0;
  // Screens narrower than 750 pixels get the text-only dialog in place of the one with the 520
  // pixel wide picture.
  if (app->m_screenWidth < 750) {
    CSmallStartupDialog dlg(app->m_pMainWnd);
    dlg.DoModal();
    dontShow = dlg.m_dontShow;
  } else {
    CStartupDialog dlg(app->m_pMainWnd);
    dlg.DoModal();
    dontShow = dlg.m_dontShow;
  }
  // The box says "don't show" while the setting says "show", hence the inversion: checked (1)
  // stores 0. ExitInstance writes it to the profile.
  app->m_showGettingStarted = 1 - dontShow;
}

namespace {
void WhiteBackground(QWidget* w) {
  // Works on a copy of the palette, so only the window colour differs from what the widget had.
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::white);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

// The bottom row of the getting-started dialogs: the "don't show" check box
// on the left, a Close button that accepts the dialog on the right.
void AddCheckAndClose(QDialog* dialog, QVBoxLayout* layout, QCheckBox* check) {
  auto* row = new QHBoxLayout;
  row->addWidget(check);
  row->addStretch();
  auto* close = new QPushButton("Close", dialog);
  row->addWidget(close);
  layout->addLayout(row);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
}
}  // namespace

CStartupDialog::CStartupDialog(QWidget* parent)
    : CDialog(parent), m_check(new QCheckBox("Don't show me this dialog again", this)) {
  setWindowTitle("Getting Started with Lumisca Viewer");
  WhiteBackground(this);
  auto* layout = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(MakePicture(242, QSize(520, 240)));
  layout->addWidget(picture);
  const struct {
    const char* text;
    const char* url;
  } links[] = {{"View an Archived Webinar", "https://www.ostra.example/webinars/"},
               {"Visit the Ostra Vistera Product Page", "https://www.ostra.example/products/vistera/"},
               {"Download other Ostra plugins", "https://www.ostra.example/downloads/plugins/"}};
  for (const auto& l : links) {
    auto* label = new QLabel(QString("<a href=\"%1\">%2</a>").arg(l.url, l.text), this);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links itself. They go through the application, so an opener
    // installed there handles them too.
    connect(label, &QLabel::linkActivated, this, [](const QString& url) {
      if (CLumiscaApp* app = LumiscaApp()) app->OpenUrlExternally(QUrl(url));
    });
    layout->addWidget(label);
  }
  AddCheckAndClose(this, layout, m_check);
}

int CStartupDialog::DoModal() {
  const int r = CDialog::DoModal();
  // Read after the loop, so the choice counts however the dialog was closed.
  m_dontShow = m_check->isChecked() ? 1 : 0;
  return r;
}

CSmallStartupDialog::CSmallStartupDialog(QWidget* parent)
    : CDialog(parent), m_check(new QCheckBox("Don't show me this dialog again.", this)) {
  setWindowTitle("Getting Started with Lumisca Viewer");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QLabel("<b>Getting started with Lumisca Viewer</b>", this);
  layout->addWidget(group);
  for (const char* line :
       {"Use the hand tool to move the image in any direction. You can also zoom by holding the shift key while "
        "moving the mouse.",
        "Use the measure tool to view coordinates or to measure the distance between two points. This information "
        "will be shown in the status bar.",
        "Use the zoom tool to zoom in and out interactively by moving the mouse up or down while pressing the left "
        "mouse button.",
        "Use the zoom box tool to drag out a rectangle enclosing an area of detail.",
        "*** Check out the status bar for handy hints while using Lumisca Viewer."}) {
    auto* l = new QLabel(line, this);
    // The hints are long sentences; without wrapping each would force the dialog to its full
    // width.
    l->setWordWrap(true);
    layout->addWidget(l);
  }
  AddCheckAndClose(this, layout, m_check);
}

int CSmallStartupDialog::DoModal() {
  const int r = CDialog::DoModal();
  m_dontShow = m_check->isChecked() ? 1 : 0;
  return r;
}

// ---- About, licence, exit ------------------------------------------------------

CAboutDlg::CAboutDlg() {
  setWindowTitle("About Ostra Lumisca Viewer 2014");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(225, 225, 220));
  setPalette(pal);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  // With no margins, the 542 by 325 picture fills the fixed window exactly.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel(this);
  picture->setPixmap(MakePicture(239, QSize(542, 325)));
  layout->addWidget(picture);
  setFixedSize(542, 325);
}

CEULADialog::CEULADialog() {
  setWindowTitle("Lumisca Viewer License Agreement");
  // Has to run before the ":/" path is opened, otherwise the resource is not found.
  InitResources();
  QFile f(":/IDU_LICENSE");
  // If the resource cannot be read, m_text stays empty and the dialog shows an empty box.
  if (f.open(QIODevice::ReadOnly)) m_text = QString::fromUtf8(f.readAll());
  auto* layout = new QVBoxLayout(this);
  auto* edit = new QPlainTextEdit(this);
  edit->setObjectName("licenseText");
  edit->setReadOnly(true);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setPlainText(m_text);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  resize(560, 420);
}

CExitDialog::CExitDialog() : m_check(new QCheckBox("Don't show me this again", this)) {
  setWindowTitle("Lumisca Viewer");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(MakePicture(242, QSize(549, 370)));
  layout->addWidget(picture);
  auto* row = new QHBoxLayout;
  row->addWidget(m_check);
  row->addStretch();
  auto* ok = new QPushButton("OK", this);
  row->addWidget(ok);
  layout->addLayout(row);
  // OK accepts the dialog; the check box is read separately in DoModal after the loop ends.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  setFixedSize(573, 450);
}

int CExitDialog::DoModal() {
  const int r = CDialog::DoModal();
  m_dontShow = m_check->isChecked() ? 1 : 0;
  return r;
}
