// String lists. The functions are written once over the list kind, so the
// conversions between the UTF-16 and 8-bit kinds share the same code.
#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <algorithm>
#include <string>

using T = Ktxt_TChar;
using List = _kstr_StringList;
using basalt_impl::Deliver;

namespace {

// Number of slots added each time a full list grows.
constexpr int32_t kGrowth = 16;

// Strips both pointer levels from the strings field, giving the character type of the list kind.
template <class L>
using ListChar = std::remove_pointer_t<std::remove_pointer_t<decltype(L::strings)>>;

// Walks all allocated slots, not just the counted ones. A slot past count must therefore never
// keep a pointer that was freed or moved elsewhere, which is why truncation and removal clear the
// slots they give up.
template <class L>
void DeleteList(L *list) {
  if (!list) return;
  for (int32_t i = 0; i < list->allocated; ++i) kmsc_HeapFree(list->strings[i]);
  kmsc_HeapFree(list->strings);
  kmsc_HeapFree(list);
}

// Makes a list of n NULL entries; zero or less gives an empty list without an array. Neither the
// slots nor, for an empty list, the fields are set here, so the code depends on kmsc_HeapMalloc
// returning zeroed memory. failedStep becomes 1 when the list itself and 2 when its array could
// not be allocated; callers use it as the error number.
template <class L>
L *NewList(int32_t n, int *failedStep) {
  auto *list = static_cast<L *>(kmsc_HeapMalloc(sizeof(L)));
  if (!list) {
    *failedStep = 1;
    return nullptr;
  }
  if (n > 0) {
    list->strings = static_cast<ListChar<L> **>(kmsc_HeapMalloc(sizeof(ListChar<L> *) * static_cast<size_t>(n)));
    if (!list->strings) {
      kmsc_HeapFree(list);
      *failedStep = 2;
      return nullptr;
    }
    list->count = list->allocated = n;
  }
  return list;
}

// Two NULL entries are equal, but NULL differs from an empty string.
bool Equal(const T *a, const T *b) { return a == b || (a && b && ktxt_Text_strcmp(a, b) == 0); }

Kerr_ErrorReport *Report(const T *function, int number, Kerr_ErrorReport *cause, const T *message) {
  return kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message);
}

// Appends without reporting; false when the list could not grow or the
// copy could not be made.
bool AppendCopy(List *list, const T *s) {
  // A list made with a fixed size has no spare slots, so its first append grows it: 3 entries go
  // to 19 slots.
  if (list->count == list->allocated) {
    auto *grown = static_cast<T **>(
        kmsc_HeapRealloc(list->strings, sizeof(T *) * static_cast<size_t>(list->allocated + kGrowth)));
    // The old array stays in the list until the new one is known to exist, so a failed growth
    // leaves the list usable.
    if (!grown) return false;
    list->strings = grown;
    list->allocated += kGrowth;
  }
  T *copy = nullptr;
  if (s) {
    copy = kstr_Duplicate(s);
    if (!copy) return false;
  }
  // Count goes up only once the copy exists. A NULL string is stored as a NULL entry, not as an
  // empty text.
  list->strings[list->count++] = copy;
  return true;
}

// A NULL list starts a new one with room for kGrowth entries. When only the append fails, the list
// is still returned without the new entry, so callers must look at the error and not at the
// result.
List *AppendImpl(List *list, const T *s, Kerr_ErrorReport **err, bool printWithoutSlot) {
  if (!list) {
    int step = 0;
    list = NewList<List>(0, &step);
    if (!list) {
      Deliver(err, Report(KTXT_T("kstr_StringListAppend"), 5447, nullptr, KTXT_T("String List create failed")),
              printWithoutSlot);
      return nullptr;
    }
    list->strings = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *) * kGrowth));
    if (!list->strings) {
      kmsc_HeapFree(list);
      Deliver(err, Report(KTXT_T("kstr_StringListAppend"), 5447, nullptr, KTXT_T("String List create failed")),
              printWithoutSlot);
      return nullptr;
    }
    list->allocated = kGrowth;
  }
  if (!AppendCopy(list, s))
    Deliver(err, Report(KTXT_T("kstr_StringListAppend"), 5464, nullptr, KTXT_T("Unable to add string to string list")),
            printWithoutSlot);
  return list;
}

