// Search lists: ordered directories along which a file is looked for, the
// first directory holding it winning; lookups of one file, a program, an
// open handle, and of every file matching a wildcard; localised lists that
// put a folder named after the locale in front of each directory.
#include "kfio_fs_internal.h"

#include "KerrException.h"
#include "LegacyHelperTemplate.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <vector>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace {

// Copies path into a new node, or returns null with nothing left allocated. Only path is filled
// in, so list walks count on kmsc_HeapMalloc handing out memory in which next is already null.
_kfio_SearchList *NewNode(const TString &path) {
  auto *node = static_cast<_kfio_SearchList *>(kmsc_HeapMalloc(sizeof(_kfio_SearchList)));
  if (!node) return nullptr;
  node->path = Dup(path);
  if (!node->path) {
    kmsc_HeapFree(node);
    return nullptr;
  }
  return node;
}

// Returns the address of the null link that ends the list. For an empty list that is head itself,
// so callers append the first node and later ones in the same way.
_kfio_SearchList **Tail(_kfio_SearchList **head) {
  while (*head) head = &(*head)->next;
  return head;
}

// True for a leading slash of either kind or a colon in second place, so "c:x" counts as rooted
// while "x/c" and the empty string do not.
bool Rooted(const TString &s) { return !s.empty() && (s[0] == '/' || s[0] == '\\' || (s.size() > 1 && s[1] == ':')); }

// Lists the matching entries of one directory, in enumeration order.
_kstr_StringList *ListDirectory(const T *directory, const T *pattern) {
  if (!directory || !pattern) return nullptr;
  TString lowered(pattern);
  kstr_LowerCase(lowered.data());
  const TString wild = Expand((TString(directory) + KTXT_T("/*")).c_str());
  Kfio_FindData data;
  Kfio_FindState *find = kfio_LongPathFindFirstFile(wild.c_str(), &data);
  if (!find) return nullptr;
  _kstr_StringList *out = nullptr;
  do {
    TString name(data.name);
    TString lower = name;
    kstr_LowerCase(lower.data());
    // In a do-while loop, continue goes to the condition, so a name that does not match still
    // moves on to the next entry.
    if (!kstr_WildCompare(lowered.c_str(), lower.c_str())) continue;
    const TString full = TString(directory) + KTXT_T("/") + name;
    Kerr_ErrorReport *r = nullptr;
    out = kstr_StringListAppend(out, full.c_str(), &r);
    // The function has no error parameter, so a failed append is printed here and the enumeration
    // goes on.
    PrintAndFree(r);
  } while (kfio_FindNextFile(find, &data));
  kfio_FindClose(find);
  return out;
}

}  // namespace

