/* Record tables: tables of fixed-length text records kept in a container
 * file, each one a block cache (khfa_blockcache.h) in a node directly under
 * the root.
 *
 * A record is text of the build's character type (2-byte char16_t units in
 * BasaltU, 1 byte in Basalt, so the two builds' tables differ on disk):
 * fields left-aligned and blank-padded to their widths, separated by the
 * character U+0004. A field that contains "NULL" anywhere reads as empty.
 * Record k of a stream of records of L bytes begins at byte k x L; record
 * lengths given to the seek, read and write functions are byte counts.
 *
 * The table named t of file f is the cache node of the file-node text
 * "f(:t)"; a table name holding node-path syntax ('(', ')', ',', ':' or
 * '\') is refused. Every file's master table (node "master") gets one
 * 256-byte record per created table: name, type, indexed, record length
 * (in characters) and a blank format field. Field lists come from the
 * master's fixed layout, from the field-definition table (node "field",
 * 110-byte records: field 0 the table's name, 3 the field's name, 4 its
 * type, 5 its width, in decimal) or from a design text file.
 *
 * Design text files: lines of at most 79 bytes. The first line that
 * contains the design name starts the block ("<word> <field count>"); each
 * of the next lines gives "<field name> <type word> <width>". Type words,
 * in any case: "char" (the given width), "float" (16), "int" (8), "bool"
 * (2), "datetime" (15). Words are at most 63 bytes.
 *
 * Reports follow kerr.h (slot last, cleared on entry; severity 2). A table
 * is used by one thread at a time. */
#ifndef BASALT_KHFA_TABLE_H
#define BASALT_KHFA_TABLE_H

#include "kbuf.h"
#include "khfa_blockcache.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Field types. */
#define KHFA_FIELD_CHAR 0
#define KHFA_FIELD_FLOAT 1
#define KHFA_FIELD_INT 2
#define KHFA_FIELD_BOOL 3
#define KHFA_FIELD_DATETIME 4

/* One element of a record structure's field list; the name is a toolkit
 * heap string owned by the list (freed with kmsc_FreePtrFunc). */
typedef struct Khfa_TableField {
  Ktxt_TChar *name;
  int32_t type;
  int32_t width; /* characters */
} Khfa_TableField;

typedef struct Khfa_TableRecordStructure {
  int32_t count;
  int32_t length;    /* characters: the widths plus one separator between fields */
  Kdlm_List *fields; /* Khfa_TableField elements */
} Khfa_TableRecordStructure;

typedef struct Khfa_Table {
  Ktxt_TChar *name;
  Khfa_File *file;
  Khfa_Cache *secondCache; /* never set here; closed when present */
  Khfa_Cache *cache;       /* the records */
  KMIF_DESIGN *design;     /* set by khfa_TableRecordLoad */
  Ktxt_TChar *format;      /* one conversion per field, joined by U+0004 */
  Khfa_TableRecordStructure structure;
} Khfa_Table;

/* A zero-filled table record (a toolkit heap block: kmsc_HeapFree). NULL
 * when out of memory. */
BASALT_API Khfa_Table *khfa_TableNew(Kerr_ErrorReport **err);
/* Frees the table's record cache in memory (nothing is written), nothing
 * else. */
BASALT_API void khfa_TableFree(Khfa_Table *table, Kerr_ErrorReport **err);
/* Creates table tableName in the file of master and appends its master
 * record, or, with a NULL master, opens or creates fileName (starting the
 * toolkit) and creates its master table. The structure is copied; without
 * one the fields are read from designFile (block "<name>_design"). Returns
 * the table (khfa_TableClose, then kmsc_HeapFree); the file handle of a
 * master created here is the caller's to close (khfa_CacheFileClose). A
 * failure to append the master record is reported with the table still
 * returned. */
BASALT_API Khfa_Table *khfa_TableCreate(const Ktxt_TChar *fileName, Khfa_Table *master, const Ktxt_TChar *tableName,
                                        const Khfa_TableRecordStructure *structure, int32_t type, int32_t indexed,
                                        const Ktxt_TChar *designFile, Kerr_ErrorReport **err);
/* Opens the table of the file-node text: its cache, its structure (the
 * master's, or from the field-definition table) and format, positioned at
 * record 0. NULL with a report (the table record freed). */
BASALT_API Khfa_Table *khfa_TableOpen(Khfa_File *file, const Ktxt_TChar *tableText, int32_t mode,
                                      Kerr_ErrorReport **err);
