/* MIF designs and dictionaries, and the dictionary text.
 *
 * A design (KMIF_DESIGN) describes one kind of record: a name and an ordered
 * list of named, typed items. From the items the module works out the host
 * form (the record as a C/C++ struct holds it in memory, by the host layout
 * rule below) and the size of the file form (a packed little-endian stream).
 * A dictionary (KMIF_DICTIONARY) is an ordered list of designs that refer to
 * each other by name; it travels as 8-bit ASCII text (both builds).
 *
 * Text builds. In BasaltU names are UTF-16 and a character item (code 8)
 * holds one char16_t; in Basalt names are UTF-8 and a character item holds
 * one byte. The records of both kinds are declared in both builds
 * (KMIF_DESIGNKtxt_TextU / KMIF_DESIGNKtxt_TextA, ...) so that
 * kmif_DesignA2U and kmif_DesignU2A can convert between them; KMIF_DESIGN,
 * KMIF_ITEM and KMIF_DICTIONARY name the build's own kind.
 *
 * Host layout rule (every record given to a design must follow it). Items
 * are placed in list order from offset 0:
 *   - an item's offset is the cursor rounded up to its offset rounding
 *     (none for the bit fields, codes 4 to 6, for unsigned bytes and for
 *     characters), then the cursor moves past its host size;
 *   - a pointer item of either kind is pointer-sized: a plain pointer takes
 *     8 bytes aligned 8; a counted pointer is {uint32_t count, 4 pad bytes,
 *     pointer}, 16 bytes aligned 8;
 *   - a nested record (codes 1 and 2) is rounded and aligned as its design;
 *     a nested design without items takes no room and does not move the
 *     cursor; a base data item (code 17) takes sizeof/alignof Kgda_BaseData;
 *   - the design's alignment is the largest of its items' (0 without
 *     items) and its host size the cursor rounded up to that alignment.
 * That is the layout a C compiler gives the matching struct on this
 * platform; kmif_dictionary.cpp checks built-in designs against structs.
 *
 * Reports follow kerr.h: the slot is last, optional, cleared on entry.
 *
 * Ownership. A design owns its name, items, item names, enumeration names
 * and its copies of nested designs. A dictionary owns its designs and its
 * name buffer. Designs that a dictionary hands out (search, add, protected
 * creation) stay owned by the dictionary.
 *
 * Threads. Plain designs and dictionaries are not locked: share one only
 * behind a protected holder (_kmif_Dictionary_P), whose functions lock it. */
#ifndef BASALT_KMIF_H
#define BASALT_KMIF_H

#include "kerr.h"
#include "kfio.h"
#include "kgda_types.h"
#include "ktxt.h"

#include <kthr.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Item codes and flags ---- */

/* Item type codes; the letter is the code's symbol in dictionary text. */
typedef enum {
  KMIF_NESTED = 1,         /* x: nested record, design given with the item */
  KMIF_NESTED_BY_NAME = 2, /* o: nested record, design found by name */
  KMIF_ENUM = 3,           /* e: enumeration, 4 host bytes, 2 file bytes */
  KMIF_BIT1 = 4,           /* 1: unsigned 1-bit value, one host byte */
  KMIF_BIT2 = 5,           /* 2: unsigned 2-bit value, one host byte */
  KMIF_BIT4 = 6,           /* 4: unsigned 4-bit value, one host byte */
  KMIF_UCHAR = 7,          /* C: unsigned 8-bit */
  KMIF_CHAR = 8,           /* c: character (char16_t / char by build) */
  KMIF_USHORT = 9,         /* S: unsigned 16-bit */
  KMIF_SHORT = 10,         /* s: signed 16-bit */
  KMIF_ULONG = 11,         /* L: unsigned 32-bit */
  KMIF_LONG = 12,          /* l: signed 32-bit */
  KMIF_FLOAT = 13,         /* f: 32-bit float */
  KMIF_DOUBLE = 14,        /* d: 64-bit double */
  KMIF_COMPLEX = 15,       /* m: Kmif_Complex */
  KMIF_DCOMPLEX = 16,      /* M: Kmif_DComplex */
  KMIF_BASEDATA = 17,      /* b: one Kgda_BaseData record with its values */
  KMIF_TIME = 18,          /* t: calendar time, a double of seconds */
  KMIF_INT = 19            /* i: signed 32-bit */
} Kmif_Type;

