/* Typed preferences: the category lists read from preference definition
 * files (.pdf), the value rules, the default preference store (directories
 * holding a "v8preference" store text) and the typed access functions that
 * go through the replaceable preference implementation.
 *
 * Ownership. Every string a record or list holds is a toolkit heap copy
 * (kmsc_HeapMalloc) owned by it; pointers returned by the find functions
 * are borrowed. Strings the typed getters return are new copies that the
 * caller frees with kmsc_HeapFree.
 *
 * Threads. The category-list functions lock nothing: a list is used by one
 * thread at a time. The default store takes its own mutex and the
 * process-wide thread-unsafe section; the access functions bracket every
 * method call with a use of the implementation table. */
#ifndef BASALT_KPMG_H
#define BASALT_KPMG_H

#include "kerr.h"
#include "kstr.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter types. */
enum { KPMG_STRING = 1, KPMG_NUMBER = 2, KPMG_BOOLEAN = 3, KPMG_ENUM = 4, KPMG_COLOR = 5 };

/* Slot states. */
enum {
  KPMG_STATE_EMPTY = 0,
  KPMG_STATE_DEFAULT = 1,
  KPMG_STATE_STORED = 2,
  KPMG_STATE_SET = 3,
  KPMG_STATE_PENDING = 4,
  KPMG_STATE_PENDING_COMMIT = 5
};

/* One value: text (types 1, 4), number (2), word (3; colour 5 as uint32). */
typedef union Kpmg_ValueU {
  char16_t *text;
  double number;
  int32_t word;
  uint32_t color;
} Kpmg_ValueU;
typedef union Kpmg_ValueA {
  char *text;
  double number;
  int32_t word;
  uint32_t color;
} Kpmg_ValueA;

/* (data, the preference record of the put). */
typedef void (*Kpmg_CallbackFunction)(void *data, void *record);

/* The record that carries one preference between a caller and the list
 * functions or an implementation. */
typedef struct Kpmg_PreferenceU {
  char16_t *text; /* the class name for the configuration database, else "" */
  char16_t *category;
  char16_t *parameter;
  Kpmg_ValueU value;
  int32_t type; /* 0: no value */
  Kpmg_CallbackFunction callback;
  void *callbackData;
  int32_t processId;
  int32_t level;
} Kpmg_PreferenceU;
typedef struct Kpmg_PreferenceA {
  char *text;
  char *category;
  char *parameter;
  Kpmg_ValueA value;
  int32_t type;
  Kpmg_CallbackFunction callback;
  void *callbackData;
  int32_t processId;
  int32_t level;
} Kpmg_PreferenceA;

/* A change callback registered through the access functions. */
typedef struct Kprf_PreferenceCallbackU {
  int32_t outsideSection; /* 0: called inside the thread-unsafe section */
  void *data;
  void (*function)(void *data, Kpmg_PreferenceU *record);
  void (*release)(void *data); /* may be NULL */
} Kprf_PreferenceCallbackU;
typedef struct Kprf_PreferenceCallbackA {
  int32_t outsideSection;
  void *data;
  void (*function)(void *data, Kpmg_PreferenceA *record);
  void (*release)(void *data);
} Kprf_PreferenceCallbackA;

#if BASALT_TEXT_WIDE
typedef Kpmg_ValueU Kpmg_Value;
typedef Kpmg_PreferenceU Kpmg_Preference;
typedef Kprf_PreferenceCallbackU Kprf_PreferenceCallback;
#else
typedef Kpmg_ValueA Kpmg_Value;
typedef Kpmg_PreferenceA Kpmg_Preference;
typedef Kprf_PreferenceCallbackA Kprf_PreferenceCallback;
#endif

typedef struct Kpmg_EnumItem {
  struct Kpmg_EnumItem *next;
  Ktxt_TChar *value;
  Ktxt_TChar *label;
} Kpmg_EnumItem;

typedef struct Kpmg_CallbackNode {
  int32_t id; /* process id of the registering caller */
  Kpmg_CallbackFunction function;
  void *data;
  struct Kpmg_CallbackNode *next;
} Kpmg_CallbackNode;

