/* The toolkit's reader of its small text languages: a table-driven LALR(1)
 * parser (klex_Parse, klex_ParseVa) that pulls tokens from a replaceable
 * scanner, and the built-in scanner (klex_ScannerGet) with comments,
 * strings, numbers, dates, keywords, two-character operators, macros,
 * aliases and included files.
 *
 * A grammar supplies a Klex_ParserTables record made from its grammar file
 * at build time (basalt_klex_grammar in the module's CMake), a
 * Klex_TokenDefs record with its keywords and an action function run at
 * every reduction. Scanner operations run inside the process-wide
 * thread-unsafe section; actions, init and finish run outside it, so an
 * action may start a nested parse. Scanner settings (capture, debug, open
 * callback, end-comment rule) are per thread. */
#ifndef BASALT_KLEX_H
#define BASALT_KLEX_H

#include "kerr.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct _kfio_SearchList;

/* The value of a token or grammar symbol: a double for integer, float and
 * date tokens; a new heap string for name and string tokens (the action
 * that receives it owns it); the code for keywords, operators and single
 * characters. */
typedef union Klex_Value {
  double number;
  Ktxt_TChar *text;
  int32_t code;
  void *pointer;
} Klex_Value;

typedef struct Klex_Keyword {
  int32_t code;
  const char *text; /* a word, or one or two operator characters */
} Klex_Keyword;

typedef struct Klex_TokenDefs {
  int32_t integerToken;
  int32_t floatToken;
  int32_t nameToken;
  int32_t numberToken; /* not used by the scanner */
  int32_t stringToken;
  int32_t keywordCount;
  const Klex_Keyword *keywords;
} Klex_TokenDefs;

struct Klex_ParserTables;

/* Action results. */
enum {
  KLEX_CONTINUE = 0,
  KLEX_ERROR = 1, /* also 4: the action's report replaces the slot's content */
  KLEX_ACCEPT = 2,
  KLEX_ABORT = 3,
  KLEX_ERROR_ALT = 4,
  KLEX_KEYWORDS_OFF = 5,
  KLEX_KEYWORDS_ON = 6
};

/* (tables, user data, rule, top of the value stack (the k-th of n right-side
 * values is top[k - n]), out left-side value (preset to the first right-side
 * value), out result slot, out report) -> one of the results above. */
typedef int (*Klex_ActionFunction)(const struct Klex_ParserTables *tables, void *userData, int rule, Klex_Value *top,
                                   Klex_Value *lhs, void **result, Kerr_ErrorReport **report);
typedef void *(*Klex_InitFunction)(void *userArgument);
typedef void (*Klex_FinishFunction)(void *userData);

/* A grammar's packed LALR(1) tables (entries are signed 16-bit). */
typedef struct Klex_ParserTables {
  const int16_t *translate;       /* token code -> symbol, codes 0..maxUserToken */
  const int16_t *ruleLines;       /* grammar line of each rule (not read) */
  const char *const *symbolNames; /* (not read) */
  const int16_t *ruleLhs;
  const int16_t *ruleLength;
  const int16_t *defaultAction; /* per state; 0: error */
  const int16_t *defaultGoto;   /* per nonterminal */
  const int16_t *actionBase;    /* per state, or noAction */
  const int16_t *gotoBase;      /* per nonterminal */
  const int16_t *table;
  const int16_t *check;
  const Klex_TokenDefs *tokenDefs;
  Klex_ActionFunction action;
  Klex_InitFunction init;     /* may be NULL */
  Klex_FinishFunction finish; /* may be NULL */
  int32_t initialDepth;
  int32_t maximumDepth;
  int32_t noAction;
  int32_t lastIndex;
  int32_t finalState;
  int32_t tokenCount;
  int32_t maxUserToken;
} Klex_ParserTables;

typedef struct Klex_AliasList {
  int32_t count;
  Ktxt_TChar **names; /* heap strings stored by the caller */
  Ktxt_TChar **texts;
} Klex_AliasList;

