/*
 * Reads and writes documents and manages their lifetime together with views and frames. CArchive
 * moves values as little-endian bytes through a QIODevice and throws on a short transfer;
 * CDocument runs Serialize over it and turns exceptions into a message and a false result.
 * CDocTemplate builds document, frame and view from factories and lists its open documents. While
 * m_bAutoDelete is set, removing the last view deletes the document, so code that tears down
 * frames either clears the flag first or leaves the document alone afterwards.
 */
#include "mfc/doc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "mfc/app.h"
#include "mfc/wnd.h"

namespace mfc {

// ---- CArchive ---------------------------------------------------------------

CArchive::CArchive(QIODevice* device, Mode mode, QString filePath)
    : m_device(device), m_mode(mode), m_path(std::move(filePath)) {}

bool CArchive::AtEnd() const { return m_device == nullptr || m_device->atEnd(); }

// Fewer bytes written than asked for is an error, as is a missing device.
void CArchive::WriteBytes(const void* p, qint64 n) {
  if (!m_device || m_device->write(static_cast<const char*>(p), n) != n)
    throw CArchiveException{CArchiveException::generic};
}

void CArchive::ReadBytes(void* p, qint64 n) {
  if (!m_device || m_device->read(static_cast<char*>(p), n) != n) throw CArchiveException{CArchiveException::endOfFile};
}

namespace {
// Stores the lowest byte first whatever the host's byte order: the 16-bit value 0x1234 becomes 34
// 12.
template <typename T>
void PutLE(unsigned char* out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
}
template <typename T>
T GetLE(const unsigned char* in) {
  uint64_t v = 0;
  // Each byte is widened to 64 bits before the shift, since shifting a promoted int could
  // overflow.
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return static_cast<T>(v);
}
}  // namespace

void CArchive::Write(uint8_t v) { WriteBytes(&v, 1); }
void CArchive::Write(uint16_t v) {
  unsigned char b[2];
  PutLE(b, v);
  WriteBytes(b, 2);
}
void CArchive::Write(uint32_t v) {
  unsigned char b[4];
  PutLE(b, v);
  WriteBytes(b, 4);
}
// Negative values keep their two's complement bits, so -1 is stored as FF FF FF FF and ReadInt32
// restores it.
void CArchive::Write(int32_t v) { Write(static_cast<uint32_t>(v)); }
void CArchive::Write(double v) {
  uint64_t bits;
  // Copies the bit pattern, so the value returns exactly, without rounding.
  std::memcpy(&bits, &v, 8);
  unsigned char b[8];
  PutLE(b, bits);
  WriteBytes(b, 8);
}

uint8_t CArchive::ReadUInt8() {
  uint8_t v;
  ReadBytes(&v, 1);
  return v;
}
uint16_t CArchive::ReadUInt16() {
  unsigned char b[2];
  ReadBytes(b, 2);
  return GetLE<uint16_t>(b);
}
uint32_t CArchive::ReadUInt32() {
  unsigned char b[4];
  ReadBytes(b, 4);
  return GetLE<uint32_t>(b);
}
int32_t CArchive::ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
double CArchive::ReadDouble() {
  unsigned char b[8];
  ReadBytes(b, 8);
  const uint64_t bits = GetLE<uint64_t>(b);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// Uses the shortest of three forms: 10 is 0A, 300 is FF 2C 01, and 70000 is FF FF FF 70 11 01 00.
// The length 0xFFFE also takes the longest form, because ReadString treats that 16-bit value as
// the mark of wide text.
void CArchive::WriteLength(uint32_t n) {
  if (n < 0xFF) {
    Write(static_cast<uint8_t>(n));
  } else if (n < 0xFFFE) {
    Write(static_cast<uint8_t>(0xFF));
    Write(static_cast<uint16_t>(n));
  } else {
    Write(static_cast<uint8_t>(0xFF));
    Write(static_cast<uint16_t>(0xFFFF));
    Write(n);
  }
}

// The length counts UTF-8 bytes, not characters: "é" is stored as 02 C3 A9.
void CArchive::WriteString(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  WriteLength(static_cast<uint32_t>(bytes.size()));
  WriteBytes(bytes.constData(), bytes.size());
}

// The mark FF FE FF precedes the length, which counts 16-bit units. "A" becomes FF FE FF 01 41 00,
// and a character outside the basic plane counts as two.
void CArchive::WriteWideString(const QString& text) {
  Write(static_cast<uint8_t>(0xFF));
  Write(static_cast<uint16_t>(0xFFFE));
  WriteLength(static_cast<uint32_t>(text.size()));
  for (QChar c : text) Write(static_cast<uint16_t>(c.unicode()));
}

// Reads both string forms. The loop runs a second time only after the wide mark, to fetch the real
// length.
QString CArchive::ReadString() {
  bool wide = false;
  uint32_t len = 0;
  for (;;) {
    const uint8_t b = ReadUInt8();
    if (b < 0xFF) {
      len = b;
      break;
    }
    const uint16_t w = ReadUInt16();
    if (w == 0xFFFE) {
      // A second mark can only come from damaged data.
      if (wide) throw CArchiveException{CArchiveException::generic};
      wide = true;  // wide text: the length follows
      continue;
    }
    len = w < 0xFFFF ? w : ReadUInt32();
    break;
  }
  // Never trust a stored length beyond what the device still holds.
  const qint64 need = wide ? qint64(len) * 2 : qint64(len);
  // Checked before the buffer is allocated. Sequential devices cannot tell how much remains, so
  // there the reads themselves find the end. The 64-bit product keeps a large wide length from
  // wrapping.
  if (m_device && !m_device->isSequential() && need > m_device->bytesAvailable())
    throw CArchiveException{CArchiveException::endOfFile};
  if (wide) {
    QString out;
    out.reserve(static_cast<qsizetype>(len));
    for (uint32_t i = 0; i < len; ++i) out.append(QChar(ReadUInt16()));
    return out;
  }
  QByteArray bytes(static_cast<qsizetype>(len), '\0');
  ReadBytes(bytes.data(), len);
  return QString::fromUtf8(bytes);
}

// ---- CDocument --------------------------------------------------------------

CDocument::CDocument() = default;
CDocument::~CDocument() {
  // Leaving the template's list here is what lets CloseAllDocuments finish its loop.
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

bool CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(false);
  return true;
}

bool CDocument::OnOpenDocument(const QString& path) {
  QFile file(path);
  // Opening comes before DeleteContents, so a path that cannot be opened leaves the current
  // contents untouched.
  if (!file.open(QIODevice::ReadOnly)) {
    CFileException e;
    e.m_cause = file.exists() ? CFileException::accessDenied : CFileException::fileNotFound;
    e.m_strFileName = path;
    ReportSaveLoadException(path, std::make_exception_ptr(e), false, "Failed to open document.");
    return false;
  }
  DeleteContents();
  // The document counts as modified until Serialize has succeeded.
  SetModifiedFlag(true);
  try {
    CArchive ar(&file, CArchive::load, path);
    ar.m_pDocument = this;
    Serialize(ar);
  } catch (...) {
    // Discards whatever was read before the exception.
    DeleteContents();
    ReportSaveLoadException(path, std::current_exception(), false, "Failed to open document.");
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

bool CDocument::OnSaveDocument(const QString& path) {
  // Written beside the target and renamed into place, so a failed save
  // never leaves a half-written file under the real name.
  const QString tmp = path + ".part";
  QFile file(tmp);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ReportSaveLoadException(path, std::make_exception_ptr(CFileException{}), true, "Failed to save document.");
    return false;
  }
  try {
    // The archive is given the final path although the bytes go to the temporary file.
    CArchive ar(&file, CArchive::store, path);
    ar.m_pDocument = this;
    Serialize(ar);
    // Qt's buffer is emptied first and the system's cache forced to disk next, both before the
    // rename; otherwise a crash could leave the real name on incomplete data.
    if (!file.flush() || ::fsync(file.handle()) != 0) throw CFileException{};
    file.close();
    // rename(2) replaces the old file in one step.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) throw CFileException{};
  } catch (...) {
    // The rename has not taken effect here, so only the temporary file is removed and the earlier
    // version stays.
    file.close();
    QFile::remove(tmp);
    ReportSaveLoadException(path, std::current_exception(), true, "Failed to save document.");
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

void CDocument::OnCloseDocument() {
  // Closing the frames removes the views; the last view's removal deletes
  // the document when auto-delete is set.
  const bool autoDelete = m_bAutoDelete;
  // With the flag off, RemoveView cannot delete this document in the middle of the loop.
  m_bAutoDelete = false;
  // Iterates over a copy because RemoveView erases from m_views.
  std::vector<CView*> views = m_views;
  for (CView* v : views) {
    if (CMDIChildWnd* f = v->GetParentFrame()) {
      f->SetView(nullptr);
      delete f;
    } else {
      delete v;
    }
  }
  DeleteContents();
  m_bAutoDelete = autoDelete;
  // The document may be gone on return, so callers must not touch it again.
  if (m_bAutoDelete) delete this;
}

void CDocument::Serialize(CArchive&) {}

void CDocument::ReportSaveLoadException(const QString& path, const std::exception_ptr&, bool saving,
                                        const QString& prompt) {
  // The saving flag decides the text only when prompt is empty. A path, if given, goes on a line
  // of its own above the text.
  QString text = prompt;
  if (text.isEmpty()) text = saving ? "Failed to save document." : "Failed to open document.";
  if (!path.isEmpty()) text = QString("%1\n%2").arg(path, text);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// Stores the absolute path but shows only the file name: "docs/a.txt" gets the title "a.txt".
void CDocument::SetPathName(const QString& path, bool addToMru) {
  m_strPathName = QFileInfo(path).absoluteFilePath();
  SetTitle(QFileInfo(path).fileName());
  if (addToMru && AfxGetApp()) AfxGetApp()->AddToRecentFileList(m_strPathName);
}

void CDocument::SetTitle(const QString& title) {
  m_strTitle = title;
  for (CView* v : m_views)
    if (CMDIChildWnd* f = v->GetParentFrame()) f->OnUpdateFrameTitle();
}

void CDocument::AddView(CView* view) {
  m_views.push_back(view);
  view->m_pDocument = this;
}

// May delete this document when the last view goes. The view's back pointer is cleared first, so
// it never points to a deleted document.
void CDocument::RemoveView(CView* view) {
  std::erase(m_views, view);
  view->m_pDocument = nullptr;
  if (m_views.empty() && m_bAutoDelete) {
    DeleteContents();
    delete this;
  }
}

// The sender is skipped; a null sender updates every view.
void CDocument::UpdateAllViews(CView* sender, intptr_t hint) {
  for (CView* v : m_views)
    if (v != sender) v->OnUpdate(sender, hint);
}

// The document's own handlers take precedence over those of its template.
bool CDocument::OnCmdMsg(unsigned id, CCmdUI* ui) {
  if (CCmdTarget::OnCmdMsg(id, ui)) return true;
  return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, ui);
}

// ---- CDocTemplate -----------------------------------------------------------

CDocTemplate::CDocTemplate(unsigned id, const QString& resource, DocFactory doc, FrameFactory frame, ViewFactory view)
    : m_nIDResource(id),
      m_fields(resource.split('\n')),
      m_docFactory(std::move(doc)),
      m_frameFactory(std::move(frame)),
      m_viewFactory(std::move(view)) {}

// Documents point back to their template, so they have to go first.
CDocTemplate::~CDocTemplate() { CloseAllDocuments(); }

bool CDocTemplate::GetDocString(QString& out, DocStringIndex index) const {
  out = DocString(index);
  return !out.isEmpty();
}

// Fields come from the resource string split at newlines: "A\nB" gives "B" for index 1 and an
// empty string for index 2.
QString CDocTemplate::DocString(DocStringIndex index) const {
  return index < m_fields.size() ? m_fields.at(index) : QString();
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {
  }, sb{};
  // Comparing device and inode recognises one file under different spellings or links. If either
  // path cannot be examined, for example because it does not exist, the text decides.
  if (::stat(a.toUtf8().constData(), &sa) == 0 && ::stat(b.toUtf8().constData(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(const QString& path, CDocument*& match) {
  match = nullptr;
  for (CDocument* d : m_docs) {
    // Documents that were never saved have no path and cannot match.
    if (!d->GetPathName().isEmpty() && SameFile(d->GetPathName(), path)) {
      match = d;
      return yesAlreadyOpen;
    }
  }
  const QString ext = DocString(filterExt);
  // The case of the extension is ignored, so "/a/B.TXT" is native for ".txt". Other paths are
  // still accepted, with the lower, foreign confidence.
  if (!ext.isEmpty() && path.size() > ext.size() && path.endsWith(ext, Qt::CaseInsensitive)) return yesAttemptNative;
  return yesAttemptForeign;
}

CDocument* CDocTemplate::CreateNewDocument() {
  CDocument* doc = m_docFactory();
  if (doc) AddDocument(doc);
  return doc;
}

// The frame factory is optional, but the view factory must be set. PreCreateWindow may change the
// default size of 400 by 300 before it is applied.
CMDIChildWnd* CDocTemplate::CreateNewFrame(CDocument* doc) {
  CMDIChildWnd* frame = m_frameFactory ? m_frameFactory() : new CMDIChildWnd;
  QSize size(400, 300);
  frame->PreCreateWindow(size);
  CView* view = m_viewFactory();
  doc->AddView(view);
  frame->SetView(view);
  if (!m_icon.isNull()) frame->setWindowIcon(m_icon);
  if (CMDIFrameWnd* main = AfxGetMainWnd()) main->MDIClient()->addSubWindow(frame);
  frame->resize(size);
  return frame;
}

// The title and the view's contents are set before the frame is shown.
void CDocTemplate::InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, bool makeVisible) {
  (void)doc;
  frame->OnUpdateFrameTitle();
  if (CView* v = frame->GetActiveView()) v->OnInitialUpdate();
  if (makeVisible) {
    frame->show();
    frame->ActivateFrame();
  }
}

CDocument* CDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible) {
  CDocument* doc = CreateNewDocument();
  if (!doc) return nullptr;
  const bool autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = false;  // a failed frame must not delete the document twice
  CMDIChildWnd* frame = CreateNewFrame(doc);
  doc->m_bAutoDelete = autoDelete;
  bool ok;
  if (path.isEmpty()) {
    // A document name of "Sheet" gives the title "Sheet1".
    doc->SetTitle(DocString(docName) + "1");
    ok = doc->OnNewDocument();
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ok = doc->OnOpenDocument(path);
    QApplication::restoreOverrideCursor();
  }
  if (!ok) {
    // Closing the frame removes the last view, which deletes the document.
    frame->SetView(nullptr);
    delete frame;
    return nullptr;
  }
  // Only a successful load sets the path, so a file that failed to open does not enter the recent
  // list.
  if (!path.isEmpty()) doc->SetPathName(path, true);
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

void CDocTemplate::AddDocument(CDocument* doc) {
  m_docs.push_back(doc);
  doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
  std::erase(m_docs, doc);
  if (doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

void CDocTemplate::CloseAllDocuments() {
  // Each pass must shorten the list. Setting auto-delete makes OnCloseDocument delete the
  // document, whose destructor calls RemoveDocument; without it the loop would not end.
  while (!m_docs.empty()) {
    CDocument* d = m_docs.back();
    d->m_bAutoDelete = true;
    d->OnCloseDocument();
  }
}

}  // namespace mfc