typedef struct Kpmg_Parameter {
  Ktxt_TChar *name;
  Ktxt_TChar *label;
  Kpmg_Value value;
  int32_t valueState;
  Kpmg_Value pending;
  int32_t pendingState;
  Ktxt_TChar *description;
  int32_t type;
  struct {
    int32_t maxLength;
    int32_t hasMaxLength;
    int32_t expand;
    int32_t multiline;
    int32_t fileSelection; /* 0 none, 1 file, 2 directory */
    int32_t fileCheck;     /* 0 none, 1 may be new, 2 no check */
    _kstr_StringList *typeFilters;
  } string;
  struct {
    double minimum;
    int32_t hasMinimum;
    double maximum;
    int32_t hasMaximum;
  } number;
  struct {
    Ktxt_TChar *trueWord;
    Ktxt_TChar *falseWord;
  } boolean;
  Kpmg_EnumItem *items;
  Kpmg_CallbackNode *callbacks;
  int32_t readOnly;
  int32_t hidden;
  Kpmg_Value defaultValue;
} Kpmg_Parameter;

typedef struct Kpmg_ParameterNode {
  Kpmg_Parameter *parameter;
  struct Kpmg_ParameterNode *next;
} Kpmg_ParameterNode;

typedef struct Kpmg_Category {
  Ktxt_TChar *name;
  int32_t flags; /* the configuration database keeps its deleted mark here */
  struct Kpmg_Category *origin;
  struct Kpmg_Category *next;
  Kpmg_ParameterNode *parameters;
  int32_t readOnlyDefault;
  int32_t hiddenDefault;
  Ktxt_TChar *title;
  int32_t changeLogging;
} Kpmg_Category;

/* The caller's colour: components 0..1. */
typedef struct Kpmg_Color {
  double red, green, blue, alpha;
  int32_t valid;
  int32_t alphaUsed;
} Kpmg_Color;

struct _kfio_SearchList;

/* ---- Definition files ---- */

/* Parses one definition file (kind 0: a path). Returns the new category
 * (name unset, title only from a title clause), or NULL: with a report
 * "KPMG: Error return from klex_Parse!" on a syntax error, without one for
 * a "% pdf" marker file. */
BASALT_API Kpmg_Category *kpmg_Parse(int sourceKind, const void *source, const struct _kfio_SearchList *searchList,
                                     Kerr_ErrorReport **err);
/* The definition grammar's init and finish functions (the parse state of
 * one definition text is opaque). kpmg_LocalDataAlloc: a new state holding
 * an empty category and an empty parameter, or NULL when memory runs out;
 * a non-null argument is a Kpmg_Category ** slot that receives the
 * finished category when the state is freed (kpmg_Parse passes one, and
 * keeps the category only when the parse left no report).
 * kpmg_LocalDataFree: hands the finished category to that slot (frees it
 * when there is none), frees a category still under construction (after a
 * failed parse), the parameter under construction and the state; NULL is
 * ignored. */
BASALT_API void *kpmg_LocalDataAlloc(void *userArgument);
BASALT_API void kpmg_LocalDataFree(void *data);
/* Appends a category for every "*.pdf" of the directory (sorted) whose base
 * name is not on the list yet; per-file failures are printed and skipped. */
BASALT_API void kpmg_LoadPDFs(const Ktxt_TChar *directory, Kpmg_Category **list,
                              const struct _kfio_SearchList *searchList, Kerr_ErrorReport **err);

/* ---- Category lists ---- */
/* The parameter (borrowed) of the category matched as kpmg_MatchCategory
 * does whose name equals parameter ignoring case; NULL when none. */
BASALT_API Kpmg_Parameter *kpmg_CategoryListFindParameterInCategory(Kpmg_Category *list, const Ktxt_TChar *category,
                                                                    const Ktxt_TChar *parameter);
/* The first category whose name, else whose title, equals name ignoring
 * case (borrowed); NULL when none. Makes no report. */
