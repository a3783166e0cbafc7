// Internal search-list helpers of the configuration layer. The file layer's
// own search lists (kfio_CreateSLFromEnv, kfio_Which, kfio_SearchListOpen,
// kfio_FreeSL, kfio_SearchListGenerateAndIdentifyFiles) replace these when
// they land; the node record has the same layout {next, path}.
#ifndef BASALT_CFG_SEARCHLIST_STOPGAP_H
#define BASALT_CFG_SEARCHLIST_STOPGAP_H

#include "kfio.h"
#include "kstr.h"

#include <string>
#include <vector>

struct _kfio_SearchList {
  _kfio_SearchList *next;
  Ktxt_TChar *path;
};

namespace cfg_internal {

using TString = std::basic_string<Ktxt_TChar>;

// Build text <-> UTF-8 for the operating system.
std::string ToOs(const Ktxt_TChar *s);
TString FromOs(const std::string &s);

// A list of the ';'-separated entries of text, each path-expanded; empty
// entries are dropped. NULL for no entries.
_kfio_SearchList *SearchListFromString(const Ktxt_TChar *text);
// The same from an environment variable (kstr_GetEnv); NULL when unset.
_kfio_SearchList *SearchListFromEnv(const Ktxt_TChar *variable);
void SearchListFree(_kfio_SearchList *list);
// Drops the nodes whose folder is not absolute; returns the new head.
_kfio_SearchList *SearchListKeepAbsolute(_kfio_SearchList *list);

// A rooted name when it exists as a file; else the first "<folder>/<name>"
// that exists as a file or folder. A new heap string, or NULL.
Ktxt_TChar *SearchListWhich(const _kfio_SearchList *list, const Ktxt_TChar *name);
// kfio_Open of the name found by SearchListWhich. Not found: NULL without a
// report; a failed open: NULL with the open's report. *found (optional)
// receives the full name on success.
_kfio_FdRec *SearchListOpen(const _kfio_SearchList *list, const Ktxt_TChar *name, const Ktxt_TChar *mode,
                            Ktxt_TChar **found, Kerr_ErrorReport **err);
// Full names of the regular files whose names end in suffix, folder by
// folder (sorted within a folder); a file name already listed from an
// earlier folder is skipped.
std::vector<TString> SearchListFiles(const _kfio_SearchList *list, const std::string &suffix);

}  // namespace cfg_internal

#endif
