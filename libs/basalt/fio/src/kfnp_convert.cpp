// File names between internal ('/') and external ('\') form, the character
// checks, the comparison the file system's eyes would make (case ignored,
// "/." steps and doubled separators skipped), node-path joining, and the
// file-name flavour of string lists.
#include "kfnp_internal.h"

#include "KerrException.h"
#include "kerr_chain.h"

using T = Ktxt_TChar;
using namespace kfnp_impl;

namespace {

using basalt_impl::Clear;
using basalt_impl::Give;

// Shared body of the two form converters. Exactly one character is swapped for another, so the
// output has as many characters as the input, and the opposite separator passes through if it is
// already there. A null name gives null without a report; an illegal character or a failed
// allocation gives null with one, under the numbers the caller passed in.
T *Convert(const T *name, T from, T to, const T *fn, int32_t memNumber, int32_t badNumber, Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) return nullptr;
  const size_t n = ktxt_Text_strlen(name);
  auto *out = static_cast<T *>(kmsc_HeapMalloc((n + 1) * sizeof(T)));
  if (!out) {
    Give(err, Report(fn, memNumber, nullptr, KTXT_T("No memory")));
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!IsLegal(name[i])) {
      kmsc_HeapFree(out);
      // The position counts from 0 in the name as given, so a bad third character is reported as
      // 2.
      Give(err, Report(fn, badNumber, nullptr, KTXT_T("Character %ld is not legal"), static_cast<int32_t>(i)));
      return nullptr;
    }
    out[i] = name[i] == from ? to : name[i];
  }
  return out;
}

unsigned Folded(T c) {
  // The cast to unsigned comes first so that a character with its top bit set doesn't reach the
  // lower-casing call as a negative number; the mask then keeps both sides of a comparison within
  // 16 bits.
  return static_cast<unsigned>(ktxt_Text_tolower(static_cast<int>(static_cast<std::make_unsigned_t<T>>(c)))) & 0xFFFFu;
}

// At a '/': skips "/." pairs while a '/' follows each.
void SkipSlashDots(const T *&p) {
  if (*p != '/') return;
  while (p[0] == '/' && p[1] == '.') {
    p += 2;
    if (*p != '/') break;
  }
}

}  // namespace

