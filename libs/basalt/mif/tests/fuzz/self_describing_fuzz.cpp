// Fuzz entry: the bytes up to the first zero are the text of a dictionary,
// the rest the file form of a record of its last design. They go through
// the self-describing reader (a Kmif_MIFObject record, so the reader is
// bounded by its counts) and through a file handle. What reads back must
// print, and when it converts to a record again, that record must read and
// convert to the same bytes.
#include "kmif.h"
#include "ktxt_string.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

using Text = ktxt::TString;

// A record owning exact-size copies of its parts.
Kmif_MIFObject *MakeRecord(const Text &type, const Text &text, const uint8_t *bytes, size_t size) {
  auto *record = static_cast<Kmif_MIFObject *>(kmsc_HeapMalloc(sizeof(Kmif_MIFObject)));
  kmif_KmifStringFromString(&record->type, type.c_str());
  record->MIFDictionary.count = static_cast<uint32_t>(text.size() + 1);
  record->MIFDictionary.string = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc((text.size() + 1) * sizeof(Ktxt_TChar)));
  std::memcpy(record->MIFDictionary.string, text.c_str(), (text.size() + 1) * sizeof(Ktxt_TChar));
  record->MIFObject.count = static_cast<uint32_t>(size);
  record->MIFObject.pointer = size ? kmsc_HeapMalloc(size) : nullptr;
  if (size) std::memcpy(record->MIFObject.pointer, bytes, size);
  return record;
}

void PrintAndRoundTrip(void *object, KMIF_DESIGN *design, _kfio_FdRec *sink) {
  Kerr_ErrorReport *err = nullptr;
  const void *cursor = object;
  kmif_FprintfDesign(sink, 0, design, design->name, -1, &cursor, &err);
  kerr_DeleteErrorReportEx(&err);
  Kmif_MIFObject *again = nullptr;
  if (kmif_MIFableObjectConvertToMIFObject(object, design, &again, &err) == 0) {
    void *object2 = nullptr;
    KMIF_DESIGN *design2 = nullptr;
    Check(kmif_MIFableObjectConvertFromMIFObject(&object2, &design2, again, &err) == 0);
    Kmif_MIFObject *third = nullptr;
    Check(kmif_MIFableObjectConvertToMIFObject(object2, design2, &third, &err) == 0);
    Check(third->MIFObject.count == again->MIFObject.count);
    Check(std::memcmp(third->MIFObject.pointer, again->MIFObject.pointer, again->MIFObject.count) == 0);
    kmif_MIFObjectFree(&third);
    kmif_ObjectFree(&object2, design2, &err);
    kmif_DesignDestroy(design2);
  }
  kerr_DeleteErrorReportEx(&err);
  kmif_MIFObjectFree(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t textLength = 0;
  while (textLength < size && data[textLength]) ++textLength;
  Text text;
  for (size_t i = 0; i < textLength; ++i) text += static_cast<Ktxt_TChar>(data[i]);
  const uint8_t *bytes = data + (textLength < size ? textLength + 1 : size);
  const size_t byteCount = size - static_cast<size_t>(bytes - data);

  Kerr_ErrorReport *err = nullptr;
  KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(text.c_str(), &err);
  kerr_DeleteErrorReportEx(&err);
  Text type = KTXT_T("x");
  if (dictionary && dictionary->last && dictionary->last->name) type = dictionary->last->name;

  _kfio_FdRec *sink = kfio_Open(KTXT_T("/dev/null"), KTXT_T("w"), nullptr);
  Kmif_MIFObject *record = MakeRecord(type, text, bytes, byteCount);
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  if (kmif_MIFableObjectConvertFromMIFObject(&object, &design, record, &err) == 0) {
    Check(object && design);
    if (sink) PrintAndRoundTrip(object, design, sink);
    kmif_ObjectFree(&object, design, &err);
    Check(object == nullptr);
    kmif_DesignDestroy(design);
  } else {
    Check(!object && !design);
  }
  kerr_DeleteErrorReportEx(&err);
  kmif_MIFObjectFree(&record);

  // The same bytes through a file handle, bounded by the file's size.
  KMIF_DESIGN *found = dictionary ? kmif_DictionarySearchByName(dictionary, type.c_str(), nullptr) : nullptr;
  if (found && found->hostSize > 0 && static_cast<size_t>(found->fileSize) <= byteCount) {
    const int fd = memfd_create("mif-fuzz", MFD_CLOEXEC);
    if (fd >= 0 && (!byteCount || write(fd, bytes, byteCount) == static_cast<ssize_t>(byteCount))) {
      lseek(fd, 0, SEEK_SET);
      if (_kfio_FdRec *handle = kfio_FdRecCreate(fd)) {
        void *host = kmif_ObjectAllocate(found, nullptr);
        const int32_t read = kmif_ConvertToHost(handle, nullptr, found, host, &err);
        Check(read < 0 || static_cast<size_t>(read) <= byteCount);
        kerr_DeleteErrorReportEx(&err);
        kmif_ObjectFree(&host, found, &err);
        kerr_DeleteErrorReportEx(&err);
        kfio_Close(handle, nullptr);
      } else {
        close(fd);
      }
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (sink) kfio_Close(sink, nullptr);
  kmif_DictionaryDestroy(dictionary);
  return 0;
}
