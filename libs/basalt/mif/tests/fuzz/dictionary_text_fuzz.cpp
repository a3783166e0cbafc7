// Fuzz entry: any bytes as dictionary text, decoded from a string (up to the
// first zero byte) and from a file handle (all bytes). A decoded dictionary
// must encode, and its text must decode and encode to the same text again;
// after a handle decode the handle stands within the file.
#include "kmif.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::basic_string<Ktxt_TChar> Text(const uint8_t *data, size_t size) {
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size && data[i]; ++i) text += static_cast<Ktxt_TChar>(data[i]);
  return text;
}

// Encodes, decodes the text and encodes again: both texts agree.
void RoundTrip(KMIF_DICTIONARY *dictionary) {
  Kerr_ErrorReport *err = nullptr;
  Ktxt_TChar *first = kmif_DictionaryEncodeToString(dictionary, &err);
  Check(first != nullptr);
  Check(dictionary->changed == 0);
  KMIF_DICTIONARY *again = kmif_DictionaryDecodeFromString(first, &err);
  Check(again != nullptr);
  Ktxt_TChar *second = kmif_DictionaryEncodeToString(again, &err);
  Check(second != nullptr);
  Check(std::basic_string<Ktxt_TChar>(first) == std::basic_string<Ktxt_TChar>(second));
  kmsc_HeapFree(first);
  kmsc_HeapFree(second);
  kmif_DictionaryDestroy(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Kerr_ErrorReport *err = nullptr;
  const auto text = Text(data, size);
  KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(text.c_str(), &err);
  kerr_DeleteErrorReportEx(&err);
  if (dictionary) RoundTrip(dictionary);
  kmif_DictionaryDestroy(dictionary);

  const int fd = memfd_create("mif-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  _kfio_FdRec *handle = kfio_FdRecCreate(fd);
  if (!handle) {
    close(fd);
    return 0;
  }
  dictionary = kmif_DecodeDictionary(handle, nullptr, &err);
  kerr_DeleteErrorReportEx(&err);
  if (dictionary) {
    const int32_t position = kfio_Tell(handle, nullptr);
    Check(position > 0 && static_cast<size_t>(position) <= size && data[position - 1] != 0);
    RoundTrip(dictionary);
    kmif_DictionaryDestroy(dictionary);
  }
  kfio_Close(handle, nullptr);
  return 0;
}
