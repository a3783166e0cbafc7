// The embedded object of an image document: its stored record, its size
// for a container, its drawing at that size, and its copy to the clipboard
// as a picture together with the record.
//
// Object linking does not exist on this platform: there is no container
// that activates the item in place. What stands is what a container or the
// clipboard needs of the item itself.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

class CAlgorithmDoc;
class QPainter;
namespace mfc {
class CArchive;
}

class CLumiscaSrvrItem {
 public:
  // The clipboard type under which the item's record travels.
  static constexpr const char* kMimeType = "application/x-lumisca-item";
  // The content aspect of a container's extent query.
  static constexpr int kAspectContent = 1;

  // The embedded item of doc (linked = false) or a linked one; doc is borrowed.
  explicit CLumiscaSrvrItem(CAlgorithmDoc* doc, bool linked = false) : m_doc(doc), m_linked(linked) {}

  CAlgorithmDoc* GetDocument() const { return m_doc; }
  bool IsLinkedItem() const { return m_linked; }

  // The embedded item stores and loads the document's record; a linked item
  // stores nothing.
  void Serialize(mfc::CArchive& ar);
  // The item's extent in HIMETRIC units (0.01 mm) for the content aspect:
  // 3000 x 3000. False for other aspects, left to the container.
  bool OnGetExtent(int aspect, QSize& size) const;
  // Draws the document at the item's pixel size, stretched onto size
  // (logical units of the painter). True.
  bool OnDraw(QPainter* dc, const QSize& size);

  // The item drawn at its pixel size; a null image without an algorithm.
  QImage RenderItem();
  // The document's record as stored in a container.
  QByteArray Record();
  // Puts the picture and the record on the clipboard; false without an
  // algorithm.
  bool CopyToClipboard();
  // Loads a record (as Record() gives it) into a document; false (after the
  // document's own message) when it cannot be loaded.
  static bool LoadRecord(const QByteArray& record, CAlgorithmDoc& doc);

 private:
  CAlgorithmDoc* m_doc;
  bool m_linked;
};
