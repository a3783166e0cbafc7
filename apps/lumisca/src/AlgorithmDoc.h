// Image documents: one open dataset, algorithm file or stream URL. The
// document is the engine algorithm that its views draw.
#pragma once

#include <QString>

#include "mapvale/CAlgorithm.h"
#include "mfc/doc.h"

class CAlgorithmDoc : public mfc::CDocument, public CAlgorithm {
 public:
  // Cause of a load failure whose message was already shown.
  static constexpr int kCauseReported = 2000;
  // The path text of an embedded record without an algorithm.
  static constexpr const char* kBlankDocument = "LUMISCA_BLANK_DOCUMENT";

  CAlgorithmDoc();
  ~CAlgorithmDoc() override;

  bool OnNewDocument() override;
  bool OnOpenDocument(const QString& path) override;
  void Serialize(mfc::CArchive& ar) override;
  void SetPathName(const QString& path, bool addToMru = true) override;
  void ReportSaveLoadException(const QString& path, const std::exception_ptr& e, bool saving,
                               const QString& prompt) override;
  void DeleteContents() override;
  // Save As: writes the document's picture as a new image. The override
  // builds the request for a path given by the Save As command.
  bool OnSaveDocument(const QString& path) override;
  void OnFileSaveAs();
  // Asks for the target of a Save As; seed is the title seed on entry and
  // the chosen path on a true result.
  bool GetSavePathName(QString& seed);
  // Whether path is, by identity, a file this document reads.
  bool IsOwnFile(const QString& path) const;

  // Whether a file is at least 4 GiB; false in ok when it cannot be opened
  // (silently) or its size cannot be read (after a message).
  static bool IsLargeFile(const QString& path, bool& ok);
  // Whether the document has an engine algorithm (under the lock).
  bool HasAlgorithm() const;
  // Description, comments, last update, version text and surface count of
  // the algorithm; false without an algorithm.
  bool GetGeneralTexts(QString& description, QString& comments, QString& lastUpdated, QString& version,
                       int& surfaces) const;

  int m_bStream = 0;
  int m_itemWidth = 300;
  int m_itemHeight = 300;
  int m_copyCount = 0;
  int m_embeddingState = 0;
  QString m_sourcePath;
  QString m_replacementSource;

 protected:
  // Loads a stream URL or a large file by path.
  bool OpenWithoutStorage(const QString& path);
  // The source dialog of a new embedded object; returns the chosen text.
  virtual QString AskNewSource();

 private:
  // Stages of Serialize. StoreRecord writes the embedded record (source
  // path, extents, smoothing, contrast); LoadRecord reads one back and
  // returns the path to open, refusing a remote address the user declines
  // and a device; OpenSource opens an algorithm file or a dataset.
  void StoreRecord(mfc::CArchive& ar);
  QString LoadRecord(mfc::CArchive& ar, DSCoord& tl, DSCoord& br, int& smoothing, int& contrast, bool& replaced);
  void OpenSource(const QString& path, bool embedded, int contrast);
  // A load failure whose message is shown (by FailLoad, with the engine's
  // error text, unless the document is embedded) ends in a CFileException of
  // cause kCauseReported.
  [[noreturn]] static void ThrowReported();
  [[noreturn]] static void FailLoad(bool embedded);
};

// The document of the stream-URL template.
class CKrvpDoc : public CAlgorithmDoc {
 public:
  bool OnNewDocument() override;

  int m_krvpEmbeddingState = 0;
  QString m_streamUrl;
};