/* Flags given with the code (code | flags; the code is the low 8 bits). */
#define KMIF_FIXED_ARRAY 0x100     /* the item list carries an element count */
#define KMIF_COUNTED_POINTER 0x200 /* "p": {count, pointer to count elements} */
#define KMIF_POINTER 0x400         /* "*": one pointer to count elements */
#define KMIF_TYPE_MASK 0xFF

typedef struct {
  float real, imaginary;
} Kmif_Complex;
typedef struct {
  double real, imaginary;
} Kmif_DComplex;

/* ---- Records ---- */

struct KMIF_DESIGNKtxt_TextU;
struct KMIF_DESIGNKtxt_TextA;

/* One item of a design (UTF-16 names). */
typedef struct KMIF_ITEMKtxt_TextU {
  struct KMIF_ITEMKtxt_TextU *next;
  struct KMIF_ITEMKtxt_TextU *previous;
  int32_t type; /* Kmif_Type */
  char16_t *name;
  float fileBytesPerElement; /* from the type table: 1/8 for a bit */
  int32_t fileSize;          /* ceil(file bytes x count); 8 for a pointer */
  int32_t hostBytesPerElement;
  int32_t hostSize;     /* host bytes x count; 8 or 16 for a pointer */
  int32_t count;        /* 1 single / plain pointer, 0 counted pointer */
  int16_t numEnumNames; /* code 3 only */
  char16_t **enumNames;
  struct KMIF_DESIGNKtxt_TextU *design; /* owned copy for codes 1, 2, 17 */
  int32_t countedPointer;               /* 1 for a counted pointer */
  int32_t pointer;                      /* 1 for either pointer kind */
  int32_t hostOffset;
  int32_t paddingAfter; /* to the next item, or to the record's end */
} KMIF_ITEMKtxt_TextU;

/* The same with UTF-8 names. */
typedef struct KMIF_ITEMKtxt_TextA {
  struct KMIF_ITEMKtxt_TextA *next;
  struct KMIF_ITEMKtxt_TextA *previous;
  int32_t type;
  char *name;
  float fileBytesPerElement;
  int32_t fileSize;
  int32_t hostBytesPerElement;
  int32_t hostSize;
  int32_t count;
  int16_t numEnumNames;
  char **enumNames;
  struct KMIF_DESIGNKtxt_TextA *design;
  int32_t countedPointer;
  int32_t pointer;
  int32_t hostOffset;
  int32_t paddingAfter;
} KMIF_ITEMKtxt_TextA;

typedef struct KMIF_DESIGNKtxt_TextU {
  struct KMIF_DESIGNKtxt_TextU *next; /* links inside a dictionary */
  struct KMIF_DESIGNKtxt_TextU *previous;
  char16_t *name;
  int32_t alignment; /* 0 for a design without items */
  int32_t hostSize;  /* a multiple of the alignment */
  int32_t fileSize;  /* fixed part of the file form */
  KMIF_ITEMKtxt_TextU *items;
} KMIF_DESIGNKtxt_TextU;

typedef struct KMIF_DESIGNKtxt_TextA {
  struct KMIF_DESIGNKtxt_TextA *next;
  struct KMIF_DESIGNKtxt_TextA *previous;
  char *name;
  int32_t alignment;
  int32_t hostSize;
  int32_t fileSize;
  KMIF_ITEMKtxt_TextA *items;
} KMIF_DESIGNKtxt_TextA;

typedef struct KMIF_DICTIONARYKtxt_TextU {
  int32_t changed; /* 1 after an add, 0 after an encoding */
  KMIF_DESIGNKtxt_TextU *first;
  KMIF_DESIGNKtxt_TextU *last;
  char *nameBuffer; /* scratch of the text decoder */
  int32_t nameBufferSize;
} KMIF_DICTIONARYKtxt_TextU;