extern "C" {

// Appends one node per element of a semicolon-separated text and returns the head, which is a new
// one if list was null. With list holding x and the text "a;b" the order becomes x, a, b. A null
// text or a failed expansion returns list as it came.
_kfio_SearchList *kfio_CreateSLFromString(_kfio_SearchList *list, const T *text, Kerr_ErrorReport **err) {
  Clear(err);
  if (!text) return list;
  Kerr_ErrorReport *r = nullptr;
  KtxtTextT<T> expanded(kstr_StringExpand(text, &r));
  if (r || !expanded.GetData()) {
    Give(err, r);
    return list;
  }
  _kfio_SearchList *head = list;
  _kfio_SearchList **tail = Tail(&head);
  T *context = nullptr;
  // The tokenizer writes into the text it splits, so it works on the expanded copy and not on the
  // caller's string. Each element is then expanded as a path of its own.
  for (T *element = ktxt_Text_strtok_r(expanded.GetData(), KTXT_T(";"), &context); element;
       element = ktxt_Text_strtok_r(nullptr, KTXT_T(";"), &context)) {
    _kfio_SearchList *node = NewNode(Expand(element));
    // Running out of memory ends the loop without a report; the caller gets the nodes made so far.
    if (!node) break;
    *tail = node;
    tail = &node->next;
  }
  return head;
}

_kfio_SearchList *kfio_CreateSLFromEnv(_kfio_SearchList *list, const T *variable, const T *defaultText,
                                       Kerr_ErrorReport **err) {
  Clear(err);
  KtxtTextT<T> value(variable ? kstr_GetEnv(variable) : nullptr);
  // A variable that is set but empty is treated like one that is not set: both fall back to
  // defaultText.
  if (!value.GetData() || !*value.GetData()) value = kstr_Duplicate(defaultText);
  return kfio_CreateSLFromString(list, value.GetData(), err);
}

// Appends a deep copy of source to list. NewNode duplicates every path, so the two lists share no
// memory and are freed separately.
_kfio_SearchList *kfio_CreateSLFromSL(_kfio_SearchList *list, const _kfio_SearchList *source, Kerr_ErrorReport **err) {
  Clear(err);
  _kfio_SearchList *head = list;
  _kfio_SearchList **tail = Tail(&head);
  for (const _kfio_SearchList *s = source; s; s = s->next) {
    _kfio_SearchList *node = NewNode(s->path ? s->path : KTXT_T(""));
    if (!node) break;
    *tail = node;
    tail = &node->next;
  }
  return head;
}

void kfio_FreeSL(_kfio_SearchList *list) {
  while (list) {
    // The link must be read before the node is freed.
    _kfio_SearchList *next = list->next;
    kmsc_HeapFree(list->path);
    kmsc_HeapFree(list);
    list = next;
  }
}

int kfio_SLGetCount(const _kfio_SearchList *list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

// Rewrites each path in place as path, backslash, sub: "a" with "b" becomes "a\b". Null strings
// count as empty. If a join fails, the nodes before it keep their new paths and the rest their old
// ones.
void kfio_AppendDirectoryToSL(_kfio_SearchList *list, const T *sub, Kerr_ErrorReport **err) {
  Clear(err);
  for (_kfio_SearchList *node = list; node; node = node->next) {
    T *joined =
        kstr_Sprintf(nullptr, KTXT_T("%s\\%s"), nullptr, node->path ? node->path : KTXT_T(""), sub ? sub : KTXT_T(""));
    if (!joined) {
      Give(err, Report(KTXT_T("kfio_AppendDirectoryToSL"), 1, nullptr, KTXT_T("Error creating string")));
      return;
    }
    // The old path is an input of the join, so it can be freed only after the new string exists.
    kmsc_HeapFree(node->path);
    node->path = joined;
  }
}

// Unlinks and frees every node whose path matches. The first node may be among them, so callers
// must go on with the returned head and drop the pointer they passed in.
_kfio_SearchList *kfio_SLRemovePath(_kfio_SearchList *list, const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path || !*path) return list;
  // link addresses the pointer that leads to the current node, be it list itself or some next
  // field, so removing the head needs no case of its own.
  _kfio_SearchList **link = &list;
  while (*link) {
    _kfio_SearchList *node = *link;
    if (kstr_Eqic(node->path, path)) {
      *link = node->next;
      kmsc_HeapFree(node->path);
      kmsc_HeapFree(node);
    } else {
      // The link advances only past a node that stays. After a removal it already leads to the
      // successor, which still has to be tested.
      link = &node->next;
    }
  }
  return list;
}

// Works on a private copy, so the caller's list is never changed. The result is either a complete
// new list, owned by the caller, or null with the report in err.
_kfio_SearchList *kfio_SearchListReplaceString(const _kfio_SearchList *list, const T *find, const T *replacement,
                                               Kerr_ErrorReport **err) {
  Clear(err);
  KerrException frame("kfio_searchlist.cpp", "kfio_SearchListReplaceString");
  _kfio_SearchList *copy = kfio_CreateSLFromSL(nullptr, list, frame);
  try {
    frame.Check(__LINE__);
    for (_kfio_SearchList *node = copy; node; node = node->next) {
      T *replaced = kstr_ReplaceInString(node->path, find, replacement, frame);
      // The check comes before the old path is freed: if the replacement failed, the node still
      // owns its old path and kfio_FreeSL can release the whole copy.
      frame.Check(__LINE__);
      kmsc_HeapFree(node->path);
      node->path = replaced;
    }
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!!frame) {
    kfio_FreeSL(copy);
    Give(err, frame.Release());
    return nullptr;
  }
  return copy;
}

// Returns a heap copy of the first hit, to be released with kmsc_HeapFree, or null. Null without a
// report means not found; a failing existence test ends the search at once with a report.
T *kfio_Which(const _kfio_SearchList *list, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) return nullptr;
  const TString expanded = Expand(name);
  Kerr_ErrorReport *r = nullptr;
  // A rooted name is tested as it is and the list is ignored. Here only a file counts, so a
  // directory gives null.
  if (Rooted(expanded)) {
    const int kind = kfio_FileNameExistAsFileOrDir(expanded.c_str(), &r);
    if (r) {
      Give(err, Report(KTXT_T("kfio_Which"), 1, r, KTXT_T("kfio_FileNameExistAsFileOrDir failed!")));
      return nullptr;
    }
    return kind == KFIO_PATH_FILE ? Dup(expanded) : nullptr;
  }
  for (const _kfio_SearchList *node = list; node; node = node->next) {
    const TString candidate = TString(node->path ? node->path : KTXT_T("")) + KTXT_T("/") + name;
    const int kind = kfio_FileNameExistAsFileOrDir(candidate.c_str(), &r);
    if (r) {
      Give(err, Report(KTXT_T("kfio_Which"), 1, r, KTXT_T("kfio_FileNameExistAsFileOrDir failed!")));
      return nullptr;
    }
    // Along the list anything that exists is accepted, so a directory with this name also ends the
    // search.
    if (kind != KFIO_PATH_MISSING) return Dup(Expand(candidate.c_str()));
  }
  return nullptr;
}