extern "C" {

T *kfnp_FileNameExternalToInternal(const T *name, Kerr_ErrorReport **err) {
  return Convert(name, '\\', '/', KTXT_T("kfnp_FileNameExternalToInternal"), 3387, 3407, err);
}

T *kfnp_FileNameInternalToExternal(const T *name, Kerr_ErrorReport **err) {
  return Convert(name, '/', '\\', KTXT_T("kfnp_FileNameInternalToExternal"), 3487, 3508, err);
}

// A strict scan, so wildcards, quotes, backslashes and a colon outside the drive fail as well as
// unprintable characters. Null fails, while an empty name passes because the scan finds no bad
// position in it.
int kfnp_FileNameContainsValidCharacters(const T *name) {
  if (!name) return 0;
  int32_t bad = -1;
  ScanFileName(name, true, &bad);
  return bad < 0 ? 1 : 0;
}

// Same answer as kfnp_FileNameContainsValidCharacters, but a bad character is also printed with
// its position. Null gives 0 silently.
int kfnp_FileNameHasValidCharacters(const T *name) {
  if (!name) return 0;
  int32_t bad = -1;
  ScanFileName(name, true, &bad);
  if (bad < 0) return 1;
  Kerr_ErrorReport *r = Report(KTXT_T("kfnp_FileNameHasValidCharacters"), 3178, nullptr,
                               KTXT_T("Parse error: character %ld is illegal in filename %s"), bad, name);
  PrintAndFree(&r);
  return 0;
}

// Works on its own copy and replaces one character by one underscore, so length and positions stay
// the same: "a?b*" becomes "a_b_". Slashes, backslashes and colons are left in place. A failed
// copy gives null without a report.
T *kfnp_MakeValidFileName(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  T *out = kstr_Duplicate(name);
  if (!out) return nullptr;
  for (T *p = out; *p; ++p) {
    const T c = *p;
    if (!IsLegal(c) || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"') *p = '_';
  }
  return out;
}

int kfnp_FileNameLengthX(const T *name) {
  if (!name || !*name) return 0;
  int32_t bad = -1;
  const int count = ScanFileName(name, false, &bad);
  // A bad position comes back as its complement, which is negative even for position 0: position 0
  // gives -1 and position 3 gives -4. Callers get the position back by applying ~ again. The scan
  // is not strict here, so wildcards count as ordinary characters.
  return bad >= 0 ? ~bad : count;
}

const T *kfnp_FileNameRoot(void) { return KTXT_T("/"); }
const T *kfnp_FileNameUNCRoot(void) { return KTXT_T("//"); }

int kfnp_FileNameCompare(const T *a, const T *b) {
  // Null sorts before any name, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  if (!*a && !*b) return 0;
  // The first characters are compared before any skipping, so a doubled separator at the very
  // start still matters: "//a" and "/a" differ, which keeps a UNC root apart from a plain one.
  unsigned ca = Folded(*a), cb = Folded(*b);
  if (ca != cb) return ca < cb ? -1 : 1;
  for (;;) {
    // Reached with both at their end after a skip, as for "a/." against "a": the "/." is passed
    // over and both sides stand on the terminator. Stopping here keeps the increments below from
    // running past it.
    if (!*a || !*b) return 0;  // both ended together (a difference was caught before)
    ++a;
    ++b;
    if (!*a && !*b) return 0;
    SkipSlashDots(a);
    SkipSlashDots(b);
    ca = Folded(*a);
    cb = Folded(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both sides stand on a '/'. Each moves to the last one of its run, so that the next increment
    // lands on the first character of the following element: "a//b" equals "a/b".
    if (*a == '/') {
      while (a[1] == '/') ++a;
      while (b[1] == '/') ++b;
    }
  }
}

int kfnp_FileNameEquals(const T *a, const T *b) { return kfnp_FileNameCompare(a, b) == 0 ? 1 : 0; }

T *kfnp_FileNameEvaluateEnv(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) return nullptr;
  const T *fn = KTXT_T("kfnp_FileNameEvaluateEnv");
  Kerr_ErrorReport *r = nullptr;
  // Expansion works on the external form, so the name goes there and back. A backslash already in
  // the name, or brought in by an expanded value, therefore comes out as '/'.
  LegacyHelperTemplate<T> external = kfnp_FileNameInternalToExternal(name, &r);
  if (r) {
    Give(err, Report(fn, 3786, r, KTXT_T("kfnp_FileNameInternalToExternal failed")));
    return nullptr;
  }
  LegacyHelperTemplate<T> expanded = kstr_StringExpand(external, &r);
  // A null result counts as a failure even when no report came with it; the report made here then
  // has no cause.
  if (r || !expanded) {
    Give(err, Report(fn, 3789, r, KTXT_T("kstr_StringExpand failed")));
    return nullptr;
  }
  T *out = kfnp_FileNameExternalToInternal(expanded, &r);
  if (r) Give(err, Report(fn, 3792, r, KTXT_T("kfnp_FileNameExternalToInternal failed")));
  return out;
}

T *kfnp_FileNameNormalize(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) return nullptr;
  // The result is a plain copy: case, separators and dot steps stay as they were, and the
  // characters are not checked.
  T *out = kstr_Duplicate(name);
  if (!out) Give(err, Report(KTXT_T("kfnp_FileNameNormalize"), 3815, nullptr, KTXT_T("kstr_Duplicate failed")));
  return out;
}

T *kfnp_PathJoin(const T *a, const T *b, Kerr_ErrorReport **err) {
  Clear(err);
  // With one side null the other is copied unchanged, and no separator is added.
  if (!a || !b) return kstr_Duplicate(a ? a : b);
  const TString first(a), second(b);
  const bool endColon = !first.empty() && first.back() == ':';
  const bool startColon = !second.empty() && second[0] == ':';
  TString joined;
  int32_t number;
  // Exactly one ':' is left at the joint: "a:" with ":b", "a:" with "b", and "a" with "b" all give
  // "a:b". An empty side still gets its separator, so "" with "b" gives ":b". The number only
  // tells in an allocation report which of the three cases was taken.
  if (endColon && startColon) {
    joined = first + second.substr(1);
    number = 1;
  } else if (endColon || startColon) {
    joined = first + second;
    number = 2;
  } else {
    joined = first + KTXT_T(":") + second;
    number = 3;
  }
  T *out = basalt_impl::HeapDup(joined);
  if (!out)
    Give(err,
         kerr_CreateErrorReport(KTXT_T("kfnp_PathJoin"), number, 1, nullptr, KTXT_T("Error allocating combined path")));
  return out;
}

_kstr_StringList *kfnp_FileNameListCreate(int32_t count, Kerr_ErrorReport **err) {
  return kstr_StringListCreate(count, err);
}

_kstr_StringList *kfnp_FileNameListAppend(_kstr_StringList *list, const T *name, Kerr_ErrorReport **err) {
  return kstr_StringListAppend(list, name, err);
}

// Duplicates are judged by kfnp_FileNameEquals, so "A/b" is not added to a list holding "a//B";
// the spelling already in the list stays. A null list skips the search and goes straight to the
// append.
_kstr_StringList *kfnp_FileNameListAppendUniq(_kstr_StringList *list, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  for (int32_t i = 0; list && i < list->count; ++i)
    if (kfnp_FileNameEquals(list->strings[i], name)) return list;
  return kstr_StringListAppend(list, name, err);
}

Kmsc_Boolean kfnp_FileNameListRemoveItem(_kstr_StringList *list, const T *name) {
  return kstr_StringListRemoveItem(list, name);
}

void kfnp_FileNameListTruncate(_kstr_StringList *list, int32_t count) { kstr_StringListTruncate(list, count); }

_kstr_StringList *kfnp_FileNameListCopy(_kstr_StringList *destination, const _kstr_StringList *source,
                                        Kerr_ErrorReport **err) {
  // The argument order turns round here: this function takes the destination first,
  // kstr_StringListCopy the source.
  return kstr_StringListCopy(source, destination, err);
}

void kfnp_FileNameListDelete(_kstr_StringList *list, Kerr_ErrorReport **err) { kstr_StringListDelete(list, err); }

int32_t kfnp_FileNameListCount(const _kstr_StringList *list, Kerr_ErrorReport **err) {
  Clear(err);
  return kstr_StringListCount(list);
}

int kfnp_FindOnFileNameList(const T *name, const _kstr_StringList *list, Kerr_ErrorReport **err) {
  return kstr_FindOnStringList(name, list, err);
}

}  // extern "C"

namespace kfnp {
BASALT_NS_BEGIN

namespace {
// Both converters return null whenever they report an error, so no buffer is held at the moment
// the frame is checked. The check must come before the copy, since a null would otherwise pass as
// an empty name.
std::basic_string<T> Checked(const std::basic_string<T> &name, T *(*fn)(const T *, Kerr_ErrorReport **),
                             const char *function) {
  KerrException frame("kfnp_convert.cpp", function);
  T *out = fn(name.c_str(), frame);
  frame.Check(__LINE__);
  std::basic_string<T> s = out ? std::basic_string<T>(out) : std::basic_string<T>();
  kmsc_HeapFree(out);
  return s;
}
}  // namespace

std::basic_string<T> FileNameInternalToExternal(const std::basic_string<T> &name) {
  return Checked(name, &kfnp_FileNameInternalToExternal, "kfnp::FileNameInternalToExternal");
}

std::basic_string<T> FileNameExternalToInternal(const std::basic_string<T> &name) {
  return Checked(name, &kfnp_FileNameExternalToInternal, "kfnp::FileNameExternalToInternal");
}

BASALT_NS_END
}  // namespace kfnp