// NULL entries stay NULL at their index, so positions agree between both lists. If one entry
// fails, the partial result is deleted and the source is left as it was.
template <class To, class From>
To *ConvertList(const From *list, const T *message, int number, Kerr_ErrorReport **err) {
  if (!list) return nullptr;
  int step = 0;
  To *out = NewList<To>(list->count, &step);
  if (!out) {
    if (err)
      *err =
          Report(KTXT_T("kstr_StringListCreate"), step, nullptr, KTXT_T("Unable to allocate storage for string list"));
    return nullptr;
  }
  for (int32_t i = 0; i < list->count; ++i) {
    if (!list->strings[i]) continue;
    out->strings[i] = basalt_impl::HeapDup(basalt_impl::Convert<ListChar<To>>(list->strings[i]));
    if (!out->strings[i]) {
      DeleteList(out);
      if (err)
        *err =
            Report(std::is_same_v<To, _kstr_StringListA> ? KTXT_T("kstr_StringListU2A") : KTXT_T("kstr_StringListA2U"),
                   number, nullptr, message);
      return nullptr;
    }
  }
  return out;
}

// Fills a given destination or creates one of the source's size. A given destination keeps its
// count: copying 2 entries into a list of 5 replaces the first two and sets the other three to
// NULL. A NULL source returns the destination untouched.
List *CopyImpl(const List *source, List *destination, Kerr_ErrorReport **err, const T *function, bool quoted) {
  if (!source) return destination;
  if (!destination) {
    Kerr_ErrorReport *inner = nullptr;
    destination = kstr_StringListCreate(source->count, &inner);
    if (!destination) {
      if (err) *err = Report(function, 2, inner, KTXT_T("Error reported by function kstr_StringListCreate"));
      else kerr_DeleteErrorReportEx(&inner);
      return nullptr;
    }
  } else if (destination->count < source->count) {
    if (err) *err = Report(function, 1, nullptr, KTXT_T("Destination string list too small"));
    return nullptr;
  }
  for (int32_t i = 0; i < destination->count; ++i) {
    // The old entry is freed before the source entry is read, so source and destination must be
    // different lists.
    kmsc_HeapFree(destination->strings[i]);
    destination->strings[i] = nullptr;
    if (i < source->count && source->strings[i])
      destination->strings[i] = quoted ? kstr_QuotedDuplicate(source->strings[i]) : kstr_Duplicate(source->strings[i]);
  }
  return destination;
}

// Builds the sort key for kstr_StringListSortByNamePart: the layer part of the entry, cut at the
// first "(:". A layer part "P1(:2)" gives "P1".
std::basic_string<T> NamePart(const T *entry) {
  T layer[256] = {};
  kstr_GetLayerPart(entry, layer, 256);
  // Ends the text even if the call filled the whole array.
  layer[255] = 0;
  std::basic_string<T> name(layer);
  size_t node = name.find(KTXT_T("(:"));
  if (node != std::basic_string<T>::npos) name.resize(node);
  return name;
}

}  // namespace