typedef struct KMIF_DICTIONARYKtxt_TextA {
  int32_t changed;
  KMIF_DESIGNKtxt_TextA *first;
  KMIF_DESIGNKtxt_TextA *last;
  char *nameBuffer;
  int32_t nameBufferSize;
} KMIF_DICTIONARYKtxt_TextA;

/* Protected holders: a mutex cell (0 for a lazily made mutex) followed by
 * the held pointer, null until first use. */
typedef struct _kmif_Dictionary_PKtxt_TextU {
  Kthr_Mutex mutex;
  KMIF_DICTIONARYKtxt_TextU *dictionary;
} _kmif_Dictionary_PKtxt_TextU;

typedef struct _kmif_Dictionary_PKtxt_TextA {
  Kthr_Mutex mutex;
  KMIF_DICTIONARYKtxt_TextA *dictionary;
} _kmif_Dictionary_PKtxt_TextA;

typedef struct _kmif_Design_PKtxt_TextU {
  Kthr_Mutex mutex;
  KMIF_DESIGNKtxt_TextU *design;
} _kmif_Design_PKtxt_TextU;

typedef struct _kmif_Design_PKtxt_TextA {
  Kthr_Mutex mutex;
  KMIF_DESIGNKtxt_TextA *design;
} _kmif_Design_PKtxt_TextA;

#if BASALT_TEXT_WIDE
typedef KMIF_ITEMKtxt_TextU KMIF_ITEM;
typedef KMIF_DESIGNKtxt_TextU KMIF_DESIGN;
typedef KMIF_DICTIONARYKtxt_TextU KMIF_DICTIONARY;
typedef _kmif_Dictionary_PKtxt_TextU _kmif_Dictionary_P;
typedef _kmif_Design_PKtxt_TextU _kmif_Design_P;
#else
typedef KMIF_ITEMKtxt_TextA KMIF_ITEM;
typedef KMIF_DESIGNKtxt_TextA KMIF_DESIGN;
typedef KMIF_DICTIONARYKtxt_TextA KMIF_DICTIONARY;
typedef _kmif_Dictionary_PKtxt_TextA _kmif_Dictionary_P;
typedef _kmif_Design_PKtxt_TextA _kmif_Design_P;
#endif

/* Host forms of the built-in designs. */

/* A counted pointer's host form: {count, 4 pad bytes, pointer}. */
typedef struct {
  uint32_t count;
  void *pointer;
} Kmif_PTR;

/* "Kmif_String": count characters, the terminating zero included. */
typedef struct {
  uint32_t count;
  Ktxt_TChar *string;
} Kmif_String;

/* "Kmif_MIFObject": a design name, a dictionary text and a file form. */
typedef struct {
  Kmif_String type;
  Kmif_String MIFDictionary;
  Kmif_PTR MIFObject;
} Kmif_MIFObject;

/* One row of kmif_DesignCreateFromTable. */
typedef struct {
  int32_t type;           /* code | flags */
  const Ktxt_TChar *name; /* item name (required) */
  int32_t count;          /* element count */
  int32_t hostOffset;     /* ignored: the layout rule sets every offset */
  const void *extra;      /* code 1: const KMIF_DESIGN *; code 2: the
                             design name; code 3: a null-terminated array
                             of enumeration names */
} Kmif_ItemRow;

/* ---- Designs ---- */

/* Builds a design from an item list: repeated entries of code | flags
 * (int32_t), item name, then for code 1 a const KMIF_DESIGN *, for code 2
 * a design name, for code 3 the enumeration names and a null; then, with
 * KMIF_FIXED_ARRAY, the count (int32_t); a code of 0 ends the list. Without
 * the fixed-array flag the count is 0 for a counted pointer, else 1.
 * Without a dictionary returns a new design owned by the caller; with one
 * the design is merged (kmif_DictionaryAddDesign) and the dictionary's
 * design of that name is returned (an existing one wins). NULL on failure. */
BASALT_API KMIF_DESIGN *kmif_DesignCreate(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                                          ...);
/* As kmif_DesignCreate; a copy also goes into the package dictionary, where
 * the text decoder finds it first. */
