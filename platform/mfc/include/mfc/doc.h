// Documents, their archives and the templates that tie a document class to
// its frame and view classes.
#pragma once

#include <QIODevice>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "mfc/cmd.h"
#include "mfcq_export.h"

namespace mfc {

class CView;
class CFrameWnd;
class CMDIChildWnd;
class CDocTemplate;
class CDocument;

// A file error; m_cause is a framework cause code or an application's own
// (a document may throw its own cause to say "already reported").
struct MFCQ_API CFileException {
  enum { none = 0, genericException = 1, fileNotFound = 2, badPath = 3, accessDenied = 5, endOfFile = 14 };
  int m_cause = genericException;
  long m_lOsError = -1;
  QString m_strFileName;
};

// An archive read or write error (a short record ends in endOfFile).
struct MFCQ_API CArchiveException {
  enum { none = 0, generic = 1, badIndex = 3, endOfFile = 6 };
  int m_cause = generic;
};

// A binary archive in little-endian byte order over a device. The device may
// be null: the archive then only carries the path of its file (stream URLs
// are read by the document itself from the path).
class MFCQ_API CArchive {
 public:
  enum Mode { load = 1, store = 0 };
  CArchive(QIODevice* device, Mode mode, QString filePath = {});

  bool IsLoading() const { return m_mode == load; }
  bool IsStoring() const { return m_mode == store; }
  const QString& GetFilePath() const { return m_path; }
  QIODevice* GetDevice() const { return m_device; }
  // True when no more bytes can be read.
  bool AtEnd() const;

  // Text with the framework's length prefix: one byte below 255; else 0xFF
  // and a 16-bit length below 0xFFFE; else 0xFF, 0xFFFF and a 32-bit length.
  // Text is stored as UTF-8 bytes. Reading also accepts wide text, marked by
  // 0xFF, 0xFFFE before its length, in UTF-16 units.
  void WriteString(const QString& text);
  QString ReadString();
  void WriteWideString(const QString& text);

  void Write(double v);
  void Write(int32_t v);
  void Write(uint8_t v);
  void Write(uint16_t v);
  void Write(uint32_t v);
  double ReadDouble();
  int32_t ReadInt32();
  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();

  CDocument* m_pDocument = nullptr;

 private:
  void WriteBytes(const void* p, qint64 n);
  void ReadBytes(void* p, qint64 n);
  void WriteLength(uint32_t n);
  QIODevice* m_device;
  Mode m_mode;
  QString m_path;
};

class MFCQ_API CDocument : public CCmdTarget {
 public:
  CDocument();
  ~CDocument() override;

  virtual bool OnNewDocument();
  // Default: deletes the contents and loads the file through Serialize.
  virtual bool OnOpenDocument(const QString& path);
  virtual bool OnSaveDocument(const QString& path);
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  virtual void Serialize(CArchive& ar);
  // Shows a load or save failure; the default shows prompt (or a generic
  // text) in a message box.
  virtual void ReportSaveLoadException(const QString& path, const std::exception_ptr& e, bool saving,
                                       const QString& prompt);
  virtual void SetPathName(const QString& path, bool addToMru = true);
  const QString& GetPathName() const { return m_strPathName; }
  virtual void SetTitle(const QString& title);
  const QString& GetTitle() const { return m_strTitle; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
  bool IsModified() const { return m_bModified; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& Views() const { return m_views; }
  // Calls OnUpdate of every view but the sender.
  void UpdateAllViews(CView* sender, intptr_t hint = 0);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  // Commands go to the document, then to its template.
  bool OnCmdMsg(unsigned id, CCmdUI* ui) override;

  CDocTemplate* m_pDocTemplate = nullptr;
  bool m_bAutoDelete = true;

 protected:
  QString m_strPathName;
  QString m_strTitle;
  bool m_bModified = false;
  std::vector<CView*> m_views;
};

class MFCQ_API CDocTemplate : public CCmdTarget {
 public:
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  enum Confidence {
    noAttempt,
    maybeAttemptForeign,
    maybeAttemptNative,
    yesAttemptForeign,
    yesAttemptNative,
    yesAlreadyOpen
  };
  using DocFactory = std::function<CDocument*()>;
  using ViewFactory = std::function<CView*()>;
  using FrameFactory = std::function<CMDIChildWnd*()>;

  // resource: seven fields separated by '\n' (window title, doc name, new
  // name, filter name, filter extension, file type id, file type name).
  CDocTemplate(unsigned id, const QString& resource, DocFactory doc, FrameFactory frame, ViewFactory view);
  ~CDocTemplate() override;

  unsigned GetResourceID() const { return m_nIDResource; }
  bool GetDocString(QString& out, DocStringIndex index) const;
  QString DocString(DocStringIndex index) const;

  // yesAlreadyOpen (with match set) for a document of this path;
  // yesAttemptNative when the extension equals the filter extension
  // (without regard to case); else yesAttemptForeign.
  virtual Confidence MatchDocType(const QString& path, CDocument*& match);

  // Creates a document, a frame with its view, opens path (an empty path
  // makes a new document) and shows the frame. Null on failure, with
  // nothing left behind.
  virtual CDocument* OpenDocumentFile(const QString& path, bool makeVisible = true);
  CDocument* CreateNewDocument();
  // Creates a frame with a new view of doc.
  CMDIChildWnd* CreateNewFrame(CDocument* doc);
  void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* doc, bool makeVisible = true);

  void AddDocument(CDocument* doc);
  void RemoveDocument(CDocument* doc);
  const std::vector<CDocument*>& Documents() const { return m_docs; }
  void CloseAllDocuments();

  QIcon m_icon;

 protected:
  unsigned m_nIDResource;
  QStringList m_fields;
  DocFactory m_docFactory;
  FrameFactory m_frameFactory;
  ViewFactory m_viewFactory;
  std::vector<CDocument*> m_docs;
};

using CMultiDocTemplate = CDocTemplate;

// Two paths name the same file: same device and inode when both exist, else
// equal text.
MFCQ_API bool SameFile(const QString& a, const QString& b);

}  // namespace mfc