extern "C" {

List *kstr_StringListCreate(int32_t n, Kerr_ErrorReport **err) {
  kerr_Init(err);
  int step = 0;
  List *list = NewList<List>(n, &step);
  if (!list && err)
    *err = Report(KTXT_T("kstr_StringListCreate"), step, nullptr, KTXT_T("Unable to allocate storage for string list"));
  return list;
}

List *kstr_StringListAppend(List *list, const T *s, Kerr_ErrorReport **err) {
  kerr_Init(err);
  return AppendImpl(list, s, err, true);
}

// An entry that is already there returns the list unchanged and without an error. The search is
// linear, so filling a long list this way takes quadratic time.
List *kstr_StringListAppendUniq(List *list, const T *s, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (list)
    for (int32_t i = 0; i < list->count; ++i)
      if (Equal(list->strings[i], s)) return list;
  return AppendImpl(list, s, err, true);
}

// Frees entries from the end until n are left. A negative n empties the list, an n at or above
// count does nothing, and the slots stay allocated for later appends.
void kstr_StringListTruncate(List *list, int32_t n) {
  if (!list) return;
  if (n < 0) n = 0;
  while (list->count > n) {
    --list->count;
    kmsc_HeapFree(list->strings[list->count]);
    list->strings[list->count] = nullptr;
  }
}

// Removes the first match only; further duplicates need further calls. A NULL string removes the
// first NULL entry.
Kmsc_Boolean kstr_StringListRemoveItem(List *list, const T *s) {
  if (!list) return KMSC_FALSE;
  for (int32_t i = 0; i < list->count; ++i) {
    if (!Equal(list->strings[i], s)) continue;
    kmsc_HeapFree(list->strings[i]);
    for (int32_t j = i; j + 1 < list->count; ++j) list->strings[j] = list->strings[j + 1];
    // After the shift the last slot still holds a pointer that now also sits one place lower;
    // without clearing it DeleteList would free that string twice.
    list->strings[--list->count] = nullptr;
    return KMSC_TRUE;
  }
  return KMSC_FALSE;
}

List *kstr_StringListCopy(const List *source, List *destination, Kerr_ErrorReport **err) {
  kerr_Init(err);
  return CopyImpl(source, destination, err, KTXT_T("kstr_StringListCopy"), false);
}

List *kstr_StringListQuotedCopy(const List *source, List *destination, Kerr_ErrorReport **err) {
  kerr_Init(err);
  return CopyImpl(source, destination, err, KTXT_T("kstr_StringListQuotedCopy"), true);
}

void kstr_StringListDelete(List *list, Kerr_ErrorReport **err) {
  kerr_Init(err);
  DeleteList(list);
}

void kstr_StringListDeleteU(_kstr_StringListU *list) { DeleteList(list); }
void kstr_StringListDeleteA(_kstr_StringListA *list) { DeleteList(list); }

int32_t kstr_StringListCount(const List *list) { return list ? list->count : 0; }

// Returns the index of the first match. -1 means not found as well as a NULL argument; only the
// error report tells them apart.
int kstr_FindOnStringList(const T *s, const List *list, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Kerr_ErrorReport *report = nullptr;
  if (!list) report = Report(KTXT_T("kstr_FindOnStringList"), 7056, nullptr, KTXT_T("NULL string list"));
  else if (!s) report = Report(KTXT_T("kstr_FindOnStringList"), 7060, nullptr, KTXT_T("NULL string"));
  if (report) {
    Deliver(err, report, false);
    return -1;
  }
  for (int32_t i = 0; i < list->count; ++i)
    if (Equal(list->strings[i], s)) return i;
  return -1;
}

// Reorders the pointers in place without copying any text, so pointers to the strings stay valid
// while their indexes change.
void kstr_StringListSort(List *list) {
  if (!list || list->count < 2) return;
  std::sort(list->strings, list->strings + list->count,
            [](const T *a, const T *b) { return ktxt_Text_strcmp(a, b) < 0; });
}

void kstr_StringListSortByNamePart(List *list) {
  if (!list || list->count < 2) return;
  // A stable sort keeps entries with the same name part in their earlier order. The key is built
  // again for both sides of every comparison, which costs more than a plain sort on long lists.
  std::stable_sort(list->strings, list->strings + list->count, [](const T *a, const T *b) {
    return ktxt_Text_strcmp(NamePart(a).c_str(), NamePart(b).c_str()) < 0;
  });
}

// Replaces each entry by its quoted form. There is no kerr_Init here, so *err must be NULL or a
// live report on entry; it is deleted before each entry, and what remains at the end concerns the
// last one.
void kstr_StringListQuote(List *list, Kmsc_Boolean doubleQuotes, Kerr_ErrorReport **err) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    if (err) kerr_DeleteErrorReportEx(err);
    // The new string is made before the old one is freed, because it is built from it.
    T *quoted = kstr_QuoteString(list->strings[i], doubleQuotes, err);
    kmsc_HeapFree(list->strings[i]);
    list->strings[i] = quoted;
  }
}

// NULL entries add no text but keep their delimiter: "a", NULL, "b" joined with "," gives "a,,b".
// An empty list gives an empty string, while a NULL list gives NULL without a report. The caller
// frees the result.
T *kstr_StringListToDelimString(const List *list, const T *delimiter, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!list) return nullptr;
  std::basic_string<T> joined;
  for (int32_t i = 0; i < list->count; ++i) {
    if (i > 0 && delimiter) joined += delimiter;
    if (list->strings[i]) joined += list->strings[i];
  }
  T *result = basalt_impl::HeapDup(joined);
  if (!result && err)
    *err = Report(KTXT_T("kstr_StringListToDelimString"), 8798, nullptr, KTXT_T("Could not allocate space for string"));
  return result;
}

T *kstr_StringListToString(const List *list, Kerr_ErrorReport **err) {
  return kstr_StringListToDelimString(list, nullptr, err);
}

_kstr_StringListA *kstr_StringListU2A(const _kstr_StringListU *list, Kerr_ErrorReport **err) {
  kerr_Init(err);
  return ConvertList<_kstr_StringListA>(list, KTXT_T("ktxt_Text_Unicode2Ascii failed"), 8713, err);
}

_kstr_StringListU *kstr_StringListA2U(const _kstr_StringListA *list, Kerr_ErrorReport **err) {
  kerr_Init(err);
  return ConvertList<_kstr_StringListU>(list, KTXT_T("ktxt_Text_Ascii2Unicode failed"), 8742, err);
}

