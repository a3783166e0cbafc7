// Fuzz entry: any bytes as dictionary text, decoded from a string (up to the
// first zero byte) and from a file handle (all bytes). A decoded dictionary
// must encode, and its text must decode and encode to the same text again;
// after a handle decode the handle stands within the file (after the ".",
// or after the byte that ended a partly read text).
#include "kmif.h"
#include "ktxt_string.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

using Text = ktxt::TString;

Text TextOf(const uint8_t *data, size_t size) {
  std::basic_string<Ktxt_TChar> text;
  for (size_t i = 0; i < size && data[i]; ++i) text += static_cast<Ktxt_TChar>(data[i]);
  return text;
}

// A design's items as a string, nested designs included.
Text Shape(const KMIF_DESIGN *design) {
  Text out = design->name ? design->name : Text();
  out += '{';
  for (const KMIF_ITEM *i = design->items; i; i = i->next) {
    out += static_cast<Ktxt_TChar>('0' + i->type % 64);
    out += static_cast<Ktxt_TChar>('0' + i->pointer + 2 * i->countedPointer);
    out += i->name ? i->name : Text();
    if (i->design) out += Shape(i->design);
    out += ',';
  }
  return out + Ktxt_TChar('}');
}

// False when two different designs (at any depth) share a name: which of
// them a dictionary keeps then depends on the order they are met in.
bool NamesAreUnambiguous(const KMIF_DESIGN *design, std::map<Text, Text> &seen) {
  const Text name = design->name ? design->name : Text();
  const auto [it, added] = seen.emplace(name, Shape(design));
  if (!added && it->second != Shape(design)) return false;
  for (const KMIF_ITEM *i = design->items; i; i = i->next)
    if (i->design && !NamesAreUnambiguous(i->design, seen)) return false;
  return true;
}

// Encodes, decodes the text and encodes again: both texts agree when no two
// different designs share a name.
void RoundTrip(KMIF_DICTIONARY *dictionary) {
  std::map<Text, Text> seen;
  bool unambiguous = true;
  for (const KMIF_DESIGN *d = dictionary->first; d; d = d->next)
    unambiguous = unambiguous && NamesAreUnambiguous(d, seen);
  Kerr_ErrorReport *err = nullptr;
  Ktxt_TChar *first = kmif_DictionaryEncodeToString(dictionary, &err);
  Check(first != nullptr);
  Check(dictionary->changed == 0);
  KMIF_DICTIONARY *again = kmif_DictionaryDecodeFromString(first, &err);
  Check(again != nullptr);
  Ktxt_TChar *second = kmif_DictionaryEncodeToString(again, &err);
  Check(second != nullptr);
  Check(!unambiguous || Text(first) == Text(second));
  kmsc_HeapFree(first);
  kmsc_HeapFree(second);
  kmif_DictionaryDestroy(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Kerr_ErrorReport *err = nullptr;
  const auto text = TextOf(data, size);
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
    Check(position > 0 && static_cast<size_t>(position) <= size);
    RoundTrip(dictionary);
    kmif_DictionaryDestroy(dictionary);
  }
  kfio_Close(handle, nullptr);
  return 0;
}
