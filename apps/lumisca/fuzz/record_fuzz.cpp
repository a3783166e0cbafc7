// Fuzz entry: the viewer's embedded record as its document archive holds it
// (the clipboard's record and an embedded item's storage): the source path
// with the archive's length prefixes (8-bit or wide text), the view's corners,
// the smoothing and, when present, the contrast, then the checks the
// document makes on the path before it would open it. The source is never
// opened here: the document's reading of its source is the engine's readers'
// own targets.
#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "logic.h"
#include "mfc/doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  try {
    mfc::CArchive ar(&in, mfc::CArchive::load);
    const QString path = ar.ReadString();
    double corners[4];
    for (double& c : corners) c = ar.ReadDouble();
    int32_t smoothing = ar.ReadInt32();
    int32_t contrast = 0;
    if (!ar.AtEnd()) contrast = ar.ReadInt32();
    (void)smoothing;
    (void)contrast;
    (void)lumisca::IsDevicePath(path);
    (void)lumisca::UrlTitle(path);
  } catch (const mfc::CArchiveException&) {
  } catch (const mfc::CFileException&) {
  }
  return 0;
}
