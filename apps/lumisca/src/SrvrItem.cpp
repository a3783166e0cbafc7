/*
 * Presents a document as an embeddable item: its record goes through the document's own Serialize,
 * and its picture through OnDraw. CopyToClipboard joins the two, and LoadRecord turns a record
 * back into document content. The document is borrowed and must outlive the item.
 */
#include "SrvrItem.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintDevice>
#include <QPainter>

#include "AlgorithmDoc.h"
#include "mfc/doc.h"

void CLumiscaSrvrItem::Serialize(mfc::CArchive& ar) {
  if (!m_linked && m_doc) m_doc->Serialize(ar);
}

bool CLumiscaSrvrItem::OnGetExtent(int aspect, QSize& size) const {
  // For another aspect size is left untouched.
  if (aspect != kAspectContent) return false;
  size = QSize(3000, 3000);
  return true;
}

bool CLumiscaSrvrItem::OnDraw(QPainter* dc, const QSize& size) {
  if (!dc || !m_doc) return true;
  const int w = m_doc->m_itemWidth, h = m_doc->m_itemHeight;
  dc->save();
  // The item's pixels are the painter's logical units, whatever the size of
  // the rectangle it is drawn onto.
  dc->setViewport(0, 0, size.width(), size.height());
  // A 200 x 100 item drawn onto 400 x 300 has each pixel stretched 2 times across and 3 times
  // down. The surrounding save and restore keep this mapping from leaking into the caller's
  // painter.
  dc->setWindow(0, 0, w, h);
  const int dpiX = dc->device() ? dc->device()->logicalDpiX() : 96;
  const int dpiY = dc->device() ? dc->device()->logicalDpiY() : 96;
  m_doc->StretchToDevice(dc, w, h, 0, 0, w, h, dpiX, dpiY, nullptr, 1);
  dc->restore();
  return true;
}

QImage CLumiscaSrvrItem::RenderItem() {
  if (!m_doc || !m_doc->HasAlgorithm() || m_doc->m_itemWidth <= 0 || m_doc->m_itemHeight <= 0) return {};
  QImage image(m_doc->m_itemWidth, m_doc->m_itemHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  OnDraw(&p, image.size());
  // Painting must end before the image is handed out.
  p.end();
  return image;
}

QByteArray CLumiscaSrvrItem::Record() {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  mfc::CArchive ar(&out, mfc::CArchive::store);
  Serialize(ar);
  return bytes;
}

bool CLumiscaSrvrItem::CopyToClipboard() {
  const QImage image = RenderItem();
  if (image.isNull()) return false;
  auto* data = new QMimeData;
  data->setImageData(image);
  data->setData(kMimeType, Record());
  // The clipboard takes ownership of data.
  QGuiApplication::clipboard()->setMimeData(data);
  return true;
}

bool CLumiscaSrvrItem::LoadRecord(const QByteArray& record, CAlgorithmDoc& doc) {
  QByteArray bytes = record;
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  try {
    mfc::CArchive ar(&in, mfc::CArchive::load);
    // The archive must know its document before Serialize runs.
    ar.m_pDocument = &doc;
    CLumiscaSrvrItem(&doc).Serialize(ar);
  } catch (...) {
    return false;
  }
  return doc.HasAlgorithm();
}