BASALT_API KMIF_DESIGN *kmif_DesignCreateX(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name, Kerr_ErrorReport **err,
                                           ...);
/* Creates a design once per process: while the design holder is empty the
 * design is built with the holder's dictionary (created on first use) and
 * the dictionary's design is stored in the design holder; the caller reads
 * it from there. Locks the dictionary holder, then the design holder. A
 * failure leaves the design holder empty. */
BASALT_API void kmif_DesignCreateProtected(_kmif_Dictionary_P *dictionaryHolder, _kmif_Design_P *designHolder,
                                           const Ktxt_TChar *name, Kerr_ErrorReport **err, ...);
/* Builds a design from count rows (rows may be NULL only for count 0); the
 * dictionary serves as in kmif_DesignCreate and to find code 2 designs. */
BASALT_API KMIF_DESIGN *kmif_DesignCreateFromTable(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                                   const Kmif_ItemRow *rows, int32_t count, Kerr_ErrorReport **err);
/* A new deep copy, unlinked, owned by the caller. */
BASALT_API KMIF_DESIGN *kmif_DesignCopy(const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* Frees a design (unlinking it from its neighbours); NULL does nothing. */
BASALT_API void kmif_DesignDestroy(KMIF_DESIGN *design);
BASALT_API void kmif_DesignDelete(KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* kmif_DesignDestroy for either record kind, in both builds (the copies of
 * kmif_DesignA2U / kmif_DesignU2A are freed with these). */
BASALT_API void kmif_DesignDestroyU(KMIF_DESIGNKtxt_TextU *design);
BASALT_API void kmif_DesignDestroyA(KMIF_DESIGNKtxt_TextA *design);
/* A UTF-16 copy of a UTF-8 design and the reverse, laid out anew (a
 * character takes 2 host bytes in the UTF-16 form, 1 in the UTF-8 form). */
BASALT_API KMIF_DESIGNKtxt_TextU *kmif_DesignA2U(const KMIF_DESIGNKtxt_TextA *design, Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGNKtxt_TextA *kmif_DesignU2A(const KMIF_DESIGNKtxt_TextU *design, Kerr_ErrorReport **err);

/* The process-wide "Kgda_BaseData" and "Kmif_String" designs (built once in
 * the package dictionary, owned by it); NULL with a report on failure. */
BASALT_API KMIF_DESIGN *Kgda_BaseData_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Kmif_String_Design(Kerr_ErrorReport **err);
/* The start-up step: puts "Kmif_String" and "Kmif_MIFObject" into the
 * package dictionary once. 1 on success, 0 with a report. */
BASALT_API int kmif_Init(Kerr_ErrorReport **err);

/* The item code of each Kgda_PixelType (13 entries, u1 to c128). */
BASALT_API const int32_t *kmsc_AddressOf_kmif_Type(void);

/* ---- Dictionaries ---- */

/* A new empty dictionary, owned by the caller. */
BASALT_API KMIF_DICTIONARY *kmif_DictionaryCreate(Kerr_ErrorReport **err);
/* Frees the dictionary with its designs; NULL does nothing. Returns 0. */
BASALT_API int kmif_DictionaryDestroy(KMIF_DICTIONARY *dictionary);
BASALT_API int kmif_DictionaryDelete(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
/* The first design of that name (exact comparison), or NULL without a
 * report when there is none. */
BASALT_API KMIF_DESIGN *kmif_DictionarySearchByName(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                                    Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *kmif_FindDesignByName(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                              Kerr_ErrorReport **err);
/* Merges a copy of the design and of every design it nests that the
 * dictionary does not have by name; nested designs come before the designs
 * that use them. When the dictionary already has the name nothing changes.
 * Sets the changed flag when designs were added. Returns the dictionary's
 * design of that name (owned by the dictionary); the argument stays the
 * caller's. */
BASALT_API KMIF_DESIGN *kmif_DictionaryAddDesign(KMIF_DICTIONARY *dictionary, const KMIF_DESIGN *design,
                                                 Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *kmif_AddDesignToDictionary(KMIF_DICTIONARY *dictionary, const KMIF_DESIGN *design,
                                                   Kerr_ErrorReport **err);
/* Under the holder's mutex: creates its dictionary when absent and adds the
 * design. */
BASALT_API void kmif_Dictionary_PAddDesign(_kmif_Dictionary_P *holder, const KMIF_DESIGN *design,
                                           Kerr_ErrorReport **err);
/* Under the holder's mutex: the holder dictionary's design of that name, or
 * NULL. The design stays the dictionary's; it is never changed or freed
 * while the holder lives. */
BASALT_API KMIF_DESIGN *kmif_Dictionary_PFetchDesign(_kmif_Dictionary_P *holder, const Ktxt_TChar *name,
                                                     Kerr_ErrorReport **err);

/* ---- Dictionary text ----
 * A dictionary is its designs followed by "."; a design is "{", its items,
 * "}", its name and ","; an item is count ":" [p|*] letter extra name ",".
 * Names are one or more characters 0x20 to 0x7E other than ","; the encoder
 * refuses any other name, so it never writes text the decoder refuses.
 * Every successful encoding, the length count included, clears the
 * dictionary's changed flag. */

/* Writes the text at the handle's position. Returns the bytes written, or
 * -1 with a report. */
BASALT_API int32_t kmif_EncodeDictionary(_kfio_FdRec *handle, KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
/* The length of the text in bytes (0 for NULL), by a counting writer. */
BASALT_API int32_t kmif_DictionaryEncodedLength(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
/* The text as a new string of the build's text type (kmsc_HeapFree); NULL
 * with a report on failure, a NULL dictionary included ("Args"). */
BASALT_API Ktxt_TChar *kmif_DictionaryEncodeToString(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);
/* The same for a protected holder's dictionary, under its mutex. */
BASALT_API Ktxt_TChar *kmif_Dictionary_PEncodeToString(_kmif_Dictionary_P *holder, Kerr_ErrorReport **err);
/* Reads text from the handle's position into the dictionary (a new one,
 * owned by the caller, when NULL) and returns it. On success the handle
 * stands on the byte after the "."; the reader never reads past the end of
 * the file. A design that fails after at least one good design ends the
 * text with a printed message and success. On failure returns NULL: a
 * dictionary made here is freed, designs merged into a given one stay. */
BASALT_API KMIF_DICTIONARY *kmif_DecodeDictionary(_kfio_FdRec *handle, KMIF_DICTIONARY *dictionary,
                                                  Kerr_ErrorReport **err);
/* A new dictionary from zero-terminated text (never read past the zero). */
BASALT_API KMIF_DICTIONARY *kmif_DictionaryDecodeFromString(const Ktxt_TChar *text, Kerr_ErrorReport **err);

/* ---- Record conversion ----
 * The file form (MIF) of a record: its items one after another, little-
 * endian, without gaps. Per element by code: 3 the low 16 bits; 4, 5, 6
 * packed 8, 4 or 2 to a byte, the first value in the lowest bits (a run of
 * n values takes whole bytes; an empty run behind a pointer one zero
 * byte); 7 one byte; 8 text (below); 9, 10 two bytes; 11, 12, 13, 19 four;
 * 14, 18 eight; 15 two floats; 16 two doubles; 1, 2 the nested items; 17 a
 * base data record: numrows and numcolumns (4 bytes each), datatype and
 * objecttype (2 bytes each), then its lines of values (columns of a matrix,
 * rows otherwise) in the file form of kmsc_AddressOf_kmif_Type()[datatype],
 * bit-field lines packed, each line from a new byte. A pointer item of
 * either kind is a 4-byte count and a 4-byte offset (the file position of
 * the first pointed byte for a handle, 8 in memory; never used when
 * reading) followed at once by the pointed elements; the count is 0 for a
 * null pointer, else the counted pointer's own count or a plain pointer's
 * design count.
 *
 * Text (code 8) is UTF-8 in both builds. A fixed field (a fixed array or a
 * plain pointer's block) holds the UTF-8 form of the text up to its first
 * zero, then zeros; a text whose UTF-8 form is longer than the field is
 * refused. A counted run holds the UTF-8 form of all its characters and its
 * count word the number of bytes. Reading decodes UTF-8; a byte that is not
 * part of valid UTF-8 stands for U+0080..U+00FF of its value (the 8-bit
 * build stores that character's UTF-8 form; a fixed field without room for
 * it ends its text before it, with a printed warning).
 *
 * Reading host pointers: a plain pointer takes only count 0 (its block is
 * freed, NULL stored) or its design count (into its block, or a new one when
 * NULL); a counted pointer is read into its block when the host count equals
 * the stored one, else into a new block (the old one freed). A base data
 * record without data gets a new owned block; one with data is read in
 * place only when the stored shape and types equal the record's. Counts and
 * shapes are checked before anything is allocated or read: every product
 * in 64 bits, and the bytes needed against the rest of the file (handle)
 * or the length given (kmif_ConvertToHostBounded). A failed read leaves the
 * values and blocks read so far in the object (freed by
 * kmif_ObjectItemsFree).
 *
 * Per thread: a work buffer for packing and the immediate-flush flag, which
 * both switches clear, so a conversion never flushes its handle itself. */

/* Writes the file form at the handle's position (buffer NULL) or into
 * buffer (handle NULL; it must hold kmif_ObjectSize bytes). Returns the
 * bytes written, or -1 with a report ("kmif_ConvertToMIF" 5661 "Invalid
 * object", 5671 "kmif_ObjectToMIF failed" with the cause). */
BASALT_API int32_t kmif_ConvertToMIF(_kfio_FdRec *handle, const void *object, const KMIF_DESIGN *design, void *buffer,
                                     Kerr_ErrorReport **err);
/* Reads the file form from the handle's position (bytes NULL) or from bytes
 * into object (at least the design's host size; zero-filled or holding
 * earlier values). Returns the bytes consumed, or -1 ("kmif_ConvertToHost"
 * 6053 "kmif_MIFtoObject failed" with the cause). */
BASALT_API int32_t kmif_ConvertToHost(_kfio_FdRec *handle, const void *bytes, const KMIF_DESIGN *design, void *object,
                                      Kerr_ErrorReport **err);
/* The same from *cursor, which is left just after the consumed bytes
 * ("kmif_ConvertToHostX" 6075). */
BASALT_API int32_t kmif_ConvertToHostX(_kfio_FdRec *handle, const void **cursor, const KMIF_DESIGN *design,
                                       void *object, Kerr_ErrorReport **err);
/* kmif_ConvertToHostX that reads at most length bytes (from the handle's
 * position, or from *cursor); readers of stored records pass the length the
 * store gives them ("kmif_ConvertToHostBounded" 6076). */
BASALT_API int32_t kmif_ConvertToHostBounded(_kfio_FdRec *handle, const void **cursor, size_t length,
                                             const KMIF_DESIGN *design, void *object, Kerr_ErrorReport **err);
/* The bytes of the object's file form, pointed data included; 0 with a
 * report ("kmif_ObjectSize" 1) when the object cannot be converted. */
BASALT_API int32_t kmif_ObjectSize(const void *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* Clear the calling thread's immediate-flush flag (the argument is not
 * used). */
BASALT_API void kmif_StreamImmediateFlushDisable(int32_t ignored, Kerr_ErrorReport **err);
BASALT_API void kmif_StreamImmediateFlushEnable(int32_t ignored, Kerr_ErrorReport **err);

/* ---- Objects ----
 * An object is a zero-filled kmsc heap block of the design's host size. It
 * owns the block (kmsc heap) of every non-null pointer item, what the
 * nested records inside it and inside those blocks own, and the value block
 * of every base data record it holds that owns its block (derivedFlag 0). */

/* A new zero-filled object; NULL without a report for a NULL design or a
 * host size of 0, with "kmif_ObjectAllocate" 4042 "No memory". */
BASALT_API void *kmif_ObjectAllocate(const KMIF_DESIGN *design, Kerr_ErrorReport **err);
BASALT_API void *kmif_NewObject(const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* Frees what the object owns, then the object, and clears *objectAddress
 * (a NULL object does nothing, so a second call is harmless). */
BASALT_API void kmif_ObjectFree(void **objectAddress, const KMIF_DESIGN *design, Kerr_ErrorReport **err);
BASALT_API void kmif_FreeObject(void **objectAddress, const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* Frees what the object at *cursorAddress owns (pointers and counts
 * cleared), leaving the object block and *cursorAddress; returns the cursor
 * moved past the object (NULL for a NULL object or on failure). */
BASALT_API void *kmif_ObjectItemsFree(void **cursorAddress, const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* A new deep copy (every pointer item with its own block, base data with
 * their own values); NULL for a NULL object or on failure. */
BASALT_API void *kmif_ObjectCopy(const void *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err);
/* Deep-copies the named item into buffer (cleared first; it must hold the
 * item's host size); the copy's blocks are the caller's. Returns buffer, or
 * NULL (without a report when no item has that name). */
BASALT_API void *kmif_ObjectItemValueGet(const void *object, const KMIF_DESIGN *design, const Ktxt_TChar *itemName,
                                         void *buffer, Kerr_ErrorReport **err);
/* Frees what the named item owns, then deep-copies value (the item's host
 * form, which stays the caller's) into it. Returns value, or NULL. */
BASALT_API const void *kmif_ObjectItemValueSet(void *object, const KMIF_DESIGN *design, const Ktxt_TChar *itemName,
                                               const void *value, Kerr_ErrorReport **err);

/* ---- Counted pointers (PTR pairs) ---- */

/* dst gets a new block with the first byteCount bytes of src's block and
 * src's count (dst's old block is not freed); a src of count 0 without a
 * block copies nothing. 0, or -1 with "Trouble" (a count without a block or
 * the reverse) or "kmsc_New failed". */
BASALT_API int32_t kmif_PTRCopyContentsX(Kmif_PTR *dst, const Kmif_PTR *src, uint32_t byteCount,
                                         Kerr_ErrorReport **err);
/* The same over src's count of bytes. */
BASALT_API int32_t kmif_PTRCopyContents(Kmif_PTR *dst, const Kmif_PTR *src, Kerr_ErrorReport **err);
/* Frees dst's block, moves src's count and block into dst, clears src. */
BASALT_API void kmif_PTRTransferContents(Kmif_PTR *dst, Kmif_PTR *src);
BASALT_API void kmif_PTRTransferContentsX(Kmif_PTR *dst, Kmif_PTR *src);
/* 1 when the counts are equal and the first count (byteCount) bytes of the
 * blocks are equal, else 0. */
BASALT_API int32_t kmif_PTRIsSame(const Kmif_PTR *a, const Kmif_PTR *b);
BASALT_API int32_t kmif_PTRIsSameX(const Kmif_PTR *a, const Kmif_PTR *b, uint32_t byteCount);
/* Frees the block, clears the pointer and the count. */
BASALT_API void kmif_PTRFreeContents(Kmif_PTR *pair);
BASALT_API void kmif_PTRFreeContentsX(Kmif_PTR *pair);

/* ---- Kmif_String ---- */

/* Stores a copy of text and returns its length + 1 (the count); NULL or
 * empty text stores count 0 and no block and returns 0. The old block is
 * not freed. */
BASALT_API uint32_t kmif_KmifStringFromString(Kmif_String *kstring, const Ktxt_TChar *text);
/* A new heap text of the record's first count characters (up to a zero);
 * empty for no block or count 0; NULL for a NULL record. */
BASALT_API Ktxt_TChar *kmif_KmifStringToString(const Kmif_String *kstring);
/* dst from the text of src, as kmif_KmifStringFromString. */
BASALT_API uint32_t kmif_KmifStringFromKmifString(Kmif_String *dst, const Kmif_String *src);

/* ---- Kmif_MIFObject records ---- */

/* Copies the three parts (the texts over count characters, the bytes over
 * count bytes). 0, or -1 with a report. */
BASALT_API int32_t kmif_MIFObjectCopyContents(Kmif_MIFObject *dst, const Kmif_MIFObject *src, Kerr_ErrorReport **err);
BASALT_API void kmif_MIFObjectFreeContents(Kmif_MIFObject *record);
BASALT_API void kmif_MIFObjectTransferContents(Kmif_MIFObject *dst, Kmif_MIFObject *src);
BASALT_API int32_t kmif_MIFObjectIsSame(const Kmif_MIFObject *a, const Kmif_MIFObject *b);
/* Frees the contents and the record and clears *recordAddress. */
BASALT_API void kmif_MIFObjectFree(Kmif_MIFObject **recordAddress);

/* ---- Self-describing form: one-design dictionary text, name, file form ---- */

/* On success returns the size of the file form and gives the caller the
 * file form (*bytesOut), the text of a dictionary holding the design and
 * its nested designs (*textOut) and a copy of the design name
 * (*typeNameOut), all kmsc heap blocks. -1 with a report, outputs NULL. */
BASALT_API int32_t kmif_MIFableObjectConvertToMIF(const void *object, const KMIF_DESIGN *design, void **bytesOut,
                                                  Ktxt_TChar **textOut, Ktxt_TChar **typeNameOut,
                                                  Kerr_ErrorReport **err);
/* The same as a new Kmif_MIFObject record (kmif_MIFObjectFree). 0 or -1. */
BASALT_API int32_t kmif_MIFableObjectConvertToMIFObject(const void *object, const KMIF_DESIGN *design,
                                                        Kmif_MIFObject **recordOut, Kerr_ErrorReport **err);
/* Decodes text, finds the design typeName ("%s:  Missing design" when
 * absent) and gives the caller a new object read from bytes (*objectOut,
 * kmif_ObjectFree) and a copy of its design (*designOut,
 * kmif_DesignDestroy). 0, or -1 with a report and both outputs NULL. The
 * bytes are not bounded: prefer the record form for stored data. */
BASALT_API int32_t kmif_MIFableObjectConvertFromMIF(void **objectOut, KMIF_DESIGN **designOut, const void *bytes,
                                                    const Ktxt_TChar *text, const Ktxt_TChar *typeName,
                                                    Kerr_ErrorReport **err);
/* The same from a record; never reads past its MIFObject count of bytes or
 * its texts' counts. */
BASALT_API int32_t kmif_MIFableObjectConvertFromMIFObject(void **objectOut, KMIF_DESIGN **designOut,
                                                          const Kmif_MIFObject *record, Kerr_ErrorReport **err);

/* ---- Design printing ----
 * C-like text on a kfio handle: "struct <name> {", one line per item (type
 * word, "*" for a pointer, name, "[count]"; with an object " = " and the
 * values, at most 512 values or 4096 characters), nested records, base data
 * values and embedded self-describing objects recursively, then "} " with
 * the label and "[index]". A code 19 item prints as "int". */

/* Prints the design at indent blanks; label may be NULL, index -1 for none.
 * objectAddress is NULL (the design only) or the address of a cursor at the
 * host object, which is moved past the object. 0, or -1 with a report (only
 * an embedded self-describing object that cannot be decoded fails). */
BASALT_API int32_t kmif_FprintfDesign(_kfio_FdRec *handle, int32_t indent, const KMIF_DESIGN *design,
                                      const Ktxt_TChar *label, int32_t index, const void **objectAddress,
                                      Kerr_ErrorReport **err);
/* Prints every named design of the dictionary in order (indent 0, an empty
 * label, no index, no object). */
BASALT_API int32_t kmif_FprintfDictionary(_kfio_FdRec *handle, const KMIF_DICTIONARY *dictionary,
                                          Kerr_ErrorReport **err);

#ifdef __cplusplus
}

/* The class form of a protected dictionary holder: a static instance frees
 * its dictionary when the library that holds it unloads. */
BASALT_NS_BEGIN
class KmifDictionaryP : public _kmif_Dictionary_P {
 public:
  KmifDictionaryP() : _kmif_Dictionary_P{nullptr, nullptr} {}
  KmifDictionaryP(const KmifDictionaryP &) = delete;
  KmifDictionaryP &operator=(const KmifDictionaryP &) = delete;
  virtual ~KmifDictionaryP() {
    kmif_DictionaryDestroy(dictionary);
    dictionary = nullptr;
  }
};
BASALT_NS_END
#endif

#endif