BASALT_API Kpmg_Category *kpmg_MatchCategory(Kpmg_Category *list, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* A new list (the caller frees it with kpmg_FreeCategoryList) of copies of
 * the categories with a visible parameter whose label or name contains text
 * (ignoring case), holding those parameters, or with a title containing
 * text, holding all; the copies are named by the titles. NULL with a report
 * on no memory, or without one when nothing matches. */
BASALT_API Kpmg_Category *kpmg_FilterCategoryList(Kpmg_Category **list, const Ktxt_TChar *text, Kerr_ErrorReport **err);
/* lists: NULL-terminated array of list addresses; the copy goes to the first. */
BASALT_API Kpmg_Category *kpmg_CopyCategory(Kpmg_Category ***lists, const Ktxt_TChar *source, const Ktxt_TChar *newName,
                                            Kerr_ErrorReport **err);
/* Unlinks and frees the first category named name (ignoring case);
 * nothing when there is none. */
BASALT_API void kpmg_RemoveCategory(const Ktxt_TChar *name, Kpmg_Category **list, Kerr_ErrorReport **err);
/* Frees every category of the list with its parameters and sets *list to
 * NULL. */
BASALT_API void kpmg_FreeCategoryList(Kpmg_Category **list, Kerr_ErrorReport **err);
/* The address of the last next-field of the list (where a new category is
 * appended); NULL gives NULL. */
BASALT_API Kpmg_Category **kpmg_ListTail(Kpmg_Category **first);

/* ---- Values ---- */
/* Copies the parameter's effective value (the pending one when set) into
 * out (a text as a new heap copy, the caller's); the type, or 0 for no
 * value or no memory. */
BASALT_API int32_t kpmg_ParameterValueCopy(const Kpmg_Parameter *parameter, Kpmg_Value *out);
/* 1 when the effective value equals the default value, else 0. */
BASALT_API int32_t kpmg_ParameterValueIsDefault(const Kpmg_Parameter *parameter);
/* Makes the default value the pending one (state PENDING_COMMIT). */
BASALT_API void kpmg_ParameterValueReset(Kpmg_Parameter *parameter);
/* 1 when a parameter of the list has a value waiting to be saved
 * (PENDING_COMMIT), else 0. */
BASALT_API int32_t kpmg_PreferenceChangesUnsaved(Kpmg_Category *list);
/* Fills record's value (a text as a new heap copy, freed with the record),
 * type and level from the parameter it names; a report when the parameter
 * is not found or has no value. */
BASALT_API void kpmg_GetPreference(Kpmg_Category *list, Kpmg_Preference *record, Kerr_ErrorReport **err);
/* Sets the named parameter from record's value at record's level (0: SET)
 * and runs its callbacks; a report when the parameter is not found or the
 * value is refused. */
BASALT_API void kpmg_PutPreference(Kpmg_Category *list, Kpmg_Preference *record, Kerr_ErrorReport **err);

/* ---- Callback lists ---- */
/* Registers record's callback, data and process id on the named parameter;
 * returns the report left in the slot (NULL on success or without a
 * slot). */
BASALT_API Kerr_ErrorReport *kpmg_AddCallback(Kpmg_Category *list, Kpmg_Preference *record, Kerr_ErrorReport **err);
/* Removes every registration equal to record's process id, callback and
 * data from the named parameter; a report when it is not found. */
BASALT_API void kpmg_RemoveCallback(Kpmg_Category *list, Kpmg_Preference *record, Kerr_ErrorReport **err);
/* The named parameter's callback list (borrowed); NULL with a report when
 * it is not found. */
BASALT_API Kpmg_CallbackNode *kpmg_GetCallbackList(Kpmg_Category *list, Kpmg_Preference *record,
                                                   Kerr_ErrorReport **err);

/* ---- Records ---- */
/* A deep heap copy of the record, freed with kpmg_PreferenceFree; NULL for
 * NULL, an unknown type or no memory. */
BASALT_API Kpmg_Preference *kpmg_PreferenceDup(const Kpmg_Preference *record);
/* Frees the record, its texts and a text value (NULL is allowed). */
BASALT_API void kpmg_PreferenceFree(Kpmg_Preference *record);

/* ---- Default store ---- */
/* Reads a store text (kind 0: a path) into the values of list's
 * parameters; returns list, or NULL with a report when it cannot be read. */
BASALT_API Kpmg_Category *kpmg_PrfParse(int sourceKind, const void *source, Kpmg_Category *list,
                                        Kerr_ErrorReport **err);
/* Sets the default store's file name once (later calls and NULL change
 * nothing). */
BASALT_API void kpmg_InitPreferenceFileName(const Ktxt_TChar *name);
/* A new heap copy of the store's file name ("v8preference" unless set),
 * the caller's to free; NULL on no memory. */
BASALT_API Ktxt_TChar *kpmg_GetPreferenceFileName(void);
/* Turns change logging on for every category of the default store. */
BASALT_API void kpmg_InitPreferenceChangeLogging(void);
/* 1 when TLX_PREFERENCE_DATABASE_TYPE (OSTRA_ in the 8-bit build) is
 * "local", else 2; read once per process. */
BASALT_API int32_t kpmg_GetDataBaseType(void);
/* Frees the default store's list (as kprf_DefaultDatabaseTerminate). */
BASALT_API void kpmg_FreeCatList(Kerr_ErrorReport **err);

/* The default store's seven methods, also installed as the preference
 * implementation by default. Each clears the slot and, on failure, leaves
 * a report whose cause is the store's own. Initialize builds the list from
 * the definition folders of TLX_PDF_PATH and the store texts of
 * TLX_PREFERENCES_PATH (once; a report when a list is empty or unset). */
BASALT_API void kprf_DefaultDatabaseInitialize(Kerr_ErrorReport **err);
/* Releases the registered callbacks' data and frees the list. */
BASALT_API void kprf_DefaultDatabaseTerminate(void);
/* Writes the store text: level 1 user (commit), 2 global (commit), 3 user,
 * 4 global (only when a value was set); other levels do nothing. */
BASALT_API void kprf_DefaultDatabaseFlush(int32_t level, Kerr_ErrorReport **err);
/* Registers callback (copied) on the parameter record names. */
BASALT_API void kprf_DefaultPreferenceAddCB(Kpmg_Preference *record, Kprf_PreferenceCallback *callback,
                                            Kerr_ErrorReport **err);
/* Removes registrations of callback from the parameter record names. */
BASALT_API void kprf_DefaultPreferenceRemCB(Kpmg_Preference *record, Kprf_PreferenceCallback *callback,
                                            Kerr_ErrorReport **err);
/* Fills (*record)'s value (a text as a new heap copy) and type; sets
 * *record to NULL when the parameter does not exist. */
BASALT_API void kprf_DefaultPreferenceGet(Kpmg_Preference **record, Kerr_ErrorReport **err);
/* Sets the named parameter from record and runs its callbacks. */
BASALT_API void kprf_DefaultPreferencePut(Kpmg_Preference *record, Kerr_ErrorReport **err);

/* ---- The replaceable implementation ---- */

/* Installation ids. */
enum {
  KPMG_IMPL_DATA = 1,
  KPMG_IMPL_DATABASE_INITIALIZE = 2,
  KPMG_IMPL_DATABASE_TERMINATE = 3,
  KPMG_IMPL_DATABASE_FLUSH = 4,
  KPMG_IMPL_PREFERENCE_ADD_CB = 5,
  KPMG_IMPL_PREFERENCE_REM_CB = 6,
  KPMG_IMPL_PREFERENCE_GET = 7,
  KPMG_IMPL_PREFERENCE_PUT = 8,
  KPMG_IMPL_NAME = 9
};

typedef void (*Kpmg_DatabaseInitialize)(void *data, Kerr_ErrorReport **err);
typedef void (*Kpmg_DatabaseTerminate)(void *data);
typedef void (*Kpmg_DatabaseFlush)(void *data, int32_t level, Kerr_ErrorReport **err);
typedef void (*Kpmg_PreferenceAddCB)(void *data, Kpmg_Preference *record, Kprf_PreferenceCallback *callback,
                                     Kerr_ErrorReport **err);
typedef void (*Kpmg_PreferenceRemCB)(void *data, Kpmg_Preference *record, Kprf_PreferenceCallback *callback,
                                     Kerr_ErrorReport **err);
typedef void (*Kpmg_PreferenceGetMethod)(void *data, Kpmg_Preference **record, Kerr_ErrorReport **err);
typedef void (*Kpmg_PreferencePutMethod)(void *data, Kpmg_Preference *record, Kerr_ErrorReport **err);

/* (id, value) pairs as machine words, ended by the id 0. An unknown id is
 * reported as a warning and skipped together with its value. Waits until no
 * use of the current implementation runs; must not be called from inside a
 * preference call on the same thread. */
BASALT_API void kpmg_PreferenceImplementationMethodsSet(int32_t threadSafe, Kerr_ErrorReport **err, ...);
/* kpmg_PreferenceImplementationMethodsSet with the pairs as an array. */
BASALT_API void kpmg_PreferenceImplementationMethodsSetVaPtr(int32_t threadSafe, Kerr_ErrorReport **err,
                                                             const intptr_t *pairs);

/* Initializes the installed implementation's database; returns the default
 * store's list (borrowed, NULL when it has none), with a report when the
 * initialization failed. */
BASALT_API Kpmg_Category *kpmg_Init(Kerr_ErrorReport **err);
/* kpmg_Init without a report. */
BASALT_API Kpmg_Category *kpmg_GetGlobalPreferenceHandle(void);
/* Flushes the implementation's database at level (handle is unused); a
 * report when the flush failed. */
BASALT_API void kpmg_Close(void *handle, int32_t level, Kerr_ErrorReport **err);
/* Flushes at level 1 (user store, committing). */
BASALT_API void kpmg_SaveUserPreference(Kerr_ErrorReport **err);
/* Flushes at level 2 (global store, committing). */
BASALT_API void kpmg_SaveGlobalPreference(Kerr_ErrorReport **err);

/* Typed getters through the installed implementation. The string and enum
 * getters return a new heap text (the value, else defaultValue or ""),
 * the caller's to free; the others return the value or defaultValue. A
 * missing method, a failed get or a value of another type (enum values
 * also serve the string getter) leaves a report. */
BASALT_API Ktxt_TChar *kpmg_GetStringPreference(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                                const Ktxt_TChar *defaultValue, Kerr_ErrorReport **err);
BASALT_API double kpmg_GetNumberPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, double defaultValue,
                                           Kerr_ErrorReport **err);