T *kfio_WhichRelative(const _kfio_SearchList *list, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  const TString expanded = Expand(name);
  if (expanded.empty()) return nullptr;
  Kerr_ErrorReport *r = nullptr;
  // Without a list, a relative name is tested just as it stands, like a rooted one.
  if (Rooted(expanded) || !list) {
    const int exists = kfio_FileExists(expanded.c_str(), &r);
    if (r)
      Give(err, Report(KTXT_T("kfio_WhichRelative"), 1, r, KTXT_T("kfio_FileExists failed for %s"), expanded.c_str()));
    return exists ? Dup(expanded) : nullptr;
  }
  // The join is built at full length; a name that does not fit the buffer
  // is skipped, never cut into another name.
  std::vector<T> buffer(4096);
  for (const _kfio_SearchList *node = list; node; node = node->next) {
    // Clearing the buffer keeps the previous directory's join from being taken for this one if the
    // next join writes nothing.
    buffer[0] = 0;
    TString base = node->path ? node->path : KTXT_T("");
    if (!base.empty() && base.back() != '/') base += '/';
    kstr_AddRelativeSubPath(base.c_str(), expanded.c_str(), buffer.data(), buffer.size(), nullptr);
    const TString joined(buffer.data());
    // The join gives up on names it cannot hold and hands back less than
    // asked for: such a result must not stand for the name.
    const size_t slash = expanded.find_last_of(KTXT_T("/\\"));
    // The join must end in the last component of the name. For "sub/a.txt" that is "a.txt", so a
    // result such as "dir/sub/a.t" is skipped.
    const TString last = slash == TString::npos ? expanded : expanded.substr(slash + 1);
    if (joined.empty() || joined.size() < last.size() ||
        joined.compare(joined.size() - last.size(), last.size(), last) != 0)
      continue;
    const int exists = kfio_FileExists(joined.c_str(), &r);
    if (r) {
      Give(err, Report(KTXT_T("kfio_WhichRelative"), 2, r, KTXT_T("kfio_FileExists failed for %s"), joined.c_str()));
      // The report has been handed on as the cause of the new one, so r starts empty for the next
      // directory. A failure here does not stop the search, and a later hit can be returned with
      // err set.
      r = nullptr;
      continue;
    }
    if (exists) return Dup(Expand(joined.c_str()));
  }
  return nullptr;
}

T *kfio_WhichExecutable(const _kfio_SearchList *list, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!list || !name) {
    Give(err, Report(KTXT_T("kfio_WhichExecutable"), 1, nullptr, KTXT_T("Invalid input parameters.")));
    return nullptr;
  }
  KerrException frame("kfio_searchlist.cpp", "kfio_WhichExecutable");
  T *found = nullptr;
  try {
    // The whole list is searched for one suffix before the next is tried. For "run", a "run.exe"
    // in the last directory therefore wins over a plain "run" in the first.
    for (const T *suffix : {KTXT_T(".exe"), KTXT_T(""), KTXT_T(".com"), KTXT_T(".bat"), KTXT_T(".sh")}) {
      const TString candidate = TString(name) + suffix;
      found = kfio_Which(list, candidate.c_str(), frame);
      frame.Check(__LINE__);
      if (found) break;
    }
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!!frame) {
    kmsc_HeapFree(found);
    Give(err, frame.Release());
    return nullptr;
  }
  return found;
}

// Opens the first hit of kfio_Which. A name that is not found gives null, with a report only if
// the lookup itself failed.
_kfio_FdRec *kfio_SearchListOpen(const _kfio_SearchList *list, const T *name, const T *mode, T **found,
                                 Kerr_ErrorReport **err) {
  Clear(err);
  T *path = kfio_Which(list, name, err);
  if (!path) return nullptr;
  _kfio_FdRec *fd = kfio_Open(path, mode, err);
  // The path goes to the caller only if the open succeeded and found was given; otherwise it is
  // freed here and *found stays untouched.
  if (fd && found) *found = path;
  else kmsc_HeapFree(path);
  return fd;
}

_kstr_StringList *kfio_FindFilesInPath(const T *directory, const T *pattern) {
  return ListDirectory(directory, pattern);
}

