// Path helpers of the loader and the scanner; see kdll_paths.h.
#include "kdll_paths.h"

namespace cfg_internal {

// Filters class search lists down to absolute folders, relinking the kept nodes in their old order
// and freeing the others, and lists the files found along such a list.
_kfio_SearchList *SearchListKeepAbsolute(_kfio_SearchList *list) {
  _kfio_SearchList *head = nullptr, **link = &head;
  while (list) {
    _kfio_SearchList *next = list->next;
    list->next = nullptr;
    if (list->path && list->path[0] == '/') {
      *link = list;
      link = &list->next;
    } else {
      kfio_FreeSL(list);
    }
    list = next;
  }
  return head;
}

// Copies the names into a vector and frees the toolkit's list, so the caller has nothing to
// release.
std::vector<TString> SearchListFiles(const _kfio_SearchList *list, const Ktxt_TChar *pattern) {
  std::vector<TString> out;
  _kstr_StringList *found = kfio_SearchListIdentifyFiles(list, pattern);
  for (int32_t i = 0; found && i < found->count; ++i)
    if (found->strings[i]) out.push_back(found->strings[i]);
  kstr_StringListDelete(found, nullptr);
  return out;
}

}  // namespace cfg_internal
