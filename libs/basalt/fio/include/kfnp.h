/* The grammar of file names, node paths and file-node lists, and the
 * conversion, checking and comparison of file names.
 *
 * Internal form. Inside the toolkit a file name uses '/' between elements:
 *   <FileName>  = [drive "X:"] [root: a run of '/'] element {'/'+ element}
 * The last element splits into a base and an extension at its last '.'
 * ("." and ".." are all base; ".profile" is all extension). Part masks:
 * drive 1, root 2, directories 4, base 8, extension 16; a mask selects one
 * unbroken run of parts. A node path addresses an object inside a container
 * file: node names separated by ':' (a leading run of ':' is the root; masks
 * root 0x40, nodes 0x80, last node 0x100). A file-node list is
 *   item {"," item};  item = <FileName> ["(" [title] {<FullNodePath>} ")"]
 * where a full node path begins with ':' and node paths are separated by
 * ','; item masks are 31 (name), 32 (title), 63 (name with title), 448 (one
 * node path) and 511 (item with one node path). A backslash protects the
 * character after it inside node paths and file-node lists.
 *
 * Counts and indexes: a negative count counts from the end; get operations
 * clamp it to the last position, set operations to one past the last (where
 * they append).
 *
 * External form. Towards the user a name uses '\' (Windows form); data files
 * carry such names, so the Windows forms (drive letters, "\\server\share")
 * are parsed as they are. The operating system itself sees '/' paths.
 *
 * Every function with a report slot clears it on entry (NULL allowed);
 * strings returned are new heap strings the caller frees with
 * kmsc_HeapFree. Names compared by kfnp_FileNameCompare ignore case, as the
 * names stored in data files are compared; names handed back keep their
 * case. */
#ifndef BASALT_KFNP_H
#define BASALT_KFNP_H

#include "kerr.h"
#include "kstr.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KFNP_DRIVE 0x1
#define KFNP_ROOT 0x2
#define KFNP_DIRECTORIES 0x4
#define KFNP_BASE 0x8
#define KFNP_EXTENSION 0x10
#define KFNP_NODE_ROOT 0x40
#define KFNP_NODES 0x80
#define KFNP_LAST_NODE 0x100
#define KFNP_LIST_NAME 31
#define KFNP_LIST_TITLE 32
#define KFNP_LIST_NAME_TITLE 63
#define KFNP_LIST_NODE_PATH 448
#define KFNP_LIST_ITEM 511

/* The marker a locate function returns when the user skipped a file. */
#define KFNP_FILE_SKIPPED KTXT_T("FILE_SKIPPED_AT_USER_REQUEST")

/* One node of a parsed file-node list item: {node path, value after "..."
 * or NULL}; an array ends with a NULL name. */
typedef struct Kfnp_Node {
  Ktxt_TChar *name;
  Ktxt_TChar *value;
} Kfnp_Node;
/* One item: {stripped file name, node array or NULL}; a list ends with a
 * NULL file name. */
typedef struct Kfnp_FileNode {
  Ktxt_TChar *fileName;
  Kfnp_Node *nodes;
} Kfnp_FileNode;
typedef Kfnp_FileNode Kfnp_FileNodeList;
/* A node name split at its last ':'. */
typedef struct Kfnp_NodeName {
  Ktxt_TChar *path;
  Ktxt_TChar *name;
} Kfnp_NodeName;

/* ---- File names ---- */

/* The selected parts; NULL with a report ("Args", a bad mask, "FileNameParse
 * failed", "No memory"). */
BASALT_API Ktxt_TChar *kfnp_FileNameGet(const Ktxt_TChar *name, int mask, int count, Kerr_ErrorReport **err);
/* A new name with the selected parts taken from data. */
BASALT_API Ktxt_TChar *kfnp_FileNameSet(const Ktxt_TChar *name, const Ktxt_TChar *data, int mask, int count,
                                        Kerr_ErrorReport **err);