BASALT_API int32_t kpmg_GetBooleanPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, int32_t defaultValue,
                                             Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kpmg_GetEnumPreference(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                              const Ktxt_TChar *defaultValue, Kerr_ErrorReport **err);
/* Fills color (components 0..1; red, green, blue 0..255 as the default
 * when the preference does not exist); a report for a NULL color or a
 * value of another type. */
BASALT_API void kpmg_GetColorPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, int32_t red, int32_t green,
                                        int32_t blue, Kpmg_Color *color, Kerr_ErrorReport **err);

/* Typed setters through the installed implementation (texts are copied by
 * it); a report when the method is missing or the put failed. */
BASALT_API void kpmg_PutStringPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Ktxt_TChar *value,
                                         Kerr_ErrorReport **err);
BASALT_API void kpmg_PutNumberPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, double value,
                                         Kerr_ErrorReport **err);
BASALT_API void kpmg_PutBooleanPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, int32_t value,
                                          Kerr_ErrorReport **err);
BASALT_API void kpmg_PutEnumPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Ktxt_TChar *value,
                                       Kerr_ErrorReport **err);
BASALT_API void kpmg_PutColorPreference(const Ktxt_TChar *category, const Ktxt_TChar *name, const Kpmg_Color *color,
                                        Kerr_ErrorReport **err);

/* Registers function(data, record) for changes of the preference through
 * the implementation; a report when that failed. */
BASALT_API void kpmg_AddPreferenceCallback(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                           void (*function)(void *data, Kpmg_Preference *record), void *data,
                                           Kerr_ErrorReport **err);
/* Removes the preference's callbacks (all of them here; in the Ex form
 * those with function and data); a report when that failed. */
BASALT_API void kpmg_RemovePreferenceCallback(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                              Kerr_ErrorReport **err);
BASALT_API void kpmg_RemovePreferenceCallbackEx(const Ktxt_TChar *category, const Ktxt_TChar *name,
                                                void (*function)(void *data, Kpmg_Preference *record), void *data,
                                                Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