// NULL strings or a negative n give NULL with no report, so a NULL result does not always come
// with an error. An n of zero gives an empty list.
List *kstr_StringToStringList(int32_t n, const T *const *strings, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!strings || n < 0) return nullptr;
  List *list = kstr_StringListCreate(n, err);
  if (!list) return nullptr;
  for (int32_t i = 0; i < n; ++i) list->strings[i] = kstr_Duplicate(strings[i]);
  return list;
}

// Unlike kstr_StringToStringList, a NULL array gives a list of n NULL entries, and a failed copy
// deletes the partial list and reports it.
List *kstr_StringToStringListX(uint32_t n, const T *const *strings, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // List counts are signed 32-bit, so larger requests are lowered to the highest count that fits.
  if (n > static_cast<uint32_t>(INT32_MAX)) n = static_cast<uint32_t>(INT32_MAX);
  Kerr_ErrorReport *inner = nullptr;
  List *list = kstr_StringListCreate(static_cast<int32_t>(n), &inner);
  if (!list) {
    Deliver(err, Report(KTXT_T("kstr_StringToStringListX"), 5153, inner, KTXT_T("kstr_StringListCreate failed")),
            false);
    return nullptr;
  }
  if (!strings) return list;
  for (uint32_t i = 0; i < n; ++i) {
    if (!strings[i]) continue;
    list->strings[i] = kstr_Duplicate(strings[i]);
    if (!list->strings[i]) {
      DeleteList(list);
      Deliver(err, Report(KTXT_T("kstr_StringToStringListX"), 5163, nullptr, KTXT_T("kstr_Duplicate failed")), false);
      return nullptr;
    }
  }
  return list;
}

// Writes each value as decimal text at the same index; NULL values or a negative n give NULL
// without a report.
List *kstr_LongToStringList(int32_t n, const int32_t *values, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!values || n < 0) return nullptr;
  List *list = kstr_StringListCreate(n, err);
  if (!list) return nullptr;
  for (int32_t i = 0; i < n; ++i) list->strings[i] = kstr_Sprintf(nullptr, KTXT_T("%ld"), nullptr, values[i]);
  return list;
}

// Problems are passed to Deliver without a slot, so *err stays as kerr_Init left it and cannot be
// used to detect a failed entry.
List *kstr_DoubleToStringList(int32_t n, const double *values, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!values || n < 0) return nullptr;
  Kerr_ErrorReport *report = nullptr;
  List *list = kstr_StringListCreate(n, &report);
  if (!list) {
    Deliver(nullptr, report, true);
    return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Left-aligned in 25 columns with 16 decimals: 1.5 becomes "1.5000000000000000e+00", 22
    // characters, followed by three blanks.
    list->strings[i] = kstr_Sprintf(nullptr, KTXT_T("%-25.16le"), &report, values[i]);
    if (report) Deliver(nullptr, report, true);
    report = nullptr;
  }
  return list;
}

// Empty pieces between separators are kept, but not one after the last: "a,,b," split at "," gives
// "a", "" and "b". With no error slot to fill, failures are printed; a piece that could not be
// added is left out and the split goes on.
List *kstr_SplitString(const T *text, const T *separator) {
  Kerr_ErrorReport *inner = nullptr;
  List *list = kstr_StringListCreate(0, &inner);
  auto fail = [](int number, const T *message, Kerr_ErrorReport *cause) {
    Kerr_ErrorReport *r = Report(KTXT_T("kstr_SplitString"), number, cause, message);
    PrintAndFree(&r);
  };
  if (!list) {
    fail(8254, KTXT_T("Out of memory."), inner);
    return nullptr;
  }
  if (!text) text = KTXT_T("");
  const std::basic_string<T> whole(text);
  const std::basic_string<T> sep(separator ? separator : KTXT_T(""));
  size_t pos = 0;
  // An empty separator would be found at every position without moving pos, so the loop would
  // never end. It is skipped, and the whole text becomes a single entry.
  if (!sep.empty()) {
    for (size_t hit = whole.find(sep, pos); hit != std::basic_string<T>::npos; hit = whole.find(sep, pos)) {
      const std::basic_string<T> piece = whole.substr(pos, hit - pos);
      if (!AppendCopy(list, piece.c_str()))
        fail(piece.empty() ? 8273 : 8284, KTXT_T("String list append failed."), nullptr);
      pos = hit + sep.size();
    }
  }
  if (pos < whole.size() && !AppendCopy(list, whole.substr(pos).c_str()))
    fail(8300, KTXT_T("String list append failed."), nullptr);
  // An empty or NULL text gives one empty entry, not an empty list.
  if (list->count == 0 && whole.empty() && !AppendCopy(list, KTXT_T("")))
    fail(8310, KTXT_T("String list append failed."), nullptr);
  return list;
}

}  // extern "C"