/* Closes the caches (writing their control records) and frees name,
 * format, design and fields; the table record stays the caller's. */
BASALT_API void khfa_TableClose(Khfa_Table *table, Kerr_ErrorReport **err);

/* Stream position = k x length. */
BASALT_API void khfa_TableRecordSeek(Khfa_Table *table, int32_t k, int32_t length, Kerr_ErrorReport **err);
/* Reads the next count bytes; the number read. */
BASALT_API int32_t khfa_TableRecordNext(Khfa_Table *table, void *buffer, int32_t count, Kerr_ErrorReport **err);
/* Reads record k; the bytes read, 0 on failure. */
BASALT_API int32_t khfa_TableRecordRead(Khfa_Table *table, int32_t k, void *buffer, int32_t length,
                                        Kerr_ErrorReport **err);
/* Writes count bytes of text as record k, or, for k = -1, right after the
 * last byte (at 0 in an empty table). Every ',' of text becomes U+0004 (the
 * caller's text is changed). *io gives the record length for positioning
 * and receives the bytes written. */
BASALT_API void khfa_TableRecordWrite(Khfa_Table *table, int32_t k, Ktxt_TChar *text, int32_t count, int32_t *io,
                                      Kerr_ErrorReport **err);

/* Field i of a record text (NUL-terminated), trailing blanks dropped, as a
 * new heap string; NULL with a report when the text has fewer fields. */
BASALT_API Ktxt_TChar *khfa_GetRecordFieldByIndex(Khfa_Table *table, int32_t i, const Ktxt_TChar *text,
                                                  Kerr_ErrorReport **err);
/* The field of that name, NULL without a report when the table has no
 * structure or no such field. */
BASALT_API Ktxt_TChar *khfa_GetRecordFieldByName(Khfa_Table *table, const Ktxt_TChar *name, const Ktxt_TChar *text,
                                                 Kerr_ErrorReport **err);
/* Rewrites field i of the text in place with value formatted to the
 * field's width by type (char and datetime: cut to the width; float:
 * precision width - 6; int and bool: whole numbers). A number that does not
 * parse or does not fit the width is a report and leaves the text as it
 * was. */
BASALT_API void khfa_ModifyRecordFieldByIndex(Khfa_Table *table, Ktxt_TChar *text, int32_t i, int32_t type,
                                              const Ktxt_TChar *value, Kerr_ErrorReport **err);
BASALT_API void khfa_ModifyRecordFieldByName(Khfa_Table *table, Ktxt_TChar *text, const Ktxt_TChar *name,
                                             const Ktxt_TChar *value, Kerr_ErrorReport **err);

/* A zero-filled structure (khfa_TableRecordStructureFree). */
BASALT_API Khfa_TableRecordStructure *khfa_TableRecordStructureCreate(Kerr_ErrorReport **err);
/* Frees the field list with its names, then the structure. NULL does
 * nothing. */
BASALT_API void khfa_TableRecordStructureFree(Khfa_TableRecordStructure *structure, Kerr_ErrorReport **err);
/* A design with one item per field (float: f, int: l, bool: 1, char and
 * datetime: c). Without a dictionary the design is the caller's; with one
 * it is added there and the dictionary's design is returned. */
BASALT_API KMIF_DESIGN *khfa_TableDesignCreate(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                               const Khfa_TableRecordStructure *structure, int32_t unused,
                                               Kerr_ErrorReport **err);
/* The structure of the named block of a design text file. */
BASALT_API Khfa_TableRecordStructure *khfa_TableDesignCreateFromFile(const Ktxt_TChar *designName,
                                                                     const Ktxt_TChar *fileName,
                                                                     Kerr_ErrorReport **err);
/* A structure with one field (width 0) per item of the design
 * "<node name>_design" in the file's dictionary; the table keeps a copy of
 * the design. */
BASALT_API Khfa_TableRecordStructure *khfa_TableRecordLoad(Khfa_File *file, Khfa_Table *table, int32_t unused,
                                                           Kerr_ErrorReport **err);
/* Frees *pointer (a toolkit heap block) when pointer and *pointer are not
 * NULL; fits kdlm_FreeListAndContents for elements that begin with one. */
BASALT_API void kmsc_FreePtrFunc(void *pointer);

#ifdef __cplusplus
}
#endif

#endif
