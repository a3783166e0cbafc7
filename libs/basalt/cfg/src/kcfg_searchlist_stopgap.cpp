// Internal search-list helpers; see kcfg_searchlist_stopgap.h.
#include "kcfg_searchlist_stopgap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace cfg_internal {

std::string ToOs(const Ktxt_TChar *s) {
  if (!s) return {};
#if BASALT_TEXT_WIDE
  return ktxt::narrow(std::u16string(s));
#else
  return s;
#endif
}

TString FromOs(const std::string &s) {
#if BASALT_TEXT_WIDE
  return ktxt::widen(s);
#else
  return s;
#endif
}

// Adds a node with its own copy of path and returns the head, which changes only for the first
// node. If either allocation fails, the entry is dropped and the list stays as it was.
static _kfio_SearchList *Append(_kfio_SearchList *head, _kfio_SearchList **tail, const TString &path) {
  auto *node = static_cast<_kfio_SearchList *>(kmsc_HeapMalloc(sizeof(_kfio_SearchList)));
  if (!node) return head;
  node->path = kstr_Duplicate(path.c_str());
  if (!node->path) {
    kmsc_HeapFree(node);
    return head;
  }
  if (*tail)
    (*tail)->next = node;
  else
    head = node;
  *tail = node;
  return head;
}

_kfio_SearchList *SearchListFromString(const Ktxt_TChar *text) {
  if (!text) return nullptr;
  _kfio_SearchList *head = nullptr, *tail = nullptr;
  TString all(text);
  size_t start = 0;
  // start can equal the size once, after a trailing ';', and then yields an empty part. For "a;;b"
  // the parts start at 0, 2 and 3; the one at 2 is empty and dropped, and start becomes 5, past
  // the size of 4.
  while (start <= all.size()) {
    size_t end = all.find(Ktxt_TChar(';'), start);
    if (end == TString::npos) end = all.size();
    TString part = all.substr(start, end - start);
    if (!part.empty()) {
      Ktxt_TChar *expanded = kstr_PathExpand(part.c_str(), nullptr, 0);
      if (expanded && expanded[0]) head = Append(head, &tail, expanded);
      kmsc_HeapFree(expanded);
    }
    start = end + 1;
  }
  return head;
}

_kfio_SearchList *SearchListFromEnv(const Ktxt_TChar *variable) {
  Ktxt_TChar *value = kstr_GetEnv(variable);
  _kfio_SearchList *list = SearchListFromString(value);
  // The nodes hold their own copies, so the variable's text can go.
  kmsc_HeapFree(value);
  return list;
}

void SearchListFree(_kfio_SearchList *list) {
  while (list) {
    _kfio_SearchList *next = list->next;
    kmsc_HeapFree(list->path);
    kmsc_HeapFree(list);
    list = next;
  }
}

_kfio_SearchList *SearchListKeepAbsolute(_kfio_SearchList *list) {
  // link is the place where the next kept node is hooked in: first head, then the next field of
  // the last kept node. Nodes are reused, so the caller must go on with the returned head and not
  // the old one.
  _kfio_SearchList *head = nullptr, **link = &head;
  while (list) {
    _kfio_SearchList *next = list->next;
    list->next = nullptr;
    if (list->path && list->path[0] == '/') {
      *link = list;
      link = &list->next;
    } else {
      kmsc_HeapFree(list->path);
      kmsc_HeapFree(list);
    }
    list = next;
  }
  return head;
}

static int Kind(const std::string &path) {  // 0 none, 1 folder, 2 file
  struct stat st;
  // stat follows symbolic links, so a link counts as what it points to and a dangling one as none.
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return 1;
  return S_ISREG(st.st_mode) ? 2 : 0;
}

Ktxt_TChar *SearchListWhich(const _kfio_SearchList *list, const Ktxt_TChar *name) {
  if (!name) return nullptr;
  Ktxt_TChar *expanded = kstr_PathExpand(name, nullptr, 0);
  if (!expanded) return nullptr;
  if (expanded[0] == '/') {
    if (Kind(ToOs(expanded)) == 2) return expanded;
    kmsc_HeapFree(expanded);
    return nullptr;
  }
  kmsc_HeapFree(expanded);
  for (; list; list = list->next) {
    // The name is joined as given and the whole path is expanded afterwards; the expanded form
    // above only decides whether the name is rooted.
    TString candidate = TString(list->path) + Ktxt_TChar('/') + name;
    Ktxt_TChar *full = kstr_PathExpand(candidate.c_str(), nullptr, 0);
    if (full && Kind(ToOs(full)) != 0) return full;
    kmsc_HeapFree(full);
  }
  return nullptr;
}

_kfio_FdRec *SearchListOpen(const _kfio_SearchList *list, const Ktxt_TChar *name, const Ktxt_TChar *mode,
                            Ktxt_TChar **found, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Ktxt_TChar *full = SearchListWhich(list, name);
  if (!full) return nullptr;
  _kfio_FdRec *fd = kfio_Open(full, mode, err);
  // The full name passes to the caller only when the open worked and found was given; otherwise it
  // is freed here.
  if (fd && found)
    *found = full;
  else
    kmsc_HeapFree(full);
  return fd;
}

std::vector<TString> SearchListFiles(const _kfio_SearchList *list, const std::string &suffix) {
  std::vector<TString> result;
  std::set<std::string> seen;
  for (; list; list = list->next) {
    std::string folder = ToOs(list->path);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir)) {
      std::string n = entry->d_name;
      // A name equal to the suffix is refused too: with ".cfg", "a.cfg" passes but a file called
      // just ".cfg" does not.
      if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      if (Kind(folder + "/" + n) != 2) continue;
      names.push_back(n);
    }
    ::closedir(dir);
    // readdir gives no fixed order, so sorting keeps the result repeatable.
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
      // seen holds bare names across all folders, which is how a file in an earlier folder hides
      // its namesake in a later one.
      if (!seen.insert(n).second) continue;
      std::string full = folder;
      if (full.empty() || full.back() != '/') full += '/';
      result.push_back(FromOs(full + n));
    }
  }
  return result;
}

}  // namespace cfg_internal