// Merges the matches of all directories in list order. The bare file name decides what is a
// duplicate, so with "a/x.txt" and "b/x.txt" only the one from the earlier directory is returned.
_kstr_StringList *kfio_SearchListIdentifyFiles(const _kfio_SearchList *list, const T *pattern) {
  KerrException frame("kfio_searchlist.cpp", "kfio_SearchListIdentifyFiles");
  _kstr_StringList *result = nullptr;
  _kstr_StringList *seen = nullptr;
  try {
    for (const _kfio_SearchList *node = list; node; node = node->next) {
      _kstr_StringList *matches = kfio_FindFilesInPath(node->path, pattern);
      for (int32_t i = 0; matches && i < matches->count; ++i) {
        const T *full = matches->strings[i];
        const size_t n = ktxt_Text_strlen(full);
        // Base name and extension are a part of the full path, so a buffer of the path's own
        // length plus the terminator holds them.
        std::vector<T> fileName(n + 1);
        kfio_FileNameParse(full, nullptr, KFIO_NAME_BASE | KFIO_NAME_EXTENSION, fileName.data(), 0);
        if (!fileName[0]) continue;
        if (kstr_FindOnStringList(fileName.data(), seen, nullptr) >= 0) continue;  // shadowed
        seen = kstr_StringListAppend(seen, fileName.data(), frame);
        result = kstr_StringListAppend(result, full, frame);
        frame.Check(__LINE__);
      }
      kstr_StringListDelete(matches, nullptr);
    }
  }
  // No error is passed on: the caller gets whatever was collected before the failure, possibly
  // null.
  KERR_BOUNDARY_CATCH(frame)
  kstr_StringListDelete(seen, nullptr);
  return result;
}

_kstr_StringList *kfio_SearchListGenerateAndIdentifyFiles(const T *text, const T *pattern) {
  KerrException frame("kfio_searchlist.cpp", "kfio_SearchListGenerateAndIdentifyFiles");
  _kfio_SearchList *list = kfio_CreateSLFromString(nullptr, text, frame);
  _kstr_StringList *result = nullptr;
  if (!frame) result = kfio_SearchListIdentifyFiles(list, pattern);
  // The list is temporary and is freed whether or not the search ran.
  kfio_FreeSL(list);
  return result;
}

}  // extern "C"

// Errors leave this function as exceptions. holder is assigned in the last step, so it keeps its
// former list if anything fails before that.
void kfio_CreateLocalizedSLFromString(_kfio_SearchList *list, const T *text,
                                      LegacyHelperTemplate<_kfio_SearchList> &holder) {
  KerrException frame("kfio_searchlist.cpp", "kfio_CreateLocalizedSLFromString");
  // The chain held by plain begins with the nodes of list, so the caller hands list over. The
  // result is made of new nodes only.
  LegacyHelperTemplate<_kfio_SearchList> plain = kfio_CreateSLFromString(list, text, frame);
  frame.Check(__LINE__);
  const TString locale = LocaleName();
  _kfio_SearchList *localized = nullptr;
  _kfio_SearchList **tail = &localized;
  // The first pass adds every directory with the locale folder, the second every plain one.
  // Directories a and b with locale "de" give a/de, b/de, a, b, so a localised file in b wins over
  // a plain one in a.
  for (int pass = 0; pass < 2; ++pass) {
    for (const _kfio_SearchList *node = plain.GetData(); node; node = node->next) {
      TString path = node->path ? node->path : KTXT_T("");
      if (pass == 0) path += KTXT_T("/") + locale;
      _kfio_SearchList *n = NewNode(path);
      if (!n) {
        // The nodes linked so far have no other owner yet, so they must be freed before the throw.
        kfio_FreeSL(localized);
        frame.Throw(__LINE__, "Out of memory");
      }
      *tail = n;
      tail = &n->next;
    }
  }
  holder = localized;
}

void kfio_CreateLocalizedSLFromEnv(_kfio_SearchList *list, const T *variable, const T *defaultText,
                                   LegacyHelperTemplate<_kfio_SearchList> &holder) {
  T *value = variable ? kstr_GetEnv(variable) : nullptr;
  if (!value || !*value) {
    kmsc_HeapFree(value);
    value = kstr_Duplicate(defaultText);
  }
  // keep owns the text until the list is built, also when the call below throws.
  LegacyHelperTemplate<T> keep = value;
  kfio_CreateLocalizedSLFromString(list, value, holder);
}

void kfio_SearchListLocalizedGenerateAndIdentifyFiles(const T *text, const T *pattern, KstrStringList &names) {
  LegacyHelperTemplate<_kfio_SearchList> list;
  kfio_CreateLocalizedSLFromString(nullptr, text, list);
  _kstr_StringList *found = kfio_SearchListIdentifyFiles(list, pattern);
  // The old names are dropped only after the new search, so an exception while the list is being
  // built leaves them as they were.
  kstr_StringListDelete(names.get(), nullptr);
  *&names = found;
}
