/*
 * Opens a raster dataset, an algorithm file, a stream URL or an embedded record into the engine
 * algorithm that the document's views draw, and saves that picture as a new image. Each open ends
 * in Serialize, which reads the path from the archive or from an embedded record, passes it to
 * OpenSource and then applies smoothing, extents and contrast as the case needs. Failures travel
 * as exceptions, with a special cause marking those that need no further message. Save As picks a
 * target, copies the algorithm into a request and gives that to the status dialog's worker. The
 * algorithm pointer is shared state, used here under m_Lock.
 */
#include "AlgorithmDoc.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "Dialogs.h"
#include "LumiscaApp.h"
#include "SaveAs.h"
#include "SaveAsDlg.h"
#include "SaveStatus.h"
#include "SrvrItem.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"
#include "mfc/app.h"
#include "mfc/wnd.h"
#include "resource.h"

using namespace lumisca;

namespace {

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// Keeps the application's automatic-contrast setting for the time of a load.
struct ContrastKeeper {
  // Declared before saved, because members are initialised in order and saved reads through app.
  CLumiscaApp* app = LumiscaApp();
  int saved = app ? app->m_autoContrast : 0;
  // A reference, so a load can overwrite the application's setting while it runs. With a setting
  // of 1 and a record holding 0, the load sees 0 and the destructor puts 1 back. Without an
  // application the writes stay in saved.
  int& value() { return app ? app->m_autoContrast : saved; }
  ~ContrastKeeper() {
    if (app) app->m_autoContrast = saved;
  }
};

}  // namespace