/* The scanner interface. */
typedef struct Klex_ScannerOps {
  void *(*open)(const Klex_TokenDefs *defs, int sourceKind, const void *source,
                const struct _kfio_SearchList *searchList, const Klex_AliasList *aliases);
  int (*next)(void *scanner, Klex_Value *value); /* <= 0: end of input */
  void (*setSpare)(void *scanner, intptr_t value);
  void (*error)(void *scanner, const Ktxt_TChar *message, const Klex_Value *current, Kerr_ErrorReport **err);
  void (*close)(void *scanner);
  void (*setKeywords)(void *scanner, int flag);
} Klex_ScannerOps;

/* Source kinds. */
enum {
  KLEX_SOURCE_FILE = 0,   /* a file name, opened along the search list */
  KLEX_SOURCE_STREAM = 1, /* an open _kfio_FdRec, closed by the parse */
  KLEX_SOURCE_TEXT = 3    /* text owned by the caller */
};

/* Options of klex_ParseVa (each followed by its values; the list ends with 0). */
enum {
  KLEX_OPT_NO_DASH_WORDS = 1,
  KLEX_OPT_DATES = 2, /* int date token code */
  KLEX_OPT_NEWLINES = 3,
  KLEX_OPT_NO_NUMBERS = 4,
  KLEX_OPT_KEEP_CASE = 5,
  KLEX_OPT_CHAR_CLASS = 6, /* int character, int class word */
  KLEX_OPT_DASH_IN_NAMES = 7
};

/* Parses the source; the result the actions stored, or NULL (after an
 * abort, or when nothing was stored). Errors go to *err (which must be
 * given) as reports of "klex_Parse" with the source position. */
BASALT_API void *klex_Parse(const Klex_ParserTables *tables, void *userArgument, const Klex_ScannerOps *scanner,
                            int sourceKind, const void *source, const struct _kfio_SearchList *searchList,
                            const Klex_AliasList *aliases, Kerr_ErrorReport **err);
BASALT_API void *klex_ParseVa(const Klex_ParserTables *tables, void *userArgument, const Klex_ScannerOps *scanner,
                              int sourceKind, const void *source, const struct _kfio_SearchList *searchList,
                              const Klex_AliasList *aliases, Kerr_ErrorReport **err, ...);

/* The built-in scanner. */
BASALT_API const Klex_ScannerOps *klex_ScannerGet(void);
BASALT_API const Klex_ScannerOps *kmsc_AddressOf_klex_Scanner(void);

/* A list with count empty entries, or NULL with "Out of memory on alias list
 * creation"; freed (entries too) by klex_AliasFree. */
BASALT_API Klex_AliasList *klex_AliasCreate(int32_t count, Kerr_ErrorReport **err);
BASALT_API void klex_AliasFree(Klex_AliasList *list);

/* Per-thread settings. */
typedef void (*Klex_OpenCallback)(const Ktxt_TChar *fileName, void *argument);
typedef void (*Klex_CaptureFunction)(int character, void *argument);
BASALT_API void klex_AddOpenCallback(Klex_OpenCallback callback, void *argument);
BASALT_API void klex_SetCaptureFunc(Klex_CaptureFunction function, void *argument);
BASALT_API void klex_SetDebug(int flag);
BASALT_API void klex_ScanEndCommentAtEol(int flag);
/* 1 when this thread has an open callback, a capture function, debugging
 * or end-of-line comments set, else 0: with none of them a parse of the
 * same text gives the same result, so a reader may reuse an earlier one. */
BASALT_API int klex_ThreadSettingsInEffect(void);
/* The thread's current file name (its own string), line and column of the
 * last token; each out-parameter may be NULL. */
BASALT_API void klex_GetSourceInfo(const Ktxt_TChar **fileName, int32_t *line, int32_t *column);
/* The last name scanned on this thread, as written. */
BASALT_API const Ktxt_TChar *klex_GetCSName(void);
BASALT_API int32_t klex_GetLastDecimalCount(void);

#ifdef __cplusplus
}
#endif

#endif