/* The element count ("" fails: "Parse error; <FileName> is NULL"; NULL is 0). */
BASALT_API int kfnp_FileNameLength(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* The name with a new last element appended. */
BASALT_API Ktxt_TChar *kfnp_FileNameAddName(const Ktxt_TChar *name, const Ktxt_TChar *element, Kerr_ErrorReport **err);
/* Part getters without a report slot: a failure is printed and freed. */
BASALT_API Ktxt_TChar *kfnp_FileNameGetDrivePart(const Ktxt_TChar *name);
BASALT_API Ktxt_TChar *kfnp_FileNameGetPathPart(const Ktxt_TChar *name);
BASALT_API Ktxt_TChar *kfnp_FileNameGetNamePart(const Ktxt_TChar *name);
BASALT_API Ktxt_TChar *kfnp_FileNameGetBasePart(const Ktxt_TChar *name);
BASALT_API Ktxt_TChar *kfnp_FileNameGetExtPart(const Ktxt_TChar *name);

/* ---- Node paths ---- */

/* The selected node parts (KFNP_NODE_ROOT, KFNP_NODES, KFNP_LAST_NODE) as
 * a new heap string, the caller's; NULL with a report for NULL arguments or
 * a bad mask. kfnp_NodePathSet returns a new path with those parts taken
 * from data. */
BASALT_API Ktxt_TChar *kfnp_NodePathGet(const Ktxt_TChar *path, int mask, int count, Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kfnp_NodePathSet(const Ktxt_TChar *path, const Ktxt_TChar *data, int mask, int count,
                                        Kerr_ErrorReport **err);
/* Node count: the first character starts a node, every further unprotected
 * ':' another. */
BASALT_API int kfnp_NodePathLength(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* The path of the node's parent (":a:b:c" gives ":a:b"). */
BASALT_API Ktxt_TChar *kfnp_NodePathPath(const Ktxt_TChar *path, Kerr_ErrorReport **err);
/* ":" (static). */
BASALT_API const Ktxt_TChar *kfnp_NodePathRoot(void);

/* ---- File-node lists ---- */

/* The selected part (a KFNP_LIST_ mask) of item and node path of a
 * file-node list, as a new heap string; kfnp_FileNodeListSet returns a new
 * list with that part replaced by data. NULL with a report for NULL
 * arguments, a bad mask or a list that does not parse. */
BASALT_API Ktxt_TChar *kfnp_FileNodeListGet(const Ktxt_TChar *list, int mask, int item, int nodePath,
                                            Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kfnp_FileNodeListSet(const Ktxt_TChar *list, const Ktxt_TChar *data, int mask, int item,
                                            int nodePath, Kerr_ErrorReport **err);
/* With a negative item the number of items, else that item's number of
 * full node paths; on a parse failure the parser's count with a report. */
BASALT_API int kfnp_FileNodeListLength(const Ktxt_TChar *list, int item, Kerr_ErrorReport **err);
/* The item's file name without its node part, as a new heap string. */
BASALT_API Ktxt_TChar *kfnp_FileNodeListGetNonNodePart(const Ktxt_TChar *list, int item, Kerr_ErrorReport **err);
/* A one-item list "dir/file(title:node)"; directory, title and node path
 * may be NULL. */
BASALT_API Ktxt_TChar *kfnp_FileNodeCreate(const Ktxt_TChar *directory, const Ktxt_TChar *file, const Ktxt_TChar *title,
                                           const Ktxt_TChar *nodePath, Kerr_ErrorReport **err);
/* The parsed records, freed with kfnp_FreeNodeList; NULL on failure. */
BASALT_API Kfnp_FileNodeList *kfnp_FileNodeParseEx(const Ktxt_TChar *list, Kerr_ErrorReport **err);
/* See kfnp_FileNodeParseEx. */
BASALT_API Kfnp_FileNodeList *kfnp_FileNodeListParse(const Ktxt_TChar *list, Kerr_ErrorReport **err);
/* Frees a parsed list and its strings (NULL is allowed). */
BASALT_API void kfnp_FreeNodeList(Kfnp_FileNodeList *list, Kerr_ErrorReport **err);
/* The name split at its last ':' as a new record (path ":" for a leading
 * colon), freed with kfnp_FreeNodeName; NULL with a report on no memory. */
BASALT_API Kfnp_NodeName *kfnp_NodeNameParse(const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API void kfnp_FreeNodeName(Kfnp_NodeName *name, Kerr_ErrorReport **err);

/* ---- Conversion, checking, comparison ---- */

/* Copies with '\' turned into '/' (or back); the first illegal (control)
 * character fails with "Character %ld is not legal". NULL gives NULL. */
BASALT_API Ktxt_TChar *kfnp_FileNameExternalToInternal(const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kfnp_FileNameInternalToExternal(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* 1 when no character is a control character or one of \ : ? * < > | "
 * ('/' and a leading drive colon are structure); else 0, after printing
 * the report. */
BASALT_API int kfnp_FileNameHasValidCharacters(const Ktxt_TChar *name);
/* The same test without a report. */
BASALT_API int kfnp_FileNameContainsValidCharacters(const Ktxt_TChar *name);
/* A copy with control characters and ? * < > | " turned into '_'. */
BASALT_API Ktxt_TChar *kfnp_MakeValidFileName(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* The element count, or ~position of the first control character. */
BASALT_API int kfnp_FileNameLengthX(const Ktxt_TChar *name);
/* "/" and "//" (static texts). */
BASALT_API const Ktxt_TChar *kfnp_FileNameRoot(void);
BASALT_API const Ktxt_TChar *kfnp_FileNameUNCRoot(void);
/* -1, 0 or 1 ignoring case; "/." steps and runs of '/' do not count. */
BASALT_API int kfnp_FileNameCompare(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* 1 when kfnp_FileNameCompare gives 0, else 0. */
BASALT_API int kfnp_FileNameEquals(const Ktxt_TChar *a, const Ktxt_TChar *b);
/* A new heap name with environment references expanded (converted to the
 * external form and back); NULL for NULL, or with a report on failure. */
BASALT_API Ktxt_TChar *kfnp_FileNameEvaluateEnv(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* A plain copy (no rewriting). */
BASALT_API Ktxt_TChar *kfnp_FileNameNormalize(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Joins two node paths with exactly one ':'. */
BASALT_API Ktxt_TChar *kfnp_PathJoin(const Ktxt_TChar *a, const Ktxt_TChar *b, Kerr_ErrorReport **err);

/* ---- File-name lists (string lists compared as file names) ---- */

/* The kstr string-list functions under file-name names (same ownership and
 * reports); AppendUniq compares as file names (kfnp_FileNameEquals), the
 * others as plain strings. */
BASALT_API _kstr_StringList *kfnp_FileNameListCreate(int32_t count, Kerr_ErrorReport **err);
BASALT_API _kstr_StringList *kfnp_FileNameListAppend(_kstr_StringList *list, const Ktxt_TChar *name,
                                                     Kerr_ErrorReport **err);
BASALT_API _kstr_StringList *kfnp_FileNameListAppendUniq(_kstr_StringList *list, const Ktxt_TChar *name,
                                                         Kerr_ErrorReport **err);
BASALT_API Kmsc_Boolean kfnp_FileNameListRemoveItem(_kstr_StringList *list, const Ktxt_TChar *name);
BASALT_API void kfnp_FileNameListTruncate(_kstr_StringList *list, int32_t count);
BASALT_API _kstr_StringList *kfnp_FileNameListCopy(_kstr_StringList *destination, const _kstr_StringList *source,
                                                   Kerr_ErrorReport **err);
BASALT_API void kfnp_FileNameListDelete(_kstr_StringList *list, Kerr_ErrorReport **err);
BASALT_API int32_t kfnp_FileNameListCount(const _kstr_StringList *list, Kerr_ErrorReport **err);
BASALT_API int kfnp_FindOnFileNameList(const Ktxt_TChar *name, const _kstr_StringList *list, Kerr_ErrorReport **err);

#ifdef __cplusplus
}

#include <string>

namespace kfnp {
BASALT_NS_BEGIN
/* The conversions for standard strings; a failure throws the KerrException
 * that holds the report. */
BASALT_API std::basic_string<Ktxt_TChar> FileNameInternalToExternal(const std::basic_string<Ktxt_TChar> &name);
BASALT_API std::basic_string<Ktxt_TChar> FileNameExternalToInternal(const std::basic_string<Ktxt_TChar> &name);
BASALT_NS_END
}  // namespace kfnp
#endif

#endif