CAlgorithmDoc::CAlgorithmDoc() {
  OnCommand(mfc::ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
  // The server item is a temporary that lives only for this one copy.
  OnCommand(ID_EDIT_COPY, [this] { CLumiscaSrvrItem(this).CopyToClipboard(); });
  OnUpdateCommandUI(ID_EDIT_COPY, [this](mfc::CCmdUI& ui) { ui.Enable(HasAlgorithm()); });
}
CAlgorithmDoc::~CAlgorithmDoc() = default;

// The answer holds for the moment of the test only, since the lock is released on return.
bool CAlgorithmDoc::HasAlgorithm() const {
  std::lock_guard lock(m_Lock);
  return m_pAlg != nullptr;
}

// Empty on purpose of the callers here: OpenWithoutStorage calls it before a load and after a
// failed one, and neither call touches m_pAlg.
void CAlgorithmDoc::DeleteContents() {}

bool CAlgorithmDoc::IsLargeFile(const QString& path, bool& ok) {
  QFile f(path);
  ok = false;
  if (!f.open(QIODevice::ReadOnly)) return false;  // fails silently
  const qint64 size = f.size();
  if (size < 0) {
    mfc::AfxMessageBox(QString::fromUtf8(std::strerror(errno)), mfc::MB_OK | mfc::MB_ICONINFORMATION,
                       "Error: GetFileSizeGreater4GB()");
    return false;
  }
  ok = true;
  // Any bit above the low 32 means 4 GiB or more: 4294967295 shifts to 0 and gives false,
  // 4294967296 shifts to 1 and gives true.
  return (static_cast<quint64>(size) >> 32) != 0;
}

// A URL skips the size test, as there is no local file to measure, and an empty path skips it
// because the data comes from an embedded record. URLs and large files take OpenWithoutStorage,
// the others the framework's open.
bool CAlgorithmDoc::OnOpenDocument(const QString& path) {
  m_bStream = MVL_path_is_url(Utf8(path).constData()) ? 1 : 0;
  bool large = false;
  if (!m_bStream && !path.isEmpty()) {
    bool ok = false;
    large = IsLargeFile(path, ok);
    if (!ok) return false;
  }
  bool loaded;
  if (m_bStream || large) loaded = OpenWithoutStorage(path);
  else loaded = mfc::CDocument::OnOpenDocument(path);
  if (!loaded) return false;
  // With an empty path the first test saw no address. The real source is known only after
  // Serialize has stored it in m_sourcePath, so the stream flag is worked out again from there.
  if (path.isEmpty() && !m_sourcePath.isEmpty()) m_bStream = MVL_path_is_url(Utf8(m_sourcePath).constData()) ? 1 : 0;
  return true;
}

bool CAlgorithmDoc::OpenWithoutStorage(const QString& path) {
  QFile file(path);
  // Stays null for a URL: the archive then only carries the path, which is all Serialize needs to
  // open the source. The file is declared outside the try block, so it outlives the archive that
  // reads from it.
  QIODevice* device = nullptr;
  if (!m_bStream) {
    if (!file.open(QIODevice::ReadOnly)) {
      ReportSaveLoadException(path, std::make_exception_ptr(mfc::CFileException{}), false, "Failed to open document.");
      return false;
    }
    device = &file;
  }
  DeleteContents();
  // Marked modified for the time of the load and cleared only on success, so a failed load leaves
  // the flag set.
  SetModifiedFlag(true);
  try {
    mfc::CArchive ar(device, mfc::CArchive::load, path);
    ar.m_pDocument = this;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on an exception too. Unwinding runs this destructor before the catch
    // block, so the wait cursor is gone when the error message appears.
    struct Restore {
      ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    Serialize(ar);
  } catch (...) {
    DeleteContents();
    ReportSaveLoadException(path, std::current_exception(), false, "Failed to open document.");
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

// ReportSaveLoadException recognises this cause and stays silent, which keeps the user from
// getting a second message for one failure.
void CAlgorithmDoc::ThrowReported() {
  mfc::CFileException e;
  e.m_cause = kCauseReported;
  e.m_lOsError = -1;
  throw e;
}

// For an embedded document nothing is shown here; the reason stays in the engine's error text and
// only the exception reaches the caller.
void CAlgorithmDoc::FailLoad(bool embedded) {
  if (!embedded) mfc::AfxMessageBox(QString::fromUtf8(KVH_error_text()), mfc::MB_OK | mfc::MB_SYSTEMMODAL);
  ThrowReported();
}

// The order and widths of these fields are the record's format: path, four doubles, two 32-bit
// integers. LoadRecord reads them in the same order, so a change here needs the same change there.
void CAlgorithmDoc::StoreRecord(mfc::CArchive& ar) {
  std::lock_guard lock(m_Lock);
  if (m_pAlg) {
    ar.WriteString(m_sourcePath);
    ar.Write(m_pAlg->topleft.x);
    ar.Write(m_pAlg->topleft.y);
    ar.Write(m_pAlg->botright.x);
    ar.Write(m_pAlg->botright.y);
    ar.Write(static_cast<int32_t>(GetSmoothing()));
    ar.Write(static_cast<int32_t>(GetContrast()));
  } else {
    ar.WriteString(kBlankDocument);
  }
}

QString CAlgorithmDoc::LoadRecord(mfc::CArchive& ar, DSCoord& tl, DSCoord& br, int& smoothing, int& contrast,
                                  bool& replaced) {
  QString path = ar.ReadString();
  tl.x = ar.ReadDouble();
  tl.y = ar.ReadDouble();
  br.x = ar.ReadDouble();
  br.y = ar.ReadDouble();
  smoothing = ar.ReadInt32();
  contrast = 0;
  // The contrast is an optional last field: a record that ends after the smoothing loads with
  // contrast 0.
  if (!ar.AtEnd()) contrast = ar.ReadInt32();
  // Replaces the path only after the whole record has been read, and before the checks below, so a
  // replacement source passes through the same address and device tests as a recorded path.
  if (!m_replacementSource.isEmpty()) {
    path = m_replacementSource;
    replaced = true;
  }
  // A record comes from another program's storage: it may name a remote
  // address (ask before connecting) or a device (never read).
  if (MVL_path_is_url(Utf8(path).constData())) {
    const QString host = QUrl(path).host();
    if (mfc::AfxMessageBox(QString("This embedded image is read from the remote address %1.\n"
                                   "Do you want to connect to it?")
                               .arg(host.isEmpty() ? path : host),
                           mfc::MB_YESNO | mfc::MB_ICONQUESTION) != mfc::IDYES) {
      // The path goes in as an argument, not as the format, so a percent sign in it is not taken
      // as a conversion. FailLoad does not return.
      KVH_setup_error(MVL_E_OPEN, "The connection to %s was refused.", Utf8(path).constData());
      FailLoad(true);
    }
  } else if (IsDevicePath(path)) {
    KVH_setup_error(MVL_E_OPEN, "%s is not an image file.", Utf8(path).constData());
    FailLoad(true);
  }
  return path;
}

// The engine's file kind decides the way in: 0 is loaded as an algorithm file, 1 and 4 get an
// algorithm created around the dataset, and any other kind fails with an unknown-type error. Every
// failure leaves by exception, so a normal return means the source is open.
void CAlgorithmDoc::OpenSource(const QString& path, bool embedded, int contrast) {
  const QByteArray p = Utf8(path);
  const int kind = GetExtensionOfFile(p.constData());
  if (kind == 0) {
    if (Load(p.constData()) != 0) FailLoad(embedded);
    if (HasVectorLayers())
      mfc::AfxMessageBox(LoadString(IDS_VECTOR_LAYERS), mfc::MB_OK | mfc::MB_ICONINFORMATION | mfc::MB_SYSTEMMODAL);
    SetViewMode(0);
  } else if (kind == 1 || kind == 4) {
    mvl::HeaderPtr header;
    const int read = kg_dshdr(mvl::Out(header), p.constData());
    if (read != 0 || !header) {
      // One message with the reason: the engine's text is not shown again.
      if (!embedded)
        mfc::AfxMessageBox(QString("Unable to read header information: %1").arg(QString::fromUtf8(KVH_error_text())),
                           mfc::MB_OK, "Lumisca Viewer");
      {
        std::lock_guard lock(m_Lock);
        // Freed and cleared under one lock, so no other holder of the lock can see a pointer to a
        // freed algorithm.
        kf_algorithm(m_pAlg);
        m_pAlg = nullptr;
      }
      ThrowReported();
    }
    // The header is read just for its cell type. Unsigned 8-bit cells with contrast off pass 0 and
    // 0 to Create; other cell types with contrast on pass 100 and 99.
    const double first = header->cell_type == MVL_CT_UINT8 ? 0.0 : 100.0;
    const double second = contrast ? 99.0 : 0.0;
    header.reset();
    safe_free(KVH_take_warnings());  // only this open's warnings count below
    if (Create(p.constData(), first, second) != 0) FailLoad(embedded);
    // Parts of the dataset that could not be read (a damaged block of a tile
    // file) are drawn empty; the user hears of them once, here.
    if (mvl::EngineText warnings{KVH_take_warnings()}; warnings && !embedded)
      mfc::AfxMessageBox(QString::fromUtf8(warnings.get()), mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
  } else {
    KVH_setup_error(MVL_E_NOT_FORMAT, "%s", Utf8(LoadString(IDS_UNKNOWN_FILE_TYPE)).constData());
    FailLoad(embedded);
  }
}

void CAlgorithmDoc::Serialize(mfc::CArchive& ar) {
  if (ar.IsStoring()) {
    // An archive with a file path writes nothing; only an embedded save, whose path is empty,
    // stores a record.
    if (ar.GetFilePath().isEmpty()) StoreRecord(ar);  // saving to files is Save As
    return;
  }

  // Made before anything that can throw, so the application's setting comes back however the load
  // ends.
  ContrastKeeper contrast;
  QString path = ar.GetFilePath();
  const bool embedded = path.isEmpty();
  DSCoord tl{}, br{};
  int smoothing = 0;
  bool replaced = false;
  // LoadRecord writes the recorded contrast through the keeper, so it is already in the
  // application's setting while OpenSource runs.
  if (embedded) path = LoadRecord(ar, tl, br, smoothing, contrast.value(), replaced);
  OpenSource(path, embedded, contrast.value());
  if (embedded) {
    // The recorded corners and smoothing belong to the old source. A replacement keeps the corners
    // its own algorithm was opened with, and smoothing starts at 0.
    if (replaced) {
      std::lock_guard lock(m_Lock);
      if (m_pAlg) {
        tl = m_pAlg->topleft;
        br = m_pAlg->botright;
      }
      smoothing = 0;
    }
    SetExtents(tl, br);
    SetSmoothing(smoothing);
    SetContrast(contrast.value());
  }
  // Reached only when the source opened, so a failed load keeps the earlier source path.
  m_sourcePath = path;
  SetContrast(contrast.value());
}

void CAlgorithmDoc::SetPathName(const QString& path, bool addToMru) {
  m_bStream = MVL_path_is_url(Utf8(path).constData()) ? 1 : 0;
  // A URL is stored as typed, with a title made from it; the framework's handling, and with it
  // addToMru, is skipped.
  if (m_bStream) {
    m_strPathName = path;
    SetTitle(UrlTitle(path));
    return;
  }
  mfc::CDocument::SetPathName(path, addToMru);
}

void CAlgorithmDoc::ReportSaveLoadException(const QString& path, const std::exception_ptr& e, bool saving,
                                            const QString& prompt) {
  // Rethrowing is the way to learn the type behind an exception_ptr. Only a file exception with
  // the reported cause ends here; a null pointer or another type goes on to the framework's
  // report.
  try {
    if (e) std::rethrow_exception(e);
  } catch (const mfc::CFileException& fe) {
    if (fe.m_cause == kCauseReported) return;
  } catch (...) {
  }
  mfc::CDocument::ReportSaveLoadException(path, e, saving, prompt);
}

bool CAlgorithmDoc::GetGeneralTexts(QString& description, QString& comments, QString& lastUpdated, QString& version,
                                    int& surfaces) const {
  std::lock_guard lock(m_Lock);
  if (!m_pAlg) return false;
  description = QString::fromUtf8(m_pAlg->description ? m_pAlg->description : "");
  comments = QString::fromUtf8(m_pAlg->comments ? m_pAlg->comments : "");
  // Zeroed and one byte longer than the limit given to wdate, so a text that fills all 100
  // characters still ends in a null.
  char date[101] = {};
  wdate(m_pAlg->last_update, date, 100);
  lastUpdated = QString::fromUtf8(date);
  version = QString::number(m_pAlg->version);
  surfaces = nr_surfaces_in_alg(m_pAlg);
  return true;
}

QString CAlgorithmDoc::AskNewSource() {
  COleOpenDlg dlg;
  dlg.m_visible = 0;
  // The dialog's result is not used: the caller judges by the text, and an empty one means no
  // source was given.
  dlg.DoModal();
  return dlg.m_path;
}

// Works in two steps kept in m_embeddingState. The first call makes an empty document and moves to
// 1; the next one asks for a source, opens it and returns to 0. A step that fails leaves the state
// at 1, so the following call asks again.
bool CAlgorithmDoc::OnNewDocument() {
  if (m_embeddingState == 0) {
    m_embeddingState = 1;
    m_replacementSource.clear();
    return mfc::CDocument::OnNewDocument();
  }
  if (!mfc::CDocument::OnNewDocument()) return false;
  const QString source = AskNewSource();
  if (source.isEmpty()) {
    mfc::AfxMessageBox("Cannot open the file as the data source is not specified!");
    return false;
  }
  // Stays set after the open, so a later embedded load takes this source in place of the recorded
  // path, until a call in state 0 clears it.
  m_replacementSource = source;
  if (!OnOpenDocument(source)) return false;
  m_embeddingState = 0;
  return true;
}

// The same two steps with a state of its own. It calls the framework's version directly, because
// the base class would ask for a source file.
bool CKrvpDoc::OnNewDocument() {
  if (m_krvpEmbeddingState == 0) {
    m_krvpEmbeddingState = 1;
    m_streamUrl.clear();
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): a stream asks for no source file
    return mfc::CDocument::OnNewDocument();
  }
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): as above
  if (!mfc::CDocument::OnNewDocument()) return false;
  COpenUrlDialog dlg;
  if (CLumiscaApp* app = LumiscaApp()) dlg.m_autoContrast = app->m_autoContrast;
  dlg.DoModal();
  const QString url = dlg.m_url.trimmed();
  if (url.isEmpty()) {
    mfc::AfxMessageBox("Cannot open the file as the data source is not specified!",
                       mfc::MB_OK | mfc::MB_TOPMOST | mfc::MB_SETFOREGROUND);
  } else if (!MVL_path_is_url(Utf8(url).constData())) {
    mfc::AfxMessageBox("Path must be a valid URL", mfc::MB_OK | mfc::MB_TOPMOST | mfc::MB_SETFOREGROUND);
  } else {
    m_streamUrl = url;
    if (!OnOpenDocument(url)) return false;
  }
  m_krvpEmbeddingState = 0;
  return true;
}

// ---- Save As ----------------------------------------------------------------

void CAlgorithmDoc::OnFileSaveAs() {
  if (!m_strPathName.isEmpty()) m_bStream = MVL_path_is_url(Utf8(m_strPathName).constData()) ? 1 : 0;
  CLumiscaApp* app = LumiscaApp();
  if (!app) return;
  // Made at the first save and then kept by the application, so one status dialog, and one running
  // save, serves all documents.
  if (!app->m_pSaveStatus) app->m_pSaveStatus = std::make_unique<CSaveStatusDialog>();
  if (app->m_pSaveStatus->IsSaveInProgress()) {
    mfc::AfxMessageBox("There is currently a save in progress, try again when it is finished.");
    return;
  }
  QString seed;
  {
    // The lock covers only the copy of the text and is released before the modal dialog opens.
    std::lock_guard lock(m_Lock);
    if (m_pAlg && m_pAlg->description) seed = QString::fromUtf8(m_pAlg->description);
  }
  // On entry seed is the title text; after a true result it holds the chosen path.
  if (!GetSavePathName(seed)) return;
  if (saveas::IsSavingAlgToDisk(seed)) {
    mfc::AfxMessageBox("Sorry, Saving of algorithms (*.alg) to disk is disabled. Please choose another file format.");
    return;
  }
  // Saved without taking the path as the document's own.
  OnSaveDocument(seed);
}

bool CAlgorithmDoc::IsOwnFile(const QString& path) const {
  if (!m_strPathName.isEmpty() && mfc::SameFile(path, m_strPathName)) return true;
  if (!m_sourcePath.isEmpty() && mfc::SameFile(path, m_sourcePath)) return true;
  // The datasets the algorithm reads while the copy is written.
  std::lock_guard lock(m_Lock);
  // Walks each layer of each surface, so a dataset used by an algorithm file is protected as well
  // as the file itself. Without an algorithm the loop does not run.
  for (Surface* s = m_pAlg ? m_pAlg->surfaces : nullptr; s; s = s->next)
    for (Layer* l = s->layers; l; l = l->next)
      if (l->path && mfc::SameFile(path, QString::fromUtf8(l->path))) return true;
  return false;
}

bool CAlgorithmDoc::GetSavePathName(QString& seed) {
  CLumiscaApp* app = LumiscaApp();
  const QString filter = BuildSaveFilter(app ? app->m_pTranslatorList : nullptr);
  QFileDialog dlg(mfc::AfxGetMainWnd());
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  const QStringList qtFilters = CMyFileDialog::ToQtFilters(filter);
  dlg.setNameFilters(qtFilters);
  // The previous Save As's folder and type, else the source's folder and
  // (where it can be written) format, else the home folder and GeoTIFF.
  const QString source = !m_sourcePath.isEmpty() ? m_sourcePath : m_strPathName;
  dlg.setDirectory(SaveAsStartFolder(app ? app->m_saveAsDirectory : QString(), source));
  // Counted from 1, with 0 for no preselection, hence the step back by one when the list is
  // indexed.
  const int index = SaveAsFilterIndex(qtFilters, app ? app->m_saveAsFilterIndex : 0, source);
  if (index > 0) dlg.selectNameFilter(qtFilters.at(index - 1));
  dlg.setWindowTitle(seed.isEmpty() ? QString("Save As...") : seed + " Save As...");
  if (mfc::AfxRunModal(dlg) != mfc::IDOK) return false;
  const QStringList files = dlg.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return false;
  QString path = files.front();
  // The same count from 1: the third filter has index 2 and gives 3, and a filter not found gives
  // -1 and so 0.
  const int chosen = static_cast<int>(qtFilters.indexOf(dlg.selectedNameFilter())) + 1;
  if (app) {
    app->m_filterIndex = chosen;
    app->m_previousDirectory = FolderOf(path);
    app->m_saveAsFilterIndex = chosen;
    app->m_saveAsDirectory = FolderOf(path);
  }
  QString ext = ExtensionOf(path);
  if (ext.isEmpty()) {
    ext = FilterExtension(filter, chosen);
    if (ext.isEmpty()) {
      mfc::AfxMessageBox("Could not determine extension of the filename, defaulting to \".kvh\" \n");
      ext = ".kvh";
    }
    // Drops a trailing dot first, so "scene." with ".tif" becomes "scene.tif" and not
    // "scene..tif".
    if (path.endsWith('.')) path.chop(1);
    path += ext;
  }
  // Looked up in the text of the whole filter, so an extension of another entry than the chosen
  // one is accepted.
  if (!filter.contains(ext)) {
    mfc::AfxMessageBox("The file extension \"" + ext + "\" is not recognized with Lumisca Viewer. " +
                       "\nPlease specify a valid file extension.");
    return false;
  }
  // Refused by identity (device and inode, links followed), not only by text.
  if (IsOwnFile(path)) {
    mfc::AfxMessageBox("Cannot overwrite original file. Please choose another file name.");
    return false;
  }
  seed = path;
  return true;
}

// True means that the save has started, not that the file is written: the writing goes on in the
// worker after this returns.
bool CAlgorithmDoc::OnSaveDocument(const QString& path) {
  // No path: the save of an embedded object, which has no container here.
  if (path.isEmpty()) return false;
  if (!HasAlgorithm()) {
    mfc::AfxMessageBox("m_pAlg is NULL, please load a file...");
    return false;
  }
  // Holds the path, options and algorithm copy, so each early return below releases them together.
  auto info = std::make_unique<SaveAsInfo>();
  info->options = std::make_unique<SaveAsOpt>();
  info->path = strsave(Utf8(path).constData());
  {
    std::lock_guard lock(m_Lock);
    // The worker writes from this copy, so the document's own algorithm can go on being drawn and
    // changed meanwhile.
    info->alg = cp_algorithm(m_pAlg);
  }
  CLumiscaApp* app = LumiscaApp();
  // The engine owns the list; its records take the bound symbols.
  saveas::InitialSizing(*info,
                        app ? const_cast<TranslatorInfo*>(app->m_pTranslatorList) : mvl_raster_get_translator_list());
  saveas::SetupSaveAsOpt(info.get());

  CSaveAsDialog dlg(mfc::AfxGetMainWnd());
  dlg.SetSaveAsInfo(info.get());
  // A path ending in ".alg" skips the options dialog, yet ProcessSaveInfo still runs with the
  // dialog's initial choices.
  if (!path.endsWith(".alg") && dlg.DoModal() != mfc::IDOK) return false;
  if (!dlg.ProcessSaveInfo(info.get())) return false;
  if (!app) return false;
  if (!app->m_pSaveStatus) app->m_pSaveStatus = std::make_unique<CSaveStatusDialog>();
  // Ownership passes to the status dialog here, so info must not be used after this call. The test
  // is needed again because a save may have begun since the command checked.
  if (!app->m_pSaveStatus->StartSave(std::move(info))) {
    mfc::AfxMessageBox("There is currently a save in progress, try again when it is finished.");
    return false;
  }
  return true;
}
